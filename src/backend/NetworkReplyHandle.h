#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorotask.h>

// Owns a network reply for the coroutine that started it: aborts it if it still runs when the handle
// goes, and deletes it on a later turn of the event loop. The reply may also go first, with its
// network access manager; get() is then null. Qt keeps no more than readAheadLength of the body ahead
// of its reader: a flood waits in the network, not in memory.
class NetworkReplyHandle {
public:
    static constexpr qint64 readAheadLength = 256 * 1024;

    // Asks for the body as the server has it. A compressed body would be inflated by Qt whole, on the
    // interface thread and past every cap on what is read of it; the server's answers are small or
    // streamed, so compression gains little.
    static void askUncompressed(QNetworkRequest& request) {
        request.setRawHeader("Accept-Encoding", "identity");
    }

    explicit NetworkReplyHandle(QNetworkReply* reply);
    ~NetworkReplyHandle();
    NetworkReplyHandle(const NetworkReplyHandle&) = delete;
    NetworkReplyHandle& operator=(const NetworkReplyHandle&) = delete;

    QNetworkReply* get() const { return m_reply.data(); }
    QPointer<QNetworkReply> pointer() const { return m_reply; }

    // Resumes once the reply has its head, unread bytes, has finished, or is gone. Resumption comes from
    // the event loop, never from inside the reply's own signals.
    QCoro::Task<> activity() const;
    // Resumes once the status is known, the reply has finished, or it is gone.
    QCoro::Task<> head() const;
    // Resumes once the reply has finished or is gone.
    QCoro::Task<> finished() const;
    // The body as far as maximum bytes. When more was on its way, the reply is aborted there and wasCut
    // tells so.
    QCoro::Task<QByteArray> body(qsizetype maximum, bool* wasCut = nullptr) const;

private:
    QPointer<QNetworkReply> m_reply;
};
