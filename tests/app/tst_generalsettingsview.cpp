// The General page: its pickers' select-by-text rules, the login-item switch falling back to the real
// state, the permission rows following the engine, the cursor switch, and the About row.
#include "MainWindowFixture.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/PermissionStatusControl.h"
#include "app/PickerPill.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/ToggleSwitch.h"
#include "shared/DefaultsKeys.h"

#include <QLabel>
#include <QTest>

#include <memory>

// Exercises the General settings page over a fixture with a fake login item, permissions and
// updater. Each test builds a GeneralPage, which stores the language and makes the engine, then
// adjusts the fakes or defaults, and in most cases calls show() to build the page from that state.
// Pickers are driven through the page's select methods with the displayed text, switches and
// buttons with mouse clicks. Results are checked on the widgets and on what lies behind them: the
// stored defaults, the engine's flags and the calls the fakes recorded.
Q_DECLARE_METATYPE(LoginItemService::Status)

namespace {

using Status = LoginItemService::Status;

// The page over the fixture, shown, with the visibility modes it reported.
struct GeneralPage {
    // Declared before the page on purpose: members are destroyed in reverse order, so the page
    // goes before the engine and the defaults it uses, and before the list its callback writes to.
    MainWindowFixture fixture;
    QList<AppVisibilityMode> reported;
    std::unique_ptr<GlimmerbayGeneralSettingsView> page;

    // An empty language stores nothing, which leaves the choice to the preferred languages, as on
    // a first run. The preference is written before the engine is made, so the engine never sees
    // the fixture without it.
    explicit GeneralPage(const QString& language = QStringLiteral("english"),
                         QStringList preferredLanguages = {QStringLiteral("en-US")})
        : fixture(std::move(preferredLanguages)) {
        if (!language.isEmpty())
            fixture.defaults().setString(DefaultsKeys::appLanguagePreference, language);
        fixture.makeEngine();
    }

    // Kept apart from the constructor so that a test can set up defaults, login item and
    // permissions first. A second call would replace the page, and references to the earlier one
    // would dangle.
    GlimmerbayGeneralSettingsView& show() {
        page = std::make_unique<GlimmerbayGeneralSettingsView>(
            *fixture.engine.manager, [this](AppVisibilityMode mode) { reported.append(mode); },
            fixture.environment());
        page->resize(480, 640);
        page->show();
        return *page;
    }

    CompanionManager& engine() { return *fixture.engine.manager; }
};

// What the row shows: "Allowed" or the "Allow" button, with their texts.
QString rowState(const PermissionStatusControl& control) {
    // Flag and both widgets have to agree. A row that showed both or neither of them would give
    // "inconsistent", which no test expects, so the comparison fails instead of passing on half
    // the state.
    if (control.isGranted() && !control.grantedLabel()->isHidden() && control.allowButton()->isHidden())
        return control.grantedLabel()->text();
    if (!control.isGranted() && control.grantedLabel()->isHidden() && !control.allowButton()->isHidden())
        return control.allowButton()->text();
    return QStringLiteral("inconsistent");
}

// Builds a list from plain literals, read as UTF-8, so that the data rows stay short.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

} // namespace

// Has no data members: every row builds its own fixture, so stored settings and recorded calls
// can't carry over to the next.
class GeneralSettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Lets the tasks cancelled by the last test end.
    void cleanup() { QCoreApplication::processEvents(); }
    void showInPicker_data();
    void showInPicker();
    void languagePicker_data();
    void languagePicker();
    void openAtLoginFallsBackToTheRealState_data();
    void openAtLoginFallsBackToTheRealState();
    void openAtLoginFollowsTheItemWhenThePageAppears();
    void permissionRowsFollowTheEngine_data();
    void permissionRowsFollowTheEngine();
    void screenRecordingAllow_data();
    void screenRecordingAllow();
    void accessibilityAllowSharesThePrompt();
    void alwaysShowCursorSwitch();
    void aboutRow_data();
    void aboutRow();
};

// An empty "stored" means that no mode was saved, and an empty "expectedStored" that the choice
// wrote nothing. "expectedReports" lists the modes handed to the callback, which are real changes
// and not mere selections.
void GeneralSettingsViewTest::showInPicker_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expectedStored");
    QTest::addColumn<QList<AppVisibilityMode>>("expectedReports");
    QTest::addColumn<QString>("expectedPill");
    const QString none;
    const QList<AppVisibilityMode> nothing;
    const QList<AppVisibilityMode> dock{AppVisibilityMode::menuBarAndDock};
    QTest::newRow("dock, in English") << "english" << none << "Tray + Taskbar"
                                      << "menuBarAndDock" << dock << "Tray + Taskbar";
    QTest::newRow("dock, in Korean") << "korean" << none << "트레이 + 작업 표시줄"
                                     << "menuBarAndDock" << dock << "트레이 + 작업 표시줄";
    // Choosing the mode already in force leaves the value as it is and reports nothing, so the
    // owner isn't asked to apply the same mode twice.
    QTest::newRow("the current mode again") << "english"
                                            << "menuBar"
                                            << "Tray"
                                            << "menuBar" << nothing << "Tray";
    QTest::newRow("back to the tray only")
        << "english"
        << "menuBarAndDock"
        << "Tray"
        << "menuBar" << QList<AppVisibilityMode>{AppVisibilityMode::menuBar} << "Tray";
    // Texts are matched in the language being shown, so the English name finds no option on a
    // Korean page: nothing is stored, nothing is reported and the pill stays on the tray.
    QTest::newRow("an English name in Korean")
        << "korean" << none << "Tray + Taskbar" << none << nothing << "트레이";
    QTest::newRow("no such name") << "english"
                                  << "menuBarAndDock"
                                  << "Taskbar"
                                  << "menuBarAndDock" << nothing << "Tray + Taskbar";
    // The stored text differs from "menuBarAndDock" in its first letter alone and isn't
    // recognised, so the mode in force is the tray. Choosing "Tray" then replaces the bad value
    // with "menuBar" but reports nothing, as the mode itself hasn't changed.
    QTest::newRow("unknown stored value counts as the tray only") << "english"
                                                                  << "MenuBarAndDock"
                                                                  << "Tray"
                                                                  << "menuBar" << nothing << "Tray";
}

void GeneralSettingsViewTest::showInPicker() {
    QFETCH(QString, language);
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(QString, expectedStored);
    QFETCH(QList<AppVisibilityMode>, expectedReports);
    QFETCH(QString, expectedPill);
    GeneralPage general(language);
    // Written before show(), so that the page starts from the stored mode.
    if (!stored.isEmpty())
        general.fixture.defaults().setString(DefaultsKeys::appVisibilityMode, stored);
    GlimmerbayGeneralSettingsView& page = general.show();
    QCOMPARE(page.showInPicker()->options(),
             language == QLatin1String("korean")
                 ? QStringList({QStringLiteral("트레이"), QStringLiteral("트레이 + 작업 표시줄")})
                 : QStringList({QStringLiteral("Tray"), QStringLiteral("Tray + Taskbar")}));

    // Goes through the page's own method with the option's text, so texts that the picker never
    // offers can be tried too.
    page.selectAppVisibilityMode(chosen);
    // A missing value is compared as an empty string, which is how the row with nothing stored
    // passes.
    QCOMPARE(general.fixture.defaults().stringValue(DefaultsKeys::appVisibilityMode).value_or(QString()),
             expectedStored);
    QCOMPARE(general.reported, expectedReports);
    QCOMPARE(page.showInPicker()->currentText(), expectedPill);
}

// The options and the pill describe the page before the choice, "expectedStored" the preference
// after it. An empty "stored" leaves the language to the desktop.
void GeneralSettingsViewTest::languagePicker_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("preferredLanguages");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("expectedOptions");
    QTest::addColumn<QString>("expectedPill");
    QTest::addColumn<QString>("expectedStored");
    const QStringList english{QStringLiteral("System"), QStringLiteral("한국어"), QStringLiteral("English")};
    const QStringList korean{QStringLiteral("시스템 설정"), QStringLiteral("한국어"),
                             QStringLiteral("English")};
    QTest::newRow("system on an English desktop")
        << QString() << strings({"en-GB"}) << "한국어" << english << "System"
        << "korean";
    QTest::newRow("system on a Korean desktop")
        << QString() << strings({"ko-KR"}) << "English" << korean << "시스템 설정"
        << "english";
    // The desktop is English but the stored choice is Korean, and the choice decides the language
    // of the options. Going back to the system stores "system" and doesn't remove the value.
    QTest::newRow("Korean chosen earlier")
        << "korean" << strings({"en-US"}) << "시스템 설정" << korean << "한국어"
        << "system";
    // "System" is the entry's English name, and the page shows it in Korean, so the text matches
    // no option and the stored "korean" stays.
    QTest::newRow("the English name of system in Korean")
        << "korean" << strings({"en-US"}) << "System" << korean << "한국어"
        << "korean";
}

void GeneralSettingsViewTest::languagePicker() {
    QFETCH(QString, stored);
    QFETCH(QStringList, preferredLanguages);
    QFETCH(QString, chosen);
    QFETCH(QStringList, expectedOptions);
    QFETCH(QString, expectedPill);
    QFETCH(QString, expectedStored);
    GeneralPage general(stored, preferredLanguages);
    GlimmerbayGeneralSettingsView& page = general.show();
    QCOMPARE(page.languagePicker()->options(), expectedOptions);
    QCOMPARE(page.languagePicker()->currentText(), expectedPill);

    // Only the stored preference is checked after this. The texts of the open page aren't part of
    // the test.
    page.selectLanguagePreference(chosen);
    QCOMPARE(general.fixture.defaults().stringValue(DefaultsKeys::appLanguagePreference).value_or(QString()),
             expectedStored);
}

// "failRegister" and "failUnregister" make the fake refuse that call, and "expectedCalls" lists in
// order what the page asked of it during a single click.
void GeneralSettingsViewTest::openAtLoginFallsBackToTheRealState_data() {
    QTest::addColumn<Status>("initial");
    QTest::addColumn<bool>("failRegister");
    QTest::addColumn<bool>("failUnregister");
    QTest::addColumn<bool>("expectedOn");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::newRow("turned on") << Status::notRegistered << false << false << true << strings({"register"});
    // The click asks for register, which fails, so the item is still off and the switch goes back.
    // That move is itself a change and is applied like any other, hence the unregister after it.
    QTest::newRow("turning on fails: off, and the change back is applied too")
        << Status::notRegistered << true << false << false << strings({"register", "unregister"});
    QTest::newRow("turned off") << Status::enabled << false << false << false << strings({"unregister"});
    // The mirror image: unregister fails, the switch returns to on, and the return is applied as a
    // register.
    QTest::newRow("turning off fails: on, and the change back is applied too")
        << Status::enabled << false << true << true << strings({"unregister", "register"});
    // Disabled means that an entry exists but the desktop ignores it. It counts as off, so a click
    // asks for register and not for unregister.
    QTest::newRow("an entry the desktop ignores shows off; turned on")
        << Status::disabled << false << false << true << strings({"register"});
}

void GeneralSettingsViewTest::openAtLoginFallsBackToTheRealState() {
    QFETCH(Status, initial);
    QFETCH(bool, failRegister);
    QFETCH(bool, failUnregister);
    QFETCH(bool, expectedOn);
    QFETCH(QStringList, expectedCalls);
    GeneralPage general;
    FakeLoginItemService& loginItem = general.fixture.loginItem;
    loginItem.currentStatus = initial;
    loginItem.failRegister = failRegister;
    loginItem.failUnregister = failUnregister;
    GlimmerbayGeneralSettingsView& page = general.show();
    // Of the states used here only "enabled" shows the switch on; both "notRegistered" and
    // "disabled" show it off.
    const bool initiallyOn = initial == Status::enabled;
    QCOMPARE(page.launchesAtLogin(), initiallyOn);
    QCOMPARE(page.openAtLoginSwitch()->isChecked(), initiallyOn);
    // Building and showing the page may read the state but mustn't change it. Setting the switch
    // to its first value could otherwise register or remove the item.
    QVERIFY(loginItem.calls.isEmpty());

    QTest::mouseClick(page.openAtLoginSwitch(), Qt::LeftButton);
    // The calls are compared as a list, so their order and number count, and a switch that kept
    // bouncing between the two states would fail here.
    QCOMPARE(loginItem.calls, expectedCalls);
    QCOMPARE(page.launchesAtLogin(), expectedOn);
    QCOMPARE(page.openAtLoginSwitch()->isChecked(), expectedOn);
}

void GeneralSettingsViewTest::openAtLoginFollowsTheItemWhenThePageAppears() {
    GeneralPage general;
    general.fixture.loginItem.currentStatus = Status::enabled;
    GlimmerbayGeneralSettingsView& page = general.show();
    QVERIFY(page.openAtLoginSwitch()->isChecked());

    // Removed behind the page's back while it was hidden: shown off when it appears again.
    page.hide();
    // The fake is changed directly and the page isn't told, so the switch can learn of it only by
    // reading the state again when the page is shown.
    general.fixture.loginItem.currentStatus = Status::notRegistered;
    page.show();
    QVERIFY(!page.launchesAtLogin());
    QVERIFY(!page.openAtLoginSwitch()->isChecked());
}

void GeneralSettingsViewTest::permissionRowsFollowTheEngine_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("content");
    QTest::addColumn<bool>("accessibility");
    QTest::addColumn<QString>("screenRow");
    QTest::addColumn<QString>("accessibilityRow");
    QTest::newRow("nothing granted") << "english" << false << false << false << "Allow"
                                     << "Allow";
    // The screen row needs both flags. Here the capture that would confirm the permission is
    // missing, and in the next row the permission itself, and both read "Allow".
    QTest::newRow("recording not yet confirmed by a capture") << "english" << true << false << true << "Allow"
                                                              << "Allowed";
    QTest::newRow("content stored, recording missing") << "english" << false << true << true << "Allow"
                                                       << "Allowed";
    QTest::newRow("everything") << "english" << true << true << true << "Allowed"
                                << "Allowed";
    QTest::newRow("Korean") << "korean" << true << true << false << "허용됨"
                            << "허용";
}

void GeneralSettingsViewTest::permissionRowsFollowTheEngine() {
    QFETCH(QString, language);
    QFETCH(bool, recording);
    QFETCH(bool, content);
    QFETCH(bool, accessibility);
    QFETCH(QString, screenRow);
    QFETCH(QString, accessibilityRow);
    GeneralPage general(language);
    general.fixture.permissions.accessibility.trusted = false;
    GlimmerbayGeneralSettingsView& page = general.show();
    // Every row starts from nothing granted, so the label to begin with depends on the language
    // alone.
    const QString allow =
        language == QLatin1String("korean") ? QStringLiteral("허용") : QStringLiteral("Allow");
    QCOMPARE(rowState(*page.screenRecordingStatus()), allow);
    QCOMPARE(rowState(*page.accessibilityStatus()), allow);

    // The engine publishes new flags (as its poll does): the rows follow at once.
    general.fixture.permissions.capture.setPreflightAccess(recording);
    // Sets recording and content as a pair, so a row can have either one without the other. The
    // fake desktop is given the same recording value, so the refresh below doesn't contradict it.
    general.fixture.engine.access().setHasScreenPermissions(recording, content);
    general.fixture.permissions.accessibility.trusted = accessibility;
    general.engine().refreshAllPermissions();
    // The engine's flags are checked before the rows. If one of these fails the engine is at
    // fault, and if only the row texts fail it is the page.
    QCOMPARE(general.engine().hasScreenRecordingPermission(), recording);
    QCOMPARE(general.engine().hasScreenContentPermission(), content);
    QCOMPARE(general.engine().hasAccessibilityPermission(), accessibility);
    QCOMPARE(rowState(*page.screenRecordingStatus()), screenRow);
    QCOMPARE(rowState(*page.accessibilityStatus()), accessibilityRow);
}

// "engineRecording" is what the engine last published and "preflight" what the desktop answers
// now; the two may differ between polls. "prompts" counts the whole run, including a prompt raised
// before the click.
void GeneralSettingsViewTest::screenRecordingAllow_data() {
    QTest::addColumn<bool>("engineRecording");
    QTest::addColumn<bool>("preflight");
    QTest::addColumn<bool>("promptedBefore");
    QTest::addColumn<bool>("startsTestCapture");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<int>("panesOpened");
    QTest::newRow("granted, not confirmed: the test capture") << true << true << false << true << 0 << 0;
    // The desktop has granted the permission but the engine hasn't noticed yet. The click starts
    // no capture, raises no prompt and opens no settings.
    QTest::newRow("granted meanwhile: left to the poll") << false << true << false << false << 0 << 0;
    QTest::newRow("not granted: the prompt") << false << false << false << false << 1 << 0;
    // One prompt and one pane: the prompt is the earlier one, and the click itself leads to the
    // settings.
    QTest::newRow("not granted, prompted earlier in the run: the settings")
        << false << false << true << false << 1 << 1;
}

void GeneralSettingsViewTest::screenRecordingAllow() {
    QFETCH(bool, engineRecording);
    QFETCH(bool, preflight);
    QFETCH(bool, promptedBefore);
    QFETCH(bool, startsTestCapture);
    QFETCH(int, prompts);
    QFETCH(int, panesOpened);
    GeneralPage general;
    PermissionFakes& fakes = general.fixture.permissions;
    fakes.capture.setPreflightAccess(false);
    GlimmerbayGeneralSettingsView& page = general.show();
    // Has to come while the desktop still refuses, so that this earlier request really raises the
    // prompt.
    if (promptedBefore)
        general.engine().requestScreenRecordingPermission();
    // What the engine last published, and what the desktop says now.
    fakes.capture.setPreflightAccess(preflight);
    general.fixture.engine.access().setHasScreenPermissions(engineRecording, false);
    // Read after any earlier request, so the difference below is what the click alone added.
    const int promptsBefore = fakes.capture.accessRequestCount();

    QTest::mouseClick(page.screenRecordingStatus()->allowButton(), Qt::LeftButton);
    QCOMPARE(general.engine().isRequestingScreenContent(), startsTestCapture);
    // The earlier prompt is added back to compare with the total. Prompted before: 1 - 1 + 1 = 1.
    // Not granted and not prompted: 1 - 0 + 0 = 1. Granted: 0 - 0 + 0 = 0.
    QCOMPARE(fakes.capture.accessRequestCount() - promptsBefore + (promptedBefore ? 1 : 0), prompts);
    // Round brackets pick the constructor that takes a size and a value, so 0 gives an empty list
    // and 1 a list with the one pane.
    QCOMPARE(fakes.settings.openedPanes,
             QList<SystemSettingsPane>(panesOpened, SystemSettingsPane::screenRecording));
    if (startsTestCapture) {
        // The capture succeeds: the row turns to "Allowed" once the engine publishes both flags.
        QTRY_VERIFY(!general.engine().isRequestingScreenContent());
        // The row needs recording and content together, so "Allowed" shows that the finished
        // capture set the flag that was missing when the click was made.
        QCOMPARE(rowState(*page.screenRecordingStatus()), QStringLiteral("Allowed"));
    }
}

// The prompt is raised through the shared prompts object and not through the page, so the
// once-per-run rule has to live there. The page's first click already counts as a repeat and opens
// the settings.
void GeneralSettingsViewTest::accessibilityAllowSharesThePrompt() {
    GeneralPage general;
    PermissionFakes& fakes = general.fixture.permissions;
    fakes.accessibility.trusted = false;
    GlimmerbayGeneralSettingsView& page = general.show();
    // The onboarding raised the prompt earlier in this run.
    fakes.prompts.requestAccessibilityPermission();
    QCOMPARE(fakes.accessibility.trustRequestCount, 1);

    QTest::mouseClick(page.accessibilityStatus()->allowButton(), Qt::LeftButton);
    QCOMPARE(fakes.accessibility.trustRequestCount, 1);
    QCOMPARE(fakes.settings.openedPanes, QList<SystemSettingsPane>{SystemSettingsPane::accessibility});
}

void GeneralSettingsViewTest::alwaysShowCursorSwitch() {
    GeneralPage general;
    GlimmerbayGeneralSettingsView& page = general.show();
    QVERIFY(!page.alwaysShowCursorSwitch()->isChecked());
    // The name is what a screen reader announces for the switch, so it has to be set on the switch
    // itself.
    QCOMPARE(page.alwaysShowCursorSwitch()->accessibleName(), QStringLiteral("Always show cursor"));

    // On: the setting is stored and the cursor shows on every display at once, before any question.
    QTest::mouseClick(page.alwaysShowCursorSwitch(), Qt::LeftButton);
    QVERIFY(general.engine().isCursorWispAlwaysVisible());
    QVERIFY(general.engine().isOverlayVisible());
    // Checked next to the engine's flag because a setting that was applied but not stored would be
    // lost at the next start.
    QVERIFY(general.fixture.defaults().boolValue(DefaultsKeys::isCursorWispAlwaysVisible));

    // Changed elsewhere: the switch follows.
    general.engine().setCursorWispAlwaysVisible(false);
    // The change came through the engine and not a click, so the switch has to listen to it. The
    // overlay goes as well, since nothing but this setting had brought it up.
    QVERIFY(!page.alwaysShowCursorSwitch()->isChecked());
    QVERIFY(!general.engine().isOverlayVisible());
}

// "canCheck" is the updater's own answer to whether it can start a check now, and "expectedCalls"
// is what reaches it after one click.
void GeneralSettingsViewTest::aboutRow_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("canCheck");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::newRow("English") << "english"
                             << "1.4.2" << true << "Version 1.4.2" << strings({"checkForUpdates"});
    QTest::newRow("Korean") << "korean"
                            << "1.4.2" << true << "버전 1.4.2" << strings({"checkForUpdates"});
    // An empty version is put into the text as it is, so the title ends in a space and the button
    // still works.
    QTest::newRow("no version") << "english"
                                << "" << true << "Version " << strings({"checkForUpdates"});
    // With the updater unable to check, the click must not reach it, so the list of calls stays
    // empty.
    QTest::newRow("updater busy: nothing") << "english"
                                           << "1.4.2" << false << "Version 1.4.2" << QStringList{};
}

void GeneralSettingsViewTest::aboutRow() {
    QFETCH(QString, language);
    QFETCH(QString, version);
    QFETCH(bool, canCheck);
    QFETCH(QString, expectedTitle);
    QFETCH(QStringList, expectedCalls);
    GeneralPage general(language);
    general.fixture.updater->canCheck = canCheck;
    MainWindowEnvironment environment = general.fixture.environment();
    environment.appVersion = version;
    // Built here and not through show(), because the version has to be changed in the environment
    // first. The callback is left empty, as nothing in this test selects a visibility mode. Being
    // declared after "general", the page is destroyed before the engine it refers to.
    GlimmerbayGeneralSettingsView page(*general.fixture.engine.manager, {}, environment);
    page.show();
    QCOMPARE(page.versionRow()->titleLabel()->text(), expectedTitle);
    QCOMPARE(page.checkForUpdatesButton()->text(), language == QLatin1String("korean")
                                                       ? QStringLiteral("업데이트 확인")
                                                       : QStringLiteral("Check for updates"));

    QTest::mouseClick(page.checkForUpdatesButton(), Qt::LeftButton);
    QCOMPARE(general.fixture.updater->calls, expectedCalls);
}

// Supplies main() with a QApplication, which must exist before any widget is created.
QTEST_MAIN(GeneralSettingsViewTest)
#include "tst_generalsettingsview.moc"
