#pragma once

#include "platform/SoftwareUpdater.h"
#include "platform/UpdateUserDriver.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The software updater over an RSS appcast feed fetched over https (plain http only to this
// machine), redirects included. One session at a time: fetch, compare with the running version,
// tell the user, wait for the answer.
class AppcastUpdater final : public QObject, public SoftwareUpdater {
    Q_OBJECT

public:
    // A feed is a few kilobytes; a larger or endless answer is refused rather than held in memory.
    struct Limits {
        qint64 maximumFeedBytes = 4 * 1024 * 1024;
        std::chrono::milliseconds maximumCheckTime = std::chrono::seconds(60);
    };

    static constexpr int feedTooLargeErrorCode = -5;
    static constexpr int checkTooSlowErrorCode = -6;

    AppcastUpdater(const QUrl& feedURL, const QString& currentVersion,
                   std::unique_ptr<UpdateUserDriver> userDriver, QObject* parent = nullptr);
    AppcastUpdater(const QUrl& feedURL, const QString& currentVersion,
                   std::unique_ptr<UpdateUserDriver> userDriver, Limits limits, QObject* parent = nullptr);
    ~AppcastUpdater() override;

    void startUpdater() override;
    bool canCheckForUpdates() const override;
    bool sessionInProgress() const override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;

private:
    void beginSession(bool userInitiated);
    void handleReply(QNetworkReply* reply, const QByteArray& body, bool userInitiated);
    void fail(const Error& error, bool userInitiated);
    void endSession();
    std::function<void()> endSessionCallback();

    QUrl m_feedURL;
    Limits m_limits;
    QString m_currentVersion;
    std::unique_ptr<UpdateUserDriver> m_userDriver;
    QNetworkAccessManager* m_network = nullptr;
    bool m_started = false;
    bool m_sessionInProgress = false;
    quint64 m_session = 0;
};
