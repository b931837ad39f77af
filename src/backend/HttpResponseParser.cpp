/*
 * Turns the bytes of an HTTP/1.x response, arriving in pieces of any size, into a head and a
 * decoded body. append() collects bytes in m_pending, parseHead() takes lines from it up to the
 * empty one, and chooseFraming() settles how the body ends: by length, by chunks or by the close.
 * Decoded bytes gather in m_body until takeBody() hands them out. The states complete and failed
 * are final, so another response needs a new parser. The caller reports the connection's end
 * through connectionClosed(), after appending the last bytes.
 */
#include "backend/HttpResponseParser.h"

#include <cctype>
#include <optional>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmedOfSpaces(QByteArrayView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

// Compares whole items, not parts of them: "keep-alive, Upgrade" contains "upgrade" but not
// "alive".
bool containsToken(const QByteArray& list, QByteArrayView token) {
    for (const QByteArray& item : list.split(',')) {
        if (trimmedOfSpaces(item).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

HttpResponseParser::HttpResponseParser(bool isResponseToHead)
    : m_isResponseToHead(isResponseToHead) {}

// Accepts any split of the response, even inside a line or a chunk: what cannot be read yet waits
// in m_pending for the next call.
void HttpResponseParser::append(QByteArrayView bytes) {
    if (m_state == State::complete || m_state == State::failed) {
        // A reply that ended is followed by nothing on a connection that can be used again.
        m_hadExtraBytes = m_hadExtraBytes || !bytes.isEmpty();
        return;
    }
    if (m_framing == Framing::untilClose ||
        (m_framing == Framing::length && m_pendingOffset == m_pending.size())) {
        // The body's bytes as they are: no framing to read in them.
        const qsizetype taken = m_framing == Framing::length
                                    ? qsizetype(std::min<qint64>(m_remaining, bytes.size()))
                                    : bytes.size();
        appendBody(bytes.first(taken));
        if (m_framing == Framing::length) {
            m_remaining -= taken;
            if (m_remaining == 0)
                m_state = State::complete;
            m_hadExtraBytes = m_hadExtraBytes || taken < bytes.size();
        }
        return;
    }
    // Consumed bytes are dropped only once they make up half of the buffer, so that small lines do
    // not each move all the rest. m_scannedTo is a position in the same buffer and shifts with it.
    if (m_pendingOffset > 0 && m_pendingOffset >= m_pending.size() / 2) {
        m_pending.remove(0, m_pendingOffset);
        m_scannedTo -= m_pendingOffset;
        m_pendingOffset = 0;
    }
    m_pending.append(bytes.data(), bytes.size());
    // Two separate tests, because parseHead() may end the head in this very call, and what follows
    // it in m_pending is already body.
    if (m_state == State::readingHead)
        parseHead();
    if (m_state == State::readingBody)
        parseBody();
}

void HttpResponseParser::connectionClosed() {
    switch (m_state) {
    case State::readingHead:
        // Also the outcome when part of a head had come. HttpExchange tells the cases apart by
        // whether it received any byte.
        fail(Failure::closedBeforeHead);
        return;
    case State::readingBody:
        // Here the close is the regular end. A body with a length or chunks would have reached
        // complete by itself, so a close during it means that some is missing.
        if (m_framing == Framing::untilClose)
            m_state = State::complete;
        else
            fail(Failure::cut);
        return;
    case State::complete:
    case State::failed:
        return;
    }
}

// Repeated fields are joined in order: two Content-Length fields of 5 give "5, 5", which
// chooseFraming() splits again. An absent field and an empty one both give an empty value;
// hasHeader() tells them apart.
QByteArray HttpResponseParser::headerValue(QByteArrayView name) const {
    QByteArray value;
    for (const auto& [fieldName, fieldValue] : m_fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += fieldValue;
    }
    return value;
}

bool HttpResponseParser::hasHeader(QByteArrayView name) const {
    for (const auto& field : m_fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// HTTP/1.1 keeps a connection open unless "close" is said, HTTP/1.0 only when "keep-alive" is. A
// body that ended with the close has used the connection up, and extra bytes would be taken for
// the next response.
bool HttpResponseParser::leavesConnectionReusable() const {
    if (m_state != State::complete || m_framing == Framing::untilClose || m_hadExtraBytes)
        return false;
    const QByteArray connection = headerValue("Connection");
    if (m_isHttp10)
        return containsToken(connection, "keep-alive");
    return !containsToken(connection, "close");
}

// Reading moves an offset instead of shifting the buffer, so many small reads stay cheap; a fully
// read buffer is emptied.
QByteArray HttpResponseParser::takeBody(qsizetype maximum) {
    const qsizetype count = std::min(maximum, availableBodySize());
    QByteArray taken = m_body.mid(m_bodyOffset, count);
    m_bodyOffset += count;
    if (m_bodyOffset == m_body.size()) {
        m_body.clear();
        m_bodyOffset = 0;
    }
    return taken;
}

void HttpResponseParser::appendBody(QByteArrayView bytes) {
    // Of 100 bytes held, the read part is removed here once at least 50 have been taken.
    if (m_bodyOffset > 0 && m_bodyOffset >= m_body.size() / 2) {
        m_body.remove(0, m_bodyOffset);
        m_bodyOffset = 0;
    }
    m_body.append(bytes.data(), bytes.size());
}

void HttpResponseParser::fail(Failure failure) {
    m_state = State::failed;
    m_failure = failure;
}

// Takes the next line without its ending, "\r\n" or a bare "\n": "abc\r\n" gives "abc" and moves
// the offset by 5. False means either that the line is not complete yet or that it passed the
// limit; in the second case the state is failed.
bool HttpResponseParser::takeLine(QByteArray& line, qsizetype limit) {
    const qsizetype from = std::max(m_pendingOffset, m_scannedTo);
    const qsizetype end = m_pending.indexOf('\n', from);
    if (end < 0) {
        // The next call searches from here, so a line that comes in many pieces is not scanned
        // again from its start.
        m_scannedTo = m_pending.size();
        // Checked without a line end too, or a line that does not end would grow the buffer
        // without bound.
        if (m_pending.size() - m_pendingOffset > limit)
            fail(Failure::malformed);
        return false;
    }
    qsizetype lineEnd = end;
    if (lineEnd > m_pendingOffset && m_pending.at(lineEnd - 1) == '\r')
        --lineEnd;
    if (lineEnd - m_pendingOffset > limit) {
        fail(Failure::malformed);
        return false;
    }
    line = m_pending.mid(m_pendingOffset, lineEnd - m_pendingOffset);
    m_pendingOffset = end + 1;
    m_scannedTo = m_pendingOffset;
    return true;
}

void HttpResponseParser::parseHead() {
    QByteArray line;
    while (m_state == State::readingHead) {
        const qsizetype before = m_pendingOffset;
        // The line may use what is left of the limit for the whole head, so many short lines are
        // bounded like one long line.
        if (!takeLine(line, maximumHeadLength - m_headLength))
            return;
        m_headLength += m_pendingOffset - before;
        // takeLine() leaves the line ending out of its limit, so the sum is checked again: with 10
        // bytes left, a line of 10 characters passes there, but its "\r\n" makes it 12 and fails
        // here.
        if (m_headLength > maximumHeadLength)
            return fail(Failure::malformed);
        if (!m_hasStatusLine) {
            // Stray line ends before the status line are tolerated.
            if (line.isEmpty())
                continue;
            if (!readStatusLine(line))
                return fail(Failure::malformed);
            m_hasStatusLine = true;
            continue;
        }
        if (!line.isEmpty()) {
            if (!readField(line))
                return fail(Failure::malformed);
            continue;
        }
        // The end of a head. An interim response is followed by the real one.
        if (m_statusCode >= 100 && m_statusCode <= 199 && m_statusCode != 101) {
            m_hasStatusLine = false;
            m_statusCode = 0;
            // Cleared so that the interim response's fields do not mix with those of the real one,
            // which also gets a full length limit of its own.
            m_fields.clear();
            m_reasonPhrase.clear();
            m_headLength = 0;
            continue;
        }
        chooseFraming();
    }
}

bool HttpResponseParser::readStatusLine(const QByteArray& line) {
    // "HTTP/1.1 200 OK": the version, a three-digit status and a reason phrase that may be empty.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return false;
    m_isHttp10 = line.at(7) == '0';
    bool ok = false;
    const int status = line.mid(9, 3).toInt(&ok);
    // toInt() would take a sign or a blank among the three characters, but then at most two digits
    // are left, and the lower bound of 100 refuses them.
    if (!ok || status < 100 || status > 999 || (line.size() > 12 && line.at(12) != ' '))
        return false;
    m_statusCode = status;
    // A line of exactly 12 characters has nothing at index 13; the minimum keeps the slice in
    // range and gives an empty phrase.
    m_reasonPhrase = trimmedOfSpaces(QByteArrayView(line).sliced(std::min<qsizetype>(13, line.size())));
    return true;
}

// The line must not be empty, as its first character is read at once; parseHead() takes empty
// lines as the end of the head.
bool HttpResponseParser::readField(const QByteArray& line) {
    // An obsolete folded line continues the previous field's value.
    if (isSpace(line.at(0))) {
        if (m_fields.isEmpty())
            return false;
        m_fields.last().second += ' ' + trimmedOfSpaces(line);
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // Refuses a line without a colon, an empty name and a space before the colon, as in "Name :
    // value".
    if (colon <= 0 || isSpace(line.at(colon - 1)))
        return false;
    m_fields.append({line.left(colon), trimmedOfSpaces(QByteArrayView(line).sliced(colon + 1))});
    return true;
}

// The order of the tests matters: responses that have no body come first, whatever their fields
// say; then Transfer-Encoding, which overrides Content-Length; then the length; and with neither,
// the body runs to the close.
void HttpResponseParser::chooseFraming() {
    m_hasHead = true;
    m_state = State::readingBody;
    if (m_isResponseToHead || m_statusCode == 204 || m_statusCode == 304 || m_statusCode == 101) {
        m_framing = Framing::none;
        m_state = State::complete;
        m_hadExtraBytes = m_pendingOffset < m_pending.size();
        return;
    }
    const QByteArray transferEncoding = headerValue("Transfer-Encoding");
    if (!transferEncoding.isEmpty()) {
        // Chunked only when it is the last coding; otherwise the close ends the body.
        const QList<QByteArray> codings = transferEncoding.split(',');
        // "gzip, chunked" is read as chunks and "chunked, gzip" up to the close. Only the chunks
        // are undone here; the body stays compressed.
        m_framing = trimmedOfSpaces(codings.last()).compare("chunked", Qt::CaseInsensitive) == 0
                        ? Framing::chunked
                        : Framing::untilClose;
        return;
    }
    const QByteArray contentLength = headerValue("Content-Length");
    if (contentLength.isEmpty()) {
        m_framing = Framing::untilClose;
        return;
    }
    // Repeated lengths must agree.
    std::optional<qint64> length;
    // "5, 5" gives 5, while "5, 6" and "5," are malformed.
    for (const QByteArray& value : contentLength.split(',')) {
        const QByteArray digits = trimmedOfSpaces(value);
        bool ok = !digits.isEmpty();
        // Digits are checked one by one because toLongLong() would also accept a sign. A number
        // too large for it clears ok and is refused as well.
        for (const char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const qint64 parsed = ok ? digits.toLongLong(&ok) : -1;
        if (!ok || (length && *length != parsed))
            return fail(Failure::malformed);
        length = parsed;
    }
    m_framing = Framing::length;
    m_remaining = *length;
    // No byte is due that could end an empty body later, so it ends here.
    if (m_remaining == 0)
        m_state = State::complete;
}

void HttpResponseParser::parseBody() {
    if (m_framing == Framing::chunked) {
        parseChunked();
        return;
    }
    // From now on bytes go to the body directly.
    const QByteArray rest = m_pending.mid(m_pendingOffset);
    // The buffer must be emptied before append(): its direct path for a known length requires that
    // nothing is pending, and otherwise the call would come back here.
    m_pending.clear();
    m_pendingOffset = 0;
    m_scannedTo = 0;
    append(rest);
}

// Each step and the bytes left in a chunk are members, so parsing resumes wherever the input
// stopped. "3\r\nabc\r\n0\r\n\r\n" goes through size 3, the data "abc", its line end, size 0 and
// an empty trailer line to complete.
void HttpResponseParser::parseChunked() {
    QByteArray line;
    while (m_state == State::readingBody) {
        switch (m_chunkStep) {
        case ChunkStep::sizeLine: {
            if (!takeLine(line, maximumChunkLineLength))
                return;
            // "1a3f;name=value": the size in hexadecimal, extensions ignored.
            const qsizetype extensions = line.indexOf(';');
            // "1a3f;name=value" leaves "1a3f", which is 6719.
            const QByteArray digits =
                trimmedOfSpaces(QByteArrayView(line).first(extensions < 0 ? line.size() : extensions));
            // Fifteen hexadecimal digits are 60 bits, which fit into a qint64.
            bool isHex = !digits.isEmpty() && digits.size() <= 15;
            for (const char c : digits)
                isHex = isHex && std::isxdigit(static_cast<unsigned char>(c));
            if (!isHex)
                return fail(Failure::malformed);
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            if (!ok || size < 0)
                return fail(Failure::malformed);
            m_remaining = size;
            // A chunk of size 0 is the last one and has no data; trailer lines follow it.
            m_chunkStep = size == 0 ? ChunkStep::trailers : ChunkStep::data;
            break;
        }
        case ChunkStep::data: {
            const qsizetype available = m_pending.size() - m_pendingOffset;
            if (available == 0)
                return;
            // Passes on what has arrived of the chunk without waiting for the rest: of 100 bytes
            // with 40 here, 40 go to the body and 60 remain.
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, available));
            appendBody(QByteArrayView(m_pending).sliced(m_pendingOffset, taken));
            m_pendingOffset += taken;
            m_scannedTo = m_pendingOffset;
            m_remaining -= taken;
            if (m_remaining == 0)
                m_chunkStep = ChunkStep::dataEnd;
            break;
        }
        case ChunkStep::dataEnd:
            // The limit of 1 lets a lone "\r" wait for its "\n"; two bytes without a line end
            // already fail.
            if (!takeLine(line, 1))
                return;
            if (!line.isEmpty())
                return fail(Failure::malformed);
            m_chunkStep = ChunkStep::sizeLine;
            break;
        case ChunkStep::trailers: {
            const qsizetype before = m_pendingOffset;
            // Trailers are read only to find the empty line that ends them, and their content is
            // dropped. They have a limit of their own, as large as the head's.
            if (!takeLine(line, maximumHeadLength - m_trailerLength))
                return;
            m_trailerLength += m_pendingOffset - before;
            if (m_trailerLength > maximumHeadLength)
                return fail(Failure::malformed);
            if (line.isEmpty()) {
                m_state = State::complete;
                m_hadExtraBytes = m_pendingOffset < m_pending.size();
            }
            break;
        }
        }
    }
}
