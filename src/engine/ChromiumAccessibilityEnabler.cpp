/*
 * Makes applications expose their web content to accessibility as they come to the front. Each
 * activation leads to enableWebContentAccessibility, which turns on the session's switch and, when
 * there is a helper, asks the application itself through it. finishEnabling then judges the
 * outcome: a Chromium browser must have taken the request, while for other applications the
 * session's switch is enough. Sets of process identifiers carry the state between activations:
 * what is done, under way, already retried or already reported. A process is left alone once it
 * has succeeded.
 */
#include "engine/ChromiumAccessibilityEnabler.h"

#include "engine/AccessibilityHelperProtocol.h"
#include "engine/CompanionManager.h"
#include "platform/AccessibilityHelperClient.h"
#include "platform/AccessibilityPermission.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "platform/WebContentAccessibilitySwitch.h"
#include "shared/Log.h"
#include "shared/Task.h"

#include <QJsonObject>
#include <QPointer>

ChromiumAccessibilityEnabler::ChromiumAccessibilityEnabler(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(dependencies) {}

// Entries must be in lower case, because isChromiumFamilyBrowser lowers an application's
// identifier before looking it up; an entry with a capital letter would never match.
const QSet<QString>& ChromiumAccessibilityEnabler::chromiumBundleIdentifiers() {
    static const QSet<QString> identifiers{
        // Chromium itself: its window class, Ubuntu's older one, its Flatpak ids.
        QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
        QStringLiteral("org.chromium.chromium"),
        QStringLiteral("io.github.ungoogled_software.ungoogled_chromium"),
        // Google Chrome, Beta, Dev and Canary (com.google.Chrome is also its Flatpak id).
        QStringLiteral("com.google.chrome"), QStringLiteral("com.google.chrome.beta"),
        QStringLiteral("com.google.chrome.dev"), QStringLiteral("com.google.chrome.canary"),
        QStringLiteral("google-chrome"), QStringLiteral("google-chrome-beta"),
        QStringLiteral("google-chrome-unstable"), QStringLiteral("com.google.chromedev"),
        // Arc.
        QStringLiteral("company.thebrowser.browser"),
        // Microsoft Edge (com.microsoft.Edge is also its Flatpak id).
        QStringLiteral("com.microsoft.edgemac"), QStringLiteral("com.microsoft.edge"),
        QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-beta"),
        QStringLiteral("microsoft-edge-dev"),
        // Naver Whale.
        QStringLiteral("com.naver.whale"), QStringLiteral("naver-whale"),
        // Brave (com.brave.Browser is also its Flatpak id).
        QStringLiteral("com.brave.browser"), QStringLiteral("brave-browser"),
        QStringLiteral("brave-browser-beta"), QStringLiteral("brave-browser-nightly"),
        // Opera (com.opera.Opera is its Flatpak id).
        QStringLiteral("com.operasoftware.opera"), QStringLiteral("com.opera.opera"), QStringLiteral("opera"),
        QStringLiteral("opera-beta"), QStringLiteral("opera-developer"),
        // Vivaldi (com.vivaldi.Vivaldi is also its Flatpak id).
        QStringLiteral("com.vivaldi.vivaldi"), QStringLiteral("vivaldi-stable"), QStringLiteral("vivaldi"),
        QStringLiteral("vivaldi-snapshot")};
    return identifiers;
}

// The whole identifier has to match, whatever its case: "com.google.Chrome" is found as
// "com.google.chrome", but a longer name that merely begins like an entry is not.
bool ChromiumAccessibilityEnabler::isChromiumFamilyBrowser(const RunningApplication& application) {
    return chromiumBundleIdentifiers().contains(application.applicationIdentifier.toLower());
}

void ChromiumAccessibilityEnabler::startObservingApplicationActivation() {
    FrontmostApplicationMonitor* frontmost = m_dependencies.frontmostApplication;
    if (!frontmost)
        return;
    // The signal connected below tells only of later activations, so the application already in
    // front is handled here.
    if (const auto application = frontmost->frontmostApplication())
        enableWebContentAccessibility(*application);
    // Drops the connection of an earlier call, so that starting twice does not handle each
    // activation twice.
    disconnect(m_applicationActivationObserver);
    m_applicationActivationObserver =
        connect(frontmost, &FrontmostApplicationMonitor::applicationActivated, this,
                &ChromiumAccessibilityEnabler::enableWebContentAccessibility);
}

// Ends only the reaction to activations. A request already sent still runs to its end, and the
// connection made by followAccessibilityPermission stays.
void ChromiumAccessibilityEnabler::stopObservingApplicationActivation() {
    disconnect(m_applicationActivationObserver);
    m_applicationActivationObserver = {};
}

// The lambda may hold the engine by reference because the engine is the sender: the connection
// ends with it, and equally with this object, which is the context.
void ChromiumAccessibilityEnabler::followAccessibilityPermission(const CompanionManager& engine) {
    connect(&engine, &CompanionManager::hasAccessibilityPermissionChanged, this, [this, &engine] {
        if (engine.hasAccessibilityPermission())
            accessibilitySwitchedOn();
    });
}

// Activations that came while permission was missing were dropped without being remembered. The
// application in front may not be activated again soon, so it is tried as soon as permission
// arrives.
void ChromiumAccessibilityEnabler::accessibilitySwitchedOn() {
    if (!isObservingApplicationActivation() || !m_dependencies.frontmostApplication)
        return;
    if (const auto application = m_dependencies.frontmostApplication->frontmostApplication())
        enableWebContentAccessibility(*application);
}

// Runs on every activation, so it has to be cheap to repeat: without permission, for the engine's
// own process, and for a process already enabled or being asked, it returns before anything is
// switched or sent.
void ChromiumAccessibilityEnabler::enableWebContentAccessibility(const RunningApplication& application) {
    const qint64 processIdentifier = application.processIdentifier;
    if (!m_dependencies.accessibilityPermission || !m_dependencies.webContentSwitch ||
        !m_dependencies.accessibilityPermission->isProcessTrusted() ||
        processIdentifier == m_dependencies.ownProcessIdentifier ||
        m_processIdentifiersAlreadyEnabled.contains(processIdentifier) ||
        m_processIdentifiersBeingEnabled.contains(processIdentifier))
        return;
    // This result is kept until the application has answered, as finishEnabling needs both.
    const bool sessionSwitchOn = m_dependencies.webContentSwitch->switchOn();
    AccessibilityHelperClient* helper = m_dependencies.accessibilityHelper;
    // With no helper nobody can ask the application, which counts as not having taken the request:
    // a Chromium browser fails, while others still succeed through the session's switch.
    if (!helper) {
        finishEnabling(application, sessionSwitchOn, false);
        return;
    }
    // Entered before the task starts, so that switching away and back during the wait does not
    // send a second request.
    m_processIdentifiersBeingEnabled.insert(processIdentifier);
    // The request can outlast this object, so the task holds a guarded pointer to it and its own
    // copy of the application.
    TaskHandle::start([self = QPointer<ChromiumAccessibilityEnabler>(this), helper, application,
                       sessionSwitchOn](CancellationToken token) -> QCoro::Task<> {
        const QJsonObject arguments{{QStringLiteral("processIdentifier"), application.processIdentifier}};
        const auto answer =
            co_await helper->request(AccessibilityHelperProtocol::enableWebContentAccessibilityOperation,
                                     arguments, applicationRequestBudget, token);
        // The enabler may have been destroyed during the wait; no member can be touched before
        // this check.
        if (!self)
            co_return;
        // Removed whatever the answer was, and before finishEnabling: a process left in this set
        // would be turned away on every later attempt.
        self->m_processIdentifiersBeingEnabled.remove(application.processIdentifier);
        // No answer at all counts the same as a refusal.
        self->finishEnabling(application, sessionSwitchOn, answer && answer->toBool());
    });
}

void ChromiumAccessibilityEnabler::finishEnabling(const RunningApplication& application, bool sessionSwitchOn,
                                                  bool applicationTookRequest) {
    const bool chromiumFamily = isChromiumFamilyBrowser(application);
    const QString name =
        application.localizedName.isEmpty() ? QStringLiteral("app") : application.localizedName;
    // A Chromium browser that refused fails even with the session's switch on, and one that
    // accepted succeeds even with it off. For any other application the answer is ignored and the
    // switch decides.
    if (!(chromiumFamily ? applicationTookRequest : sessionSwitchOn)) {
        // Not remembered: the next activation asks again.
        if (chromiumFamily && m_dependencies.clock &&
            !m_processIdentifiersAskedAgain.contains(application.processIdentifier)) {
            // Marked before the retry is scheduled, so each process gets one timed retry. If that
            // fails too, this branch is skipped and the failure is reported below.
            m_processIdentifiersAskedAgain.insert(application.processIdentifier);
            m_dependencies.clock->schedule(lateStartRetryDelay, this, [this, application] {
                // The user may have moved on during the delay, so the retry goes ahead only if
                // observation still runs and the same process is in front. Otherwise the next
                // activation takes over.
                const auto frontmost = m_dependencies.frontmostApplication
                                           ? m_dependencies.frontmostApplication->frontmostApplication()
                                           : std::nullopt;
                if (isObservingApplicationActivation() && frontmost &&
                    frontmost->processIdentifier == application.processIdentifier)
                    enableWebContentAccessibility(application);
            });
            // Leaves before the message below, since a first refusal may only mean that the
            // browser was still starting.
            return;
        }
        // Each activation of such a browser fails again, so the message is written once per
        // process. Without a clock there is no timed retry, and the first failure is reported at
        // once.
        if (chromiumFamily && !m_processIdentifiersReportedHidden.contains(application.processIdentifier)) {
            m_processIdentifiersReportedHidden.insert(application.processIdentifier);
            // A browser started while accessibility was off never joins the accessibility bus.
            Log::line(QStringLiteral("♿️ Web content of ") + name +
                      QStringLiteral(" stays hidden: it did not take the accessibility request (restart it "
                                     "to read its pages)"));
        }
        return;
    }
    // Reached only on success; from here on enableWebContentAccessibility returns early for this
    // process.
    m_processIdentifiersAlreadyEnabled.insert(application.processIdentifier);
    Log::line(QStringLiteral("♿️ Web content accessibility enabled for ") + name);
}
