#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>

#include <optional>

// tools/dev-backend behind a loopback relay, both on free ports: the relay hands every connection on
// to dev-backend and records when each piece of what the application sends arrives. A signed-in
// session is kept in the keychain and the onboarding marked done, as for a user who asks questions.
class BenchBackend : public QObject {
public:
    struct Arrival {
        double atMs;
        QByteArray data;
    };
    // A chat request as it arrived: when its first byte came, and its whole body once complete.
    struct ChatRequest {
        double firstByteMs = 0;
        QByteArray body;
    };

    ~BenchBackend() override;

    // Empty on success, else what went wrong.
    QString start();
    // Where the application is to send its requests (GLIMMERBAY_BACKEND_BASE_URL).
    QUrl address() const;

    // The first chat request whose first byte arrived after the moment given.
    std::optional<ChatRequest> chatRequestAfter(double sinceMs) const;

private:
    struct Connection {
        QList<Arrival> arrivals;
    };
    void accept();
    bool signIn();

    // Outlives what the sign-in schedules on it.
    QProcess m_devBackend;
    quint16 m_devBackendPort = 0;
    QTcpServer m_relay;
    QList<std::shared_ptr<Connection>> m_connections;
};
