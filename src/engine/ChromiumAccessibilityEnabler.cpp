#include "engine/ChromiumAccessibilityEnabler.h"

#include "platform/AccessibilityPermission.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "platform/WebContentAccessibilitySwitch.h"
#include "shared/Log.h"

ChromiumAccessibilityEnabler::ChromiumAccessibilityEnabler(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(dependencies) {}

const QSet<QString>& ChromiumAccessibilityEnabler::chromiumBundleIdentifiers() {
    static const QSet<QString> identifiers{
        // Google Chrome, Beta, Dev and Canary.
        QStringLiteral("com.google.chrome"), QStringLiteral("com.google.chrome.beta"),
        QStringLiteral("com.google.chrome.dev"), QStringLiteral("com.google.chrome.canary"),
        QStringLiteral("google-chrome"), QStringLiteral("google-chrome-beta"),
        QStringLiteral("google-chrome-unstable"), QStringLiteral("com.google.chromedev"),
        // Arc.
        QStringLiteral("company.thebrowser.browser"),
        // Microsoft Edge.
        QStringLiteral("com.microsoft.edgemac"), QStringLiteral("com.microsoft.edge"),
        QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-beta"),
        QStringLiteral("microsoft-edge-dev"),
        // Naver Whale.
        QStringLiteral("com.naver.whale"), QStringLiteral("naver-whale"),
        // Brave.
        QStringLiteral("com.brave.browser"), QStringLiteral("brave-browser"),
        // Opera.
        QStringLiteral("com.operasoftware.opera"), QStringLiteral("com.opera.opera"), QStringLiteral("opera"),
        // Vivaldi.
        QStringLiteral("com.vivaldi.vivaldi"), QStringLiteral("vivaldi-stable"), QStringLiteral("vivaldi")};
    return identifiers;
}

bool ChromiumAccessibilityEnabler::isChromiumFamilyBrowser(const RunningApplication& application) {
    return chromiumBundleIdentifiers().contains(application.applicationIdentifier.toLower());
}

void ChromiumAccessibilityEnabler::startObservingApplicationActivation() {
    FrontmostApplicationMonitor* frontmost = m_dependencies.frontmostApplication;
    if (!frontmost)
        return;
    if (const auto application = frontmost->frontmostApplication())
        enableWebContentAccessibility(*application);
    disconnect(m_applicationActivationObserver);
    m_applicationActivationObserver =
        connect(frontmost, &FrontmostApplicationMonitor::applicationActivated, this,
                &ChromiumAccessibilityEnabler::enableWebContentAccessibility);
}

void ChromiumAccessibilityEnabler::stopObservingApplicationActivation() {
    disconnect(m_applicationActivationObserver);
    m_applicationActivationObserver = {};
}

void ChromiumAccessibilityEnabler::enableWebContentAccessibility(const RunningApplication& application) {
    if (!m_dependencies.accessibilityPermission || !m_dependencies.webContentSwitch ||
        !m_dependencies.accessibilityPermission->isProcessTrusted() ||
        application.processIdentifier == m_dependencies.ownProcessIdentifier ||
        m_processIdentifiersAlreadyEnabled.contains(application.processIdentifier))
        return;
    // Chromium-family browsers get a second, browser-specific request where each application has its
    // own; here both requests are the one session switch, so every kind of application counts as
    // switched on exactly when the switch took effect.
    if (!m_dependencies.webContentSwitch->switchOn())
        return;
    m_processIdentifiersAlreadyEnabled.insert(application.processIdentifier);
    Log::line(QStringLiteral("♿️ Web content accessibility enabled for ") +
              (application.localizedName.isEmpty() ? QStringLiteral("app") : application.localizedName));
}
