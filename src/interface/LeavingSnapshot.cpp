/*
 * Replaces a departing view with a fading, shrinking picture of itself. The constructor grabs the
 * picture and starts the animation and the timer; the ticks repaint from the clock's time until
 * the animation ends, and then the snapshot deletes itself.
 */
#include "interface/LeavingSnapshot.h"

#include "shared/Clock.h"

#include <QPainter>

#include <algorithm>

LeavingSnapshot* LeavingSnapshot::start(QWidget& view, Clock& clock, const Animation& animation,
                                        qreal finalScale) {
    if (!view.isVisible() || !view.parentWidget() || view.visibleRegion().isEmpty())
        return nullptr;
    return new LeavingSnapshot(view, clock, animation, finalScale);
}

LeavingSnapshot::LeavingSnapshot(QWidget& view, Clock& clock, const Animation& animation, qreal finalScale)
    : QWidget(view.parentWidget())
    , m_clock(clock)
    , m_finalScale(finalScale)
    , m_presence(1)
    , m_timer(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Only what is in sight: a view taller than its scrolling list costs no more than the list.
    const QRect shown = view.visibleRegion().boundingRect();
    m_picture = view.grab(shown);
    setGeometry(shown.translated(view.pos()));
    // Lies outside the picture when the view's bottom is out of sight: a view 500 high showing 100
    // to 300 has its anchor at y 400 of a picture 200 high.
    m_anchor = QPointF(QRectF(view.rect()).bottomLeft() - QPointF(shown.topLeft()));
    m_presence.set(0, animation, toSeconds(clock.now()));
    connect(&m_timer, &ClockTimer::timeout, this, &LeavingSnapshot::advance);
    m_timer.start(seconds(1.0 / 60.0));
    raise();
    show();
}

double LeavingSnapshot::presence() const {
    return std::clamp(m_presence.value(toSeconds(m_clock.now())), 0.0, 1.0);
}

void LeavingSnapshot::advance() {
    if (m_presence.isAnimating(toSeconds(m_clock.now()))) {
        update();
        return;
    }
    m_timer.stop();
    hide();
    // Deferred, because this runs inside a signal of m_timer, which the snapshot owns.
    deleteLater();
}

void LeavingSnapshot::paintEvent(QPaintEvent*) {
    const double value = presence();
    // Halfway, with a final scale of 0.8, this is 0.8 + 0.2 * 0.5 = 0.9.
    const qreal scale = m_finalScale + (1 - m_finalScale) * value;
    QPainter painter(this);
    painter.setOpacity(value);
    painter.translate(m_anchor);
    painter.scale(scale, scale);
    painter.translate(-m_anchor);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QPointF(0, 0), m_picture);
}
