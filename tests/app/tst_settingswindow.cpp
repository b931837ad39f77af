// The settings window: created on first show and reused, its sizes, its own title-bar buttons, the
// stored visibility mode and the relay of its changes.
#include "EngineFixture.h"
#include "FakeTaskbarPresence.h"
#include "app/SettingsPalette.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "app/WindowResizeGrip.h"
#include "app/WindowTrafficLights.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace {

// The manager over an engine on fakes, with content that records how it was built.
struct WindowFixture {
    EngineFixture engine;
    FakeTaskbarPresence taskbar;
    QList<AppVisibilityMode> relayed;
    int rootViewsBuilt = 0;
    std::function<void(AppVisibilityMode)> rootViewRelay;
    CompanionManager* engineSeenByRootView = nullptr;
    std::unique_ptr<SettingsWindowManager> manager;

    WindowFixture() {
        engine.make();
        SettingsWindowEnvironment environment;
        environment.userDefaults = &engine.defaults.defaults();
        environment.notifications = &engine.notifications;
        environment.taskbarPresence = &taskbar;
        environment.makeRootView = [this](CompanionManager& companion,
                                          std::function<void(AppVisibilityMode)> relay) {
            ++rootViewsBuilt;
            engineSeenByRootView = &companion;
            rootViewRelay = std::move(relay);
            return new QLabel(QStringLiteral("content"));
        };
        manager = std::make_unique<SettingsWindowManager>(
            *engine.manager, [this](AppVisibilityMode mode) { relayed.append(mode); }, environment);
    }

    SettingsWindow* window() const { return manager->settingsWindow(); }
};

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notificationCreatesTheWindowOnceAndReusesIt();
    void windowIsDarkWithItsContentAndCannotShrinkBelowTheMinimum();
    void titleBarButtonsSitAtTheirInsets();
    void titleBarButtonsCloseMinimiseAndZoom_data();
    void titleBarButtonsCloseMinimiseAndZoom();
    void storedModeShowsDockIconOnlyForMenuBarAndDock_data();
    void storedModeShowsDockIconOnlyForMenuBarAndDock();
    void appVisibilityPutsTheWindowInOrOutOfTheTaskbar();
    void modeChangeRelaysFirstThenBringsTheWindowBackNextTurn();
};

void SettingsWindowTest::notificationCreatesTheWindowOnceAndReusesIt() {
    WindowFixture fixture;
    QVERIFY(!fixture.window());
    QCOMPARE(fixture.rootViewsBuilt, 0);

    fixture.engine.notifications.postOpenSettingsWindow();
    SettingsWindow* window = fixture.window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(fixture.rootViewsBuilt, 1);
    QCOMPARE(fixture.engineSeenByRootView, fixture.engine.manager.get());
    QCOMPARE(window->size(), QSize(480, 640));
    QCOMPARE(window->windowTitle(), QStringLiteral("Glimmerbay"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY((window->geometry().center() - available.center()).manhattanLength() <= 2);
    QTRY_COMPARE(QApplication::activeWindow(), window);

    // Closing only hides it; the next request brings back the same window where and as it was.
    window->resize(520, 600);
    window->move(40, 30);
    const QRect before = window->geometry();
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    fixture.engine.notifications.postOpenSettingsWindow();
    QCOMPARE(fixture.window(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->geometry(), before);
    QCOMPARE(fixture.rootViewsBuilt, 1);

    // A minimised window comes back too.
    window->showMinimized();
    fixture.manager->showSettingsWindow();
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));
    QVERIFY(window->isVisible());
}

void SettingsWindowTest::windowIsDarkWithItsContentAndCannotShrinkBelowTheMinimum() {
    WindowFixture fixture;
    fixture.manager->showSettingsWindow();
    SettingsWindow* window = fixture.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(SettingsPalette::isDarkAppearance(window->palette()));
    // Translucent, but with no blur behind it only slightly: the text of a window behind must not
    // show through our own.
    QVERIFY(window->backgroundColor().alpha() < 255);
    QVERIFY(window->backgroundColor().alpha() >= 245);
    QCOMPARE(window->minimumSize(), QSize(420, 460));

    // The content fills the window, also under the title area, and follows its size.
    QCOMPARE(window->content()->geometry(), window->rect());
    window->resize(300, 300);
    QCOMPARE(window->size(), QSize(420, 460));
    window->resize(700, 800);
    QCOMPARE(window->content()->geometry(), QRect(0, 0, 700, 800));
    // The grips along the edges hand the resize to the window manager.
    const QList<WindowResizeGrip*> grips = window->resizeGrips();
    QCOMPARE(grips.size(), 8);
    for (WindowResizeGrip* grip : grips)
        QVERIFY(window->rect().contains(grip->geometry()));
}

void SettingsWindowTest::titleBarButtonsSitAtTheirInsets() {
    WindowFixture fixture;
    fixture.manager->showSettingsWindow();
    SettingsWindow* window = fixture.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    WindowTrafficLights* lights = window->trafficLights();
    for (const QSize size : {QSize(480, 640), QSize(420, 460), QSize(900, 700)}) {
        window->resize(size);
        const QPoint close = lights->closeButton()->mapTo(window, QPoint(0, 0));
        QCOMPARE(close, QPoint(18, 22));
        QCOMPARE(lights->minimizeButton()->mapTo(window, QPoint(0, 0)), close + QPoint(20, 0));
        QCOMPARE(lights->zoomButton()->mapTo(window, QPoint(0, 0)), close + QPoint(40, 0));
    }
    // Above the content, which fills the window.
    QCOMPARE(window->childAt(QPoint(18 + 7, 22 + 7)), lights->closeButton());
}

void SettingsWindowTest::titleBarButtonsCloseMinimiseAndZoom_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("inTaskbar");
    QTest::newRow("close hides") << 0 << false << int(Qt::WindowNoState) << true;
    QTest::newRow("minimise") << 1 << true << int(Qt::WindowMinimized) << true;
    // Nothing on screen would bring a minimised window back.
    QTest::newRow("minimise with the tray icon alone hides") << 1 << false << int(Qt::WindowNoState) << false;
    QTest::newRow("zoom") << 2 << true << int(Qt::WindowMaximized) << true;
}

void SettingsWindowTest::titleBarButtonsCloseMinimiseAndZoom() {
    QFETCH(int, button);
    QFETCH(bool, visible);
    QFETCH(int, state);
    QFETCH(bool, inTaskbar);
    WindowFixture fixture;
    if (inTaskbar)
        fixture.engine.defaults.defaults().setString(DefaultsKeys::appVisibilityMode,
                                                     QStringLiteral("menuBarAndDock"));
    fixture.manager->showSettingsWindow();
    SettingsWindow* window = fixture.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    WindowTrafficLights* lights = window->trafficLights();
    const QList<QAbstractButton*> buttons{lights->closeButton(), lights->minimizeButton(),
                                          lights->zoomButton()};
    QCOMPARE(buttons.at(0)->accessibleName(), QStringLiteral("Close"));
    QTest::mouseClick(buttons.at(button), Qt::LeftButton);
    QTRY_COMPARE(window->isVisible(), visible);
    QTRY_COMPARE(int(window->windowState()), state);
    if (state == int(Qt::WindowMaximized)) {
        // Maximised, nothing is left to resize from; zoom again restores.
        QVERIFY(!window->resizeGrips().first()->isVisible());
        QTest::mouseClick(buttons.at(button), Qt::LeftButton);
        QTRY_COMPARE(int(window->windowState()), int(Qt::WindowNoState));
        QVERIFY(window->resizeGrips().first()->isVisible());
    }
    QVERIFY(fixture.window());
    if (!visible) {
        // Hidden, not minimised: the tray's "Settings…" brings it back as it was.
        fixture.manager->showSettingsWindow();
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(int(window->windowState()), int(Qt::WindowNoState));
    }
}

void SettingsWindowTest::storedModeShowsDockIconOnlyForMenuBarAndDock_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("showsDockIcon");
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("menuBar") << QVariant(QStringLiteral("menuBar")) << false;
    QTest::newRow("menuBarAndDock") << QVariant(QStringLiteral("menuBarAndDock")) << true;
    QTest::newRow("other letter case") << QVariant(QStringLiteral("MenuBarAndDock")) << false;
    QTest::newRow("other text") << QVariant(QStringLiteral("dock")) << false;
    QTest::newRow("not a string") << QVariant(1) << false;
}

void SettingsWindowTest::storedModeShowsDockIconOnlyForMenuBarAndDock() {
    QFETCH(QVariant, stored);
    QFETCH(bool, showsDockIcon);
    ScratchDefaults defaults;
    if (stored.isValid())
        defaults->setRawValue(DefaultsKeys::appVisibilityMode, stored);
    QCOMPARE(storedAppVisibilityShowsDockIcon(defaults.defaults()), showsDockIcon);
}

void SettingsWindowTest::appVisibilityPutsTheWindowInOrOutOfTheTaskbar() {
    WindowFixture fixture;
    applyAppVisibility(fixture.taskbar, false);
    QCOMPARE(fixture.taskbar.changes, QList<bool>{false});
    QVERIFY(fixture.taskbar.windows.isEmpty());
    fixture.manager->showSettingsWindow();
    // The window is handed over once, when it is made; it follows the setting from then on.
    QCOMPARE(fixture.taskbar.windows.size(), 1);
    QCOMPARE(fixture.taskbar.windows.first().data(), fixture.window()->windowHandle());
    fixture.window()->close();
    fixture.manager->showSettingsWindow();
    QCOMPARE(fixture.taskbar.windows.size(), 1);
    applyAppVisibility(fixture.taskbar, true);
    QCOMPARE(fixture.taskbar.changes, (QList<bool>{false, true}));
}

void SettingsWindowTest::modeChangeRelaysFirstThenBringsTheWindowBackNextTurn() {
    WindowFixture fixture;
    fixture.manager->showSettingsWindow();
    SettingsWindow* window = fixture.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);

    // The content's relay reaches the application's reaction at once ...
    fixture.rootViewRelay(AppVisibilityMode::menuBarAndDock);
    QCOMPARE(fixture.relayed, QList<AppVisibilityMode>{AppVisibilityMode::menuBarAndDock});
    QCOMPARE(QApplication::activeWindow(), &other);
    // ... and the window comes back to the front on the next turn of the event loop.
    QTRY_COMPARE(QApplication::activeWindow(), window);

    // Once the manager is gone, the content's relay does nothing.
    auto relay = fixture.rootViewRelay;
    fixture.manager.reset();
    relay(AppVisibilityMode::menuBar);
    QCOMPARE(fixture.relayed.size(), 1);
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingswindow.moc"
