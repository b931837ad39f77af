/*
 * Fetches the update feed, looks for a release newer than the running version and reports through
 * the user driver. A check is a session: beginSession() opens it and downloads the feed within
 * limits on size and time, handleReply() judges the result, and endSession() closes it. No second
 * check starts while one is open. When the driver shows something, the session stays open until
 * the driver calls the callback it was given.
 */
#include "platform/AppcastUpdater.h"

#include "platform/Appcast.h"
#include "shared/Log.h"
#include "shared/NetworkPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace {
constexpr int transferTimeoutMilliseconds = 30000;

Error updaterError(int code, const QString& description) {
    return {QStringLiteral("AppcastUpdater"), code, description};
}
} // namespace

AppcastUpdater::AppcastUpdater(const QUrl& feedURL, const QString& currentVersion,
                               std::unique_ptr<UpdateUserDriver> userDriver, QObject* parent)
    : AppcastUpdater(feedURL, currentVersion, std::move(userDriver), Limits{}, parent) {}

AppcastUpdater::AppcastUpdater(const QUrl& feedURL, const QString& currentVersion,
                               std::unique_ptr<UpdateUserDriver> userDriver, Limits limits, QObject* parent)
    : QObject(parent)
    , m_feedURL(feedURL)
    , m_limits(limits)
    , m_currentVersion(currentVersion)
    , m_userDriver(std::move(userDriver))
    , m_network(new QNetworkAccessManager(this)) {
    // Every hop of a redirect must be as safe as the feed address itself.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

AppcastUpdater::~AppcastUpdater() = default;

// Starts no check itself; until it is called, requests for a check are ignored.
void AppcastUpdater::startUpdater() {
    m_started = true;
}

bool AppcastUpdater::canCheckForUpdates() const {
    return m_started && !m_sessionInProgress;
}

bool AppcastUpdater::sessionInProgress() const {
    return m_sessionInProgress;
}

void AppcastUpdater::checkForUpdatesInBackground() {
    beginSession(false);
}

void AppcastUpdater::checkForUpdates() {
    beginSession(true);
}

// userInitiated decides how much is shown: a found update is presented in both cases, while
// failures and being up to date are presented only to a user who asked.
void AppcastUpdater::beginSession(bool userInitiated) {
    if (!canCheckForUpdates())
        return;
    m_sessionInProgress = true;
    // Numbers the session so that a callback from an earlier one can be recognised.
    ++m_session;
    // Tested after the session is opened, because fail() ends the session like any other outcome.
    if (!isSecureOrLoopback(m_feedURL)) {
        fail(updaterError(-1, QStringLiteral("The update feed address must use https.")), userInitiated);
        return;
    }
    QNetworkRequest request(m_feedURL);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    QNetworkReply* reply = m_network->get(request);
    // Under the user-verified policy the reply waits at each redirect until redirectAllowed() is
    // emitted.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isSecureOrLoopback(target)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            // abort() leaves just a general cancellation error on the reply, so the reason is
            // marked on it first for handleReply() to find.
            reply->setProperty("refusedRedirect", true);
            reply->abort();
        }
    });
    // The body is taken as it comes so that its size is known before it is all held.
    auto body = std::make_shared<QByteArray>();
    const qint64 maximumBytes = m_limits.maximumFeedBytes;
    auto refuseTooLarge = [reply] {
        reply->setProperty("tooLarge", true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maximumBytes, refuseTooLarge] {
        // A missing length header reads as 0 and passes here; the running count of received bytes
        // covers that case.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maximumBytes)
            refuseTooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, maximumBytes, refuseTooLarge] {
        body->append(reply->readAll());
        if (body->size() > maximumBytes)
            refuseTooLarge();
    });
    // The transfer time-out only notices silence; a trickle must end too.
    QTimer::singleShot(m_limits.maximumCheckTime, reply, [reply] {
        // The timer is bound to the reply, so it does not fire once the reply has been deleted.
        reply->setProperty("tooSlow", true);
        reply->abort();
    });
    // abort() also ends in finished, so refused, failed and complete downloads all arrive here.
    // With the updater as context, nothing is called after it is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, userInitiated] {
        reply->deleteLater();
        // Picks up bytes that arrived since the last readyRead; after an abort for size or time
        // the body is not used.
        if (!reply->property("tooLarge").toBool() && !reply->property("tooSlow").toBool())
            body->append(reply->readAll());
        handleReply(reply, *body, userInitiated);
    });
}

void AppcastUpdater::handleReply(QNetworkReply* reply, const QByteArray& body, bool userInitiated) {
    // The marks are checked before the reply's own error, since an aborted reply carries both and
    // the mark gives the real cause.
    if (reply->property("tooLarge").toBool()) {
        fail(updaterError(feedTooLargeErrorCode, QStringLiteral("The update feed is too large.")),
             userInitiated);
        return;
    }
    if (reply->property("tooSlow").toBool()) {
        fail(updaterError(checkTooSlowErrorCode, QStringLiteral("The update feed took too long to arrive.")),
             userInitiated);
        return;
    }
    if (reply->property("refusedRedirect").toBool()) {
        fail(updaterError(-4, QStringLiteral("The update feed redirected to an address that is not https.")),
             userInitiated);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An HTTP failure keeps its status as the code, such as 404; with no HTTP answer at all
        // the status is 0 and the code becomes -2.
        fail(updaterError(status != 0 ? status : -2, reply->errorString()), userInitiated);
        return;
    }
    const auto items = Appcast::parse(body);
    if (!items) {
        fail(items.error(), userInitiated);
        return;
    }
    const std::optional<AppcastItem> update = Appcast::newestUpdate(*items, m_currentVersion);
    if (update) {
        Log::line(
            QStringLiteral("⬇️ Software update: version %1 is available").arg(update->displayVersion));
        if (m_userDriver) {
            // Returns without ending the session: the driver must call the callback, or
            // canCheckForUpdates() stays false and later checks are ignored.
            m_userDriver->showUpdateFound(*update, m_currentVersion, endSessionCallback());
            return;
        }
    } else if (userInitiated && m_userDriver) {
        m_userDriver->showUpToDate(m_currentVersion, endSessionCallback());
        return;
    }
    endSession();
}

// The failure is logged in every case. A background check, or an updater without a driver, closes
// the session at once.
void AppcastUpdater::fail(const Error& error, bool userInitiated) {
    Log::line(QStringLiteral("⚠️ Software update: check failed (%1)").arg(error.description));
    if (userInitiated && m_userDriver) {
        m_userDriver->showUpdaterError(error, endSessionCallback());
        return;
    }
    endSession();
}

void AppcastUpdater::endSession() {
    m_sessionInProgress = false;
}

// The session number is copied when the callback is made. If session 3's callback is called while
// session 4 runs, 3 differs from 4 and the running session stays open.
std::function<void()> AppcastUpdater::endSessionCallback() {
    // Answers that come late, twice, or after the updater is gone change nothing.
    return [self = QPointer<AppcastUpdater>(this), session = m_session] {
        if (self && self->m_session == session)
            self->endSession();
    };
}
