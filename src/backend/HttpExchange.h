#pragma once

#include "backend/HttpResponseParser.h"
#include "shared/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class HttpConnectionCache;
class QAbstractSocket;

// One HTTP/1.1 request and its response, read as it arrives over a connection of its own (TLS with the
// system's certificates for https), so that the end of the transfer is known as the server framed it:
// a body that ended is told from one the connection cut. The response is read from the connection only
// as fast as its reader takes it, so that a flood waits in the network rather than in memory. A
// connection the response leaves fit for another request goes to the cache; a request on a cached
// connection that the server had closed meanwhile is sent again on a new one.
class HttpExchange : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    // Deletes the exchange when its holder (a coroutine's frame) goes, unless it went first, with its
    // parent.
    struct Holder {
        QPointer<HttpExchange> exchange;
        ~Holder() {
            if (exchange)
                exchange->deleteLater();
        }
    };

    static inline const QString errorDomain = QStringLiteral("HttpExchange");
    // Codes of the failures that are not the connection's own (those carry QAbstractSocket's).
    enum ErrorCode { malformedResponse = -1, closedBeforeAnswer = -2, cut = -3, timedOut = -4 };
    // What is read from the connection ahead of the reader.
    static constexpr qsizetype readAheadLength = 64 * 1024;

    // Starts at once. Without a cache every request has a connection of its own.
    HttpExchange(Request request, HttpConnectionCache* connections, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Resumes once there is something new: the head, body bytes, the end. Resumption comes from the
    // event loop, never from inside a signal of the connection.
    QCoro::Task<> activity();
    // Resumes once the head has arrived, or the exchange ended without one.
    QCoro::Task<> head();
    // The body as far as maximum bytes: beyond them nothing more is read and the connection closes.
    // wasCut tells whether more was left.
    QCoro::Task<QByteArray> body(qsizetype maximum, bool* wasCut = nullptr);

    bool hasHead() const { return m_parser.hasHead(); }
    int statusCode() const { return m_parser.statusCode(); }
    QString reasonPhrase() const { return QString::fromUtf8(m_parser.reasonPhrase()); }
    QByteArray headerValue(QByteArrayView name) const { return m_parser.headerValue(name); }
    bool hasHeader(QByteArrayView name) const { return m_parser.hasHeader(name); }

    // The body's bytes that have arrived, at most maximum.
    QByteArray readBody(qsizetype maximum);
    qsizetype availableBodySize() const { return m_parser.availableBodySize(); }
    // Nothing more will arrive, and the body that did has been read.
    bool isFinished() const;
    // Finished as the response framed its end: neither cut nor failed.
    bool isComplete() const;
    // Why it did not complete; none while it runs or when it completed.
    std::optional<Error> failure() const;
    // Ends it now with this failure; the connection is closed.
    void abort(Error reason);

    static Error timeoutError();
    static Error cutError();

Q_SIGNALS:
    // Bytes went out or came in, or the exchange ended.
    void progressed();

private:
    void connectAndSend();
    void adopt(QAbstractSocket* socket);
    void pull();
    void connectionEnded();
    void socketFailed();
    void finishWith(std::optional<Error> failure);
    void releaseConnection();
    void closeConnection();
    QByteArray requestBytes() const;
    static Error socketError(int code, const QString& description);

    Request m_request;
    QPointer<HttpConnectionCache> m_connections;
    QPointer<QAbstractSocket> m_socket;
    HttpResponseParser m_parser;
    bool m_isReusedConnection = false;
    bool m_hasReceivedBytes = false;
    bool m_hasConnectionEnded = false;
    bool m_isDone = false;
    std::optional<Error> m_failure;
};
