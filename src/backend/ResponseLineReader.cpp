/*
 * Cuts a growing byte buffer into lines. Bytes go in through append(), nextLine() then takes out
 * finished lines until it gives none, and finish() serves the end of the body. Two offsets into
 * the buffer carry the state between calls: m_position is the start of the current line, and
 * m_scanned, never smaller, is where the search for its end resumes.
 */
#include "backend/ResponseLineReader.h"

#include <cstring>

ResponseLineReader::ResponseLineReader(qsizetype maximumLineLength)
    : m_maximumLineLength(maximumLineLength) {}

void ResponseLineReader::append(const QByteArray& bytes) {
    if (m_isOverlong)
        return;
    // Consumed bytes are dropped only once they make up half the buffer, so the move costs little
    // per line. Both offsets shift by the same amount.
    if (m_position > 0 && m_position >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_position);
        m_scanned -= m_position;
        m_position = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> ResponseLineReader::nextLine() {
    if (m_isOverlong)
        return std::nullopt;
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype i = std::max(m_scanned, m_position);
    if (i < size) {
        // The first LF, then a CR before it: each byte is looked at once.
        const void* newline = std::memchr(data + i, '\n', size_t(size - i));
        const qsizetype limit = newline ? static_cast<const char*>(newline) - data : size;
        const void* carriageReturn = std::memchr(data + i, '\r', size_t(limit - i));
        i = carriageReturn ? static_cast<const char*>(carriageReturn) - data : limit;
    }
    if (i >= size) {
        m_scanned = size;
        if (m_maximumLineLength >= 0 && size - m_position > m_maximumLineLength) {
            m_isOverlong = true;
            m_buffer.clear();
            m_position = 0;
            m_scanned = 0;
        }
        return std::nullopt;
    }
    qsizetype next = i + 1;
    if (data[i] == '\r') {
        // A CR at the very end may be the first half of CR LF.
        if (next == size) {
            // The search resumes at this CR, so the next call sees it together with the byte that
            // follows.
            m_scanned = i;
            return std::nullopt;
        }
        if (data[next] == '\n')
            ++next;
    }
    // A line that arrived whole is measured too: with a limit of 4, "abcde" and its LF give 5 and
    // end the reading.
    if (m_maximumLineLength >= 0 && i - m_position > m_maximumLineLength) {
        m_isOverlong = true;
        m_buffer.clear();
        m_position = 0;
        m_scanned = 0;
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_position, i - m_position);
    m_position = next;
    m_scanned = next;
    return line;
}

// Gives one line per call. A CR held back by nextLine() is a terminator here: "abc" and CR give
// "abc".
std::optional<QByteArray> ResponseLineReader::finish() {
    if (auto line = nextLine())
        return line;
    if (m_isOverlong || m_position >= m_buffer.size())
        return std::nullopt;
    QByteArray rest = m_buffer.mid(m_position);
    m_position = m_buffer.size();
    m_scanned = m_position;
    if (rest.endsWith('\r'))
        rest.chop(1);
    return rest;
}
