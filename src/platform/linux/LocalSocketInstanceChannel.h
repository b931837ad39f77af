#pragma once

#include "platform/SingleInstanceChannel.h"

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// A local socket in the user's runtime folder, readable and writable by the user only; connections
// from processes of other users are refused. A message is one line of UTF-8 text. A lock file beside
// the socket decides which process listens, so a socket left by a crashed instance is simply replaced.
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

    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
