#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

// Reads one HTTP/1.1 response from the bytes of its connection: the status line and the header fields,
// then the body as its framing delimits it, so that a body the connection cut short is told from one
// that ended. A chunked body ends with its last chunk, a body of announced length with its last byte;
// only a body with neither ends when the connection closes. Interim (1xx) responses are skipped.
class HttpResponseParser {
public:
    enum class State { readingHead, readingBody, complete, failed };
    enum class Failure { none, malformed, closedBeforeHead, cut };

    static constexpr qsizetype maximumHeadLength = 64 * 1024;
    static constexpr qsizetype maximumChunkLineLength = 4 * 1024;

    // A response to HEAD has no body, whatever its header fields say.
    explicit HttpResponseParser(bool isResponseToHead = false);

    // Takes the connection's bytes as they arrive; the body's bytes, decoded, wait for takeBody().
    void append(QByteArrayView bytes);
    // The connection ended: a body delimited by the close is complete, any other one still being read
    // was cut.
    void connectionClosed();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    bool hasHead() const { return m_hasHead; }
    int statusCode() const { return m_statusCode; }
    const QByteArray& reasonPhrase() const { return m_reasonPhrase; }
    // The field's values joined by ", "; empty when it is absent. Names are matched in any case.
    QByteArray headerValue(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The response leaves the connection fit for another request.
    bool leavesConnectionReusable() const;

    qsizetype availableBodySize() const { return m_body.size() - m_bodyOffset; }
    QByteArray takeBody(qsizetype maximum);

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkStep { sizeLine, data, dataEnd, trailers };

    void parseHead();
    bool readStatusLine(const QByteArray& line);
    bool readField(const QByteArray& line);
    void chooseFraming();
    void parseBody();
    void parseChunked();
    // The next line of m_pending (LF or CR LF), or false when none has ended yet.
    bool takeLine(QByteArray& line, qsizetype limit);
    void fail(Failure failure);
    void appendBody(QByteArrayView bytes);

    bool m_isResponseToHead;
    State m_state = State::readingHead;
    Failure m_failure = Failure::none;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
    qsizetype m_scannedTo = 0;

    qsizetype m_headLength = 0;
    bool m_hasStatusLine = false;
    bool m_hasHead = false;
    int m_statusCode = 0;
    bool m_isHttp10 = false;
    QByteArray m_reasonPhrase;
    QList<std::pair<QByteArray, QByteArray>> m_fields;

    Framing m_framing = Framing::none;
    qint64 m_remaining = 0;
    ChunkStep m_chunkStep = ChunkStep::sizeLine;
    qsizetype m_trailerLength = 0;
    bool m_hadExtraBytes = false;

    QByteArray m_body;
    qsizetype m_bodyOffset = 0;
};
