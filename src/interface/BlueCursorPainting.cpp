// Frames and drawing of the cursor view: what the animations show at a given time, and the painting.
#include "interface/BlueCursorView.h"

#include "engine/CompanionManager.h"
#include "interface/BrandColors.h"
#include "interface/GlowPainter.h"
#include "interface/Triangle.h"
#include "shared/Clock.h"

#include <QBitmap>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {
// One full turn takes 360 / 420, about 0.86 seconds.
constexpr double spinDegreesPerSecond = 420;
constexpr double cursorSide = 16;
constexpr double frameInterval = 1.0 / 60.0;
// How long a compositor may go on showing a frame after the view asked to paint over it.
constexpr double compositorLag = 0.25;

// At normal scale 1 the radius is 8; a flight scale of 1.3 raises it to 0.3 * 20 + 8 = 14. The
// bounds and the painter both call this, so the repainted area follows the glow.
double cursorGlowRadius(double flightScale) {
    return (flightScale - 1) * 20 + 8;
}
double bubbleGlowRadius(double bubbleScale) {
    return std::max(0.0, 6 + 16 * (1 - bubbleScale));
}
// Full strength up to scale 0.5, half strength at scale 1, nothing from 1.5 on.
double bubbleGlowOpacity(double bubbleScale) {
    return std::clamp(1.5 - bubbleScale, 0.0, 1.0);
}

// Upright; the painter turns it, so that its glow is blurred once and then only turned.
QPainterPath cursorShape() {
    // Centred on the origin, so the painter's rotation turns the triangle about the cursor
    // position and not about a corner.
    return Triangle::path(QRectF(-cursorSide / 2, -cursorSide / 2, cursorSide, cursorSide));
}
} // namespace

double BlueCursorView::now() const {
    return toSeconds(m_clock.now());
}

// The spin's phase comes from the clock, so every display's cursor turns in step.
double BlueCursorView::spinAngleDegrees(double time) const {
    // At 1 second the product is 420, which leaves 60 degrees. The remainder keeps the angle below
    // one turn however long the clock has run.
    return std::fmod(time * spinDegreesPerSecond, 360.0);
}

double BlueCursorView::drawnRotationAt(double time) const {
    // The state is the snapshot taken by processEngineChanges, not the engine's live value, so the
    // drawing changes over in the same pass that runs the handlers.
    const double spin = m_observed.companionState == CompanionState::processing
                            ? spinAngleDegrees(time)
                            : m_presentedSpinRest.value(time);
    // The spin is added to the heading and does not replace it: a heading of -35 with a spin of 60
    // is drawn at 25 degrees.
    return m_presentedRotation.value(time) + spin;
}

QPointF BlueCursorView::presentedCursorPosition() const {
    return m_presentedCursorPosition.value(now());
}

double BlueCursorView::presentedCursorOpacity() const {
    return m_presentedCursorOpacity.value(now());
}

double BlueCursorView::drawnRotationDegrees() const {
    return drawnRotationAt(now());
}

QPointF BlueCursorView::presentedBubbleCentre(double time) const {
    // Uses the bubble's own animated anchor, not the cursor's drawn position, because the two can
    // move with different animations.
    return bubblePositionAround(m_presentedBubbleAnchor.value(time), m_navigationBubbleSize);
}

bool BlueCursorView::needsFrames(double time) const {
    // Processing needs frames without end because its spin is computed from the clock and has no
    // animation that could finish. A new animated member must be added to this list, or its motion
    // would stop between requests.
    return m_observed.companionState == CompanionState::processing ||
           m_presentedCursorPosition.isAnimating(time) || m_presentedCursorOpacity.isAnimating(time) ||
           m_presentedRotation.isAnimating(time) || m_presentedSpinRest.isAnimating(time) ||
           m_presentedBubbleOpacity.isAnimating(time) || m_presentedBubbleScale.isAnimating(time) ||
           m_presentedBubbleAnchor.isAnimating(time);
}

void BlueCursorView::requestFrame() {
    // The time is stored so that paintEvent, which runs later, draws the same moment these bounds
    // were computed for. Reading the clock again there could put pixels outside the updated area.
    m_frameTime = now();
    const QRect bounds = visualBounds(m_frameTime);
    // The previous bounds are included so that the pixels left behind by a moving shape are
    // cleared.
    if (isVisible())
        update(m_lastVisualBounds.united(bounds));
    m_lastVisualBounds = bounds;
    noteDrawnBounds(bounds);
    if (m_opaqueShapeMode) {
        const QRegion region = shapeRegion(m_frameTime);
        // Listeners hear of the region only when it differs, so a frame that leaves the outline
        // alone emits nothing.
        if (region != m_paintedRegion) {
            m_paintedRegion = region;
            Q_EMIT paintedRegionChanged(region);
        }
    }
    // The update above comes before this test, so the tick that finds every animation finished
    // still paints the final values before the timer stops. Without m_hasAppeared, a setter called
    // after disappear could start the timer again.
    if (m_hasAppeared && needsFrames(m_frameTime)) {
        // A running timer is left alone; several setters in a row would otherwise keep restarting
        // its interval.
        if (!m_frameTimer.isActive())
            m_frameTimer.start(seconds(frameInterval));
    } else {
        m_frameTimer.stop();
    }
}

void BlueCursorView::noteDrawnBounds(const QRect& bounds) {
    // An entry's time is when its bounds began, so unchanged bounds keep their first time and add
    // no entry.
    if (m_drawnBounds.isEmpty() || m_drawnBounds.last().bounds != bounds)
        m_drawnBounds.append({m_frameTime, bounds});
    // Kept while they may still show: until the bounds after them have stood for the lag.
    while (m_drawnBounds.size() > 1 && m_drawnBounds.at(1).time <= m_frameTime - compositorLag)
        m_drawnBounds.removeFirst();
}

QRegion BlueCursorView::recentlyDrawnRegion() const {
    const double time = now();
    // The current bounds are computed afresh because an animation may have moved on since the last
    // requested frame.
    QRegion region(visualBounds(time));
    // Every bounds that still stood at some moment of the lag: the last ones, and each replaced since.
    for (qsizetype index = 0; index < m_drawnBounds.size(); ++index) {
        const bool isLast = index + 1 == m_drawnBounds.size();
        // The age is tested again here because old entries are removed only when a frame is
        // requested, and none may have been since the view came to rest.
        if (isLast || m_drawnBounds.at(index + 1).time > time - compositorLag)
            region += m_drawnBounds.at(index).bounds;
    }
    return region;
}

void BlueCursorView::onFrame() {
    requestFrame();
}

QRectF BlueCursorView::cursorVisualBounds(double time) const {
    // An empty rectangle means nothing to draw; it adds nothing when visualBounds unites it with
    // the bubble's.
    if (!shouldShowCursor() || m_presentedCursorOpacity.value(time) <= 0 || m_windowAlpha <= 0)
        return {};
    const double glow = m_opaqueShapeMode ? 0 : GlowPainter::reach(cursorGlowRadius(m_wispFlightScale));
    // 16 / sqrt(3), about 9.24, is the distance from centre to corner of an equilateral triangle
    // with that side, so the box holds at every rotation. The glow is inside the brackets because
    // it is painted under the same scale. At scale 1 without glow, half is about 11.24.
    const double half = m_wispFlightScale * (cursorSide / std::sqrt(3.0) + glow) + 2;
    const QPointF centre = m_presentedCursorPosition.value(time);
    return {centre.x() - half, centre.y() - half, 2 * half, 2 * half};
}

QRectF BlueCursorView::bubbleVisualBounds(double time) const {
    if (!isBubbleDrawn() || !m_bubbleLayout || m_presentedBubbleOpacity.value(time) <= 0 ||
        m_windowAlpha <= 0)
        return {};
    const double scale = m_presentedBubbleScale.value(time);
    const double glow = m_opaqueShapeMode ? 0 : GlowPainter::reach(bubbleGlowRadius(scale));
    // While the bubble is smaller than full size, the box still covers the full size; an overshoot
    // above 1 enlarges it.
    const double drawnScale = std::max(scale, 1.0);
    const QSizeF size = m_navigationBubbleSize;
    const double halfWidth = drawnScale * (size.width() / 2 + glow) + 2;
    const double halfHeight = drawnScale * (size.height() / 2 + glow) + 2;
    const QPointF centre = presentedBubbleCentre(time);
    return {centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight};
}

QRect BlueCursorView::visualBounds(double time) const {
    // Rounds outwards to whole pixels, so a partly covered edge pixel is still repainted.
    return cursorVisualBounds(time).united(bubbleVisualBounds(time)).toAlignedRect();
}

QRegion BlueCursorView::shapeRegion(double time) const {
    const QRect bounds = visualBounds(time);
    if (bounds.isEmpty())
        return {};
    // Drawn the way the window is painted, so that the shape and the pixels agree exactly.
    QBitmap mask(bounds.size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    // Moves the view's coordinates so that the bounds' top left becomes the mask's origin; the
    // finished region is moved back by the same amount.
    painter.translate(-bounds.topLeft());
    if (isBubbleDrawn())
        paintBubble(painter, time, true);
    paintCursor(painter, time, true);
    // Painting has to end before the bitmap is read as a region.
    painter.end();
    return QRegion(mask).translated(bounds.topLeft());
}

void BlueCursorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A shaped window shows its pixels as they are: soft edges would read as dark fringes.
    painter.setRenderHint(QPainter::Antialiasing, !m_opaqueShapeMode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The paint functions multiply their own opacity into this one, so a window alpha of 0.5 and a
    // bubble opacity of 0.5 give 0.25.
    painter.setOpacity(std::clamp(m_windowAlpha, 0.0, 1.0));
    // Only what lies in the part being repainted: the cursor spinning beside a bubble leaves the bubble.
    if (isBubbleDrawn() && event->region().intersects(bubbleVisualBounds(m_frameTime).toAlignedRect()))
        paintBubble(painter, m_frameTime);
    if (event->region().intersects(cursorVisualBounds(m_frameTime).toAlignedRect()))
        paintCursor(painter, m_frameTime);
}

void BlueCursorView::paintBubble(QPainter& painter, double time, bool silhouette) const {
    const double opacity = std::clamp(m_presentedBubbleOpacity.value(time), 0.0, 1.0);
    // The layout is null while the bubble text is empty, and paintContent below needs it.
    if (opacity <= 0 || !m_bubbleLayout)
        return;
    const double scale = std::max(0.0, m_presentedBubbleScale.value(time));
    const QPointF centre = presentedBubbleCentre(time);
    const QSizeF size = m_navigationBubbleSize;

    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // Together with the two calls after it, this scales the bubble about its centre while its
    // content is laid out from (0, 0) at the top left.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-size.width() / 2, -size.height() / 2);
    QPainterPath background;
    background.addRoundedRect(QRectF(QPointF(0, 0), size), NavigationBubbleLayout::cornerRadius,
                              NavigationBubbleLayout::cornerRadius);
    if (silhouette) {
        // A mask pixel is either in the shape or out of it, so a half-faded bubble still counts in
        // full.
        painter.setOpacity(1.0);
        painter.fillPath(background, Qt::color1);
        painter.restore();
        return;
    }
    if (!m_opaqueShapeMode) {
        QColor glow = BrandColors::brandYellow();
        glow.setAlphaF(float(bubbleGlowOpacity(scale)));
        // Painted before the background, which covers the glow's inner part. The radius is in
        // unscaled units: at scale 0.5 it is 14, or 7 on screen.
        GlowPainter::paintRoundedRect(painter, size, NavigationBubbleLayout::cornerRadius, glow,
                                      bubbleGlowRadius(scale), &m_glowCache);
    }
    painter.fillPath(background, BrandColors::brandYellow());
    m_bubbleLayout->paintContent(painter);
    painter.restore();
}

void BlueCursorView::paintCursor(QPainter& painter, double time, bool silhouette) const {
    if (!shouldShowCursor())
        return;
    const double opacity = std::clamp(m_presentedCursorOpacity.value(time), 0.0, 1.0);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // Position comes first, so that scale and rotation act about the cursor's centre.
    painter.translate(m_presentedCursorPosition.value(time));
    painter.scale(m_wispFlightScale, m_wispFlightScale);
    painter.rotate(drawnRotationAt(time));
    const QPainterPath shape = cursorShape();
    if (silhouette) {
        painter.setOpacity(1.0);
        painter.fillPath(shape, Qt::color1);
        painter.restore();
        return;
    }
    if (!m_opaqueShapeMode)
        GlowPainter::paint(painter, shape, BrandColors::brandYellow(), cursorGlowRadius(m_wispFlightScale),
                           &m_glowCache);
    painter.fillPath(shape, BrandColors::brandYellow());
    painter.restore();
}
