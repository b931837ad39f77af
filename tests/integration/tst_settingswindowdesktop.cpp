// The settings window on a real desktop: the taskbar setting, moving and resizing through the window
// manager, the picker's list, and screenshots of the page pieces and onboarding controls in English
// and Korean for people to look at.
#include "DesktopTools.h"
#include "EngineFixture.h"
#include "MainWindowDesktop.h"
#include "app/AdaptiveLabel.h"
#include "app/CardDivider.h"
#include "app/GoogleSignInButton.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingGuideCursor.h"
#include "app/PickerPill.h"
#include "app/PickerPopover.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsSection.h"
#include "app/SettingsShapes.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "app/ZeltoSettingsPage.h"
#include "platform/x11/X11TaskbarPresence.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Desktop::run;
using MainWindowDesktop::aroundWindow;
using MainWindowDesktop::Backdrop;
using MainWindowDesktop::letTheScreenCatchUp;
using MainWindowDesktop::saveScreenshot;

// The input comes from a separate process through the X server, so the window manager sees it as
// well; mouse events made with QTest would stay inside Qt.
void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

// Asks the X server for the property, so the tests see what the window manager and taskbar see and
// not what Qt believes it has set.
QString netWmState(QWidget& window) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
}

// The property can list several states at once, so this looks for the one name within the whole
// output.
bool skipsTaskbar(QWidget& window) {
    return netWmState(window).contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"));
}

// The interface texts of a page, in the language the defaults resolve to.
struct Texts {
    // Only a reference is held, so the defaults must outlive this object.
    UserDefaults& defaults;
    // Korean comes first and English second. The choice is made at the call, so a text already
    // placed in a widget does not follow a later change of language.
    QString operator()(const char* korean, const char* english) const {
        return localized(defaults, QString::fromUtf8(korean), QString::fromUtf8(english));
    }
};

// The page pieces as the settings pages use them.
QWidget* settingsGallery(UserDefaults& defaults, PickerPill** showIn) {
    // The pill comes back through showIn as a plain pointer for the tests to click on; it is set
    // only once this function has run.
    const Texts text{defaults};
    auto* page = new ZeltoSettingsPage;
    const QString menuBar = text("트레이", "Tray");
    const QString system = text("시스템 설정", "System");
    *showIn = new PickerPill(menuBar, {menuBar, text("트레이 + 작업 표시줄", "Tray + Taskbar")},
                             [](const QString&) {});
    // Only the system entry is translated; each language is listed under its own name, whatever
    // the interface language.
    auto* language = new PickerPill(system, {system, QStringLiteral("한국어"), QStringLiteral("English")},
                                    [](const QString&) {});
    page->addContent(settingsSection(
        text("앱", "App"),
        new SettingsCard({new SettingRow(text("표시 위치", "Show in"), 44, *showIn), new CardDivider,
                          new SettingRow(text("언어", "Language"), 44, language)})));
    page->addContent(settingsSection(
        text("권한", "Permissions"),
        new SettingsCard(
            {new SettingRow(text("화면 기록", "Screen Recording"), 44,
                            new AdaptiveLabel(text("허용됨", "Allowed"), SettingsPalette::secondaryLabel)),
             new CardDivider,
             new SettingRow(text("접근성", "Accessibility"), 44,
                            new PillButtonLabel(text("허용", "Allow")))})));
    page->addContent(settingsSection(
        text("정보", "About"),
        new SettingsCard({new SettingRow(text("버전 ", "Version ") + QStringLiteral("0.1.0"), 44,
                                         new PillButtonLabel(text("업데이트 확인", "Check for updates")))})));
    page->addContent(settingsSection(
        QString(), new SettingsCard({new SettingRow(text("로그아웃", "Sign out"), 44,
                                                    new PillButtonLabel(text("로그아웃", "Sign out")))})));
    return page;
}

// The onboarding's controls, laid out roughly as its two steps use them.
QWidget* onboardingGallery(UserDefaults& defaults, Clock& clock) {
    const Texts text{defaults};
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 70, 32, 24);
    column->setSpacing(18);

    auto* google = new GoogleSignInButton(defaults);
    column->addWidget(google, 0, Qt::AlignHCenter);
    // The guide is given the caller's clock, so a test decides which moment of its animation is
    // shown by advancing that clock.
    auto* guide = new OnboardingGuideCursor(text("Google로 로그인해 주세요", "Sign in with Google"), 0.06,
                                            2.0, 0.6, clock);
    column->addWidget(guide, 0, Qt::AlignHCenter);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(new OnboardingButton(text("이전", "Back"), false, false));
    // The same button appears twice, disabled here and enabled next to it, so that one picture
    // shows both states.
    auto* waiting = new OnboardingButton(text("시작하기", "Get started"), true, false);
    waiting->setEnabled(false);
    footer->addWidget(waiting);
    footer->addWidget(new OnboardingButton(text("시작하기", "Get started"), true, true));
    column->addLayout(footer);
    // The stretch takes the spare height and keeps the controls together at the top.
    column->addStretch(1);
    return content;
}

// A manager whose window shows the given content, on the real desktop.
struct DesktopWindow {
    // Declared first and so destroyed last: the window manager object below is given references
    // and pointers into the engine and the taskbar, which must still exist while it is torn down.
    EngineFixture engine;
    X11TaskbarPresence taskbar{false};
    std::unique_ptr<SettingsWindowManager> manager;

    explicit DesktopWindow(std::function<QWidget*()> content,
                           const QString& language = QStringLiteral("english")) {
        // The language is stored before anything is built, because the page texts are resolved
        // while the widgets are created.
        engine.defaults->setString(DefaultsKeys::appLanguagePreference, language);
        engine.make();
        SettingsWindowEnvironment environment;
        environment.userDefaults = &engine.defaults.defaults();
        environment.notifications = &engine.notifications;
        environment.taskbarPresence = &taskbar;
        // Without content the environment keeps its own makeRootView. The lambda copies content,
        // since the constructor's parameter is gone by the time the window is shown.
        if (content)
            environment.makeRootView = [content](CompanionManager&, std::function<void(AppVisibilityMode)>) {
                return content();
            };
        manager = std::make_unique<SettingsWindowManager>(
            *engine.manager, [](AppVisibilityMode) {}, environment);
    }

    SettingsWindow& show() {
        manager->showSettingsWindow();
        SettingsWindow& window = *manager->settingsWindow();
        // QVERIFY leaves its function with a plain return, which show() cannot do as it returns a
        // reference. A failure inside the lambda is recorded, and show() still goes on to return
        // the window.
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }();
        letTheScreenCatchUp();
        return window;
    }
};

} // namespace

class SettingsWindowDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GLIMMERBAY_REQUIRE_DESKTOP(); }
    // Runs after each test function and each data row, so events left over from one window are
    // handled before the next is made.
    void cleanup() { QCoreApplication::processEvents(); }
    void windowFollowsTheTaskbarSetting();
    void windowMovesAndResizesThroughTheWindowManager();
    void pickerListOpensBesideThePillAndClosesOnASecondClick();
    void screenshots_data();
    void screenshots();
};

void SettingsWindowDesktopTest::windowFollowsTheTaskbarSetting() {
    DesktopWindow desktop(nullptr);
    SettingsWindow& window = desktop.show();
    // The window manager applies the state in its own time, so the checks poll for it.
    QTRY_VERIFY(skipsTaskbar(window));
    applyAppVisibility(desktop.taskbar, true);
    QTRY_VERIFY(!skipsTaskbar(window));
    applyAppVisibility(desktop.taskbar, false);
    QTRY_VERIFY(skipsTaskbar(window));
    // Shown again after a close (the window manager forgets the state of a withdrawn window).
    window.close();
    QTRY_VERIFY(!window.isVisible());
    // The test keeps using its first reference, so the manager must show the same window again
    // after a close and not build a new one.
    desktop.manager->showSettingsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(skipsTaskbar(window));
    applyAppVisibility(desktop.taskbar, true);
    window.close();
    desktop.manager->showSettingsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A state set late would slip past a polling check, which passes at the first moment without
    // it. So this waits first and looks once.
    letTheScreenCatchUp();
    QVERIFY2(!skipsTaskbar(window), qPrintable(netWmState(window)));
}

void SettingsWindowDesktopTest::windowMovesAndResizesThroughTheWindowManager() {
    // A bare QWidget does not accept mouse presses, so they pass through to the window's own
    // background handling.
    DesktopWindow desktop([] { return new QWidget; });
    SettingsWindow& window = desktop.show();
    // The drags below are worked out from this starting size.
    QCOMPARE(window.size(), QSize(480, 640));

    // A quick tap on the background (a touchpad's) leaves the window where it is, also while the
    // pointer moves on afterwards.
    const QRect before = window.frameGeometry();
    const QPoint grab = before.topLeft() + QPoint(240, 12);
    // Press and release come from one command, with no pause between them, which makes the tap
    // quick.
    xdotool({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(100);
    // Moves the pointer 150 left and 100 down in all, with the button up. A move still held by the
    // window manager would drag the window along.
    for (int step = 1; step <= 5; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(grab.x() - 30 * step),
                 QString::number(grab.y() + 20 * step)});
        QTest::qWait(30);
    }
    // The window is expected to stay put, so a polling comparison would pass at once; the wait
    // gives a wrong move time to show.
    letTheScreenCatchUp();
    QCOMPARE(window.frameGeometry(), before);

    // Dragging the background moves the window.
    xdotool({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The pause gives the window manager time to take over the drag before the pointer moves.
    QTest::qWait(100);
    for (int step = 1; step <= 5; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(grab.x() - 20 * step),
                 QString::number(grab.y() + 10 * step)});
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // Five steps of 20 left and 10 down add up to this offset of -100 and 50.
    QTRY_COMPARE(window.frameGeometry().topLeft(), before.topLeft() + QPoint(-100, 50));
    QCOMPARE(window.size(), before.size());

    // Dragging the bottom-right corner resizes it, never below the minimum.
    const QRect moved = window.frameGeometry();
    // Three pixels inside the corner, so that the press lands on the window and still within its
    // resize edge.
    const QPoint corner = moved.bottomRight() - QPoint(3, 3);
    xdotool({QStringLiteral("mousemove"), QString::number(corner.x()), QString::number(corner.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    // Pulls the corner 200 left and 300 up. From 480 by 640 that would leave 280 by 340, under the
    // minimum both ways, so the size stops at 420 by 460.
    for (int step = 1; step <= 5; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(corner.x() - 40 * step),
                 QString::number(corner.y() - 60 * step)});
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTRY_COMPARE(window.size(), QSize(420, 460));
    // The opposite corner must stay fixed, also for the part of the drag beyond the minimum.
    QCOMPARE(window.frameGeometry().topLeft(), moved.topLeft());

    // Another client asking for a smaller size gets the minimum too.
    xdotool({QStringLiteral("windowsize"), QString::number(window.winId()), QStringLiteral("200"),
             QStringLiteral("200")});
    // The size is already the expected one, so the check has to wait for the request to be handled
    // before it means anything.
    letTheScreenCatchUp();
    QCOMPARE(window.size(), QSize(420, 460));
}

void SettingsWindowDesktopTest::pickerListOpensBesideThePillAndClosesOnASecondClick() {
    PickerPill* showIn = nullptr;
    DesktopWindow* desktopPointer = nullptr;
    DesktopWindow desktop(
        [&] { return settingsGallery(desktopPointer->engine.defaults.defaults(), &showIn); });
    // The content lambda needs the engine of the object being constructed, so it goes through this
    // pointer. That works because the content is first built in show(), after this line; calling
    // it from the constructor would dereference null.
    desktopPointer = &desktop;
    SettingsWindow& window = desktop.show();
    QVERIFY(showIn);
    const QPoint pill = showIn->mapToGlobal(showIn->rect().center());

    xdotool({QStringLiteral("mousemove"), QString::number(pill.x()), QString::number(pill.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY(showIn->isPresented());
    PickerPopover* popover = showIn->popover();
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    // The list must start to the right of the pill's right edge, not cover it, which also leaves
    // the pill free for the second click.
    QVERIFY(popover->geometry().left() > showIn->mapToGlobal(QPoint(showIn->width(), 0)).x());
    letTheScreenCatchUp();
    // The list can reach beyond the window, so the picture takes in both, with 20 pixels around
    // the list.
    QVERIFY(saveScreenshot(QStringLiteral("settings-picker-open-en"),
                           aroundWindow(window).united(popover->geometry().adjusted(-20, -20, 20, 20))));

    // A second click on the pill closes the list without choosing, and leaves it closed.
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY(!showIn->isPresented());
    // One click could close the list on the press and open it again through the pill, so the
    // closed state is checked once more after a pause.
    letTheScreenCatchUp();
    QVERIFY(!showIn->isPresented());
    QCOMPARE(showIn->currentText(), QStringLiteral("Tray"));

    // A click elsewhere in the window closes it as well.
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    // The pointer has not moved since the first click, so this third one opens the list again.
    QTRY_VERIFY(showIn->isPresented());
    // In a window 640 high, 200 below the centre is 120 above the bottom edge, so the click stays
    // inside the window.
    const QPoint elsewhere = window.frameGeometry().center() + QPoint(0, 200);
    xdotool({QStringLiteral("mousemove"), QString::number(elsewhere.x()), QString::number(elsewhere.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY(!showIn->isPresented());
}

void SettingsWindowDesktopTest::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("suffix");
    // The first value is the stored language preference, the second the ending of the picture's
    // file name.
    QTest::newRow("english") << QStringLiteral("english") << QStringLiteral("en");
    QTest::newRow("korean") << QStringLiteral("korean") << QStringLiteral("ko");
}

void SettingsWindowDesktopTest::screenshots() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    // Shown before the other windows and kept through all three blocks, so each picture has the
    // same background. Each block destroys its window before the next one opens.
    Backdrop backdrop;
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    {
        DesktopWindow empty(nullptr, language);
        SettingsWindow& window = empty.show();
        QVERIFY(saveScreenshot(QStringLiteral("settings-window-empty-") + suffix, aroundWindow(window)));
    }
    {
        PickerPill* showIn = nullptr;
        DesktopWindow* self = nullptr;
        DesktopWindow gallery([&] { return settingsGallery(self->engine.defaults.defaults(), &showIn); },
                              language);
        // Has to be set before show(), which runs the content lambda that reads it.
        self = &gallery;
        SettingsWindow& window = gallery.show();
        QVERIFY(saveScreenshot(QStringLiteral("settings-gallery-") + suffix, aroundWindow(window)));
    }
    {
        DesktopWindow* self = nullptr;
        DesktopWindow onboarding(
            [&] { return onboardingGallery(self->engine.defaults.defaults(), self->engine.clock); },
            language);
        self = &onboarding;
        SettingsWindow& window = onboarding.show();
        // The switch turned on and the whole message typed.
        onboarding.engine.clock.advanceSeconds(1.5);
        // Repaints the window with its children, so the picture shows the controls at the advanced
        // time.
        window.update();
        letTheScreenCatchUp();
        QVERIFY(saveScreenshot(QStringLiteral("onboarding-controls-") + suffix, aroundWindow(window)));
    }
}

int main(int argc, char* argv[]) {
    // Widgets need an existing QApplication, so it is created before the test object and outlives
    // it.
    QApplication application(argc, argv);
    SettingsWindowDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingswindowdesktop.moc"
