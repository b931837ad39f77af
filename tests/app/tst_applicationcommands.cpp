// The application's commands (Settings… with Ctrl+, in any of its windows, and Quit in the tray menu)
// and the tool-tip delay taken from the settings store.
#include "TestSupport.h"
#include "app/ApplicationCommands.h"
#include "app/InitialToolTipDelayStyle.h"
#include "shared/DefaultsKeys.h"
#include "shared/NotificationHub.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

// Each test slot runs once for every row of the _data function that shares its name, and builds
// its own scratch store each time, so no row sees settings left by another. The command tests act
// on the public actions, the menu and real key events, and count the signals that come out. The
// tool-tip test uses the style alone, without installing it.
class ApplicationCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsShortcutPostsTheNotificationFromAnyWindow_data();
    void settingsShortcutPostsTheNotificationFromAnyWindow();
    void trayMenuOffersSettingsAndQuitInTheInterfaceLanguage_data();
    void trayMenuOffersSettingsAndQuitInTheInterfaceLanguage();
    void toolTipDelayFollowsTheSettingsStore_data();
    void toolTipDelayFollowsTheSettingsStore();
};

// The posted column is the expected number of openSettingsWindow signals. Two rows expect 0 for
// different reasons: a bare comma has no modifier and belongs to the text field, while
// Ctrl+Shift+comma has one modifier too many, so a loose match on Ctrl and the comma would fail
// here.
void ApplicationCommandsTest::settingsShortcutPostsTheNotificationFromAnyWindow_data() {
    QTest::addColumn<bool>("focusOnTextField");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<int>("posted");
    QTest::newRow("Ctrl+, on the window")
        << false << QKeyCombination(Qt::ControlModifier, Qt::Key_Comma) << 1;
    QTest::newRow("Ctrl+, while typing") << true << QKeyCombination(Qt::ControlModifier, Qt::Key_Comma) << 1;
    QTest::newRow("a comma is typed") << true << QKeyCombination(Qt::NoModifier, Qt::Key_Comma) << 0;
    QTest::newRow("Ctrl+Shift+, is another key")
        << false << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Comma) << 0;
}

void ApplicationCommandsTest::settingsShortcutPostsTheNotificationFromAnyWindow() {
    QFETCH(bool, focusOnTextField);
    QFETCH(QKeyCombination, keys);
    QFETCH(int, posted);
    ScratchDefaults defaults;
    NotificationHub notifications;
    // The commands exist before the window and are not told about it, so the shortcut has to work
    // in a window that did nothing to register for it.
    ApplicationCommands commands(notifications, defaults.defaults());
    QSignalSpy opened(&notifications, &NotificationHub::openSettingsWindow);

    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    // The window must be on screen before focus is set and a key is sent, because focus given to a
    // widget in a hidden window takes effect only once it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* target = focusOnTextField ? static_cast<QWidget*>(field) : &window;
    target->setFocus();

    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    // The text check after this one tells the two zero rows apart: the typed comma leaves "," in
    // the field, and Ctrl+Shift+comma goes to the window, so the field stays empty.
    QCOMPARE(opened.count(), posted);
    // The shortcut never reaches the text.
    QCOMPARE(field->text(), posted == 0 && focusOnTextField ? QStringLiteral(",") : QString());
}

void ApplicationCommandsTest::trayMenuOffersSettingsAndQuitInTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("quitTitle");
    QTest::newRow("English") << QStringLiteral("english") << QStringLiteral("Quit Glimmerbay");
    QTest::newRow("Korean") << QStringLiteral("korean") << QStringLiteral("Glimmerbay 종료");
}

void ApplicationCommandsTest::trayMenuOffersSettingsAndQuitInTheInterfaceLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, quitTitle);
    ScratchDefaults defaults;
    NotificationHub notifications;
    ApplicationCommands commands(notifications, defaults.defaults());
    // QAction::changed fires for a change of any property, not just the text, so the test compares
    // the count before and after aboutToShow instead of expecting a fixed number.
    QSignalSpy renamed(commands.quitAction(), &QAction::changed);
    defaults->setString(DefaultsKeys::appLanguagePreference, language);
    QSignalSpy opened(&notifications, &NotificationHub::openSettingsWindow);
    QSignalSpy quit(&commands, &ApplicationCommands::quitRequested);

    // Renamed as the language changes, before the menu opens: a tray that lays the menu out ahead of
    // showing it must not see it renamed while it opens.
    QCOMPARE(commands.quitAction()->text(), quitTitle);
    const qsizetype renames = renamed.count();
    // Emitting the signal by hand runs whatever is connected to it without popping up a real menu.
    Q_EMIT commands.contextMenu()->aboutToShow();
    QCOMPARE(renamed.count(), renames);
    QStringList titles;
    // A separator is written as "-" so that its place between the two commands is checked too. The
    // Settings… title is the same in both rows, only the quit title follows the language.
    for (const QAction* action : commands.contextMenu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(titles, (QStringList{QStringLiteral("Settings…"), QStringLiteral("-"), quitTitle}));
    QCOMPARE(commands.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // Both counters are read after each trigger, which also catches an action that is wired to the
    // other one's signal.
    commands.settingsAction()->trigger();
    QCOMPARE(opened.count(), 1);
    QCOMPARE(quit.count(), 0);
    commands.quitAction()->trigger();
    QCOMPARE(quit.count(), 1);
    QCOMPARE(opened.count(), 1);
}

// An empty optional in registered means no default is registered, an invalid QVariant in stored
// means nothing is written, and an empty expected means that the base style decides.
void ApplicationCommandsTest::toolTipDelayFollowsTheSettingsStore_data() {
    QTest::addColumn<std::optional<int>>("registered");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::newRow("registered at launch") << std::optional(0) << QVariant() << std::optional(0);
    QTest::newRow("stored value wins") << std::optional(0) << QVariant(250) << std::optional(250);
    QTest::newRow("nothing: the base style's") << std::optional<int>() << QVariant() << std::optional<int>();
    QTest::newRow("negative: the base style's")
        << std::optional<int>() << QVariant(-5) << std::optional<int>();
}

void ApplicationCommandsTest::toolTipDelayFollowsTheSettingsStore() {
    QFETCH(std::optional<int>, registered);
    QFETCH(QVariant, stored);
    QFETCH(std::optional<int>, expected);
    ScratchDefaults defaults;
    if (registered)
        defaults->registerDefaults({{DefaultsKeys::initialToolTipDelay, *registered}});
    if (stored.isValid())
        defaults->setRawValue(DefaultsKeys::initialToolTipDelay, stored);
    auto* style = new InitialToolTipDelayStyle(defaults.defaults());
    QStyle* base = style->baseStyle();
    const int delay = style->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    // The fallback is asked from the base style at run time, since its delay differs between
    // platforms: 250 stored over a registered 0 must give 250, and -5 must give whatever the base
    // style answers.
    QCOMPARE(delay, expected.value_or(base->styleHint(QStyle::SH_ToolTip_WakeUpDelay)));
    // QApplication::setStyle would take ownership, but the style is never passed to it, so the
    // test deletes it.
    delete style;
}

QTEST_MAIN(ApplicationCommandsTest)
#include "tst_applicationcommands.moc"
