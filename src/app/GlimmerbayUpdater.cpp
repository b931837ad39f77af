/*
 * Builds the process-wide updater from the build's feed address and version, and starts its
 * controller only for an https feed. A configured instance then polls once a second until the
 * controller is free and runs a single background check. The check a user asks for goes through
 * the same controller and is dropped when updating is off or the controller cannot take it.
 */
#include "app/GlimmerbayUpdater.h"

#include "app/SoftwareUpdateAlert.h"
#include "platform/AppcastUpdater.h"
#include "shared/BuildConfig.h"
#include "shared/SystemClock.h"
#include "shared/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {

// One poll follows each one-second sleep, so the wait for an idle updater lasts about 20 seconds.
constexpr int backgroundCheckPolls = 20;

// Case-sensitive on purpose: "HTTPS://" or plain http leave updating off.
bool isConfiguredFeed(const QString& feedAddress) {
    return feedAddress.startsWith(QLatin1String("https://"), Qt::CaseSensitive);
}

} // namespace

GlimmerbayUpdater& GlimmerbayUpdater::shared() {
    static SystemClock clock;
    static GlimmerbayUpdater* instance = [] {
        const QString feedAddress = QString::fromUtf8(BuildConfig::updateFeedURL);
        auto makeController = [feedAddress](bool startingUpdater) -> std::unique_ptr<SoftwareUpdater> {
            auto* defaults = new UserDefaults(QCoreApplication::instance());
            auto alert = std::make_unique<SoftwareUpdateAlert>(
                *defaults, [](const QUrl& page) { return QDesktopServices::openUrl(page); });
            auto updater = std::make_unique<AppcastUpdater>(
                QUrl(feedAddress), QString::fromLatin1(BuildConfig::version), std::move(alert));
            if (startingUpdater)
                updater->startUpdater();
            return updater;
        };
        return new GlimmerbayUpdater(feedAddress, clock, makeController, QCoreApplication::instance());
    }();
    return *instance;
}

// The feed is tested twice because m_updaterController is declared, and so initialised, before
// m_isConfigured; the first initialiser cannot read that member yet.
GlimmerbayUpdater::GlimmerbayUpdater(const QString& feedAddress, Clock& clock,
                                     const ControllerFactory& makeUpdaterController, QObject* parent)
    : QObject(parent)
    , m_updaterController(makeUpdaterController(isConfiguredFeed(feedAddress)))
    , m_isConfigured(isConfiguredFeed(feedAddress))
    , m_clock(clock) {
    if (m_isConfigured)
        startBackgroundUpdateCheck();
}

GlimmerbayUpdater::~GlimmerbayUpdater() {
    // Ends the polling coroutine while the updater and clock it refers to still exist.
    m_backgroundCheck.reset();
}

void GlimmerbayUpdater::checkForUpdates() {
    if (!m_isConfigured || !m_updaterController->canCheckForUpdates())
        return;
    m_updaterController->checkForUpdates();
}

void GlimmerbayUpdater::startBackgroundUpdateCheck() {
    TaskHandle::start(m_backgroundCheck, [this](CancellationToken token) -> QCoro::Task<> {
        // Both are fetched before the first suspension, so the loop does not go back to the
        // members after waking.
        SoftwareUpdater* updater = m_updaterController.get();
        Clock& clock = m_clock;
        for (int poll = 0; poll < backgroundCheckPolls; ++poll) {
            co_await sleepFor(clock, seconds(1), token);
            // Only the instance going away cancels this; nothing may be touched after that.
            if (token.isCancelled())
                co_return;
            // If all polls find the updater busy, the loop ends and this instance makes no
            // background check.
            if (updater->canCheckForUpdates() && !updater->sessionInProgress()) {
                updater->checkForUpdatesInBackground();
                co_return;
            }
        }
    });
}
