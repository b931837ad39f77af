#pragma once

#include "platform/RunningApplication.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

class AccessibilityPermission;
class FrontmostApplicationMonitor;
class WebContentAccessibilitySwitch;

// Asks every application, once, when it becomes active, to build the accessibility tree of its web
// content, so that snapping, the element list and the page-loading test see inside web pages.
class ChromiumAccessibilityEnabler : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        FrontmostApplicationMonitor* frontmostApplication = nullptr;
        AccessibilityPermission* accessibilityPermission = nullptr;
        WebContentAccessibilitySwitch* webContentSwitch = nullptr;
        // Our own process is never switched.
        qint64 ownProcessIdentifier = 0;
    };

    explicit ChromiumAccessibilityEnabler(Dependencies dependencies, QObject* parent = nullptr);

    // The Chromium-family browsers by application id: the reverse-DNS ids (also their Flatpak ids) and
    // the names their Linux packages give their windows. Compared without regard to case.
    static const QSet<QString>& chromiumBundleIdentifiers();
    static bool isChromiumFamilyBrowser(const RunningApplication& application);

    // Switches on the frontmost application now, then every application that becomes active.
    void startObservingApplicationActivation();
    void stopObservingApplicationActivation();
    bool isObservingApplicationActivation() const { return bool(m_applicationActivationObserver); }

    void enableWebContentAccessibility(const RunningApplication& application);
    const QSet<qint64>& processIdentifiersAlreadyEnabled() const {
        return m_processIdentifiersAlreadyEnabled;
    }

private:
    Dependencies m_dependencies;
    QMetaObject::Connection m_applicationActivationObserver;
    QSet<qint64> m_processIdentifiersAlreadyEnabled;
};
