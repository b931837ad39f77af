// The everyday way of asking, as a user takes it: another application is open and active (the Qt
// controls fixture or gtk3-widget-factory; in some cases our settings window after it), a real click on the
// tray icon opens the chat panel, the question is typed into it and sent with Return, and the pointer stays
// on the tray icon where that click left it. The answer reads the application the user works in, and the
// companion cursor comes to rest on the button the question names, at its centre as the accessibility bus
// reports it.
#include "AccessibilityDesktop.h"
#include "DesktopApplication.h"
#include "DesktopTools.h"
#include "PanelDesktop.h"
#include "app/SettingsWindow.h"
#include "app/SettingsWindowManager.h"
#include "platform/x11/X11TaskbarPresence.h"

#include <QApplication>
#include <QLabel>
#include <QLineF>
#include <QProcess>
#include <QRegularExpression>

using namespace CompanionDesktopSupport;

namespace {

std::optional<QPoint> pointerLocation() {
    QMap<QString, int> values;
    const QStringList lines = Desktop::run(QStringLiteral("xdotool"),
                                           {QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
                                  .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    if (!values.contains(QStringLiteral("X")) || !values.contains(QStringLiteral("Y")))
        return std::nullopt;
    return QPoint(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")));
}

bool hasInputFocus(const QWidget& window) {
    return Desktop::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() ==
           QString::number(window.winId());
}

QString describe(QPointF point) {
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

} // namespace

// The application the user works in, started for one case and ended with it.
class UserApplication {
public:
    ~UserApplication() {
        if (m_gtk.state() != QProcess::NotRunning) {
            m_gtk.kill();
            m_gtk.waitForFinished();
        }
    }

    bool start(const QString& kind) {
        if (kind == QLatin1String("controls")) {
            m_controls = std::make_unique<ControlsApplication>();
            if (!m_controls->start())
                return false;
            m_processIdentifier = m_controls->processIdentifier();
            return true;
        }
        m_gtk.start(QStringLiteral("gtk3-widget-factory"), {});
        if (!m_gtk.waitForStarted())
            return false;
        m_processIdentifier = m_gtk.processId();
        return true;
    }

    qint64 processIdentifier() const { return m_processIdentifier; }

    // As the user would: a click on an empty part of the fixture; the window manager's activation
    // for the widget factory, which has no area that is safe to click.
    bool activate() {
        if (m_controls)
            return clickAt(m_controls->centre(QStringLiteral("background")));
        const QStringList windows =
            Desktop::run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                          QString::number(m_processIdentifier)})
                .split(u'\n', Qt::SkipEmptyParts);
        return !windows.isEmpty() &&
               xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.last()});
    }

private:
    std::unique_ptr<ControlsApplication> m_controls;
    QProcess m_gtk;
    qint64 m_processIdentifier = 0;
};

// Our own settings window, with plain content: what matters here is that it is ours and active.
struct SettingsWindowOnDesktop {
    X11TaskbarPresence taskbar{false};
    SettingsWindowManager manager;

    SettingsWindowOnDesktop(CompanionDesktop& desktop)
        : manager(
              *desktop.manager, [](AppVisibilityMode) {},
              SettingsWindowEnvironment{&desktop.defaults.defaults(), &desktop.notifications, &taskbar,
                                        [](CompanionManager&, const std::function<void(AppVisibilityMode)>&)
                                            -> QWidget* { return new QLabel(QStringLiteral("Settings")); }}) {
    }
};

class QuestionFromTheTrayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cursorRestsOnTheNamedButtonOfTheApplication_data();
    void cursorRestsOnTheNamedButtonOfTheApplication();
    void firstQuestionAfterAColdStartListsTheWholeApplication_data();
    void firstQuestionAfterAColdStartListsTheWholeApplication();

private:
    DevBackend m_backend;
};

void QuestionFromTheTrayTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void QuestionFromTheTrayTest::cursorRestsOnTheNamedButtonOfTheApplication_data() {
    QTest::addColumn<QString>("application");
    QTest::addColumn<bool>("settingsWindowActive");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("button");

    const QString save = QStringLiteral("Where is the Save button?");
    const QString link = QStringLiteral("where is the link button");
    QTest::newRow("Qt application active") << "controls" << false << save << "Save";
    QTest::newRow("Qt application, then our settings window") << "controls" << true << save << "Save";
    QTest::newRow("GTK application active") << "gtk" << false << link << "link button";
    QTest::newRow("GTK application, then our settings window") << "gtk" << true << link << "link button";
}

void QuestionFromTheTrayTest::cursorRestsOnTheNamedButtonOfTheApplication() {
    QFETCH(QString, application);
    QFETCH(bool, settingsWindowActive);
    QFETCH(QString, question);
    QFETCH(QString, button);
    UserApplication user;
    QVERIFY(user.start(application));
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(panel.desktop.waitUntilShowing(user.processIdentifier(), button));
    QVERIFY(panel.waitForTheIcon());

    // The user works in the application.
    QVERIFY(user.activate());
    std::unique_ptr<SettingsWindowOnDesktop> settings;
    if (settingsWindowActive) {
        settings = std::make_unique<SettingsWindowOnDesktop>(panel.desktop);
        settings->manager.showSettingsWindow();
        SettingsWindow* window = settings->manager.settingsWindow();
        QVERIFY(window);
        // Clear of the application's window, which stays in plain view.
        window->move(1100, 200);
        // Shown in front and active, as the tray menu's "Settings…" leaves it. (A click on its
        // background would start a window move in the window manager.)
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY_WITH_TIMEOUT(hasInputFocus(*window), 5000);
    }

    // The tray icon, the question typed into the panel, Return.
    QVERIFY(panel.clickTrayIcon());
    const std::optional<QPoint> clickedAt = pointerLocation();
    QVERIFY(clickedAt);
    QTRY_VERIFY_WITH_TIMEOUT(panel.manager->isPanelVisible() && panel.content().isComposerFocused(), 5000);
    // Ready for the keys once the window manager has given the panel the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT(hasInputFocus(*panel.manager->panel()), 5000);
    QVERIFY(panel.type(question));
    QTRY_COMPARE(panel.manager->chatPanelViewModel().draftText(), question);
    LogCapture log;
    QVERIFY(pressKey(QStringLiteral("Return")));
    QTRY_VERIFY(!panel.messages().isEmpty());
    QVERIFY(panel.desktop.waitForResponse());
    QCOMPARE(pointerLocation(), clickedAt);

    // The application's elements went into the prompt, and the answer points at its button.
    const QList<QJsonObject> envelopes = panel.desktop.chatEnvelopes();
    QCOMPARE(envelopes.size(), 1);
    const QString prompt = CompanionDesktop::promptOf(envelopes.first());
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(log.lines(), TestSupport::ReadCost::Quick);
    QVERIFY2(prompt.contains(u'"' + button + QStringLiteral("\" button (")),
             qPrintable(log.lines().join(u'\n')));
    const QString answer = QStringLiteral("Click ") + button + u'.';
    QTRY_VERIFY(panel.lastMessageIs([&answer](const CompanionChatMessage& message) {
        return message.text == answer && !message.isErrorMessage;
    }));
    const QRegularExpression snapped(QStringLiteral("^♿️ Snapped to \\S+ \"") +
                                     QRegularExpression::escape(button) + QStringLiteral("\" \\("));
    QVERIFY2(!log.lines().filter(snapped).isEmpty(), qPrintable(log.lines().join(u'\n')));

    // The published target and the resting cursor are on the button's accessible centre.
    const std::optional<QRect> frame =
        Desktop::accessibleElementFrame(user.processIdentifier(), QStringLiteral("push button"), button);
    QVERIFY(frame);
    const QPointF buttonCentre = QtDesktopGeometry::globalFromQt(QRectF(*frame).center());
    const std::optional<QPointF> target = panel.desktop.manager->detectedElementScreenLocation();
    QVERIFY(target);
    QVERIFY2(
        QLineF(*target, buttonCentre).length() <= 1.0,
        qPrintable(
            QStringLiteral("target %1, button centre %2").arg(describe(*target), describe(buttonCentre))));
    BlueCursorView* view = panel.desktop.viewAt(*target);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->wispNavigationMode(), WispNavigationMode::pointingAtTarget, 10000);
    const QPointF restingCursor =
        ScreenCoordinates::screenLocal(buttonCentre, view->screenFrame()) + QPointF(8, 12);
    QTRY_VERIFY2_WITH_TIMEOUT(QLineF(view->cursorPosition(), restingCursor).length() <= 1.5,
                              qPrintable(QStringLiteral("cursor %1, expected %2")
                                             .arg(describe(view->cursorPosition()), describe(restingCursor))),
                              5000);
    QTest::qWait(400);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.save(
        QDir(TestSupport::artifactsFolder())
            .filePath(QStringLiteral("question-from-the-tray-%1%2.png")
                          .arg(application, settingsWindowActive ? QStringLiteral("-settings") : QString())));
}

void QuestionFromTheTrayTest::firstQuestionAfterAColdStartListsTheWholeApplication_data() {
    QTest::addColumn<QString>("application");
    // A control of it that shows once its window is built, as another reader of the bus sees it.
    QTest::addColumn<QString>("control");
    QTest::addColumn<TestSupport::ReadCost>("readCost");
    const auto row = [](const char* tag, const char* application, const char* control,
                        TestSupport::ReadCost readCost) {
        QTest::newRow(tag) << QString::fromUtf8(application) << QString::fromUtf8(control) << readCost;
    };
    row("gtk3-widget-factory", "gtk3-widget-factory", "link button", TestSupport::ReadCost::Quick);
    row("gnome-calculator", "gnome-calculator", "7", TestSupport::ReadCost::Costly);
    row("Qt application", "qt-fixture", "Save", TestSupport::ReadCost::Quick);
    row("LibreOffice Writer", "writer", "Bold", TestSupport::ReadCost::Costly);
}

// Everything fresh: the application, Glimmerbay and its helper; nothing of the application read before
// the question but by another reader of the bus, to wait for its window. The question's one read
// lists all that a reader without a time budget lists of the application afterwards.
void QuestionFromTheTrayTest::firstQuestionAfterAColdStartListsTheWholeApplication() {
    QFETCH(QString, application);
    QFETCH(QString, control);
    QFETCH(TestSupport::ReadCost, readCost);
    if (!DesktopApplication::isAvailable(application))
        QSKIP("the application is not installed (scripts/setup installs it)");
    DesktopApplication user(application);
    const QString failure = user.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(Desktop::waitUntilShowing(user.processIdentifier(), control));
    PanelOnDesktop panel(m_backend, QStringLiteral("english"));
    QVERIFY(panel.desktop.signIn());
    QVERIFY(user.activate());
    LogCapture log;
    QVERIFY(panel.ask(user.question()));

    const QList<QJsonObject> envelopes = panel.desktop.chatEnvelopes();
    QCOMPARE(envelopes.size(), 1);
    GLIMMERBAY_SKIP_IF_THE_LIST_WAS_CUT(log.lines(), readCost);
    QStringList listed;
    for (const QString& line : CompanionDesktop::promptOf(envelopes.first()).split(u'\n'))
        if (line.startsWith(u'"'))
            listed.append(line);
    AccessibilityDesktop reference(QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y"),
                                   {QStringLiteral("--sequential")});
    const QStringList whole = AccessibilityDesktop::describe(
        reference.read(user.processIdentifier(), reference.questionScreenshotSize()));
    QVERIFY(!whole.isEmpty());
    QStringList missing;
    for (const QString& line : whole)
        if (!listed.contains(line))
            missing.append(line);
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 missing from the first question's list:\n%3\n%4")
                            .arg(missing.size())
                            .arg(whole.size())
                            .arg(missing.join(u'\n'), log.lines().join(u'\n'))));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QuestionFromTheTrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_questionfromthetray.moc"
