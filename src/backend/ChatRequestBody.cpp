/*
 * Turns a chat request into UTF-8 JSON in two phases. The constructor lays the envelope out as a
 * list of pieces, either ready bytes or texts still to be escaped; step() then walks that list,
 * with the piece index and the offset inside a text remembering where the last call stopped. The
 * output is whole once step() has returned true, and takeJSON() then moves it out, so it is to be
 * taken once.
 */
#include "backend/ChatRequestBody.h"

#include <algorithm>
#include <limits>

namespace {

// Escapes and encodes UTF-16 straight into the output, without the surrounding quotes. A surrogate
// pair is recognised only when both halves lie within the given size, so the caller must not split
// one between two calls.
void appendEscaped(QByteArray& out, const QChar* text, qsizetype size) {
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            out.append(char(c));
        } else if (c == u'"' || c == u'\\') {
            out.append('\\');
            out.append(char(c));
        } else if (c < 0x20) {
            switch (c) {
            case u'\b':
                out.append("\\b");
                break;
            case u'\f':
                out.append("\\f");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            }
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The two halves become one code point and four bytes: D83D DE00 is U+1F600, written
            // as F0 9F 98 80. The extra increment skips the low half, which would otherwise be
            // written again as a lone surrogate.
            const char32_t point = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
            out.append(char(0xF0 | (point >> 18)));
            out.append(char(0x80 | ((point >> 12) & 0x3F)));
            out.append(char(0x80 | ((point >> 6) & 0x3F)));
            out.append(char(0x80 | (point & 0x3F)));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form: it is written as its escape.
            out.append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(hex[(c >> shift) & 0xF]);
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
}

} // namespace

QString ChatRequestBody::imageMIMEType(const QByteArray& data) {
    static const QByteArray pngSignature("\x89\x50\x4E\x47", 4);
    return data.startsWith(pngSignature) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

ChatRequestBody::ChatRequestBody(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                                 const QString& prompt, const QString& reasoningEffort, const QString& model,
                                 const ChatRequestKind& kind) {
    append("{\"request\":{\"model\":");
    appendText(model);
    append(",\"reasoning_effort\":");
    appendText(reasoningEffort);
    append(",\"messages\":[");
    // Every history pair can end with a comma because the new user message always follows;
    // likewise every image below, because the prompt text comes after it.
    for (const ChatHistoryPair& pair : history) {
        append("{\"role\":\"user\",\"content\":");
        appendText(pair.userPlaceholder);
        append("},{\"role\":\"assistant\",\"content\":");
        appendText(pair.assistantResponse);
        append("},");
    }
    append("{\"role\":\"user\",\"content\":[");
    for (const ChatImage& image : images) {
        append("{\"type\":\"text\",\"text\":");
        appendText(image.label);
        // Base64 text holds nothing that JSON must escape, so the image goes in as ready bytes.
        // The encoding happens here, in the constructor, and is not spread over the steps.
        append("},{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:" +
               imageMIMEType(image.data).toLatin1() + ";base64," + image.data.toBase64() +
               "\",\"detail\":\"high\"}},");
    }
    append("{\"type\":\"text\",\"text\":");
    appendText(prompt);
    append("}]}]},\"kind\":");
    appendText(kind.wireValue());
    if (kind.kind() == ChatRequestKind::Case::followUpStep) {
        append(",\"conversation_id\":");
        appendText(kind.conversationIdentifier());
    }
    append("}");
}

void ChatRequestBody::append(QByteArray bytes) {
    m_pieces.append({std::move(bytes), {}, false});
}

void ChatRequestBody::appendText(const QString& text) {
    m_pieces.append({"\"", {}, false});
    m_pieces.append({{}, text, true});
    m_pieces.append({"\"", {}, false});
}

bool ChatRequestBody::step(qsizetype budget) {
    while (m_piece < m_pieces.size()) {
        const Piece& piece = m_pieces.at(m_piece);
        if (!piece.isText) {
            // Ready bytes are written whole, whatever is left of the budget, so a large image can
            // overshoot it in a single call.
            m_json.append(piece.bytes);
            budget -= piece.bytes.size();
            ++m_piece;
        } else {
            // At least one character is taken even with no budget left, so repeated calls make
            // progress. With a budget of 4 and a text of three letters and an emoji (5 UTF-16
            // units), the cut would fall between the surrogates, so 5 are written and the budget
            // ends at -1. An empty text gives a count of 0 and is passed over below.
            qsizetype count = std::min(std::max<qsizetype>(budget, 1), piece.text.size() - m_offset);
            // A surrogate pair is written whole.
            if (m_offset + count < piece.text.size() && piece.text.at(m_offset + count - 1).isHighSurrogate())
                ++count;
            appendEscaped(m_json, piece.text.constData() + m_offset, count);
            m_offset += count;
            budget -= count;
            if (m_offset == piece.text.size()) {
                m_offset = 0;
                ++m_piece;
            }
        }
        // The budget may run out exactly on the last piece; comparing the index reports completion
        // at once instead of costing another call.
        if (budget <= 0)
            return m_piece == m_pieces.size();
    }
    return true;
}

QByteArray ChatRequestBody::json(const QList<ChatImage>& images, const QList<ChatHistoryPair>& history,
                                 const QString& prompt, const QString& reasoningEffort, const QString& model,
                                 const ChatRequestKind& kind) {
    ChatRequestBody body(images, history, prompt, reasoningEffort, model, kind);
    while (!body.step(std::numeric_limits<qsizetype>::max()))
        ;
    return body.takeJSON();
}
