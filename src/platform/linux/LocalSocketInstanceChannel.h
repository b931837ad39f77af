#pragma once

#include "platform/SingleInstanceChannel.h"

class QLocalServer;
class QLocalSocket;

// A local socket in the user's runtime folder, readable and writable by the user only; connections
// from processes of other users are refused. A message is one line of UTF-8 text.
class LocalSocketInstanceChannel final : public SingleInstanceChannel {
    Q_OBJECT

public:
    static constexpr qsizetype maximumMessageSize = 64 * 1024;

    // <application id>.instance, in the user's runtime folder (XDG_RUNTIME_DIR).
    static QString serverFileName();
    static QString defaultServerPath();

    explicit LocalSocketInstanceChannel(QString serverPath = defaultServerPath(), QObject* parent = nullptr);
    ~LocalSocketInstanceChannel() override;

    bool listen() override;
    bool handOver(const QString& message) override;

private:
    void acceptPendingConnections();
    void readFrom(QLocalSocket* socket);
    bool anotherInstanceAnswers() const;

    QString m_serverPath;
    QLocalServer* m_server = nullptr;
};
