// A burst of server-sent events in one write, streamed through the chat client into the conversation
// list on screen: how long the interface thread is held at most, and how many updates reach the list.
#include "backend/AccessTokenProvider.h"
#include "backend/OpenAIAPI.h"
#include "interface/ChatMessageList.h"
#include "shared/SystemClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace {

// Hands the client a fixed token with no sign-in or network behind it, so a round's times hold
// only the request, the stream and the list's updates.
class BenchAccessTokens final : public AccessTokenProvider {
public:
    QCoro::Task<std::optional<QString>> validAccessToken() override {
        co_return std::optional<QString>(QStringLiteral("bench-token"));
    }
    // The empty optional says that there is no new token, so a rejected request cannot be repeated
    // with another one.
    QCoro::Task<std::optional<QString>> renewRejectedAccessToken(QString) override {
        co_return std::optional<QString>();
    }
};

// One chunk per event, all written at once, then the closing chunk.
QByteArray burst(int events) {
    // The head names no length because the body is chunked: the client learns where the reply ends
    // only from the zero-size chunk added last.
    QByteArray bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Wraps a payload as one event in one HTTP chunk. The size is in hexadecimal and leaves out
    // the chunk's own closing line break: "[DONE]" becomes a frame of 6 + 6 + 2 = 14 bytes,
    // announced as "e".
    const auto chunk = [&bytes](const QByteArray& payload) {
        const QByteArray frame = "data: " + payload + "\n\n";
        bytes += QByteArray::number(frame.size(), 16) + "\r\n" + frame + "\r\n";
    };
    // The words are numbered from 0 and each ends in a space, so the whole text ends in "word999 "
    // for 1000 events; runRound checks for that ending.
    for (int i = 0; i < events; ++i)
        chunk(R"({"choices":[{"delta":{"content":"word)" + QByteArray::number(i) + R"( "}}]})");
    chunk("[DONE]");
    bytes += "0\r\n\r\n";
    return bytes;
}

// QCoro::waitFor needs a default-constructible result.
QCoro::Task<> storeResult(QCoro::Task<Result<ChatCompletionResult>> task,
                          std::optional<Result<ChatCompletionResult>>* result) {
    result->emplace(co_await std::move(task));
}

// One round's figures. succeeded stays false until the streamed text has been checked to its last
// word, so figures of a broken stream are not counted.
struct Round {
    double longestStallMs = 0;
    double longestUpdateMs = 0;
    double totalMs = 0;
    int updates = 0;
    bool succeeded = false;
};

// Plays one burst through a fresh client into the given list. Server, client and list all live on
// this thread, so the handlers below run only while an event loop turns.
Round runRound(int events, ChatMessageList& list, QTcpServer& server) {
    const QByteArray reply = burst(events);
    // Owns this round's connections. The server outlives the round, and without this object an
    // earlier round's handler would still be there to take the next connection and answer it with
    // its own reply.
    QObject context;
    QObject::connect(&server, &QTcpServer::newConnection, &context, [&server, reply] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
                // A request may come in several pieces, so what has arrived so far is kept on the
                // socket itself until the head and the body are whole.
                QByteArray bytes = socket->property("received").toByteArray() + socket->readAll();
                socket->setProperty("received", bytes);
                const qsizetype head = bytes.indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                // Lower case only for the search, as header names may come in any case; the offset
                // fits the original bytes too. 15 is the length of "content-length:", so
                // "Content-Length: 42" leaves " 42", trimmed to 42.
                const qsizetype lengthAt = bytes.toLower().indexOf("content-length:");
                const qsizetype length =
                    lengthAt < 0 ? 0
                                 : bytes.mid(lengthAt + 15, bytes.indexOf('\r', lengthAt) - lengthAt - 15)
                                       .trimmed()
                                       .toLongLong();
                // With the blank line at 200 and a body of 42, the reply waits for 200 + 4 + 42 =
                // 246 bytes.
                if (bytes.size() < head + 4 + length)
                    return;
                // One write for the whole reply makes it a burst. disconnectFromHost closes the
                // socket only after the pending bytes have gone out.
                socket->write(reply);
                socket->disconnectFromHost();
            });
        }
    });

    SystemClock clock;
    BenchAccessTokens tokens;
    // The client gets plain pointers to the tokens and the clock, so both are declared before it
    // and destroyed after it.
    OpenAIAPI api(QStringLiteral("gpt-6-luna"),
                  {BackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())),
                                        QStringLiteral("bench-key")},
                   &tokens, &clock});
    const CompanionChatMessage question = CompanionChatMessage::fromUser(QStringLiteral("Where is Save?"));
    CompanionChatMessage answer = CompanionChatMessage::fromCompanion(QString());
    list.setMessages({question, answer});
    // As in the panel, the answer's bubble shows its thinking dots while the request goes out; its
    // appearing transition is over before the first text arrives.
    QTest::qWait(600);

    Round round;
    // The interface thread's pulse: the longest gap between two ticks is the longest stall.
    QElapsedTimer pulse;
    pulse.start();
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // A handler that holds the thread for 40 ms delays the next tick and shows as a gap of about
    // 40 ms. An idle loop still shows about 1 ms, the timer's interval.
    QObject::connect(&ticker, &QTimer::timeout, &context, [&] {
        const qint64 now = pulse.nsecsElapsed();
        round.longestStallMs = std::max(round.longestStallMs, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    QElapsedTimer total;
    total.start();
    // Starts the first gap here, so that setting up the timers is not taken for a stall.
    lastTick = pulse.nsecsElapsed();
    ticker.start();
    std::optional<Result<ChatCompletionResult>> result;
    // The text replaces the answer's, so each call has to bring the whole answer so far. The time
    // taken here is that of setMessages alone; layout and paint done later show up in the stalls.
    const auto onTextChunk = [&](const QString& text) {
        QElapsedTimer update;
        update.start();
        answer.text = text;
        list.setMessages({question, answer});
        ++round.updates;
        round.longestUpdateMs = std::max(round.longestUpdateMs, double(update.nsecsElapsed()) / 1e6);
    };
    // Waiting runs an event loop on this thread, which lets the server's handlers, the ticker and
    // the list work while the reply streams in.
    QCoro::waitFor(storeResult(api.streamChatCompletion({}, {}, QStringLiteral("Where is Save?"),
                                                        QStringLiteral("medium"), {},
                                                        ChatRequestKind::newQuestion(), onTextChunk),
                               &result));
    // The last update's layout and paint belong to the burst too.
    QCoreApplication::processEvents();
    // A stall that lasts to the very end has no tick after it, so the open gap is closed by hand:
    // last tick at 80 ms, now 130 ms, counts as 50 ms.
    const qint64 now = pulse.nsecsElapsed();
    round.longestStallMs = std::max(round.longestStallMs, double(now - lastTick) / 1e6);
    ticker.stop();
    round.totalMs = double(total.nsecsElapsed()) / 1e6;
    round.succeeded = result && result->hasValue() &&
                      result->value().text.endsWith(QStringLiteral("word%1 ").arg(events - 1));
    return round;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTcpServer server;
    // Port 0 lets the system choose a free port; runRound asks the server which one it got.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    // The conversation list at the chat panel's width, on screen.
    SystemClock listClock;
    QWidget window;
    window.setFixedWidth(356);
    auto* layout = new QVBoxLayout(&window);
    // The layout makes the list a child of the window, which deletes it. Its clock is declared
    // before the window and so outlives it.
    auto* list = new ChatMessageList(listClock);
    layout->addWidget(list);
    window.show();

    // Two sizes, five times apart, show whether the stall and the number of updates grow with the
    // burst.
    for (const int events : {1000, 5000}) {
        std::vector<double> stalls;
        int updates = 0;
        double longestUpdateMs = 0;
        double totalMs = 0;
        for (int i = 0; i < rounds; ++i) {
            const Round round = runRound(events, *list, server);
            if (!round.succeeded) {
                std::fprintf(stderr, "round failed\n");
                return 1;
            }
            stalls.push_back(round.longestStallMs);
            updates = std::max(updates, round.updates);
            longestUpdateMs = std::max(longestUpdateMs, round.longestUpdateMs);
            totalMs += round.totalMs;
        }
        std::sort(stalls.begin(), stalls.end());
        // The median is the middle of the sorted stalls, index 2 of 5; an even number of rounds
        // gives the upper of the two middle ones. Updates and the longest update are the highest
        // of all rounds, the total is a mean.
        std::printf("%d events in one burst: longest stall %.1f ms (median of %d rounds), worst %.1f ms; "
                    "at most %d list updates, the longest %.1f ms; %.0f ms a round\n",
                    events, stalls[stalls.size() / 2], rounds, stalls.back(), updates, longestUpdateMs,
                    totalMs / rounds);
    }
    return 0;
}
