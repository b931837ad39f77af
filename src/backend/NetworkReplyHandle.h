#pragma once

#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcorotask.h>

// Owns a network reply for the coroutine that started it: aborts it if it still runs when the handle
// goes, and deletes it on a later turn of the event loop. The reply may also go first, with its
// network access manager; get() is then null.
class NetworkReplyHandle {
public:
    explicit NetworkReplyHandle(QNetworkReply* reply);
    ~NetworkReplyHandle();
    NetworkReplyHandle(const NetworkReplyHandle&) = delete;
    NetworkReplyHandle& operator=(const NetworkReplyHandle&) = delete;

    QNetworkReply* get() const { return m_reply.data(); }
    QPointer<QNetworkReply> pointer() const { return m_reply; }

    // Resumes once the reply has unread bytes, has finished, or is gone. Resumption comes from the
    // event loop, never from inside the reply's own signals.
    QCoro::Task<> activity() const;
    // Resumes once the reply has finished or is gone.
    QCoro::Task<> finished() const;

private:
    QPointer<QNetworkReply> m_reply;
};
