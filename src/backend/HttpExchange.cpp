/*
 * Sends one HTTP request over a socket and feeds the answer to a response parser. Connecting
 * writes the whole request; from then on the socket's signals lead to pull(), which moves bytes
 * into the parser and acts on the state it reaches. finishWith() records the outcome once and
 * emits progressed(), the signal that wakes coroutines waiting in activity(), head() or body().
 * Readers take bytes through readBody(), which pulls again, so reading is what lets more in. The
 * transfer's end (m_isDone) and the reader's end (isFinished()) differ while parsed body bytes are
 * still unread.
 */
#include "backend/HttpExchange.h"

#include "backend/HttpConnectionCache.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace {

// What the connection keeps read ahead of us: beyond it the network waits.
constexpr qint64 socketReadBufferSize = 256 * 1024;

// Suspends a coroutine until the exchange's next progressed() or its destruction, whichever comes
// first. It serves one wait: a loop makes a new one for each round.
class ProgressAwaiter {
public:
    explicit ProgressAwaiter(HttpExchange* exchange, bool ready)
        : m_exchange(exchange)
        , m_ready(ready) {}

    // With the exchange gone nothing would be left to signal, so waiting would last forever.
    bool await_ready() const { return m_ready || !m_exchange; }

    void await_suspend(std::coroutine_handle<> handle) {
        // Shared with the lambdas, because this awaiter lives in the coroutine's frame and may be
        // gone once the handle is resumed.
        auto state = std::make_shared<State>();
        state->handle = handle;
        auto wake = [state] {
            // Several signals can come before the resumption runs, and a handle must be resumed
            // only once per suspension: the first signal wins.
            if (state->woken)
                return;
            state->woken = true;
            for (const auto& connection : state->connections)
                QObject::disconnect(connection);
            // The zero timer lets the signal's emitter unwind before the coroutine goes on, since
            // that coroutine may delete the exchange. The application as context keeps the
            // resumption alive when the exchange is destroyed meanwhile.
            QTimer::singleShot(0, QCoreApplication::instance(), [state] { state->handle.resume(); });
        };
        QObject* context = QCoreApplication::instance();
        state->connections.push_back(QObject::connect(m_exchange, &HttpExchange::progressed, context, wake));
        state->connections.push_back(QObject::connect(m_exchange, &QObject::destroyed, context, wake));
    }

    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> handle;
        bool woken = false;
        std::vector<QMetaObject::Connection> connections;
    };

    QPointer<HttpExchange> m_exchange;
    bool m_ready;
};

// Said in Korean first, with the system's own words after it.
QString koreanSocketFailure(QAbstractSocket::SocketError code) {
    switch (code) {
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("서버가 연결을 끊었어요");
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QStringLiteral("서버에 연결하는 데 너무 오래 걸렸어요");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("서버와 안전하게 연결하지 못했어요");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("프록시가 인증을 요구해요");
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("서버에 연결하지 못했어요");
    default:
        return QStringLiteral("네트워크 오류가 생겼어요");
    }
}

} // namespace

// m_parser reads m_request.method, which holds only because m_request is declared, and so
// initialised, before it. An end that comes before anyone listens is not lost: activity() looks at
// the state before it waits.
HttpExchange::HttpExchange(Request request, HttpConnectionCache* connections, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_connections(connections)
    , m_parser(m_request.method == "HEAD") {
    connectAndSend();
}

// No progressed() is emitted here; a waiting coroutine is woken by destroyed() instead.
HttpExchange::~HttpExchange() {
    closeConnection();
}

void HttpExchange::closeConnection() {
    // Its signals would reach a half-gone exchange: they are cut first.
    if (QAbstractSocket* socket = m_socket.data()) {
        // Cleared before abort(), so that the rest of the class already sees no socket. The socket
        // is deleted later because this can run inside one of its own signals.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

Error HttpExchange::timeoutError() {
    return {errorDomain, timedOut, QStringLiteral("The request timed out."),
            QStringLiteral("요청이 제시간에 끝나지 않았어요.")};
}

Error HttpExchange::cutError() {
    return {errorDomain, cut, QStringLiteral("The connection closed before the answer was complete."),
            QStringLiteral("답변이 끝나기 전에 연결이 끊겼어요.")};
}

// The code stays the socket's own number. A refused connection gives the Korean phrase followed by
// the system's description in parentheses.
Error HttpExchange::socketError(int code, const QString& description) {
    return {errorDomain, code, description,
            koreanSocketFailure(static_cast<QAbstractSocket::SocketError>(code)) + QStringLiteral(" (") +
                description + u')'};
}

// Unread body bytes make this return at once, so a loop over it must read between calls or it
// spins. No member is touched after the wait, as the destruction of the exchange also ends it.
QCoro::Task<> HttpExchange::activity() {
    const bool ready = isFinished() || m_parser.availableBodySize() > 0;
    co_await ProgressAwaiter(this, ready);
}

QCoro::Task<> HttpExchange::head() {
    // The exchange can go while this waits, so self is tested before any member. The loop is
    // needed because progress also means bytes sent or part of a head; without a head there is no
    // unread body, so activity() really waits.
    const QPointer<HttpExchange> self(this);
    while (self && !hasHead() && !m_isDone)
        co_await activity();
}

// Gathers the body piece by piece until it ends or maximum is reached. If the exchange is
// destroyed meanwhile, the bytes so far are returned and wasCut is false.
QCoro::Task<QByteArray> HttpExchange::body(qsizetype maximum, bool* wasCut) {
    const QPointer<HttpExchange> self(this);
    QByteArray bytes;
    while (self && bytes.size() < maximum) {
        bytes += readBody(maximum - bytes.size());
        if (isFinished() || bytes.size() >= maximum)
            break;
        co_await activity();
    }
    // With a maximum of 10 and a body of 25, the loop stops at 10 with the rest unread: isCut is
    // true. If the transfer had already ended by then, abort() leaves its outcome as it was.
    const bool isCut = self && !isFinished();
    if (isCut)
        abort(Error{errorDomain, 0, QStringLiteral("The rest of the body was not read.")});
    if (wasCut)
        *wasCut = isCut;
    co_return bytes;
}

QByteArray HttpExchange::readBody(qsizetype maximum) {
    QByteArray bytes = m_parser.takeBody(maximum);
    // Taking bytes made room below the read-ahead limit. Bytes already waiting in the socket raise
    // no new readyRead, so without this pull the transfer could stall.
    pull();
    return bytes;
}

bool HttpExchange::isFinished() const {
    return m_isDone && m_parser.availableBodySize() == 0;
}

bool HttpExchange::isComplete() const {
    return isFinished() && !m_failure;
}

std::optional<Error> HttpExchange::failure() const {
    return m_isDone ? m_failure : std::nullopt;
}

// The first outcome stands: an abort after the end changes nothing. Body bytes parsed before it
// can still be read.
void HttpExchange::abort(Error reason) {
    if (m_isDone)
        return;
    closeConnection();
    finishWith(std::move(reason));
}

// Also runs for the resend in pull(), where m_connections is null and a new socket is therefore
// made.
void HttpExchange::connectAndSend() {
    const bool isSecure = m_request.url.scheme() == QLatin1String("https");
    QAbstractSocket* reused = m_connections ? m_connections->take(m_request.url) : nullptr;
    m_isReusedConnection = reused != nullptr;
    if (reused) {
        adopt(reused);
    } else if (isSecure) {
        auto* socket = new QSslSocket(this);
        // Adopted before connecting, so that no signal of the attempt is missed.
        adopt(socket);
        socket->connectToHostEncrypted(m_request.url.host(), quint16(m_request.url.port(443)));
    } else {
        auto* socket = new QTcpSocket(this);
        adopt(socket);
        socket->connectToHost(m_request.url.host(), quint16(m_request.url.port(80)));
    }
    // Written now, sent once connected (and, for TLS, once encrypted).
    m_socket->write(requestBytes());
}

void HttpExchange::adopt(QAbstractSocket* socket) {
    // Taken over as a child, so a socket from the cache goes with this exchange unless it is
    // released again.
    socket->setParent(this);
    socket->setReadBufferSize(socketReadBufferSize);
    m_socket = socket;
    connect(socket, &QAbstractSocket::readyRead, this, &HttpExchange::pull);
    // Sent bytes count as progress too, so a long upload keeps an idle limit from expiring.
    connect(socket, &QAbstractSocket::bytesWritten, this, &HttpExchange::progressed);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpExchange::connectionEnded);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::socketFailed);
}

// For path "/a", query "b=1" and port 8443 on host "h", a GET starts with "GET /a?b=1 HTTP/1.1"
// and "Host: h:8443". The Host line is written here, so one among the caller's headers would be a
// second.
QByteArray HttpExchange::requestBytes() const {
    const QUrl& url = m_request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // Only an IPv6 address holds a colon, and the Host header needs it in brackets: "::1" becomes
    // "[::1]".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : m_request.headers)
        bytes += name + ": " + value + "\r\n";
    // A POST without a body still says "Content-Length: 0", so the server need not guess whether
    // one follows.
    if (!m_request.body.isEmpty() || m_request.method == "POST")
        bytes += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += m_request.body;
    return bytes;
}

// The one place where bytes go from the socket to the parser. It runs on arrival, after each read
// by the consumer and when the connection ends, and may be called at any time: without a socket or
// after the end it does nothing.
void HttpExchange::pull() {
    if (!m_socket || m_isDone)
        return;
    bool moved = false;
    // The limit is tested before a read, so one read can pass it: with 65535 bytes unread another
    // 65536 may come, and the parser holds at most 131071 unread body bytes. What is left stays in
    // the socket until readBody() makes room.
    while (m_parser.availableBodySize() < readAheadLength && m_socket->bytesAvailable() > 0 &&
           m_parser.state() != HttpResponseParser::State::complete &&
           m_parser.state() != HttpResponseParser::State::failed) {
        const QByteArray bytes = m_socket->read(readAheadLength);
        if (bytes.isEmpty())
            break;
        m_hasReceivedBytes = true;
        m_parser.append(bytes);
        moved = true;
    }
    // The parser hears of the close only once the socket is drained. Told earlier, it would take a
    // body whose last bytes are still buffered here for a cut one.
    if (m_hasConnectionEnded && m_socket->bytesAvailable() == 0)
        m_parser.connectionClosed();

    switch (m_parser.state()) {
    case HttpResponseParser::State::complete:
        // Released before the end is announced, so that a kept connection is back in the cache
        // when a listener starts its next request.
        releaseConnection();
        finishWith(std::nullopt);
        return;
    case HttpResponseParser::State::failed:
        if (m_parser.failure() == HttpResponseParser::Failure::closedBeforeHead && m_isReusedConnection &&
            !m_hasReceivedBytes) {
            // The server had closed the kept connection: the request never reached it.
            closeConnection();
            // A failed parser stays failed, and a set m_hasConnectionEnded would end the new
            // connection at its first pull, so both start afresh. Dropping the cache forces a new
            // socket, which limits the resend to one; that socket is not kept afterwards either.
            m_parser = HttpResponseParser(m_request.method == "HEAD");
            m_hasConnectionEnded = false;
            m_connections = nullptr;
            connectAndSend();
            return;
        }
        if (m_parser.failure() == HttpResponseParser::Failure::cut)
            finishWith(cutError());
        else if (m_parser.failure() == HttpResponseParser::Failure::closedBeforeHead)
            finishWith(Error{errorDomain, closedBeforeAnswer,
                             QStringLiteral("The connection closed before the server answered."),
                             QStringLiteral("서버가 답하기 전에 연결이 끊겼어요.")});
        else
            finishWith(Error{errorDomain, malformedResponse,
                             QStringLiteral("The server's answer is not a valid HTTP response."),
                             QStringLiteral("서버의 답이 올바른 HTTP 응답이 아니에요.")});
        return;
    case HttpResponseParser::State::readingHead:
    case HttpResponseParser::State::readingBody:
        // A pull that moved nothing stays silent, so waiters are not woken without news.
        if (moved)
            Q_EMIT progressed();
        return;
    }
}

// A close by the peer can be reported both as an error and as a disconnect; the second report
// finds the flag set and does no harm.
void HttpExchange::connectionEnded() {
    m_hasConnectionEnded = true;
    pull();
}

void HttpExchange::socketFailed() {
    if (!m_socket || m_isDone)
        return;
    // The peer's close is the end of the transfer, which the framing judges.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        connectionEnded();
        return;
    }
    // An error on a kept connection before any answer is handled like its close: pull() then finds
    // closedBeforeHead and sends the request again.
    if (m_isReusedConnection && !m_hasReceivedBytes) {
        m_hasConnectionEnded = true;
        pull();
        return;
    }
    // Built before closeConnection(), which clears m_socket.
    const Error error = socketError(int(m_socket->error()), m_socket->errorString());
    closeConnection();
    finishWith(error);
}

void HttpExchange::releaseConnection() {
    if (!m_socket)
        return;
    QAbstractSocket* socket = m_socket.data();
    m_socket = nullptr;
    socket->disconnect(this);
    // Bytes still in the socket would be read as the start of the next response, so such a
    // connection is not kept. Its signals are cut above, so its later life does not reach this
    // exchange.
    if (m_connections && m_parser.leavesConnectionReusable() && socket->bytesAvailable() == 0) {
        m_connections->keep(m_request.url, socket);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void HttpExchange::finishWith(std::optional<Error> failure) {
    if (m_isDone)
        return;
    // The state is complete before the signal goes out, because listeners ask isFinished() and
    // failure() from within it.
    m_isDone = true;
    m_failure = std::move(failure);
    if (m_failure)
        closeConnection();
    Q_EMIT progressed();
}
