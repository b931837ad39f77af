// The chat panel's content: which pieces show for the engine's state, its texts in both languages,
// submitting, the settings and Stop buttons, focus requests, the height it reports, and the
// conversation list.
#include "EngineFixture.h"
#include "FakeClock.h"
#include "PermissionFakes.h"
#include "interface/BrandColors.h"
#include "interface/ChatComposerCard.h"
#include "interface/ChatComposerField.h"
#include "interface/ChatMessageBubble.h"
#include "interface/ChatMessageList.h"
#include "interface/ChatMessageText.h"
#include "interface/ChatPanelButton.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPermissionCard.h"
#include "interface/FloatingComposerCursorView.h"
#include "interface/LeavingSnapshot.h"
#include "interface/MenuBarChatPanelView.h"
#include "interface/MenuBarChatPanelViewModel.h"
#include "interface/ShimmeringText.h"
#include "interface/ThinkingDotsView.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/DefaultsKeys.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// The panel's content for an engine on fakes, recording what it asks of its host.
struct PanelFixture {
    // Members are destroyed in reverse order, so the view goes before the model and the engine it
    // was built on. Keep the view declared below them.
    EngineFixture engine;
    MenuBarChatPanelViewModel model;
    QStringList calls;
    std::unique_ptr<MenuBarChatPanelView> view;

    // The engine is made here but the view is not, which lets a test set preferences, drafts or
    // messages first. Requests for the settings window go into the same list as the panel's
    // dismissals, so the order of the two can be checked.
    explicit PanelFixture(QStringList preferredLanguages = {QStringLiteral("en-US")})
        : engine(std::move(preferredLanguages)) {
        engine.make();
        QObject::connect(&engine.notifications, &NotificationHub::openSettingsWindow, &engine.notifications,
                         [this] { calls.append(QStringLiteral("openSettingsWindow")); });
    }

    // Builds the view on the fixture's own settings, notifications and clock, so nothing depends
    // on the user's settings. The height of 700 is more than a short conversation needs, which
    // aboveTheIconTheComposerComesLast relies on to see which edge the column keeps to.
    MenuBarChatPanelView& make() {
        view = std::make_unique<MenuBarChatPanelView>(
            *engine.manager, model, [this] { calls.append(QStringLiteral("dismiss")); },
            ChatPanelEnvironment{&engine.defaults.defaults(), &engine.notifications, &engine.clock});
        view->resize(388, 700);
        return *view;
    }

    // Shows the content in a window at a known place, as the panel does.
    void show(QPoint topLeft = QPoint(300, 200)) {
        // Without a call to this the view has no window on the screen, which some tests want. A
        // failed wait marks the test as failed but returns only from here, so the calling test
        // runs on.
        view->move(topLeft);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    CompanionManagerTestAccess access() { return engine.access(); }

    // The launch origins the engine is given (it clears its own once a request ends).
    QList<std::optional<QPointF>> origins;
    // Must be called before the question is submitted. The signal also comes when the engine
    // clears the origin, so empty values are skipped and the list holds just the points given.
    void recordLaunchOrigins() {
        CompanionManager* manager = engine.manager.get();
        QObject::connect(manager, &CompanionManager::wispLaunchOriginScreenLocationChanged, manager,
                         [this, manager] {
                             if (manager->wispLaunchOriginScreenLocation())
                                 origins.append(manager->wispLaunchOriginScreenLocation());
                         });
    }
    // Looked up afresh on every call, since a language change rebuilds the column and a kept
    // reference would point to the old card.
    ChatComposerCard& composer() { return *view->composerCard(); }
    ChatComposerField& field() { return *composer().composerField(); }

    // Sets both permissions at once, so passing false also takes back one granted earlier.
    void grantPermissions(bool recording = true, bool content = true) {
        access().setHasScreenPermissions(recording, content);
    }
    // Lets the layouts settle and the animations run their course.
    void settle(double seconds = 1.0) {
        // The first round of events lets waiting layout work run before the time moves, and the
        // second delivers what the moved clock set off. Time passes on the fake clock, so a longer
        // settle costs no real waiting.
        QApplication::processEvents();
        engine.clock.advanceSeconds(seconds);
        QApplication::processEvents();
    }
};

// Compares what reaches the screen, 8 bits a channel with alpha. QColor's own comparison also
// looks at the colour model and at 16-bit channels, so a colour mixed by an animation could differ
// there while looking the same.
bool sameColor(const QColor& a, const QColor& b) {
    return a.rgba() == b.rgba();
}

} // namespace

// All but the permission title's test drive a view through PanelFixture: they change the engine
// through its test access, the settings or the model, let the fake clock run with settle, and then
// read the widgets. Reading a fading or moving piece without advancing the clock shows it at its
// start, which some tests do on purpose.
class MenuBarChatPanelViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void piecesFollowTheEngineState_data();
    void piecesFollowTheEngineState();
    void textsFollowTheInterfaceLanguage_data();
    void textsFollowTheInterfaceLanguage();
    void languageChangeRebuildsTheColumnAndKeepsTheDraft();
    void askButtonFollowsTheTrimmedDraft_data();
    void askButtonFollowsTheTrimmedDraft();
    void submittingSendsTheTrimmedDraft_data();
    void submittingSendsTheTrimmedDraft();
    void launchOriginIsTheComposerCursorsScreenPoint();
    void shiftReturnStartsALineAndEscapeHides();
    void settingsButtonsHideThePanelFirst_data();
    void settingsButtonsHideThePanelFirst();
    void stopButtonStopsGuidance();
    void focusRequestsFocusTheComposerAMomentLater();
    void reportedHeightFollowsTheCards();
    void aboveTheIconTheComposerComesLast();
    void listIsCappedAndFollowsTheNewestMessage();
    void newlyShownListSitsAtItsNewestMessage();
    void leavingPiecesFadeOut();
    void permissionTitleNeverLeavesOneWordAlone();
    void unconfirmedScreenContentIsCheckedRatherThanAskedFor_data();
    void unconfirmedScreenContentIsCheckedRatherThanAskedFor();
    void bubblesShowTextDotsOrErrors_data();
    void bubblesShowTextDotsOrErrors();
};

// The busy column picks how the engine is occupied: "processing" sets its state, while "goal"
// leaves the state idle and only starts a walkthrough. The last two columns say whether the
// permission card and the conversation are expected.
void MenuBarChatPanelViewTest::piecesFollowTheEngineState_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("content");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("card");
    QTest::addColumn<bool>("list");
    QTest::newRow("all granted, idle, nothing said") << true << true << "idle" << 0 << false << false;
    QTest::newRow("recording missing") << false << true << "idle" << 0 << true << false;
    QTest::newRow("screen content missing") << true << false << "idle" << 0 << true << false;
    QTest::newRow("both missing, with messages") << false << false << "idle" << 2 << true << true;
    QTest::newRow("answering") << true << true << "processing" << 2 << false << true;
    QTest::newRow("walkthrough while idle") << true << true << "goal" << 2 << false << true;
}

void MenuBarChatPanelViewTest::piecesFollowTheEngineState() {
    QFETCH(bool, recording);
    QFETCH(bool, content);
    QFETCH(QString, busy);
    QFETCH(int, messages);
    QFETCH(bool, card);
    QFETCH(bool, list);
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    fixture.grantPermissions(recording, content);
    // Two separate ways to be busy: a walkthrough alone must already swap the composer's field for
    // the shimmering question, even though the companion's state stays idle.
    if (busy == QLatin1String("processing"))
        fixture.access().setCompanionState(CompanionState::processing);
    if (busy == QLatin1String("goal"))
        fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Open the settings"));
    for (int index = 0; index < messages; ++index)
        fixture.access().appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("Hello")));
    fixture.settle();

    // The card and the list do not exist at all while they are not needed, so their pointers are
    // tested. The composer's pieces below exist in both states and are shown or hidden.
    QCOMPARE(view.permissionCard() != nullptr, card);
    QCOMPARE(view.messageList() != nullptr, list);
    const bool isBusy = busy != QLatin1String("idle");
    ChatComposerCard& composer = fixture.composer();
    QCOMPARE(composer.composerField()->isVisible(), !isBusy);
    QCOMPARE(composer.shimmeringQuestion()->isVisible(), isBusy);
    QCOMPARE(composer.askButton()->isVisible(), !isBusy);
    QCOMPARE(composer.stopButton()->isVisible(), isBusy);
    // The opacity is compared exactly, which works because the settle above has let the fade run
    // to its end.
    QCOMPARE(composer.composerCursor()->presentedOpacity(), isBusy ? 0.0 : 1.0);
    // The card leads the column, the list follows the composer.
    if (card)
        QVERIFY(view.permissionCard()->geometry().bottom() < composer.geometry().top());
    if (list)
        QVERIFY(view.messageList()->geometry().top() > composer.geometry().bottom());

    // When the engine is done, the field, Ask and the cursor come back.
    if (isBusy) {
        // Both reasons for being busy are cleared whichever one the row used, as either alone
        // would keep Stop showing.
        fixture.access().setCompanionState(CompanionState::idle);
        fixture.access().setActiveGuidedTaskGoal(std::nullopt);
        fixture.settle();
        QVERIFY(composer.composerField()->isVisible());
        QVERIFY(composer.askButton()->isVisible());
        QCOMPARE(composer.composerCursor()->presentedOpacity(), 1.0);
    }
}

// A definite preference wins over the system's language, so the first two rows set the two against
// each other. An unknown value falls back to the system: "klingon" with "ko" gives Korean.
void MenuBarChatPanelViewTest::textsFollowTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QString>("systemLanguage");
    QTest::addColumn<bool>("korean");
    QTest::newRow("english") << "english"
                             << "ko-KR" << false;
    QTest::newRow("korean") << "korean"
                            << "en-US" << true;
    QTest::newRow("system, Korean first") << "system"
                                          << "ko-KR" << true;
    QTest::newRow("system, English first") << "system"
                                           << "en-GB" << false;
    QTest::newRow("unknown value counts as system") << "klingon"
                                                    << "ko" << true;
}

void MenuBarChatPanelViewTest::textsFollowTheInterfaceLanguage() {
    QFETCH(QString, preference);
    QFETCH(QString, systemLanguage);
    QFETCH(bool, korean);
    PanelFixture fixture({systemLanguage});
    // Written before the view is made, so that the very first build has to pick the right
    // language.
    fixture.engine.defaults->setString(DefaultsKeys::appLanguagePreference, preference);
    MenuBarChatPanelView& view = fixture.make();
    // The view is never shown here. The texts of Ask and Stop can both be read although at most
    // one of the buttons would be visible, and the permission card is there because the fixture
    // starts without permissions.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("goal"));
    // The expected texts are UTF-8 literals, and fromUtf8 turns the Korean ones into proper
    // characters.
    const auto pick = [korean](const char* koreanText, const char* englishText) {
        return QString::fromUtf8(korean ? koreanText : englishText);
    };
    QVERIFY(view.permissionCard());
    QCOMPARE(view.permissionCard()->title(),
             pick("화면 기록 권한이 필요해요", "Screen Recording permission needed"));
    QCOMPARE(view.permissionCard()->openSettingsButton()->text(), pick("설정 열기", "Open Settings"));
    ChatComposerCard& composer = fixture.composer();
    QCOMPARE(composer.composerField()->placeholderText(), pick("무엇이든 물어보세요…", "Ask anything…"));
    QCOMPARE(composer.askButton()->text(), pick("물어보기", "Ask"));
    QCOMPARE(composer.stopButton()->text(), pick("멈추기", "Stop"));
    QCOMPARE(composer.settingsButton()->toolTip(), pick("설정", "Settings"));
    QCOMPARE(composer.stopButton()->toolTip(), pick("안내 멈추기 (Super+.)", "Stop guiding (Super+.)"));
}

void MenuBarChatPanelViewTest::languageChangeRebuildsTheColumnAndKeepsTheDraft() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    fixture.model.setDraftText(QStringLiteral("half a que"));
    QCOMPARE(fixture.field().toPlainText(), QStringLiteral("half a que"));
    // Kept just to compare addresses: once the column has been rebuilt the old widget is on its
    // way out, and this pointer must not be followed.
    QWidget* before = view.panelColumn();

    // Neither events nor time pass between the change and the checks, so the rebuild has to happen
    // while the setting is being written.
    fixture.engine.defaults->setString(DefaultsKeys::appLanguagePreference, QStringLiteral("korean"));
    QVERIFY(view.panelColumn() != before);
    QCOMPARE(fixture.field().placeholderText(), QStringLiteral("무엇이든 물어보세요…"));
    // The draft lives in the model and not in the field, which is how it outlasts the widget that
    // showed it.
    QCOMPARE(fixture.field().toPlainText(), QStringLiteral("half a que"));
    QCOMPARE(view.permissionCard()->title(), QStringLiteral("화면 기록 권한이 필요해요"));
    // Other settings leave the column alone.
    QWidget* rebuilt = view.panelColumn();
    // The view is told of other settings as well. Rebuilding for those would throw away the field
    // the user may be typing in.
    fixture.engine.defaults->setBool(DefaultsKeys::isCursorWispAlwaysVisible, true);
    QCOMPARE(view.panelColumn(), rebuilt);
    // Typing into the new field still reaches the draft.
    fixture.field().setFocus();
    // The letters must land behind "half a que", so this also checks that the new field has its
    // caret at the end of the restored draft.
    QTest::keyClicks(&fixture.field(), QStringLiteral("stion"));
    QCOMPARE(fixture.model.draftText(), QStringLiteral("half a question"));
}

// White space of any kind, tabs and newlines included, counts as nothing to ask; one word among it
// is enough to enable the button.
void MenuBarChatPanelViewTest::askButtonFollowsTheTrimmedDraft_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces and newlines") << "  \n \t\n " << false;
    QTest::newRow("a word") << "Where?" << true;
    QTest::newRow("a word among spaces") << "\n  Where?  " << true;
}

void MenuBarChatPanelViewTest::askButtonFollowsTheTrimmedDraft() {
    QFETCH(QString, draft);
    QFETCH(bool, enabled);
    PanelFixture fixture;
    fixture.make();
    fixture.model.setDraftText(draft);
    // The button passes from one look to the other over time. After 0.15 seconds the colours must
    // have reached their final values, or the comparisons below would meet a mixture.
    fixture.settle(0.15);
    ChatPanelButton& ask = *fixture.composer().askButton();
    QCOMPARE(ask.isEnabled(), enabled);
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColorScheme::light);
    const ChatPanelButton::Look look = ask.presentedLook();
    QVERIFY(sameColor(look.fill, enabled ? BrandColors::brandYellow() : colors.disabledButtonFill));
    QVERIFY(sameColor(look.label, enabled ? BrandColors::brandBlack() : colors.secondaryText));
    // An enabled button has a fully transparent outline, while a disabled one needs a visible
    // outline, whose colour is then compared too.
    QCOMPARE(look.outline.alpha() == 0, enabled);
    if (!enabled)
        QVERIFY(sameColor(look.outline, colors.disabledButtonOutline));
}

// The "how" column names the way of submitting, and an empty "sent" means that the question must
// not go out.
void MenuBarChatPanelViewTest::submittingSendsTheTrimmedDraft_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Return") << "How do I print?"
                            << "return"
                            << "How do I print?";
    QTest::newRow("Ask button") << "How do I print?"
                                << "ask"
                                << "How do I print?";
    QTest::newRow("keypad Enter") << "How do I print?"
                                  << "enter"
                                  << "How do I print?";
    QTest::newRow("surrounding white space is trimmed") << " \n How do I print?\n\n "
                                                        << "return"
                                                        << "How do I print?";
    QTest::newRow("inner newline kept") << "First line\nsecond line"
                                        << "ask"
                                        << "First line\nsecond line";
    QTest::newRow("white space only: nothing sent") << " \n\t "
                                                    << "return"
                                                    << "";
    QTest::newRow("empty: nothing sent") << ""
                                         << "return"
                                         << "";
}

void MenuBarChatPanelViewTest::submittingSendsTheTrimmedDraft() {
    QFETCH(QString, draft);
    QFETCH(QString, how);
    QFETCH(QString, sent);
    PanelFixture fixture;
    fixture.make();
    fixture.show();
    fixture.grantPermissions();
    fixture.model.setDraftText(draft);
    // Ask is clicked with the mouse, whereas the other two ways are keys sent to the field. Qt has
    // separate codes for Return and the keypad's Enter, so both need a row.
    if (how == QLatin1String("ask"))
        QTest::mouseClick(fixture.composer().askButton(), Qt::LeftButton);
    else
        QTest::keyClick(&fixture.field(), how == QLatin1String("enter") ? Qt::Key_Enter : Qt::Key_Return);

    const QList<CompanionChatMessage> messages = fixture.engine.manager->chatMessages();
    // A refused draft stays exactly as typed, white space included, and no launch is requested.
    // The checks further down would not apply, so the test ends here.
    if (sent.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(fixture.model.draftText(), draft);
        QCOMPARE(fixture.engine.manager->wispLaunchRequestCount(), 0);
        return;
    }
    QVERIFY(!messages.isEmpty());
    // Just the first message is examined, so it makes no difference whether an answer has already
    // been started behind it.
    QCOMPARE(messages.first().text, sent);
    QVERIFY(messages.first().isFromUser);
    QCOMPARE(fixture.engine.manager->currentQuestion(), sent);
    // The field is empty at once.
    QCOMPARE(fixture.model.draftText(), QString());
    // Model and field are checked separately, since clearing one without the other would bring the
    // old question back at the next edit.
    QCOMPARE(fixture.field().toPlainText(), QString());
}

void MenuBarChatPanelViewTest::launchOriginIsTheComposerCursorsScreenPoint() {
    // Before the content is in a window there is no point to start from.
    {
        // This fixture is never shown. The question is still sent and a launch counted, but no
        // origin is recorded: a missing point must not hold up the question. The block ends the
        // fixture before the next one opens.
        PanelFixture fixture;
        fixture.make();
        fixture.model.setDraftText(QStringLiteral("Where?"));
        fixture.recordLaunchOrigins();
        fixture.view->submitDraftQuestion();
        QCOMPARE(fixture.engine.manager->wispLaunchRequestCount(), 1);
        QCOMPARE(fixture.origins, QList<std::optional<QPointF>>{});
    }
    PanelFixture fixture;
    fixture.make();
    fixture.show(QPoint(400, 150));
    fixture.settle();
    QWidget* probe = fixture.model.composerCursorScreenLocationProbe().probeView();
    QVERIFY(probe);
    // The middle of the composer cursor's frame, in global bottom-left points.
    QCOMPARE(probe->size(), QSize(17, 20));
    // The centre is taken from a QRectF because QRect::center rounds to whole numbers: for 17 x 20
    // at the origin it gives (8, 9) instead of (8.5, 10). The Qt point is then converted to the
    // engine's bottom-left coordinates.
    const QPointF expected = QtDesktopGeometry::globalFromQt(
        QRectF(probe->mapToGlobal(QPoint(0, 0)), QSizeF(probe->size())).center());
    fixture.model.setDraftText(QStringLiteral("Where?"));
    // Recording starts after the settle and just before submitting, so the single entry expected
    // below can come from this question alone.
    fixture.recordLaunchOrigins();
    fixture.view->submitDraftQuestion();
    QCOMPARE(fixture.origins, QList<std::optional<QPointF>>{expected});
    // The composer cursor is drawn centred on that frame.
    const FloatingComposerCursorView* cursor = fixture.composer().composerCursor();
    // Centres are compared and not rectangles, so the cursor's widget is free to have another size
    // than the 17 x 20 frame it is drawn on.
    QCOMPARE(QRectF(cursor->geometry()).center(), QRectF(probe->geometry()).center());
}

void MenuBarChatPanelViewTest::shiftReturnStartsALineAndEscapeHides() {
    PanelFixture fixture;
    fixture.make();
    fixture.show();
    fixture.field().setFocus();
    QTest::keyClicks(&fixture.field(), QStringLiteral("one"));
    // With Shift held, Return adds a newline to the draft; the empty conversation below shows that
    // it did not submit as well.
    QTest::keyClick(&fixture.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&fixture.field(), QStringLiteral("two"));
    QCOMPARE(fixture.model.draftText(), QStringLiteral("one\ntwo"));
    QCOMPARE(fixture.field().visualLineCount(), 2);
    QVERIFY(fixture.engine.manager->chatMessages().isEmpty());

    // Escape asks the host to dismiss the panel, once, and leaves the draft for the next time the
    // panel opens.
    QTest::keyClick(&fixture.field(), Qt::Key_Escape);
    QCOMPARE(fixture.calls, QStringList{QStringLiteral("dismiss")});
    QCOMPARE(fixture.model.draftText(), QStringLiteral("one\ntwo"));

    // The field grows with its lines up to five, then scrolls by whole lines: at the caret (the end)
    // it shows the last five lines whole, with no empty row under them, and scrolls no further.
    const qreal oneLine = QFontMetricsF(fixture.field().font()).lineSpacing();
    ChatComposerField& field = fixture.field();
    // Six and seven lines are one and two more than fit. The scroll bar counts whole lines, so its
    // maximum is 1 and then 2, and the value equals it because the caret stands at the end.
    for (const int lines : {6, 7}) {
        QStringList text;
        for (int line = 1; line <= lines; ++line)
            text.append(QString::number(line));
        fixture.model.setDraftText(text.join(u'\n'));
        QApplication::processEvents();
        // The height lies between five and six lines: room for five and some padding, but not for
        // a sixth row.
        QVERIFY(field.height() >= 5 * oneLine && field.height() < 6 * oneLine);
        QCOMPARE(field.verticalScrollBar()->maximum(), lines - 5);
        QCOMPARE(field.verticalScrollBar()->value(), lines - 5);
        // The caret's line must end inside the viewport, which would fail if the last line were
        // cut off at the bottom.
        QVERIFY(field.cursorRect().bottom() < field.viewport()->height());
    }
    // Emptying the draft has to undo the growth as well: one line high again, with nothing left to
    // scroll.
    fixture.model.setDraftText(QString());
    QApplication::processEvents();
    QVERIFY(field.height() >= oneLine && field.height() < 2 * oneLine);
    QCOMPARE(field.verticalScrollBar()->maximum(), 0);
}

void MenuBarChatPanelViewTest::settingsButtonsHideThePanelFirst_data() {
    QTest::addColumn<bool>("fromPermissionCard");
    QTest::newRow("settings button") << false;
    QTest::newRow("permission card's Open Settings") << true;
}

void MenuBarChatPanelViewTest::settingsButtonsHideThePanelFirst() {
    QFETCH(bool, fromPermissionCard);
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    // The cast gives both branches of the conditional one common type. The card exists here
    // because the fixture has granted no permission, so its button can be used without a check.
    QAbstractButton* button = fromPermissionCard
                                  ? static_cast<QAbstractButton*>(view.permissionCard()->openSettingsButton())
                                  : fixture.composer().settingsButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The order counts and not just the calls: the panel is dismissed before the settings window
    // is asked for. Both were written to the same list, which is what makes the order visible.
    QCOMPARE(fixture.calls, (QStringList{QStringLiteral("dismiss"), QStringLiteral("openSettingsWindow")}));
    // A click on the capsule's transparent corner is not a click on the button.
    if (fromPermissionCard) {
        // The point (1, 1) is inside the button's rectangle but outside its rounded outline. The
        // list must stay at the two calls from the click before.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(fixture.calls.size(), 2);
    }
}

void MenuBarChatPanelViewTest::stopButtonStopsGuidance() {
    PanelFixture fixture;
    fixture.make();
    fixture.show();
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Open the settings"));
    // The Stop button has to be showing before it can be clicked, so the swap from Ask to Stop is
    // given time first.
    fixture.settle();
    ChatPanelButton* stop = fixture.composer().stopButton();
    QVERIFY(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    // The click ends the walkthrough in the engine at once, and the composer's return to Ask is
    // checked only after another settle.
    QCOMPARE(fixture.engine.manager->activeGuidedTaskGoal(), std::nullopt);
    QVERIFY(!fixture.engine.manager->isGuidanceActive());
    fixture.settle();
    QVERIFY(fixture.composer().askButton()->isVisible());
}

void MenuBarChatPanelViewTest::focusRequestsFocusTheComposerAMomentLater() {
    PanelFixture fixture;
    fixture.model.requestFocus(); // before the view: never acted on
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    // A widget has the keyboard focus only while its window is active, so the window is activated
    // by hand. The settle after it lets anything still due pass before the timing below begins.
    QApplication::setActiveWindow(&view);
    fixture.settle();

    // Two rounds, because a request must work every time the panel is shown and not just the first
    // time.
    for (int showing = 0; showing < 2; ++showing) {
        fixture.field().clearFocus();
        QVERIFY(!view.isComposerFocused());
        fixture.model.requestFocus();
        // At 0.04 seconds the field must not have the focus yet, and at 0.05 it must get it. The
        // last check retries, since the focus change may need a few events to arrive.
        fixture.engine.clock.advanceSeconds(0.04);
        QVERIFY(!view.isComposerFocused());
        fixture.engine.clock.advanceSeconds(0.01);
        QTRY_VERIFY(view.isComposerFocused());
    }
}

void MenuBarChatPanelViewTest::reportedHeightFollowsTheCards() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    fixture.grantPermissions();
    fixture.settle();
    const int composer = fixture.composer().height();
    // Cards plus the 14-point margins, nothing else.
    QCOMPARE(fixture.model.contentHeight(), qreal(14 + composer + 14));
    QCOMPARE(view.panelColumn()->height(), 14 + composer + 14);

    // Revoking a permission brings the card back above the composer and grows the panel.
    fixture.grantPermissions(true, false);
    fixture.settle();
    QVERIFY(view.permissionCard());
    // A gap of 8 separates the cards: a card of 60 above a composer of 100 gives 14 + 60 + 8 + 100
    // + 14 = 196.
    QCOMPARE(fixture.model.contentHeight(), qreal(14 + view.permissionCard()->height() + 8 + composer + 14));

    // A growing draft grows the panel.
    const qreal withCard = fixture.model.contentHeight();
    // The field grows with its lines, and the new height has to travel from the field through the
    // column to the model.
    fixture.model.setDraftText(QStringLiteral("one\ntwo\nthree"));
    fixture.settle();
    QVERIFY(fixture.model.contentHeight() > withCard);
}

void MenuBarChatPanelViewTest::aboveTheIconTheComposerComesLast() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    // Both permissions are withheld so that the card is present and the order of all three pieces
    // can be seen.
    fixture.grantPermissions(false, false);
    fixture.settle();

    // Standing on a tray at the bottom: the card still leads, the conversation that starts now goes
    // above the composer, and the composer stays at the edge next to the icon.
    fixture.model.setOpensAboveIcon(true);
    fixture.access().appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("Hello")));
    fixture.settle();
    ChatComposerCard& composer = fixture.composer();
    QVERIFY(view.messageList());
    QVERIFY(view.permissionCard()->geometry().bottom() < view.messageList()->geometry().top());
    QVERIFY(view.messageList()->geometry().bottom() < composer.geometry().top());
    // In a panel taller than its content the column keeps to the bottom edge.
    QCOMPARE(view.panelColumn()->geometry().bottom(), view.height() - 1);
    // Remembered because turning the column round only reorders the pieces and must leave the
    // panel's height as it is.
    const qreal height = fixture.model.contentHeight();

    // Hanging from a tray at the top again: the conversation below the composer, the same height.
    fixture.model.setOpensAboveIcon(false);
    fixture.settle();
    QVERIFY(view.messageList()->geometry().top() > composer.geometry().bottom());
    QCOMPARE(view.panelColumn()->geometry().top(), 0);
    QCOMPARE(fixture.model.contentHeight(), height);
}

void MenuBarChatPanelViewTest::listIsCappedAndFollowsTheNewestMessage() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    fixture.grantPermissions();
    fixture.settle();
    const qreal empty = fixture.model.contentHeight();

    fixture.access().appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("First question")));
    fixture.settle();
    ChatMessageList* list = view.messageList();
    QVERIFY(list);
    // Exactly as high as its bubble (plus 2 at the top and bottom) while short.
    const int bubble = list->bubbles().first()->height();
    // A bubble of 40 gives a list of 44, and with the gap of 8 above it the panel grows by 52.
    QCOMPARE(list->height(), bubble + 4);
    QCOMPARE(fixture.model.contentHeight(), empty + 8 + bubble + 4);

    for (int index = 0; index < 12; ++index)
        fixture.access().appendChatMessage(
            CompanionChatMessage::fromUser(QStringLiteral("Question %1").arg(index)));
    fixture.settle();
    // Confirms first that the messages need more than the cap of 320; otherwise the next check
    // would say nothing about capping.
    QVERIFY(list->chatMessagesNaturalHeight() > 320);
    QCOMPARE(list->height(), 320);
    // Hiding the bar does not stop the list from scrolling: its value still moves, and it stands
    // at the maximum when the newest message is in view.
    QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A streamed answer keeps the list at its newest line as it grows.
    CompanionChatMessage answer = CompanionChatMessage::fromCompanion(QString());
    fixture.access().appendChatMessage(answer);
    // Marks the empty message as the one being answered, which is what makes the response text set
    // below flow into its bubble. The message has to be in the conversation first.
    fixture.access().setActiveAssistantChatMessageIdentifier(answer.id);
    QString streamed;
    for (int chunk = 0; chunk < 6; ++chunk) {
        streamed += QStringLiteral("More of the answer, sentence %1. ").arg(chunk);
        fixture.access().setResponseText(streamed);
        // Each chunk gets just a quarter of a second, so the list must have caught up with the
        // growing bubble before the next one comes and not merely at the end.
        fixture.settle(0.25);
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    }
    // The response text is set as the whole answer so far and not as the new piece, so the bubble
    // must show it without repeats.
    QCOMPARE(list->bubbles().last()->textView()->messageText(), streamed);
}

void MenuBarChatPanelViewTest::newlyShownListSitsAtItsNewestMessage() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    // The messages are added before the window is shown, so the list is built without having been
    // on the screen.
    fixture.grantPermissions();
    for (int index = 0; index < 14; ++index)
        fixture.access().appendChatMessage(
            CompanionChatMessage::fromUser(QStringLiteral("Question %1").arg(index)));
    const auto isAtTheNewest = [&view] {
        const QScrollBar* bar = view.messageList()->verticalScrollBar();
        // A maximum above zero shows that the list really overflows. In a short list the value and
        // the maximum are both 0, and the comparison would hold for no good reason.
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };
    // Built while the panel was hidden, shown now.
    fixture.show();
    fixture.settle();
    QVERIFY(isAtTheNewest());
    // A language change rebuilds the list; it opens at the newest message again.
    fixture.engine.defaults->setString(DefaultsKeys::appLanguagePreference, QStringLiteral("korean"));
    // Only events are processed here, no time passes: the rebuilt list must open at its end
    // directly instead of scrolling there. The check after the settle makes sure that nothing
    // moves it away later.
    QApplication::processEvents();
    QVERIFY(isAtTheNewest());
    fixture.settle();
    QVERIFY(isAtTheNewest());
}

void MenuBarChatPanelViewTest::leavingPiecesFadeOut() {
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    fixture.grantPermissions();
    // The leaving pictures on the screen now (a finished one hides, and is deleted later).
    const auto leaving = [&view] {
        QList<LeavingSnapshot*> shown = view.findChildren<LeavingSnapshot*>();
        shown.removeIf([](const LeavingSnapshot* snapshot) { return !snapshot->isVisible(); });
        return shown;
    };

    // The shimmering question fades out when the work ends, where it stood.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Open the settings"));
    // The text field left the same way.
    QCOMPARE(leaving().size(), 1);
    // Two seconds is longer than the fades take, so the next count starts from zero.
    fixture.settle(2);
    QVERIFY(leaving().isEmpty());
    ShimmeringText* shimmer = fixture.composer().shimmeringQuestion();
    // Read before the goal is cleared, because the picture must stand exactly where the widget
    // stood while it was showing.
    const QRect shimmerPlace = shimmer->geometry();
    fixture.access().setActiveGuidedTaskGoal(std::nullopt);
    QCOMPARE(leaving().size(), 1);
    QCOMPARE(leaving().first()->geometry(), shimmerPlace);
    // The widget itself is hidden at once and only its picture fades, so the field can take the
    // place without waiting.
    QVERIFY(!shimmer->isVisible());
    fixture.engine.clock.advanceSeconds(0.1);
    // A tenth of a second in, the picture must be partly there: 1 would mean the fade had not
    // begun, 0 that the picture had vanished in one step.
    QVERIFY(leaving().first()->presence() > 0 && leaving().first()->presence() < 1);
    fixture.settle(2);
    QVERIFY(leaving().isEmpty());

    // The oldest bubble, pushed out by a new message far above what the list shows, goes without a
    // picture: nobody would see it leave.
    for (int index = 0; index < 40; ++index)
        fixture.access().appendChatMessage(
            CompanionChatMessage::fromUser(QStringLiteral("Question %1").arg(index)));
    fixture.settle();
    // This is the 41st message. The conversation holds 40, so the first question is dropped, and
    // the list must end up with 40 bubbles and not 41.
    fixture.access().appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("One more")));
    QCOMPARE(view.messageList()->bubbles().size(), 40);
    QVERIFY(leaving().isEmpty());
    fixture.settle(2);

    // Scrolled back to the top, the oldest bubble is in sight: it fades and shrinks on its way out, a
    // picture of what showed of it.
    ChatMessageBubble* oldest = view.messageList()->bubbles().first();
    view.messageList()->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QRect oldestPlace = oldest->geometry();
    fixture.access().appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("And another")));
    QCOMPARE(leaving().size(), 1);
    // The picture takes over the bubble's full rectangle, since at the top of the list all of it
    // was showing.
    QCOMPARE(leaving().first()->geometry(), oldestPlace);
    fixture.settle(2);
    QVERIFY(leaving().isEmpty());
}

void MenuBarChatPanelViewTest::unconfirmedScreenContentIsCheckedRatherThanAskedFor_data() {
    QTest::addColumn<bool>("captures");
    QTest::newRow("the test capture works") << true;
    QTest::newRow("the test capture fails") << false;
}

void MenuBarChatPanelViewTest::unconfirmedScreenContentIsCheckedRatherThanAskedFor() {
    QFETCH(bool, captures);
    // Declared before the fixture so that the fakes outlive the engine that uses them.
    PermissionFakes permissions;
    // The failure is arranged before the engine exists, as the panel makes its test capture by
    // itself soon after the permission is set.
    if (!captures)
        permissions.capture.setCaptureError(
            7, Error{QStringLiteral("CompanionScreenCapture"), -2, QStringLiteral("Capture failed")});
    PanelFixture fixture;
    // The view is built on the engine's manager, so the engine with these fakes has to be in place
    // before make is called.
    permissions.makeEngine(fixture.engine);
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    // Capture is granted but not yet confirmed (the onboarding has not run): the panel makes the
    // confirming test capture itself instead of asking for a permission that nothing withholds.
    fixture.grantPermissions(true, false);
    // Checked without letting time pass: while the test capture is still undecided the panel must
    // not flash the card.
    QVERIFY(!view.permissionCard());
    fixture.settle();
    QCOMPARE(permissions.capture.captureRequests().size(), 1);
    // The permission counts as confirmed only through a capture that worked; a failed one leaves
    // it unset and brings up the card.
    QCOMPARE(fixture.engine.manager->hasScreenContentPermission(), captures);
    QCOMPARE(view.permissionCard() != nullptr, !captures);
    // Only a failed check shows the card, and the check is not repeated while the panel stays open.
    fixture.settle();
    QCOMPARE(permissions.capture.captureRequests().size(), 1);
    // Shown again, a failed check is tried once more; a check still running when the panel shows is
    // not doubled.
    fixture.model.requestFocus();
    fixture.model.requestFocus();
    fixture.settle();
    QCOMPARE(permissions.capture.captureRequests().size(), captures ? 1 : 2);
}

void MenuBarChatPanelViewTest::permissionTitleNeverLeavesOneWordAlone() {
    const QString title = QStringLiteral("Screen Recording permission needed");
    FakeClock clock;
    // The card is tested alone, outside the panel, so its width can be chosen freely. It is given
    // the clock by reference, so the clock is declared first.
    ChatPermissionCard card(title, QStringLiteral("Open Settings"), clock);
    card.resize(360, 60);
    card.show();
    QApplication::processEvents();
    const QLabel* label = card.findChild<QLabel*>();
    const QFontMetricsF metrics(label->font());
    // Measured in the label's own font, so the widths chosen below suit whichever font is in use.
    const qreal fullWidth = metrics.horizontalAdvance(title);
    // Narrow the card until the title no longer fits on one line, but two even lines do.
    const int buttonAndPadding = card.width() - label->width();
    // The first part is all of the card that is not label, so adding a width sets the label's
    // room. Three quarters of the title is too little for one line but enough for either half.
    card.resize(buttonAndPadding + int(fullWidth * 0.75), 60);
    QApplication::processEvents();
    QCOMPARE(card.title(), title);
    // The break is a newline put into the displayed text, two words on each side, while title()
    // keeps the text as it was given.
    QCOMPARE(card.displayedTitle(), QStringLiteral("Screen Recording\npermission needed"));
    // Wide enough again: one line.
    card.resize(buttonAndPadding + int(fullWidth) + 4, 60);
    QApplication::processEvents();
    QCOMPARE(card.displayedTitle(), title);
}

void MenuBarChatPanelViewTest::bubblesShowTextDotsOrErrors_data() {
    QTest::addColumn<bool>("fromUser");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("dots");
    QTest::newRow("companion, nothing said yet: dots") << false << "" << false << true;
    QTest::newRow("companion text") << false << "Click Save." << false << false;
    QTest::newRow("companion error") << false << "Couldn't get an answer: offline" << true << false;
    QTest::newRow("user text") << true << "Where is Save?" << false << false;
    // Dots mean that an answer is awaited, so an empty message from the user must not show them.
    QTest::newRow("user, empty: an empty bubble, no dots") << true << "" << false << false;
    // The text has to come out character for character: tags, the ampersand and the bracketed mark
    // are neither interpreted nor removed.
    QTest::newRow("markup is shown as typed") << false << "<b>bold</b> & [POINT:none]" << false << false;
    QTest::newRow("a long unbroken word wraps, never cut")
        << false << QString(120, QLatin1Char('w')) << false << false;
}

void MenuBarChatPanelViewTest::bubblesShowTextDotsOrErrors() {
    QFETCH(bool, fromUser);
    QFETCH(QString, text);
    QFETCH(bool, error);
    QFETCH(bool, dots);
    PanelFixture fixture;
    MenuBarChatPanelView& view = fixture.make();
    fixture.show();
    // The message is built directly from its four fields, because the helpers for user and
    // companion messages used elsewhere take just the text and the error flag is needed here.
    fixture.access().appendChatMessage({QUuid::createUuid(), fromUser, text, error});
    fixture.settle();
    ChatMessageBubble* bubble = view.messageList()->bubbles().first();
    QCOMPARE(bubble->showsThinkingDots(), dots);
    QCOMPARE(bubble->thinkingDots() != nullptr, dots);
    QVERIFY(bubble->width() <= 300);
    // A bubble with dots has no text to measure, so the rest does not apply to it.
    if (dots)
        return;
    ChatMessageText* shown = bubble->textView();
    QVERIFY(shown);
    QCOMPARE(shown->messageText(), text);
    // Every line of it is on the bubble.
    QVERIFY(shown->isLaidOut());
    QCOMPARE(shown->size(), shown->sizeHint());
    // The height is that of the laid-out text, rounded up so that no part of the last line is
    // lost, and at least one line of the font. That minimum matters for the empty message from the
    // user.
    QCOMPARE(qreal(shown->height()), std::max(std::ceil(shown->textLayout().height()),
                                              std::ceil(QFontMetricsF(shown->font()).height())));
    // Of the bubble's 300 points 32 are padding at the sides, which leaves 268 for the text. Above
    // and below there are 22 in all, so text 17 high makes a bubble of 39.
    QVERIFY(shown->width() <= 300 - 32);
    QCOMPARE(bubble->height(), shown->height() + 22);
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColorScheme::light);
    // Just the error flag changes the text's colour; user and companion messages share the primary
    // one.
    QVERIFY(sameColor(shown->textColor(), error ? colors.errorText : colors.primaryText));
}

QTEST_MAIN(MenuBarChatPanelViewTest)
#include "tst_menubarchatpanelview.moc"
