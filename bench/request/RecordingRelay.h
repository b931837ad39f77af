#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <optional>

// Every connection to the backend address the application is given, handed on to dev-backend;
// records when each piece of what the application sends arrives (on the benchmarks' clock).
class RecordingRelay : public QObject {
public:
    struct Arrival {
        double atMs;
        QByteArray data;
    };

    // Listens on the port given (0: a free one) and hands every connection on to the target port.
    bool listen(quint16 port, quint16 targetPort);
    // A second address that hands on the same way: the build's own, where it can be taken.
    bool listenAlso(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    const QList<Arrival>& arrivals() const { return m_arrivals; }

    // The arrival of the first chat request that began after the moment given.
    std::optional<double> chatRequestAfter(double sinceMs) const;

private:
    void accept(QTcpServer& server);

    QTcpServer m_server;
    QTcpServer m_secondServer;
    quint16 m_targetPort = 0;
    QList<Arrival> m_arrivals;
};
