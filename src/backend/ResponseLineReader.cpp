#include "backend/ResponseLineReader.h"

void ResponseLineReader::append(const QByteArray& bytes) {
    if (m_position > 0 && m_position >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> ResponseLineReader::nextLine() {
    for (qsizetype i = m_position; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        qsizetype next = i + 1;
        if (c == '\r') {
            // A CR at the very end may be the first half of CR LF.
            if (next == m_buffer.size())
                return std::nullopt;
            if (m_buffer.at(next) == '\n')
                ++next;
        }
        QByteArray line = m_buffer.mid(m_position, i - m_position);
        m_position = next;
        return line;
    }
    return std::nullopt;
}

std::optional<QByteArray> ResponseLineReader::finish() {
    if (auto line = nextLine())
        return line;
    if (m_position >= m_buffer.size())
        return std::nullopt;
    QByteArray rest = m_buffer.mid(m_position);
    m_position = m_buffer.size();
    if (rest.endsWith('\r'))
        rest.chop(1);
    return rest;
}
