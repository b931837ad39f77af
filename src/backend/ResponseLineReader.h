#pragma once

#include <QByteArray>

#include <optional>

// Splits a response body into lines as its bytes arrive, whatever the packet boundaries: a line ends at
// LF, CR or CR LF; the last line of a body needs no terminator.
class ResponseLineReader {
public:
    void append(const QByteArray& bytes);
    // The next complete line without its terminator; none until more bytes arrive.
    std::optional<QByteArray> nextLine();
    // At the end of the body: the unterminated last line, if any.
    std::optional<QByteArray> finish();

private:
    QByteArray m_buffer;
    qsizetype m_position = 0;
};
