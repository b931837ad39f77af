#pragma once

#include <QByteArray>

#include <optional>

// Splits a response body into lines as its bytes arrive, whatever the packet boundaries: a line ends at
// LF, CR or CR LF; the last line of a body needs no terminator. Each byte is looked at once, however
// long the line grows. A line that grows past the limit without ending makes the reader overlong: it
// gives no more lines, and nothing more is kept.
class ResponseLineReader {
public:
    static constexpr qsizetype noLimit = -1;

    explicit ResponseLineReader(qsizetype maximumLineLength = noLimit);

    void append(const QByteArray& bytes);
    // The next complete line without its terminator; none until more bytes arrive.
    std::optional<QByteArray> nextLine();
    // At the end of the body: the unterminated last line, if any.
    std::optional<QByteArray> finish();
    bool isOverlong() const { return m_isOverlong; }

private:
    qsizetype m_maximumLineLength;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    // Where the search for the current line's end goes on.
    qsizetype m_scanned = 0;
    bool m_isOverlong = false;
};
