// The chat function: checks the key and the bearer token, validates the envelope and streams the answer
// as chat-completion chunks in server-sent events, with a usage object, "[DONE]" and the header
// "x-conversation-id".
#include "DefaultAnswer.h"
#include "DevBackendServer.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace DevBackend;

namespace {

// Returns the text for a 400 answer, or nothing if the envelope is acceptable. Missing or wrongly
// typed values turn into empty objects and arrays, so they fail the ordinary checks without tests
// of their own. promptOf relies on these checks having passed.
std::optional<QString> envelopeProblem(const QJsonObject& envelope) {
    const QJsonObject request = envelope.value(QStringLiteral("request")).toObject();
    if (!request.value(QStringLiteral("model")).isString() ||
        !request.value(QStringLiteral("reasoning_effort")).isString())
        return QStringLiteral("request.model and request.reasoning_effort must be strings");
    const QJsonArray messages = request.value(QStringLiteral("messages")).toArray();
    if (messages.isEmpty())
        return QStringLiteral("request.messages must be a non-empty array");
    // Taking the last element needs the non-empty check above. Earlier messages are not examined.
    const QJsonObject last = messages.last().toObject();
    if (last.value(QStringLiteral("role")).toString() != QLatin1String("user") ||
        !last.value(QStringLiteral("content")).isArray())
        return QStringLiteral("the last message must be the user's, with a content array");
    const QString kind = envelope.value(QStringLiteral("kind")).toString();
    // Presence alone counts for a new question, so even a null conversation_id is refused there,
    // while a follow-up needs an actual string.
    const bool hasConversation = envelope.contains(QStringLiteral("conversation_id"));
    if (kind == QLatin1String("new_question"))
        return hasConversation ? std::optional(QStringLiteral("new_question takes no conversation_id"))
                               : std::nullopt;
    if (kind == QLatin1String("follow_up_step"))
        return envelope.value(QStringLiteral("conversation_id")).isString()
                   ? std::nullopt
                   : std::optional(QStringLiteral("follow_up_step needs a conversation_id string"));
    return QStringLiteral("kind must be \"new_question\" or \"follow_up_step\"");
}

// The last text part of the user's final message.
QString promptOf(const QJsonObject& envelope) {
    const QJsonArray messages =
        envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("messages")).toArray();
    const QJsonArray content = messages.last().toObject().value(QStringLiteral("content")).toArray();
    // Scans from the end: for the parts text A, image, text B the result is B. The index must be
    // signed, because it goes down to -1 when no text part is found and starts there when the
    // content is empty.
    for (qsizetype i = content.size() - 1; i >= 0; --i) {
        const QJsonObject part = content.at(i).toObject();
        if (part.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            return part.value(QStringLiteral("text")).toString();
    }
    return {};
}

// Word by word, so that markup arrives split across chunks as it would from a model.
QStringList wordChunks(const QString& text) {
    // Takes the whitespace around each word along with it: "Click  Save now" gives "Click  ",
    // "Save " and "now". Joined again, the chunks equal the text, except that text of whitespace
    // alone gives no chunks.
    static const QRegularExpression word(QStringLiteral("\\s*\\S+\\s*"));
    QStringList chunks;
    auto matches = word.globalMatch(text);
    while (matches.hasNext())
        chunks.append(matches.next().captured());
    return chunks;
}

// The JSON must be compact: a line break inside it would end the "data:" line early. The empty
// line at the end closes the event.
std::string frame(const QJsonObject& event) {
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

// The finish reason is null while the answer is running and "stop" in the closing chunk. The id
// and time are constant, so equal arguments give identical events.
QJsonObject chunkEvent(const QString& model, const QJsonObject& delta, const QJsonValue& finishReason) {
    return {{QStringLiteral("id"), QStringLiteral("chatcmpl-dev")},
            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
            {QStringLiteral("created"), 1700000000},
            {QStringLiteral("model"), model},
            {QStringLiteral("choices"),
             QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                    {QStringLiteral("delta"), delta},
                                    {QStringLiteral("finish_reason"), finishReason}}}}};
}

} // namespace

void DevBackendServer::installChatRoutes() {
    // httplib answers HEAD through the GET route.
    m_server.Get("/functions/v1/chat", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        record(QStringLiteral("chat"), request);
        // A real GET is turned away here; only HEAD reaches the check below.
        if (request.method != "HEAD")
            return sendJSON(response, 405, {{QStringLiteral("error"), QStringLiteral("POST or HEAD only")}});
        // Lets a client test its key and token without sending a question. No scripted reply is
        // taken.
        response.status = hasValidAPIKey(request) && bearerSession(request) ? 200 : 401;
    });
    m_server.Post("/functions/v1/chat", [this](const httplib::Request& request, httplib::Response& response) {
        handleChat(request, response);
    });
}

// Key, token, JSON and envelope are all checked before a scripted reply is taken, so a rejected
// request does not use up a reply meant for the next valid one.
void DevBackendServer::handleChat(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(m_mutex);
    record(QStringLiteral("chat"), request);
    if (!hasValidAPIKey(request) || !bearerSession(request))
        return sendJSON(response, 401, {{QStringLiteral("msg"), QStringLiteral("Invalid JWT")}});
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return sendJSON(response, 400,
                        {{QStringLiteral("error"), QStringLiteral("The body must be a JSON object")}});
    const QJsonObject envelope = document.object();
    if (const auto problem = envelopeProblem(envelope))
        return sendJSON(response, 400, {{QStringLiteral("error"), *problem}});

    // With nothing scripted the reply is an empty object, and each later lookup falls back to its
    // default, ending in the built-in answer.
    QJsonObject reply = takeReply(QStringLiteral("chat")).value_or(QJsonObject());
    // A scripted conversationId is kept even if it is null, which is how a script leaves out the
    // header. Otherwise a follow-up echoes its own identifier and a new question gets the next
    // number, taken while the lock is still held.
    if (!reply.contains(QStringLiteral("conversationId"))) {
        const bool followUp =
            envelope.value(QStringLiteral("kind")).toString() == QLatin1String("follow_up_step");
        reply.insert(QStringLiteral("conversationId"),
                     followUp ? envelope.value(QStringLiteral("conversation_id"))
                              : QJsonValue(QStringLiteral("conv-%1").arg(++m_conversationCounter)));
    }
    // From here on only local values are used, and streamChatReply touches no shared members, so
    // slow replies do not block other requests.
    lock.unlock();

    sleepMilliseconds(reply.value(QStringLiteral("delayMs")).toInteger());
    const int status = reply.value(QStringLiteral("status")).toInt(200);
    // A scripted status of 200 on its own still streams; another status or an explicit body gives
    // a plain response.
    if (status != 200 || reply.contains(QStringLiteral("body")) ||
        reply.contains(QStringLiteral("bodyBytes")))
        return sendScripted(response, reply);
    streamChatReply(envelope, static_cast<qsizetype>(request.body.size()), reply, response);
}

// Builds every frame up front and then hands them out one per provider call. If a script has
// several content keys, the first in this order wins: rawLines, chunks, burstEvents, eventBytes,
// text.
void DevBackendServer::streamChatReply(const QJsonObject& envelope, qsizetype bodySize, QJsonObject reply,
                                       httplib::Response& response) {
    const QString model =
        envelope.value(QStringLiteral("request")).toObject().value(QStringLiteral("model")).toString();
    auto frames = std::make_shared<std::vector<std::string>>();
    if (reply.contains(QStringLiteral("rawLines"))) {
        // Each line gets just one newline, so the script must supply an empty line to end an
        // event. No stop chunk, usage or "[DONE]" is added.
        for (const QJsonValue& line : reply.value(QStringLiteral("rawLines")).toArray())
            frames->push_back(toStd(line.toString()) + "\n");
    } else {
        QStringList chunks;
        QString text;
        bool isBurst = false;
        if (reply.contains(QStringLiteral("chunks"))) {
            for (const QJsonValue& chunk : reply.value(QStringLiteral("chunks")).toArray())
                chunks.append(chunk.toString());
            text = chunks.join(QString());
        } else if (const qint64 events = reply.value(QStringLiteral("burstEvents")).toInteger(-1);
                   events >= 0) {
            // A value of 3 gives "word0 ", "word1 " and "word2 ", three events joined into a
            // single frame below.
            for (qint64 i = 0; i < events; ++i)
                chunks.append(QStringLiteral("word%1 ").arg(i));
            text = chunks.join(QString());
            isBurst = true;
        } else if (const qint64 size = reply.value(QStringLiteral("eventBytes")).toInteger(-1); size >= 0) {
            text = QString::fromStdString(filler("lorem ipsum dolor sit amet ", size));
            // The whole text stays one event, however long it is.
            chunks.append(text);
        } else {
            // Tests for the key, not for content, so a scripted empty text stays empty instead of
            // bringing up the default answer.
            text = reply.contains(QStringLiteral("text")) ? reply.value(QStringLiteral("text")).toString()
                                                          : DefaultAnswer::answer(promptOf(envelope));
            chunks = wordChunks(text);
        }
        std::string burst;
        for (const QString& chunk : chunks) {
            std::string event =
                frame(chunkEvent(model, {{QStringLiteral("content"), chunk}}, QJsonValue::Null));
            // A burst goes out in one write: every event at once.
            if (isBurst)
                burst += event;
            else
                frames->push_back(std::move(event));
        }
        if (isBurst)
            frames->push_back(std::move(burst));
        // After the answer so far, one line that never ends, then the end of the body.
        const qint64 lineLength = reply.value(QStringLiteral("lineBytes")).toInteger(-1);
        // The default of -1 means not scripted, so 0 already selects this case. The stop chunk,
        // usage and "[DONE]" are then left out.
        if (lineLength >= 0) {
            frames->push_back("data: " + filler("x", lineLength));
        } else {
            frames->push_back(frame(chunkEvent(model, {}, QStringLiteral("stop"))));
            // Without a scripted value the counts are estimates at four units per token: a
            // 4000-byte body counts as 1000 prompt tokens, and a 10-character answer as 10 / 4 + 1
            // = 3. The added one keeps the completion count above zero.
            const QJsonValue usage =
                reply.contains(QStringLiteral("usage"))
                    ? reply.value(QStringLiteral("usage"))
                    : QJsonObject{{QStringLiteral("prompt_tokens"), bodySize / 4},
                                  {QStringLiteral("completion_tokens"), text.size() / 4 + 1},
                                  {QStringLiteral("completion_tokens_details"),
                                   QJsonObject{{QStringLiteral("reasoning_tokens"), 0}}}};
            // Scripting usage as null, or as anything else that is not an object, suppresses this
            // event.
            if (usage.isObject())
                frames->push_back(frame({{QStringLiteral("id"), QStringLiteral("chatcmpl-dev")},
                                         {QStringLiteral("choices"), QJsonArray()},
                                         {QStringLiteral("usage"), usage}}));
            if (reply.value(QStringLiteral("done")).toBool(true))
                frames->push_back("data: [DONE]\n\n");
        }
    }

    const QJsonValue conversation = reply.value(QStringLiteral("conversationId"));
    if (conversation.isString())
        response.set_header("x-conversation-id", toStd(conversation.toString()));
    // Counts frames, not words: 0 cuts before anything is sent, 2 cuts after two frames, and a
    // whole burst counts as one. The closing frames count too.
    const qint64 cutAfter = reply.value(QStringLiteral("cutAfterChunks")).toInteger(-1);
    const qint64 delay = reply.value(QStringLiteral("chunkDelayMs")).toInteger();
    // The provider runs after this function has returned, so the position and the frames are
    // shared pointers that it keeps alive. Going through the pointer also lets the lambda advance
    // the position without being mutable.
    auto next = std::make_shared<size_t>(0);
    response.set_chunked_content_provider("text/event-stream",
                                          [frames, next, cutAfter, delay](size_t, httplib::DataSink& sink) {
                                              // Returning false drops the connection without the closing
                                              // chunk: a stream cut mid-answer.
                                              if (cutAfter >= 0 && *next >= static_cast<size_t>(cutAfter))
                                                  return false;
                                              // Comes after the cut check, so a cut equal to the
                                              // number of frames sends everything and still drops
                                              // the connection instead of ending the body
                                              // properly.
                                              if (*next >= frames->size()) {
                                                  sink.done();
                                                  return true;
                                              }
                                              // The pause falls between frames, not before the
                                              // first: three frames with a delay of 100 ms wait
                                              // 200 ms in total.
                                              if (*next > 0)
                                                  sleepMilliseconds(delay);
                                              const std::string& piece = (*frames)[(*next)++];
                                              // A failed write returns false, which ends the
                                              // stream when the client has gone.
                                              return sink.write(piece.data(), piece.size());
                                          });
}
