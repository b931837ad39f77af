/*
 * Paints a small glowing triangle that bobs on a sine of the timeline's time and fades with an
 * animated opacity. setOutWorking() only sets fade targets against the timeline clock;
 * paintEvent() and presentedOpacity() then read the value for the current moment. placeOver()
 * centres the widget on its layout frame, and painting starts from the widget's middle, so the two
 * must keep agreeing on that centre.
 */
#include "interface/FloatingComposerCursorView.h"

#include "interface/BrandColors.h"
#include "interface/GlowPainter.h"
#include "interface/Triangle.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double fadeOutDuration = 0.12;
constexpr double fadeInDelay = 0.3;
constexpr double fadeInDuration = 0.4;
// GlowPainter::reach(4) is 7, which with 2.5 of bobbing uses 9.5 of the 10 units of
// overflowMargin; a larger radius could be cut off at the widget's edge.
constexpr double glowRadius = 4;
} // namespace

FloatingComposerCursorView::FloatingComposerCursorView(bool isOutWorking, qreal cursorSize, Clock& clock,
                                                       QWidget* parent)
    : TimelineView(clock, 1.0 / 60.0, parent)
    , m_isOutWorking(isOutWorking)
    , m_cursorSize(cursorSize)
    , m_opacity(isOutWorking ? 0 : 1) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSizeF frame = frameSize(cursorSize);
    resize(int(frame.width() + 2 * overflowMargin), int(frame.height() + 2 * overflowMargin));
}

double FloatingComposerCursorView::bobOffset(double time) {
    // Swings 2.5 either way, once in about 2.6 seconds (2π / 2.4).
    return 2.5 * std::sin(2.4 * time);
}

void FloatingComposerCursorView::setOutWorking(bool isOutWorking) {
    // A repeated call must not restart a fade or push back one still waiting out its delay.
    if (isOutWorking == m_isOutWorking)
        return;
    m_isOutWorking = isOutWorking;
    const double now = timelineSeconds();
    if (isOutWorking) {
        m_opacity.set(0, Animation::timed(TimingCurve::Kind::easeOut, fadeOutDuration), now);
    } else {
        // Holds the opacity it has now through the delay, then fades in.
        m_opacity.set(m_opacity.value(now), Animation::immediate(), now);
        // Starts 0.3 s from now and reaches full opacity at 0.7 s.
        m_opacity.set(1, Animation::timed(TimingCurve::Kind::easeIn, fadeInDuration), now + fadeInDelay);
    }
    update();
}

double FloatingComposerCursorView::presentedOpacity() const {
    return m_opacity.value(timelineSeconds());
}

void FloatingComposerCursorView::placeOver(const QRectF& frame) {
    const QSizeF outer(frame.width() + 2 * overflowMargin, frame.height() + 2 * overflowMargin);
    // A 20 × 20 frame at (10, 5) gives a 40 × 40 view at (0, -5); toRect() then rounds to whole
    // pixels.
    setGeometry(QRectF(frame.center() - QPointF(outer.width() / 2, outer.height() / 2), outer).toRect());
}

void FloatingComposerCursorView::paintEvent(QPaintEvent*) {
    const double time = timelineSeconds();
    const double opacity = m_opacity.value(time);
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // The painter moves and turns the shape, so that its glow is blurred once and then only moved.
    painter.translate(width() / 2.0, height() / 2.0 + bobOffset(time));
    painter.rotate(rotationDegrees);
    // Centred on the origin, so the rotation turns the square about its middle, and equal on every
    // frame, so the cache key matches.
    const QPainterPath shape =
        Triangle::path(QRectF(-m_cursorSize / 2, -m_cursorSize / 2, m_cursorSize, m_cursorSize));
    QColor glow = BrandColors::brandYellow();
    glow.setAlphaF(0.7f);
    GlowPainter::paint(painter, shape, glow, glowRadius, &m_glowCache);
    painter.fillPath(shape, BrandColors::brandYellow());
}
