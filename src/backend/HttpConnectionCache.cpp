/*
 * Holds at most one idle connection between requests. keep() takes ownership and watches the
 * socket, and take() undoes both before handing it over; anything unfit or unexpected ends in
 * drop().
 */
#include "backend/HttpConnectionCache.h"

#include <QAbstractSocket>
#include <QUrl>

HttpConnectionCache::~HttpConnectionCache() {
    drop();
}

QString HttpConnectionCache::placeOf(const QUrl& url) {
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() + QStringLiteral("://") + url.host() + u':' + QString::number(url.port(defaultPort));
}

QAbstractSocket* HttpConnectionCache::take(const QUrl& url) {
    if (!m_socket || m_place != placeOf(url) || m_socket->state() != QAbstractSocket::ConnectedState) {
        drop();
        return nullptr;
    }
    QAbstractSocket* socket = m_socket.data();
    socket->disconnect(this);
    socket->setParent(nullptr);
    m_socket = nullptr;
    return socket;
}

void HttpConnectionCache::keep(const QUrl& url, QAbstractSocket* socket) {
    drop();
    // Unread bytes would be mistaken for the start of the next response, so such a socket is not
    // kept.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
        if (socket)
            socket->deleteLater();
        return;
    }
    socket->setParent(this);
    m_socket = socket;
    m_place = placeOf(url);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnectionCache::drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpConnectionCache::drop);
    // Nothing is asked on a waiting connection, so nothing may arrive on it.
    connect(socket, &QAbstractSocket::readyRead, this, &HttpConnectionCache::drop);
}

void HttpConnectionCache::drop() {
    if (!m_socket)
        return;
    QAbstractSocket* socket = m_socket.data();
    // Forgetting and disconnecting come before abort(), whose disconnected signal would otherwise
    // call drop() again. Deletion is deferred because the socket may be emitting right now.
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
