// What a walkthrough step tells the model: the step records and the loop test, the step limit, the
// follow-up prompt, and the plan the model writes and may revise.
#include "engine/CompanionManager.h"

#include "engine/TextTrimming.h"
#include "shared/Log.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

// The counter is raised before it is tested with a greater-than, so fifteen follow-ups go out and
// the sixteenth ends the walkthrough. Rechecks after a scroll are not counted.
constexpr int maximumFollowUpSteps = 15;
// Side of the square cells that points are sorted into, so that a slightly shifted point on the
// same element usually gives the same key. A cell edge still separates close points: 79 falls in
// cell 1 and 80 in cell 2.
constexpr qreal identityCellSize = 40;
// Counts the newest step too, so that step is compared with at most the three before it.
constexpr qsizetype loopWindow = 4;

// The first flag that is set wins, in the order scroll, not done, wait. With none set, the step
// was finished by a click or by Return.
QString reasonText(bool afterWait, bool afterNotDone, bool afterScroll) {
    if (afterScroll)
        return QStringLiteral(
            "i scrolled (i did not click anything), so the screen moved and your last point may be stale. if "
            "the element you want is visible now, point at it; if it's still not visible, tell me which way "
            "to "
            "keep scrolling and point at the scroll area.");
    if (afterNotDone)
        return QStringLiteral(
            "you thought the goal was done, but i checked and it is NOT done yet. look at my "
            "screen again carefully, find what is still missing, and keep guiding me with the "
            "next step.");
    if (afterWait)
        return QStringLiteral(
            "you asked me to wait for something to load, and i waited. check whether it has "
            "finished loading now.");
    return QStringLiteral("i just did the step you pointed at — clicked it, or typed and pressed enter.");
}

// Joined to the prompt only when requestNextGuidedTaskStep finds a loop and has not warned before.
const QString loopWarning = QStringLiteral(
    "WARNING: your last steps are repeating the same elements (a loop). the user did click them, so "
    "repeating them again will not help. do NOT point at any element from the last few steps again. look "
    "carefully at what the screen shows NOW, and choose a different route: a different menu or button, the "
    "app's search field, spotlight (command space), or a keyboard shortcut. if you truly can't find a way "
    "forward, stop the walkthrough: explain in one short sentence where to go manually and append "
    "[POINT:none] without [MORE].");

} // namespace

// --- Steps and loops ---

QString CompanionManager::guidedTaskStepIdentityKey(const QString& label, QPointF point) {
    // Truncation goes toward zero. A label "Save" at (95, 130) gives the key "save@2,3", since 95
    // / 40 is 2.375 and 130 / 40 is 3.25.
    const auto cell = [](qreal value) {
        return QString::number(static_cast<qint64>(std::trunc(value / identityCellSize)));
    };
    return label.toLower().trimmed() + u'@' + cell(point.x()) + u',' + cell(point.y());
}

// The key is worked out here, once, so the loop test only compares strings. The label and the
// instruction are kept as written because the follow-up prompt quotes them back to the model.
void CompanionManager::recordGuidedTaskStep(const QString& label, const QString& instruction, QPointF point) {
    m_guidedTaskStepHistory.append(
        GuidedTaskStepRecord{label, instruction, guidedTaskStepIdentityKey(label, point)});
}

// True when the newest step's key also occurs among the three steps before it. With keys A, B, C,
// A the first A is still in the window and this is a loop; with A, B, C, D, A it has dropped out
// and this is not.
bool CompanionManager::isGuidedTaskLooping() const {
    const qsizetype count = m_guidedTaskStepHistory.size();
    if (count < 2)
        return false;
    const QString& newest = m_guidedTaskStepHistory.constLast().elementIdentityKey;
    // The start is held at 0 for a history shorter than the window, and the end stops before the
    // newest step, which would otherwise match itself.
    for (qsizetype index = std::max<qsizetype>(0, count - loopWindow); index < count - 1; ++index) {
        if (m_guidedTaskStepHistory.at(index).elementIdentityKey == newest)
            return true;
    }
    return false;
}

// Returns true only when a request was started. It returns false with no goal, past the step
// limit, or at a second loop; a caller that has set the processing state itself must then set it
// back.
bool CompanionManager::requestNextGuidedTaskStep(bool afterWait, bool afterNotDone, bool afterScroll) {
    if (!m_activeGuidedTaskGoal)
        return false;
    // The flag belonged to the step just finished; the next reply decides afresh whether its click
    // is the last.
    m_isWaitingForFinalGuidedTaskClick = false;
    if (!afterScroll)
        ++m_guidedTaskFollowUpStepCount;
    if (m_guidedTaskFollowUpStepCount > maximumFollowUpSteps) {
        Log::line(QStringLiteral("🧭 Guided task: reached the step limit, ending walkthrough"));
        endGuidedTask();
        return false;
    }
    bool warnAboutLoop = false;
    if (isGuidedTaskLooping()) {
        // Nothing here lowers this count, so the two detections need not come in a row: the first
        // warns the model, the second ends the walkthrough.
        ++m_guidedTaskLoopWarningCount;
        if (m_guidedTaskLoopWarningCount >= 2) {
            Log::line(QStringLiteral("🧭 Guided task: still looping after a warning, ending walkthrough"));
            endGuidedTask();
            appendCompanionMessage(guidanceText(
                QStringLiteral("같은 단계를 계속 오가고 있어서 안내를 멈췄어요. 원하는 걸 조금 다르게 말해 "
                               "주시면 다시 찾아볼게요."),
                QStringLiteral(
                    "I kept going back and forth between the same steps, so I stopped. Try asking a "
                    "little differently and I'll look again.")));
            scheduleTransientOverlayHide();
            return false;
        }
        Log::line(QStringLiteral("🧭 Guided task: loop detected, warning the model"));
        warnAboutLoop = true;
    }
    const QString prompt = guidedTaskFollowUpPrompt(afterWait, afterNotDone, afterScroll, warnAboutLoop);
    const QString placeholder = afterScroll ? QStringLiteral("(scrolled — check again please)")
                                            : QStringLiteral("(clicked — next step please)");
    // The goal is still set here, because both branches that end the walkthrough have returned
    // above.
    startCompanionResponse(prompt, placeholder, *m_activeGuidedTaskGoal, true);
    return true;
}

// Builds the whole message in one pair of round brackets: what the user just did, the goal, the
// plan, the numbered steps so far, the loop warning if needed, and the request for one next step
// in the reply language.
QString CompanionManager::guidedTaskFollowUpPrompt(bool afterWait, bool afterNotDone, bool afterScroll,
                                                   bool warnAboutLoop) const {
    QStringList steps;
    for (qsizetype index = 0; index < m_guidedTaskStepHistory.size(); ++index) {
        const GuidedTaskStepRecord& step = m_guidedTaskStepHistory.at(index);
        // Steps are numbered from 1, as in "2. open the menu [File]". An empty history leaves the
        // list blank under its heading.
        steps.append(QString::number(index + 1) + QStringLiteral(". ") + step.instructionText +
                     QStringLiteral(" [") + step.elementLabel + u']');
    }
    QString prompt =
        u'(' + reasonText(afterWait, afterNotDone, afterScroll) + QStringLiteral(" my original goal is: \"") +
        m_activeGuidedTaskGoal.value_or(QString()) +
        QStringLiteral("\".\nyour plan for this walkthrough (follow it in order and don't repeat "
                       "it; only if the screen clearly shows it can't work, write a corrected "
                       "[PLAN] for the remaining steps):\n") +
        m_guidedTaskPlanText.value_or(
            QStringLiteral("(no plan yet — write one now with [PLAN]…[/PLAN] before the step)")) +
        QStringLiteral("\nsteps you already gave me in this walkthrough, in order:\n") + steps.join(u'\n');
    if (warnAboutLoop)
        prompt += u'\n' + loopWarning;
    prompt +=
        QStringLiteral("\nlook at my screen now and give me the single next step. follow the walkthrough "
                       "rules. ") +
        replyLanguageInstruction() + QStringLiteral(".)");
    return prompt;
}

// --- Plans ---

QStringList CompanionManager::quotedPlanLabels(const QString& plan) {
    // Straight and curly quotes count alike, and the opening and closing marks need not match. At
    // least one character must stand between them.
    static const QRegularExpression expression(QStringLiteral("[\"“”]([^\"“”]+)[\"“”]"));
    QStringList labels;
    if (!expression.isValid())
        return labels;
    QRegularExpressionMatchIterator matches = expression.globalMatch(plan);
    // Lower case and trimming make "File" and "file " the same label when two plans are compared.
    while (matches.hasNext())
        labels.append(TextTrimming::trimmedOfWhitespaceOnly(matches.next().captured(1)).toLower());
    return labels;
}

// Reduces a plan to lines that can be compared even if the model numbers its steps anew: "3. Open
// Settings" and "1) open settings" both become "open settings".
QStringList CompanionManager::normalizedPlanLines(const QString& plan) {
    // A carriage return followed by a line feed splits twice; the empty piece between them is
    // skipped by the split.
    static const QRegularExpression lineBreak(
        QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    static const QRegularExpression itemNumber(QStringLiteral("^\\d+[.)]\\s*"));
    QStringList lines;
    for (const QString& piece : plan.split(lineBreak, Qt::SkipEmptyParts)) {
        QString line = piece.trimmed();
        line.remove(itemNumber);
        line = line.toLower();
        // A line that held only a number, such as "3.", is empty by now and is dropped.
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// The first plan is stored and shown as it is. A later one replaces it only if it brings something
// the stored plan lacks, so a model that repeats the remaining steps neither shortens the plan nor
// posts another message.
void CompanionManager::applyGuidedTaskPlan(const QString& plan) {
    if (!m_guidedTaskPlanText) {
        m_guidedTaskPlanText = plan;
        postGuidedTaskPlanMessage(plan, false);
        Log::line(QStringLiteral("🗺️ Plan:\n") + plan);
        return;
    }
    const QStringList oldLabelList = quotedPlanLabels(*m_guidedTaskPlanText);
    const QSet<QString> oldLabels(oldLabelList.cbegin(), oldLabelList.cend());
    const QStringList newLabels = quotedPlanLabels(plan);
    const QStringList oldLineList = normalizedPlanLines(*m_guidedTaskPlanText);
    const QSet<QString> oldLines(oldLineList.cbegin(), oldLineList.cend());
    const QStringList newLines = normalizedPlanLines(plan);

    // This is true for an empty list, which is why the test below also asks that the new labels or
    // lines are not empty.
    const auto allAmong = [](const QStringList& items, const QSet<QString>& set) {
        return std::all_of(items.cbegin(), items.cend(),
                           [&set](const QString& item) { return set.contains(item); });
    };
    // Quoted labels decide when both plans have them, so rewording around them does not count as a
    // change; otherwise whole lines are compared. If the old plan quotes "File" and "Export" and
    // the new one only "Export", the plan is the same. Order plays no part in either comparison.
    const bool same = !oldLabels.isEmpty() && !newLabels.isEmpty()
                          ? allAmong(newLabels, oldLabels)
                          : !newLines.isEmpty() && allAmong(newLines, oldLines);
    if (same) {
        Log::line(
            QStringLiteral("🗺️ Model repeated the remaining steps of the same plan — keeping it"));
        return;
    }
    m_guidedTaskPlanText = plan;
    postGuidedTaskPlanMessage(plan, true);
    Log::line(QStringLiteral("🗺️ Revised plan:\n") + plan);
}

void CompanionManager::postGuidedTaskPlanMessage(const QString& plan, bool changed) {
    const QString header =
        changed ? guidanceText(QStringLiteral("계획을 바꿨어요"), QStringLiteral("Changed the plan"))
                : guidanceText(QStringLiteral("이렇게 진행할게요"), QStringLiteral("Here's the plan"));
    const CompanionChatMessage message = CompanionChatMessage::fromCompanion(header + u'\n' + plan);
    // Stays -1 when no answer is active or its message is no longer in the transcript; the plan
    // then goes at the end.
    qsizetype answerIndex = -1;
    if (m_activeAssistantChatMessageIdentifier) {
        for (qsizetype index = 0; index < m_chatMessages.size(); ++index) {
            if (m_chatMessages.at(index).id == *m_activeAssistantChatMessageIdentifier) {
                answerIndex = index;
                break;
            }
        }
    }
    if (answerIndex < 0) {
        appendChatMessage(message);
        return;
    }
    // Inserting at the answer's own index moves the answer down by one, so the plan is read before
    // the step it leads to.
    m_chatMessages.insert(answerIndex, message);
    // The transcript keeps its newest 40 messages however a message arrives.
    if (m_chatMessages.size() > maximumChatMessages)
        m_chatMessages.remove(0, m_chatMessages.size() - maximumChatMessages);
    // This path changes the list directly instead of through appendChatMessage, so it has to
    // announce the change itself.
    Q_EMIT chatMessagesChanged();
}
