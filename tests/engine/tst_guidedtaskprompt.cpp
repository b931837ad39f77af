// What a walkthrough step tells the model: step identity and the loop test, the step limit and the
// two-strike loop rule, the follow-up prompt character for character, and plan comparison.
#include "PipelineFixture.h"

namespace {

// Opening used when the wait, not-done and scroll flags are all false. It has no opening
// parenthesis, so the rows put one in front, while the other three openings carry their own.
const QString clickReason =
    QStringLiteral("i just did the step you pointed at — clicked it, or typed and pressed enter.");
// Starts with the quotation mark and full stop that close the goal, so it has to follow the goal
// text directly.
const QString planHeading = QStringLiteral(
    "\".\nyour plan for this walkthrough (follow it in order and don't repeat it; only if the screen clearly "
    "shows it can't work, write a corrected [PLAN] for the remaining steps):\n");
const QString noPlan = QStringLiteral("(no plan yet — write one now with [PLAN]…[/PLAN] before the step)");
// Ends in a line break while the closing begins with one. With no steps in between, the prompt
// therefore shows an empty line after "in order:".
const QString stepsHeading = QStringLiteral("\nsteps you already gave me in this walkthrough, in order:\n");
// Ends in a space because the language instruction follows on the same line.
const QString closing = QStringLiteral(
    "\nlook at my screen now and give me the single next step. follow the walkthrough rules. ");
// Has no final full stop; the rows append ".)" to close both the sentence and the parenthesis
// opened at the start of the prompt.
const QString english =
    QStringLiteral("reply in english: the plan, every step, and every label in english, even "
                   "though the examples in your instructions are korean");
// Sits between the step list and the closing. The follow-up rows compare it in place, and
// loopWarningThenEnd looks for the same text in a request that was really sent.
const QString loopParagraph = QStringLiteral(
    "\nWARNING: your last steps are repeating the same elements (a loop). the user did click them, so "
    "repeating them again will not help. do NOT point at any element from the last few steps again. look "
    "carefully at what the screen shows NOW, and choose a different route: a different menu or button, the "
    "app's search field, spotlight (command space), or a keyboard shortcut. if you truly can't find a way "
    "forward, stop the walkthrough: explain in one short sentence where to go manually and append "
    "[POINT:none] without [MORE].");

// Gives a point 5 units inside a cell of the 40-unit grid that step identity uses, clear of the
// cell borders: cell(24, 13) is (965, 525), and 965 / 40 and 525 / 40 truncate back to 24 and 13.
QPointF cell(int column, int row) {
    return QPointF(column * 40 + 5, row * 40 + 5);
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Tests of
// keys, plans and prompt text work on an EngineFixture alone; those that check whether a request
// goes out use a PipelineFixture connected to the shared backend.
class GuidedTaskPromptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void identityKey_data();
    void identityKey();
    void loopTest_data();
    void loopTest();
    void followUpPrompt_data();
    void followUpPrompt();
    void stepLimit_data();
    void stepLimit();
    void loopWarningThenEnd();
    void planSummaries_data();
    void planSummaries();
    void planComparison_data();
    void planComparison();
    void planMessageStandsAboveTheAnswer_data();
    void planMessageStandsAboveTheAnswer();

private:
    // Started once and shared by the tests that send requests, while the fixtures are built anew
    // inside each test, so engine state does not carry over from row to row.
    DevBackend m_backend;
};

void GuidedTaskPromptTest::initTestCase() {
    // When initTestCase fails, Qt Test runs none of the test functions, so a backend that can't
    // start is reported once with its own error text.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

// A key is the trimmed, lowercased label, then "@" and the column and row of the point's 40-unit
// cell. For (105.3, 861.9) that is 105.3 / 40 = 2.63 and 861.9 / 40 = 21.5, truncated to 2,21.
// Small shifts of a point inside one cell thus leave the identity unchanged.
void GuidedTaskPromptTest::identityKey_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("key");
    QTest::newRow("label trimmed and lowercased")
        << QStringLiteral(" Save ") << QPointF(105.3, 861.9) << QStringLiteral("save@2,21");
    QTest::newRow("39.9 across") << QStringLiteral("Save") << QPointF(39.9, 0) << QStringLiteral("save@0,0");
    QTest::newRow("39.9 down") << QStringLiteral("Save") << QPointF(0, 39.9) << QStringLiteral("save@0,0");
    QTest::newRow("40 is the next cell")
        << QStringLiteral("Save") << QPointF(40, 0) << QStringLiteral("save@1,0");
    QTest::newRow("upper case and a line break")
        << QStringLiteral("SAVE\n") << QPointF(0, 0) << QStringLiteral("save@0,0");
    // -39.9 / 40 is -0.9975, which truncates to 0, where rounding down would give -1. Column 0
    // therefore covers both sides of the origin, and -80 gives exactly -2.
    QTest::newRow("left of the primary display truncates toward zero")
        << QStringLiteral("Save") << QPointF(-39.9, -80) << QStringLiteral("save@0,-2");
}

void GuidedTaskPromptTest::identityKey() {
    QFETCH(QString, label);
    QFETCH(QPointF, point);
    QFETCH(QString, key);
    QCOMPARE(CompanionManager::guidedTaskStepIdentityKey(label, point), key);
}

// The newest step loops when its key already occurs among the three before it. In ABCA the last A
// meets the first; in ABCDA the three before the last A are B, C and D, so the old A no longer
// counts.
void GuidedTaskPromptTest::loopTest_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("looping");
    QTest::newRow("A") << QStringLiteral("A") << false;
    QTest::newRow("A B") << QStringLiteral("AB") << false;
    QTest::newRow("A A") << QStringLiteral("AA") << true;
    QTest::newRow("A B C A") << QStringLiteral("ABCA") << true;
    QTest::newRow("A B A B") << QStringLiteral("ABAB") << true;
    QTest::newRow("A B C D") << QStringLiteral("ABCD") << false;
    QTest::newRow("only the newest four count: A B C D A") << QStringLiteral("ABCDA") << false;
}

void GuidedTaskPromptTest::loopTest() {
    QFETCH(QString, keys);
    QFETCH(bool, looping);
    EngineFixture fixture;
    fixture.make();
    // The letter serves as the label and the point stays at (0, 0), so two steps have equal keys
    // exactly when their letters are equal. Letters are recorded from oldest to newest.
    for (const QChar key : keys)
        fixture.access().recordGuidedTaskStep(QString(key), QStringLiteral("step"), QPointF(0, 0));
    QCOMPARE(fixture.access().isGuidedTaskLooping(), looping);
}

// The flags column holds words that the test searches for, so an empty string means an ordinary
// click and several words switch on several flags at once.
void GuidedTaskPromptTest::followUpPrompt_data() {
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("korean");
    QTest::addColumn<std::optional<QString>>("plan");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("warn");
    QTest::addColumn<QString>("expected");

    // The quotation marks inside the goal are deliberate test data: the expected prompt contains
    // them unescaped within the outer quotes. The test sets the same goal as a literal of its own,
    // so the two must be changed together.
    const QString goal = QStringLiteral("Turn on \"Wi-Fi\"");
    const QString start =
        u'(' + clickReason + QStringLiteral(" my original goal is: \"") + goal + planHeading;
    QTest::newRow("click, no plan, no steps yet")
        << QString() << false << std::optional<QString>() << QStringList() << false
        << start + noPlan + stepsHeading + closing + english + QStringLiteral(".)");
    // Steps appear numbered from 1, as the spoken sentence followed by the label in square
    // brackets, joined by single line breaks. The stored plan is inserted as it stands, with its
    // own numbering and quotes.
    QTest::newRow("plan and two steps")
        << QString() << false << std::optional(QStringLiteral("1. Open \"Settings\"\n2. Click \"Wi-Fi\""))
        << QStringList{QStringLiteral("Open Settings."), QStringLiteral("Click Wi-Fi.")} << false
        << start + QStringLiteral("1. Open \"Settings\"\n2. Click \"Wi-Fi\"") + stepsHeading +
               QStringLiteral("1. Open Settings. [Settings]\n2. Click Wi-Fi. [Wi-Fi]") + closing + english +
               QStringLiteral(".)");
    // One recorded step can't be a loop, so this row shows that the paragraph depends on the
    // argument passed in and not on a check of the history inside the prompt builder. Korean
    // replaces just the language instruction.
    QTest::newRow("loop warning, korean")
        << QString() << true << std::optional<QString>() << QStringList{QStringLiteral("Open Settings.")}
        << true
        << start + noPlan + stepsHeading + QStringLiteral("1. Open Settings. [Settings]") + loopParagraph +
               closing + QStringLiteral("reply in korean.)");
    // Everything after the opening reason is the same for the remaining rows, so they differ in
    // their first sentence alone.
    const QString tail = QStringLiteral(" my original goal is: \"") + goal + planHeading + noPlan +
                         stepsHeading + closing + english + QStringLiteral(".)");
    QTest::newRow("after a wait") << QStringLiteral("wait") << false << std::optional<QString>()
                                  << QStringList() << false
                                  << QStringLiteral(
                                         "(you asked me to wait for something to load, and i waited. check "
                                         "whether it has finished loading now.") +
                                         tail;
    QTest::newRow("after not done")
        << QStringLiteral("notDone") << false << std::optional<QString>() << QStringList() << false
        << QStringLiteral(
               "(you thought the goal was done, but i checked and it is NOT done yet. look at my screen "
               "again carefully, find what is still missing, and keep guiding me with the next step.") +
               tail;
    const QString scrolled = QStringLiteral(
        "(i scrolled (i did not click anything), so the screen moved and your last point may be stale. if "
        "the "
        "element you want is visible now, point at it; if it's still not visible, tell me which way to keep "
        "scrolling and point at the scroll area.");
    QTest::newRow("after scrolling") << QStringLiteral("scroll") << false << std::optional<QString>()
                                     << QStringList() << false << scrolled + tail;
    // With all three flags set, the scroll text is the one used and the other two reasons are
    // dropped, not joined to it.
    QTest::newRow("scrolling comes first")
        << QStringLiteral("wait notDone scroll") << false << std::optional<QString>() << QStringList()
        << false << scrolled + tail;
}

void GuidedTaskPromptTest::followUpPrompt() {
    QFETCH(QString, flags);
    QFETCH(bool, korean);
    QFETCH(std::optional<QString>, plan);
    QFETCH(QStringList, steps);
    QFETCH(bool, warn);
    QFETCH(QString, expected);
    EngineFixture fixture;
    fixture.make();
    CompanionManagerTestAccess access = fixture.access();
    access.setActiveGuidedTaskGoal(QStringLiteral("Turn on \"Wi-Fi\""));
    access.setIsGuidanceInKorean(korean);
    access.setGuidedTaskPlanText(plan);
    for (const QString& step : steps) {
        // Takes the label from the step itself: "Open Settings." becomes "Settings." after the
        // first space, and chopping the full stop leaves "Settings". Steps in the rows must
        // therefore be one word, a space, the label and one closing character.
        const QString label = step.mid(step.indexOf(u' ') + 1).chopped(1);
        access.recordGuidedTaskStep(label, step, QPointF(0, 0));
    }
    QCOMPARE(access.guidedTaskFollowUpPrompt(flags.contains(QLatin1String("wait")),
                                             flags.contains(QLatin1String("notDone")),
                                             flags.contains(QLatin1String("scroll")), warn),
             expected);
}

// Both rows start with fifteen follow-ups already counted. A click would be the sixteenth and is
// refused; a scroll recheck is not counted against this limit and still goes out.
void GuidedTaskPromptTest::stepLimit_data() {
    QTest::addColumn<bool>("afterScroll");
    QTest::addColumn<bool>("sends");
    QTest::newRow("the sixteenth step ends the walkthrough") << false << false;
    QTest::newRow("scroll rechecks come on top of fifteen") << true << true;
}

void GuidedTaskPromptTest::stepLimit() {
    QFETCH(bool, afterScroll);
    QFETCH(bool, sends);
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    CompanionManagerTestAccess access = fixture.access();
    access.setActiveGuidedTaskGoal(QStringLiteral("Save my file"));
    access.setGuidedTaskFollowUpStepCount(15);
    LogCapture log;
    QCOMPARE(access.requestNextGuidedTaskStep(false, false, afterScroll), sends);
    // Also returns true when no request was sent, so the same line serves both rows.
    QVERIFY(fixture.waitForResponse());

    QCOMPARE(fixture.chatEnvelopes().size(), sends ? 1 : 0);
    QCOMPARE(log.contains(QStringLiteral("🧭 Guided task: reached the step limit, ending walkthrough")),
             !sends);
    // Reaching the limit clears the goal without a word in the chat; the log line is the trace it
    // leaves.
    if (!sends) {
        QCOMPARE(manager.activeGuidedTaskGoal(), std::nullopt);
        QVERIFY(manager.chatMessages().isEmpty());
    } else {
        // The count stays at 15 after the recheck, so scrolling doesn't use up steps. The request
        // holds a single message, as nothing was exchanged before it.
        QCOMPARE(manager.guidedTaskFollowUpStepCount(), 15);
        QCOMPARE(PipelineFixture::messagesOf(fixture.chatEnvelopes().first()).size(), 1);
    }
}

// Follows one walkthrough through three requests for a next step: a loop that is warned about, a
// loop-free step, and a second loop that is refused. The warning count has to survive the
// loop-free step in the middle, or the second loop would merely be warned about again.
void GuidedTaskPromptTest::loopWarningThenEnd() {
    PipelineFixture fixture(m_backend);
    QVERIFY(fixture.signIn());
    CompanionManager& manager = fixture.makePipeline();
    CompanionManagerTestAccess access = fixture.access();
    access.showOverlayOnAllScreens();
    access.setIsGuidanceInKorean(false);
    access.setActiveGuidedTaskGoal(QStringLiteral("Save my file"));
    // The two steps differ in their spoken text but share the key file@1,1, which is enough for a
    // loop: what was said plays no part in a step's identity.
    access.recordGuidedTaskStep(QStringLiteral("File"), QStringLiteral("Open File."), cell(1, 1));
    access.recordGuidedTaskStep(QStringLiteral("File"), QStringLiteral("Open File again."), cell(1, 1));
    LogCapture log;

    // First loop: a warning in this request only.
    QVERIFY(fixture.queueText(QStringLiteral("Try Save. [MORE] [POINT:512,288:Save]")));
    QVERIFY(access.requestNextGuidedTaskStep(false, false, false));
    QVERIFY(fixture.waitForResponse());
    QVERIFY(log.contains(QStringLiteral("🧭 Guided task: loop detected, warning the model")));
    QVERIFY(PipelineFixture::promptOf(fixture.chatEnvelopes().at(0)).contains(loopParagraph));
    QCOMPARE(manager.guidedTaskLoopWarningCount(), 1);

    // No loop now (File, File, Save): no warning.
    QVERIFY(fixture.queueText(QStringLiteral("Then File. [MORE] [POINT:512,288:File]")));
    QVERIFY(access.requestNextGuidedTaskStep(false, false, false));
    QVERIFY(fixture.waitForResponse());
    QVERIFY(!PipelineFixture::promptOf(fixture.chatEnvelopes().at(1)).contains(QStringLiteral("WARNING")));

    // Save again where it was pointed at before: the second loop ends the walkthrough.
    access.recordGuidedTaskStep(QStringLiteral("Save"), QStringLiteral("Try Save."), cell(24, 13));
    // Counted before the refused request, because ending on a loop adds exactly one message, the
    // explanation to the user.
    const int messagesBefore = static_cast<int>(manager.chatMessages().size());
    QVERIFY(!access.requestNextGuidedTaskStep(false, false, false));
    QVERIFY(
        log.contains(QStringLiteral("🧭 Guided task: still looping after a warning, ending walkthrough")));
    QCOMPARE(fixture.chatEnvelopes().size(), 2);
    QCOMPARE(manager.activeGuidedTaskGoal(), std::nullopt);
    QCOMPARE(manager.chatMessages().size(), messagesBefore + 1);
    QCOMPARE(manager.chatMessages().last().text,
             QStringLiteral(
                 "I kept going back and forth between the same steps, so I stopped. Try asking a little "
                 "differently and I'll look again."));
    QVERIFY(fixture.access().transientHideTask().isSet());
}

// Two views of a plan. Labels are the texts between straight or curly quotes, trimmed and
// lowercased. Lines lose their "1." or "2)" and outer spaces, are lowercased, and are dropped when
// nothing remains, while quotes and the spaces inside them stay.
void GuidedTaskPromptTest::planSummaries_data() {
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("straight and curly quotes")
        << QStringLiteral("1. Open “ Settings ” \n2) Click \"Wi-Fi\"\n\n3.   Done")
        << QStringList{QStringLiteral("settings"), QStringLiteral("wi-fi")}
        << QStringList{QStringLiteral("open “ settings ”"), QStringLiteral("click \"wi-fi\""),
                       QStringLiteral("done")};
    QTest::newRow("numbers only") << QStringLiteral("1.\n2)") << QStringList() << QStringList();
    // Labels are searched in the whole text before any splitting, so a quoted label can run over a
    // line break, whereas the line view cuts it into two halves.
    QTest::newRow("a label keeps its line break")
        << QStringLiteral("Open \"Display\nSettings\"") << QStringList{QStringLiteral("display\nsettings")}
        << QStringList{QStringLiteral("open \"display"), QStringLiteral("settings\"")};
}

void GuidedTaskPromptTest::planSummaries() {
    QFETCH(QString, plan);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, lines);
    QCOMPARE(CompanionManager::quotedPlanLabels(plan), labels);
    QCOMPARE(CompanionManager::normalizedPlanLines(plan), lines);
}

// When both plans have quoted labels, the next plan is the same if all its labels occur in the
// stored one, whatever the wording around them. Otherwise the normalized lines are compared that
// way. A shorter plan thus counts as the rest of the old one, but a plan that yields neither
// labels nor lines counts as changed.
void GuidedTaskPromptTest::planComparison_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("same");
    QTest::newRow("labels: the remaining steps of the same plan")
        << QStringLiteral("1. Open \"Settings\"\n2. Click \"Wi-Fi\"\n3. Switch \"Wi-Fi\" on")
        << QStringLiteral("1. Now click “Wi-Fi” in the sidebar") << true;
    QTest::newRow("labels: a new label")
        << QStringLiteral("1. Open \"Settings\"") << QStringLiteral("1. Open \"Network\"") << false;
    QTest::newRow("lines: numbering and case do not matter")
        << QStringLiteral("1. Open Settings\n2. Click Save") << QStringLiteral("2) open settings") << true;
    QTest::newRow("lines: new wording")
        << QStringLiteral("1. Open Settings") << QStringLiteral("1. Open the settings app") << false;
    QTest::newRow("labels only on one side: lines decide")
        << QStringLiteral("1. Open Settings\n2. Click \"Save\"") << QStringLiteral("1) open settings")
        << true;
    QTest::newRow("numbers only: always changed") << QStringLiteral("1.") << QStringLiteral("1.") << false;
}

void GuidedTaskPromptTest::planComparison() {
    QFETCH(QString, stored);
    QFETCH(QString, next);
    QFETCH(bool, same);
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    CompanionManagerTestAccess access = fixture.access();
    access.applyGuidedTaskPlan(stored);
    // Created after the first plan is applied, so the exact comparison of log lines below sees the
    // second call alone.
    LogCapture log;
    access.applyGuidedTaskPlan(next);
    // For a repeat, the full stored text is kept rather than the shortened one, so steps already
    // done stay in the plan, and no second plan message is added to the chat.
    QCOMPARE(manager.guidedTaskPlanText(), std::optional(same ? stored : next));
    QCOMPARE(manager.chatMessages().size(), same ? 1 : 2);
    QCOMPARE(log.lines(),
             same ? QStringList{QStringLiteral(
                        "🗺️ Model repeated the remaining steps of the same plan — keeping it")}
                  : QStringList{QStringLiteral("🗺️ Revised plan:\n") + next});
}

void GuidedTaskPromptTest::planMessageStandsAboveTheAnswer_data() {
    QTest::addColumn<bool>("korean");
    QTest::addColumn<QString>("firstHeader");
    QTest::addColumn<QString>("changedHeader");
    QTest::newRow("english") << false << QStringLiteral("Here's the plan\n")
                             << QStringLiteral("Changed the plan\n");
    QTest::newRow("korean") << true << QStringLiteral("이렇게 진행할게요\n")
                            << QStringLiteral("계획을 바꿨어요\n");
}

void GuidedTaskPromptTest::planMessageStandsAboveTheAnswer() {
    QFETCH(bool, korean);
    QFETCH(QString, firstHeader);
    QFETCH(QString, changedHeader);
    EngineFixture fixture;
    CompanionManager& manager = fixture.make();
    CompanionManagerTestAccess access = fixture.access();
    access.setIsGuidanceInKorean(korean);
    const CompanionChatMessage answer =
        CompanionChatMessage::fromCompanion(QStringLiteral("Click Settings."));
    access.appendChatMessage(CompanionChatMessage::fromUser(QStringLiteral("Wi-Fi?")));
    access.appendChatMessage(answer);
    // Marks the answer as the one being written. The plan arrives with that answer but has to be
    // read first, so it is inserted before it, at index 1 between the question and the answer.
    access.setActiveAssistantChatMessageIdentifier(answer.id);
    LogCapture log;
    access.applyGuidedTaskPlan(QStringLiteral("1. Open \"Settings\""));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("🗺️ Plan:\n1. Open \"Settings\"")});

    QList<CompanionChatMessage> messages = manager.chatMessages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(1).text, firstHeader + QStringLiteral("1. Open \"Settings\""));
    QVERIFY(!messages.at(1).isFromUser && !messages.at(1).isErrorMessage);
    // Compares the whole message, so inserting the plan may move the answer but must not alter it.
    QCOMPARE(messages.at(2), answer);

    // Without an active answer in the transcript, a changed plan is appended.
    access.setActiveAssistantChatMessageIdentifier(std::nullopt);
    // "Network" is not a label of the stored plan, so this counts as a revision and gets the other
    // header.
    access.applyGuidedTaskPlan(QStringLiteral("1. Open \"Network\""));
    messages = manager.chatMessages();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.last().text, changedHeader + QStringLiteral("1. Open \"Network\""));
}

// Runs on a QCoreApplication, without a GUI. The class with Q_OBJECT is defined in this .cpp file,
// so its moc output must be included here too, or the meta-object code would be undefined at link
// time.
QTEST_GUILESS_MAIN(GuidedTaskPromptTest)
#include "tst_guidedtaskprompt.moc"
