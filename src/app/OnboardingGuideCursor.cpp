/*
 * Types a message into a painted bubble, taking all timing from one injected clock. Showing the
 * widget starts a frame timer, which just asks for repaints, and a coroutine that steps the typed
 * count; hiding it stops both. The count, the fading text and the opacity animation are changed in
 * setTypedCharacterCount, and paintEvent reads them back through bubbleText and bubbleOpacity.
 * Drift is worked out from the clock at each paint and never stored. With reduced motion neither
 * the timer nor the loop runs, and the full message is set directly.
 */
#include "app/OnboardingGuideCursor.h"

#include "app/SettingsShapes.h"
#include "interface/BrandColors.h"
#include "interface/GlowPainter.h"
#include "interface/Triangle.h"
#include "platform/DesktopAppearance.h"
#include "shared/Language.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Measuring in bubbleSize and drawing in paintEvent must use this same font, or the text would no
// longer fit its bubble.
QFont bubbleFont() {
    return SettingsShapes::systemFont(15, QFont::DemiBold);
}

} // namespace

OnboardingGuideCursor::OnboardingGuideCursor(const QString& message, double delayBetweenCharactersSeconds,
                                             double holdFullMessageSeconds, double pauseBeforeRetypingSeconds,
                                             Clock& clock, DesktopAppearance* appearance, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_delayBetweenCharactersSeconds(delayBetweenCharactersSeconds)
    , m_holdFullMessageSeconds(holdFullMessageSeconds)
    , m_pauseBeforeRetypingSeconds(pauseBeforeRetypingSeconds)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_frameTimer(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Position and opacity are sampled from the clock when painting, so a late or missed tick
    // costs smoothness but does not shift the motion.
    connect(&m_frameTimer, &ClockTimer::timeout, this, qOverload<>(&QWidget::update));
    if (m_appearance) {
        // The last seen value lives in the lambda's own mutable capture, so a notification that
        // leaves the setting as it was does not restart the typing. While the widget is hidden the
        // new value is only recorded; the next showEvent reads the setting afresh.
        m_appearance->watchChanges(this, [this, reduced = isMotionReduced()]() mutable {
            if (isMotionReduced() == reduced)
                return;
            reduced = isMotionReduced();
            if (isVisible())
                startMotion();
        });
    }
}

OnboardingGuideCursor::~OnboardingGuideCursor() {
    m_typing.cancel();
}

double OnboardingGuideCursor::now() const {
    return toSeconds(m_clock.now());
}

// Counts graphemes rather than UTF-16 units, so a character made of several units is never cut in
// half. For "Sign in" and a count of 2 the end moves to 1, then 2, giving "Si". A count beyond the
// end stops at the last boundary and gives the whole message.
QString OnboardingGuideCursor::typedPrefix(int count) const {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_message);
    qsizetype end = 0;
    for (int index = 0; index < count; ++index) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return m_message.left(end);
}

// At a count of 0 the typed prefix is empty, so the text saved by setTypedCharacterCount stands
// in; without it the bubble would vanish at once instead of fading.
QString OnboardingGuideCursor::bubbleText() const {
    return m_typedCharacterCount > 0 ? typedPrefix(m_typedCharacterCount) : m_fadingText;
}

double OnboardingGuideCursor::bubbleOpacity() const {
    return std::clamp(m_bubbleOpacity.value(now()), 0.0, 1.0);
}

bool OnboardingGuideCursor::isMotionReduced() const {
    return m_appearance && m_appearance->prefersReducedMotion();
}

// The two rates give periods of about 3.9 s across and 2.6 s down, so the path repeats after about
// 7.9 s. The offset stays within driftX and driftY either way, which is the room contentMargins
// reserves.
QPointF OnboardingGuideCursor::driftOffset() const {
    if (isMotionReduced())
        return {};
    const double t = now();
    return {driftX * std::sin(1.6 * t), driftY * std::cos(2.4 * t)};
}

// Opposite sides must stay equal: OnboardingSignInPage finds the content size by taking twice
// contentOrigin() off sizeHint().
QMarginsF OnboardingGuideCursor::contentMargins() const {
    const qreal glow = std::max(GlowPainter::reach(cursorGlowRadius), GlowPainter::reach(bubbleShadowRadius));
    return {driftX + glow, driftY + glow, driftX + glow, driftY + glow};
}

QPointF OnboardingGuideCursor::contentOrigin() const {
    const QMarginsF margins = contentMargins();
    return {margins.left(), margins.top()};
}

QSizeF OnboardingGuideCursor::bubbleSize(const QString& text) const {
    const QFontMetricsF metrics(bubbleFont());
    return {metrics.horizontalAdvance(text) + 2 * bubbleHorizontalPadding,
            metrics.height() + 2 * bubbleVerticalPadding};
}

// Measured from the whole message, not the typed part, so the widget keeps its size and place
// while the bubble inside it grows. Rounding up keeps a fractional edge from being cut off.
QSize OnboardingGuideCursor::sizeHint() const {
    const QSizeF bubble = bubbleSize(m_message);
    const QMarginsF margins = contentMargins();
    const qreal width = cursorSize + spacing + bubble.width() + margins.left() + margins.right();
    const qreal height =
        std::max(cursorSize, bubbleTopPadding + bubble.height()) + margins.top() + margins.bottom();
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void OnboardingGuideCursor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startMotion();
}

void OnboardingGuideCursor::startMotion() {
    if (isMotionReduced()) {
        // Forgotten, not only cancelled: a cancelled loop would still fade the bubble out.
        m_typing.reset();
        m_frameTimer.stop();
        setTypedCharacterCount(characterCount(m_message), false);
        return;
    }
    m_frameTimer.start(seconds(1.0 / 60));
    startTyping();
}

// The loop is cancelled but its handle is kept, so a loop waiting out its hold may still set the
// count to 0. The next showEvent starts a new loop from the first character.
void OnboardingGuideCursor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_typing.cancel();
    m_frameTimer.stop();
}

void OnboardingGuideCursor::startTyping() {
    m_typing.reset();
    // The loop may resume after the widget is gone, so it holds a QPointer to check, and the
    // clock's address apart from it. The clock itself must outlive the loop.
    const QPointer<OnboardingGuideCursor> self(this);
    Clock* clock = &m_clock;
    m_typing = TaskHandle::start([self, clock](CancellationToken token) -> QCoro::Task<> {
        // A wait cut short by the view leaving the screen still lets its next step run, unless the
        // view is gone or has started a new loop since.
        const auto owns = [&self, &token] { return self && self->m_typing.token() == token; };
        // On the first pass the coroutine may run before start() has returned and m_typing has
        // been assigned, when owns() would wrongly fail; the check therefore begins with the
        // second pass.
        bool first = true;
        while (!token.isCancelled()) {
            if (!first && !owns())
                co_return;
            first = false;
            const int count = characterCount(self->m_message);
            const double delay = self->m_delayBetweenCharactersSeconds;
            for (int index = 1; index <= count; ++index) {
                self->setTypedCharacterCount(index, false);
                co_await sleepFor(*clock, seconds(delay), token);
                // Cancelling in mid-word leaves the count where it was; nothing is faded or
                // cleared here.
                if (token.isCancelled() || !self)
                    co_return;
            }
            co_await sleepFor(*clock, seconds(self->m_holdFullMessageSeconds), token);
            if (!owns())
                co_return;
            // The fade runs during the pause that follows, not before it, so a pause shorter than
            // fadeDuration would let the next character cut it short.
            self->setTypedCharacterCount(0, true);
            co_await sleepFor(*clock, seconds(self->m_pauseBeforeRetypingSeconds), token);
        }
    });
}

// The fading flag matters only for a count of 0; a positive count jumps to full opacity, even in
// the middle of a fade. The old prefix has to be saved before the count is overwritten, since it
// is cut using the old count. A second call with 0 keeps the text saved earlier.
void OnboardingGuideCursor::setTypedCharacterCount(int count, bool fading) {
    if (count == 0 && m_typedCharacterCount > 0)
        m_fadingText = typedPrefix(m_typedCharacterCount);
    m_typedCharacterCount = count;
    if (count > 0)
        m_bubbleOpacity.set(1.0, Animation::immediate(), now());
    else
        m_bubbleOpacity.set(
            0.0, fading ? Animation::timed(TimingCurve::Kind::easeOut, fadeDuration) : Animation::immediate(),
            now());
    update();
}

void OnboardingGuideCursor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = contentOrigin() + driftOffset();

    const QRectF cursorRect(origin, QSizeF(cursorSize, cursorSize));
    QTransform rotation;
    // Calls on a QTransform reach the points in reverse order: the centre moves to the origin, the
    // shape turns, and the centre moves back. Without the two translations the triangle would
    // swing about the widget's corner.
    rotation.translate(cursorRect.center().x(), cursorRect.center().y());
    rotation.rotate(cursorRotationDegrees);
    rotation.translate(-cursorRect.center().x(), -cursorRect.center().y());
    const QPainterPath cursor = rotation.map(Triangle::path(cursorRect));
    GlowPainter::paint(painter, cursor, BrandColors::brandYellow(), cursorGlowRadius);
    painter.fillPath(cursor, BrandColors::brandYellow());

    const double opacity = bubbleOpacity();
    const QString text = bubbleText();
    if (opacity <= 0 || text.isEmpty())
        return;
    // Set only after the cursor is drawn, so the bubble fades while the cursor stays solid.
    painter.setOpacity(opacity);
    const QRectF bubble(QPointF(origin.x() + cursorSize + spacing, origin.y() + bubbleTopPadding),
                        bubbleSize(text));
    const QPainterPath shape = SettingsShapes::roundedRect(bubble, bubbleCornerRadius);
    QColor shadow = BrandColors::brandYellow();
    shadow.setAlphaF(0.5f);
    GlowPainter::paint(painter, shape, shadow, bubbleShadowRadius);
    painter.fillPath(shape, BrandColors::brandYellow());
    painter.setFont(bubbleFont());
    painter.setPen(BrandColors::brandBlack());
    painter.drawText(bubble.adjusted(bubbleHorizontalPadding, 0, -bubbleHorizontalPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}
