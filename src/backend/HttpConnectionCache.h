#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractSocket;
class QUrl;

// Keeps the one connection that the last exchange left fit for another request, so that the next
// request to the same place skips connecting and the TLS handshake. A kept connection that the server
// closes, or that receives anything while it waits, is dropped.
class HttpConnectionCache : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~HttpConnectionCache() override;

    // The kept connection to the address's scheme, host and port, now the caller's; none otherwise.
    QAbstractSocket* take(const QUrl& url);
    // Takes the connection; any connection kept before is closed.
    void keep(const QUrl& url, QAbstractSocket* socket);

private:
    static QString placeOf(const QUrl& url);
    void drop();

    QPointer<QAbstractSocket> m_socket;
    QString m_place;
};
