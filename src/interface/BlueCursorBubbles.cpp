// The speech bubble beside the cursor: arrival, persistent guidance and completion texts, typed one
// character at a time, then faded and followed by the cursor leaving.
#include "interface/BlueCursorView.h"

#include "engine/CompanionManager.h"
#include "interface/RandomSource.h"
#include "shared/Clock.h"
#include "shared/Language.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Seconds a finished arrival text stays before it fades: 50 characters give 3 + 0.04 × 50 = 5.
constexpr double dwellBase = 3.0;
constexpr double dwellPerCharacter = 0.04;
constexpr double fadeToLeave = 0.5;
constexpr double completionShown = 2.2;
constexpr double completionFadeToLeave = 0.4;

// Characters as the user sees them, so that a typed emoji or a composed syllable never shows half-way.
QStringList userPerceivedCharacters(const QString& text) {
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

} // namespace

// Opacity plays no part here, so a bubble that has been faded out still counts as drawn until its
// text is emptied or the mode changes.
bool BlueCursorView::isBubbleDrawn() const {
    return (m_wispNavigationMode == WispNavigationMode::pointingAtTarget ||
            m_wispNavigationMode == WispNavigationMode::waitingAtLaunchOrigin) &&
           !m_navigationBubbleText.isEmpty();
}

QPointF BlueCursorView::bubblePosition(QSizeF size) const {
    return bubblePositionAround(m_cursorPosition, size);
}

// Returns the centre of the bubble, by preference right of the cursor and otherwise left of it. On
// a screen 1000 wide, a bubble 200 wide at cursor x 950 would be centred at 1060 and end at 1160,
// past 992, so it moves to 950 - 10 - 100 = 840.
QPointF BlueCursorView::bubblePositionAround(QPointF cursor, QSizeF size) const {
    const double width = m_screenFrame.width();
    const double height = m_screenFrame.height();
    const double halfWidth = size.width() / 2;
    const double halfHeight = size.height() / 2;
    double x = cursor.x() + 10 + halfWidth;
    if (x + halfWidth > width - 8)
        x = cursor.x() - 10 - halfWidth;
    double y = cursor.y() + 18;
    // Keeps 8 points free at the screen edges. The minimum is applied last, so for a bubble too
    // large to fit, the right and bottom limits win.
    x = std::min(width - 8 - halfWidth, std::max(x, halfWidth + 8));
    y = std::min(height - 8 - halfHeight, std::max(y, halfHeight + 8));
    return {x, y};
}

QList<NavigationBubbleLayout::Chip> BlueCursorView::bubbleChips() const {
    return m_bubbleLayout ? m_bubbleLayout->chips() : QList<NavigationBubbleLayout::Chip>{};
}

// The mode must already be pointingAtTarget or waitingAtLaunchOrigin, or the typing stops at its
// first step. The completion runs one delay after the last character, at once for an empty text,
// and not at all if a newer bubble or a change of mode ends the typing.
void BlueCursorView::startBubble(const QString& text, std::function<void()> completion) {
    // A new bubble retires the typing and the delayed steps of the one before.
    const quint64 bubble = ++m_bubbleGeneration;
    setNavigationBubbleText(QString());
    setNavigationBubbleOpacity(1);
    m_navigationBubbleSize = QSizeF();
    // Holds until the first character is typed, which sets the scale to 1.
    setNavigationBubbleScale(0.5);
    typeNavigationBubbleText(std::make_shared<const QStringList>(userPerceivedCharacters(text)), 0,
                             std::move(completion), bubble);
}

void BlueCursorView::typeNavigationBubbleText(std::shared_ptr<const QStringList> characters, int index,
                                              std::function<void()> completion, quint64 bubble) {
    if (m_wispNavigationMode != WispNavigationMode::pointingAtTarget &&
        m_wispNavigationMode != WispNavigationMode::waitingAtLaunchOrigin)
        return;
    if (bubble != m_bubbleGeneration)
        return;
    if (index >= characters->size()) {
        if (completion)
            completion();
        return;
    }
    setNavigationBubbleText(m_navigationBubbleText + characters->at(index));
    if (index == 0)
        setNavigationBubbleScale(1);
    const double delay = m_environment.random->uniform(0.015, 0.03);
    // Each step hands on the number its bubble started with, not the current one, so a chain that
    // was replaced ends at its next call. The delays average 0.0225 seconds, so 100 characters
    // take about 2.25 seconds.
    m_clock.schedule(seconds(delay), this,
                     [this, characters = std::move(characters), index, completion = std::move(completion),
                      bubble] { typeNavigationBubbleText(characters, index + 1, completion, bubble); });
}

void BlueCursorView::showArrivalBubble() {
    QString text;
    if (const auto bubbleText = m_companionManager.detectedElementBubbleText()) {
        text = *bubbleText;
    } else {
        const QStringList& phrases = navigationPointerPhrases();
        // The clamp holds an index from the random source within the list, which needs at least
        // one phrase.
        text = phrases.at(
            std::clamp(m_environment.random->index(int(phrases.size())), 0, int(phrases.size()) - 1));
    }
    const int characters = characterCount(text);
    startBubble(text, [this, characters] {
        // While a guided task has a goal the bubble stays up and no leaving is scheduled;
        // handleGoalCleared() does that later.
        if (m_companionManager.activeGuidedTaskGoal())
            return;
        const quint64 bubble = m_bubbleGeneration;
        m_clock.schedule(seconds(dwellBase + dwellPerCharacter * characters), this, [this, bubble] {
            // Checked again after the wait, since a newer bubble, another mode or a new goal may
            // have come in the meantime.
            if (bubble != m_bubbleGeneration ||
                m_wispNavigationMode != WispNavigationMode::pointingAtTarget ||
                m_companionManager.activeGuidedTaskGoal())
                return;
            setNavigationBubbleOpacity(0);
            m_clock.schedule(seconds(fadeToLeave), this, [this, bubble] {
                if (bubble == m_bubbleGeneration &&
                    m_wispNavigationMode == WispNavigationMode::pointingAtTarget)
                    leaveTarget();
            });
        });
    });
}

// Ends the stay that showArrivalBubble() left open for a goal. With a completion text present it
// does nothing, because that bubble schedules its own leaving and would be cut short.
void BlueCursorView::handleGoalCleared() {
    if (m_wispNavigationMode != WispNavigationMode::pointingAtTarget ||
        m_companionManager.completionBubbleText())
        return;
    setNavigationBubbleOpacity(0);
    const quint64 bubble = m_bubbleGeneration;
    m_clock.schedule(seconds(fadeToLeave), this, [this, bubble] {
        if (bubble == m_bubbleGeneration && m_wispNavigationMode == WispNavigationMode::pointingAtTarget)
            leaveTarget();
    });
}

// A cursor that is away from the mouse takes part wherever it is. One that follows the mouse does
// so only on the mouse's screen, and only while no target or launch origin is set.
bool BlueCursorView::takesPartInGuidanceBubbles() const {
    if (m_wispNavigationMode != WispNavigationMode::followingCursor)
        return true;
    return !m_companionManager.detectedElementScreenLocation() &&
           !m_companionManager.wispLaunchOriginScreenLocation() && m_isCursorOnThisScreen;
}

void BlueCursorView::handlePersistentGuidanceBubbleTextChange(const std::optional<QString>& text) {
    if (!takesPartInGuidanceBubbles())
        return;
    // Without a text the bubble only fades: its text stays and the cursor does not leave. During a
    // flight it is left alone.
    if (text)
        showPersistentGuidanceBubble(*text);
    else if (m_wispNavigationMode != WispNavigationMode::navigatingToTarget)
        setNavigationBubbleOpacity(0);
}

void BlueCursorView::showPersistentGuidanceBubble(const QString& text) {
    // Cancels the reset that leaveTarget() may have pending, which would otherwise empty this
    // bubble.
    ++m_movementGeneration;
    if (m_wispNavigationMode == WispNavigationMode::followingCursor)
        setWispNavigationMode(WispNavigationMode::pointingAtTarget);
    // The empty completion means that nothing here takes the bubble down after a time.
    startBubble(text, {});
}

void BlueCursorView::handleCompletionBubbleTextChange(const std::optional<QString>& text) {
    // A cleared text needs no action, since the bubble fades and leaves on its own schedule.
    if (text && takesPartInGuidanceBubbles())
        showCompletionBubble(*text);
}

void BlueCursorView::showCompletionBubble(const QString& text) {
    // Takes the cursor over from whatever it was doing: the new generation voids a pending reset,
    // and stopping the timer ends a flight without running its completion, so no arrival bubble
    // can replace this one.
    ++m_movementGeneration;
    m_navigationAnimationTimer.stop();
    m_isReturningToCursor = false;
    setWispNavigationMode(WispNavigationMode::pointingAtTarget);
    setTriangleRotationDegrees(-35);
    setWispFlightScale(1);
    setCursorOpacity(1);
    startBubble(text, [this] {
        const quint64 bubble = m_bubbleGeneration;
        // Counted from the end of the typing: 2.2 seconds in view, then 0.4 for the fade before
        // the cursor leaves.
        m_clock.schedule(seconds(completionShown), this, [this, bubble] {
            if (bubble != m_bubbleGeneration || m_wispNavigationMode != WispNavigationMode::pointingAtTarget)
                return;
            setNavigationBubbleOpacity(0);
            m_clock.schedule(seconds(completionFadeToLeave), this, [this, bubble] {
                if (bubble == m_bubbleGeneration &&
                    m_wispNavigationMode == WispNavigationMode::pointingAtTarget)
                    leaveTarget();
            });
        });
    });
}
