#pragma once

#include "platform/SingleInstanceChannel.h"

#include <chrono>
#include <memory>
#include <optional>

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

    // A connection that sends no whole line within this time is closed.
    static constexpr std::chrono::milliseconds defaultSilenceTimeout = std::chrono::seconds(5);

    explicit LocalSocketInstanceChannel(QString serverPath = defaultServerPath(), QObject* parent = nullptr,
                                        std::chrono::milliseconds silenceTimeout = defaultSilenceTimeout);
    ~LocalSocketInstanceChannel() override;

    bool listen() override;
    bool handOver(const QString& message) override;
    // Why a message can never be handed over (a line break, or over maximumMessageSize); none when it can.
    static std::optional<QString> refusalReason(const QString& message);

private:
    void acceptPendingConnections();
    void readFrom(QLocalSocket* socket);

    QString m_serverPath;
    std::chrono::milliseconds m_silenceTimeout;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
