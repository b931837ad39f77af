/*
 * Lets a coroutine wait on a network reply. ReplyAwaiter ties the suspended coroutine to the
 * reply's signals; activity() awaits it once, while head(), finished() and body() loop and test
 * the reply anew after each wake. The reply is held through a QPointer, so one deleted meanwhile
 * reads as null and ends the wait.
 */
#include "backend/NetworkReplyHandle.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace {

class ReplyAwaiter {
public:
    ReplyAwaiter(QPointer<QNetworkReply> reply, bool wakeOnData)
        : m_reply(std::move(reply))
        , m_wakeOnData(wakeOnData) {}

    bool await_ready() const {
        return !m_reply || m_reply->isFinished() || (m_wakeOnData && m_reply->bytesAvailable() > 0);
    }

    void await_suspend(std::coroutine_handle<> handle) {
        auto state = std::make_shared<State>();
        state->handle = handle;
        auto wake = [state] {
            // Several signals can arrive before the coroutine runs. Resuming its handle twice
            // would be undefined behaviour, so only the first wake counts.
            if (state->woken)
                return;
            state->woken = true;
            for (const auto& connection : state->connections)
                QObject::disconnect(connection);
            // The zero timer resumes from the event loop. Its context is the application, not the
            // reply: a timer tied to a destroyed reply would be dropped and the coroutine would
            // never resume.
            QTimer::singleShot(0, QCoreApplication::instance(), [state] { state->handle.resume(); });
        };
        QObject* context = QCoreApplication::instance();
        QNetworkReply* reply = m_reply.data();
        state->connections.push_back(QObject::connect(reply, &QNetworkReply::finished, context, wake));
        state->connections.push_back(QObject::connect(reply, &QObject::destroyed, context, wake));
        if (m_wakeOnData) {
            state->connections.push_back(QObject::connect(reply, &QNetworkReply::readyRead, context, wake));
            state->connections.push_back(
                QObject::connect(reply, &QNetworkReply::metaDataChanged, context, wake));
        }
    }

    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> handle;
        bool woken = false;
        std::vector<QMetaObject::Connection> connections;
    };

    QPointer<QNetworkReply> m_reply;
    bool m_wakeOnData;
};

bool hasStatus(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

NetworkReplyHandle::NetworkReplyHandle(QNetworkReply* reply)
    : m_reply(reply) {
    if (reply)
        reply->setReadBufferSize(readAheadLength);
}

NetworkReplyHandle::~NetworkReplyHandle() {
    if (!m_reply)
        return;
    if (m_reply->isRunning())
        m_reply->abort();
    m_reply->deleteLater();
}

QCoro::Task<> NetworkReplyHandle::activity() const {
    co_await ReplyAwaiter(m_reply, true);
}

QCoro::Task<> NetworkReplyHandle::head() const {
    // This copy lives in the coroutine frame, so the loop does not touch the handle's member after
    // a suspension, when the handle may be gone.
    const QPointer<QNetworkReply> reply = m_reply;
    while (reply && !reply->isFinished() && !hasStatus(*reply))
        co_await ReplyAwaiter(reply, true);
}

QCoro::Task<> NetworkReplyHandle::finished() const {
    const QPointer<QNetworkReply> reply = m_reply;
    while (reply && !reply->isFinished())
        co_await ReplyAwaiter(reply, false);
}

QCoro::Task<QByteArray> NetworkReplyHandle::body(qsizetype maximum, bool* wasCut) const {
    const QPointer<QNetworkReply> reply = m_reply;
    QByteArray bytes;
    if (wasCut)
        *wasCut = false;
    while (reply) {
        // With maximum 10 and 7 bytes held, this asks for 3, so the result never passes maximum.
        if (reply->isReadable())
            bytes += reply->read(maximum - bytes.size());
        if (bytes.size() >= maximum) {
            // Whatever else comes is not read: the transfer ends here.
            const bool isMore = reply->bytesAvailable() > 0 || !reply->isFinished();
            if (isMore)
                reply->abort();
            if (wasCut)
                *wasCut = isMore;
            break;
        }
        // A finished reply can still hold unread bytes, so finishing alone does not end the loop;
        // an aborted one is closed and no longer readable.
        if (reply->isFinished() && (!reply->isReadable() || reply->bytesAvailable() == 0))
            break;
        co_await ReplyAwaiter(reply, true);
    }
    co_return bytes;
}
