#pragma once

// The settings window on the real desktop with the main window's root over the fixture's fakes,
// shared by the main window's desktop tests.

#include "MainWindowDesktop.h"
#include "MainWindowFixture.h"
#include "app/MainWindowRootView.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "shared/DefaultsKeys.h"

#include <QTest>

#include <memory>

// The rows of a data table over both interface languages: "language" (the stored preference) and
// "suffix" (for screenshot names).
inline void addInterfaceLanguageRows() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("English") << QStringLiteral("english") << QStringLiteral("en");
    QTest::newRow("Korean") << QStringLiteral("korean") << QStringLiteral("ko");
}

struct DesktopMainWindow {
    MainWindowFixture fixture;
    X11TaskbarPresence taskbar{false};
    // The window system that shapes the window and its pop-up lists; none by default.
    WindowShapeSystem* windowShapes = nullptr;
    std::unique_ptr<SettingsWindowManager> manager;

    DesktopMainWindow(const QString& language, bool onboarded, bool signedIn)
        : fixture({language == QLatin1String("korean") ? QStringLiteral("ko-KR") : QStringLiteral("en-US")}) {
        fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
        fixture.defaults().setBool(DefaultsKeys::hasCompletedFirstRunOnboarding, onboarded);
        fixture.permissions.accessibility.trusted = false;
        fixture.makeEngine().refreshAllPermissions();
        if (signedIn)
            fixture.restartAuth(MainWindowFixture::storedSession());
    }

    SettingsWindow& show() {
        SettingsWindowEnvironment environment;
        environment.userDefaults = &fixture.defaults();
        environment.notifications = &fixture.engine.notifications;
        environment.taskbarPresence = &taskbar;
        environment.windowShapes = windowShapes;
        MainWindowEnvironment content = fixture.environment();
        content.windowShapes = windowShapes;
        environment.makeRootView = MainWindowRootView::factory(content);
        manager = std::make_unique<SettingsWindowManager>(
            *fixture.engine.manager, [](AppVisibilityMode) {}, environment);
        manager->showSettingsWindow();
        SettingsWindow& window = *manager->settingsWindow();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }();
        // The guide cursor's message typed, step changes done.
        fixture.engine.clock.advanceSeconds(1.5);
        MainWindowDesktop::letTheScreenCatchUp();
        return window;
    }

    MainWindowRootView& root() {
        return *static_cast<MainWindowRootView*>(manager->settingsWindow()->content());
    }
    void grantEverything() {
        fixture.permissions.accessibility.trusted = true;
        fixture.engine.access().setHasScreenPermissions(true, true);
        fixture.engine.manager->refreshAllPermissions();
        MainWindowDesktop::letTheScreenCatchUp();
    }
};
