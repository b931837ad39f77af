#pragma once

// Shared by the companion's desktop tests: the engine on the real platform layers (capture, window
// list, frontmost application, accessibility helper, global input and the real overlay) on the real
// clock, its chat client talking to tools/dev-backend, and the controls fixture as the application the
// user works in.

#include "BasicEnvironment.h"
#include "ChatBackendSession.h"
#include "CompanionManagerTestAccess.h"
#include "DesktopTools.h"
#include "ForeignWindow.h"
#include "TestSupport.h"
#include "backend/OpenAIAPI.h"
#include "engine/CompanionManager.h"
#include "engine/RemoteAccessibility.h"
#include "interface/BlueCursorView.h"
#include "interface/OverlayWindow.h"
#include "interface/OverlayWindowManager.h"
#include "interface/SystemRandomSource.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/AnalyticsClient.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "platform/x11/X11GlobalEventMonitor.h"
#include "platform/x11/X11OverlayWindowSystem.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "platform/x11/X11WindowList.h"
#include "shared/BuildConfig.h"
#include "shared/NotificationHub.h"
#include "shared/ScreenCoordinates.h"
#include "shared/SystemClock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

namespace CompanionDesktopSupport {

inline QString ownApplicationIdentifier() {
    return QString::fromUtf8(BuildConfig::bundleIdentifier);
}

inline bool xdotool(const QStringList& arguments) {
    return Desktop::xdotool(arguments);
}

// Moves the pointer to a root point and clicks the button there (1 left, 4/5 wheel up/down).
inline bool clickAt(QPoint root, int button = 1) {
    return xdotool({QStringLiteral("mousemove"), QString::number(root.x()), QString::number(root.y()),
                    QStringLiteral("click"), QString::number(button)});
}

inline bool moveMouse(QPoint root) {
    return xdotool({QStringLiteral("mousemove"), QString::number(root.x()), QString::number(root.y())});
}

inline bool pressKey(const QString& combination) {
    return xdotool({QStringLiteral("key"), combination});
}

} // namespace CompanionDesktopSupport

// The controls fixture (tests/fixtures/controls) running as another application.
class ControlsApplication {
public:
    ~ControlsApplication() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start(int x = 160, int y = 120) {
        m_process.start(QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls"),
                        {QStringLiteral("--print-geometry"), QStringLiteral("--x"), QString::number(x),
                         QStringLiteral("--y"), QString::number(y)});
        if (!m_process.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_process.canReadLine(); }, 15000))
            return false;
        const QJsonObject report = QJsonDocument::fromJson(m_process.readLine()).object();
        m_processIdentifier = report.value(QStringLiteral("pid")).toInteger();
        m_controls = report.value(QStringLiteral("controls")).toObject();
        return m_processIdentifier == m_process.processId();
    }

    qint64 processIdentifier() const { return m_processIdentifier; }
    // A control's rectangle in X root coordinates.
    QRect control(const QString& key) const {
        const QJsonArray rect = m_controls.value(key).toArray();
        return QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
    }
    QPoint centre(const QString& key) const { return control(key).center(); }
    // A control's centre in global (bottom-left) points.
    QPointF globalCentre(const QString& key) const {
        return QtDesktopGeometry::globalFromQt(QRectF(control(key)).center());
    }

private:
    QProcess m_process;
    qint64 m_processIdentifier = 0;
    QJsonObject m_controls;
};

// The engine on the real desktop.
struct CompanionDesktop : ChatBackendSession {
    SystemClock clock;
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    QtScreenProvider screens;
    std::shared_ptr<X11Connection> x11 = std::make_shared<X11Connection>();
    X11ScreenCaptureSource capture{x11, CompanionDesktopSupport::ownApplicationIdentifier()};
    X11WindowList windowList{x11};
    X11FrontmostApplicationMonitor frontmost{x11, CompanionDesktopSupport::ownApplicationIdentifier()};
    AccessibilityHelperProcess helper{clock, QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y")};
    AtspiAccessibilityPermission permission;
    X11GlobalEventMonitor input;
    SystemRandomSource random;
    X11OverlayWindowSystem windowSystem;
    OverlayWindowManager* overlay = nullptr;
    std::unique_ptr<CompanionManager> manager;

    explicit CompanionDesktop(DevBackend& devBackend)
        : ChatBackendSession(devBackend) {
        // Early: a first read that also starts the helper can overrun the element list's budget.
        helper.start();
        CompanionEnvironment environment =
            basicEnvironment(defaults.defaults(), notifications, analytics, clock, screens);
        environment.screenCapture = &capture;
        environment.windowList = &windowList;
        environment.frontmostApplication = &frontmost;
        environment.accessibilityHelper = &helper;
        environment.accessibilityPermission = &permission;
        environment.globalEvents = &input;
        environment.makeOverlayPresenter = [this] {
            auto manager = std::make_unique<OverlayWindowManager>(
                OverlayEnvironment{&clock, &screens, &random, &windowSystem});
            overlay = manager.get();
            return manager;
        };
        environment.makeChatClient = chatClientFactory(clock);
        manager = std::make_unique<CompanionManager>(std::move(environment));
        // Texts about the question follow its language; the first question decides.
        access().setIsGuidanceInKorean(false);
    }
    ~CompanionDesktop() {
        manager.reset();
        QCoreApplication::processEvents();
    }

    CompanionManagerTestAccess access() { return {*manager}; }

    // Until another reader of the bus sees the named element of the application showing (Qt
    // applications join the accessibility bus a moment after their window appears).
    static bool waitUntilShowing(qint64 processIdentifier, const QString& name) {
        return Desktop::waitUntilShowing(processIdentifier, name);
    }

    bool waitForResponse(int timeoutMs = 20000) { return access().waitForResponse(timeoutMs); }

    // The cursor view on the screen that holds the global point.
    BlueCursorView* viewAt(QPointF global) const {
        if (!overlay)
            return nullptr;
        for (OverlayWindow* window : overlay->overlayWindows()) {
            BlueCursorView* view = window->contentView();
            if (ScreenCoordinates::frameContains(view->screenFrame(), global))
                return view;
        }
        return nullptr;
    }
};
