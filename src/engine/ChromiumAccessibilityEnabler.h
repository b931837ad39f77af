#pragma once

#include "platform/RunningApplication.h"
#include "shared/Clock.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

class AccessibilityHelperClient;
class AccessibilityPermission;
class AccessibilityReader;
class CompanionManager;
class FrontmostApplicationMonitor;
class WebContentAccessibilitySwitch;

// Asks every application, once, when it becomes active, to build the accessibility tree of its web
// content, so that snapping, the element list and the page-loading test see inside web pages.
//
// Two requests, as each application follows one of them: the session's switch (Firefox, WebKit and
// the toolkits follow it) and a request to the application itself through the accessibility helper
// (Chromium and Electron follow only that one; the session's switch leaves their pages empty). The
// application's own request is only a read, so every application gets it: Electron applications
// cannot be told by their ids. A Chromium-family browser counts as switched on when its own request
// was taken, any other application when the session's switch is on. Like every application that is
// not switched on, a browser is asked again at its next activation; one that has only just started is
// also asked once more shortly after, as it joins the accessibility bus after showing its window.
class ChromiumAccessibilityEnabler : public QObject {
    Q_OBJECT

public:
    static constexpr double messagingTimeoutSeconds = 0.25;
    // The messaging time-out, finding the application on the bus, and the trip to the helper.
    static constexpr Clock::Duration applicationRequestBudget = seconds(1.0);
    // A browser shows its window before it joins the accessibility bus: one that did not take the
    // request is asked once more after this, while it is still in front.
    static constexpr Clock::Duration lateStartRetryDelay = seconds(2.0);

    struct Dependencies {
        FrontmostApplicationMonitor* frontmostApplication = nullptr;
        AccessibilityPermission* accessibilityPermission = nullptr;
        WebContentAccessibilitySwitch* webContentSwitch = nullptr;
        // Our own process is never switched.
        qint64 ownProcessIdentifier = 0;
        // Carries each application's own request; without it that request fails.
        AccessibilityHelperClient* accessibilityHelper = nullptr;
        // Times the second request to a browser that had only just started; without it, none.
        Clock* clock = nullptr;
    };

    explicit ChromiumAccessibilityEnabler(Dependencies dependencies, QObject* parent = nullptr);

    // The Chromium-family browsers by application id: the reverse-DNS ids (also their Flatpak ids) and
    // the names their Linux packages give their windows. Compared without regard to case.
    static const QSet<QString>& chromiumBundleIdentifiers();
    static bool isChromiumFamilyBrowser(const RunningApplication& application);

    // The helper's side of the application's own request: sets "AXEnhancedUserInterface" on the
    // application element of the process. False when the process has none or refused.
    static bool setEnhancedUserInterface(AccessibilityReader& reader, qint64 processIdentifier);

    // Switches on the frontmost application now, then every application that becomes active.
    void startObservingApplicationActivation();
    void stopObservingApplicationActivation();
    // Accessibility has just been switched on: the frontmost application, running since before, is
    // asked now rather than at its next activation.
    void accessibilitySwitchedOn();
    // Calls accessibilitySwitchedOn() whenever the engine's permission comes on.
    void followAccessibilityPermission(const CompanionManager& engine);
    bool isObservingApplicationActivation() const { return bool(m_applicationActivationObserver); }

    // The application's own request is answered later; the outcome is logged and remembered then.
    void enableWebContentAccessibility(const RunningApplication& application);
    const QSet<qint64>& processIdentifiersAlreadyEnabled() const {
        return m_processIdentifiersAlreadyEnabled;
    }

private:
    void finishEnabling(const RunningApplication& application, bool sessionSwitchOn,
                        bool applicationTookRequest);

    Dependencies m_dependencies;
    QMetaObject::Connection m_applicationActivationObserver;
    QSet<qint64> m_processIdentifiersAlreadyEnabled;
    // Asked and not yet answered: a second activation meanwhile asks nothing more.
    QSet<qint64> m_processIdentifiersBeingEnabled;
    // Browsers asked a second time, and those whose hidden pages were logged; once per process each.
    QSet<qint64> m_processIdentifiersAskedAgain;
    QSet<qint64> m_processIdentifiersReportedHidden;
};
