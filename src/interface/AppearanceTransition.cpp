#include "interface/AppearanceTransition.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

AppearanceTransition* AppearanceTransition::start(QWidget& view, Clock& clock, const Animation& animation,
                                                  qreal initialScale) {
    auto* transition = new AppearanceTransition(view, clock, animation, initialScale);
    view.setGraphicsEffect(transition);
    return transition;
}

AppearanceTransition::AppearanceTransition(QWidget& view, Clock& clock, const Animation& animation,
                                           qreal initialScale)
    : m_view(&view)
    , m_clock(clock)
    , m_initialScale(initialScale)
    , m_timer(clock) {
    const double now = toSeconds(clock.now());
    m_progress.set(0, Animation::immediate(), now);
    m_progress.set(1, animation, now);
    connect(&m_timer, &ClockTimer::timeout, this, &AppearanceTransition::advance);
    m_timer.start(seconds(1.0 / 60.0));
}

double AppearanceTransition::progress() const {
    return m_progress.value(toSeconds(m_clock.now()));
}

void AppearanceTransition::advance() {
    if (m_progress.isAnimating(toSeconds(m_clock.now()))) {
        update();
        return;
    }
    m_timer.stop();
    // Deletes this effect; nothing may touch it afterwards.
    if (m_view)
        m_view->setGraphicsEffect(nullptr);
}

void AppearanceTransition::draw(QPainter* painter) {
    const double value = std::clamp(progress(), 0.0, 1.0);
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal scale = m_initialScale + (1 - m_initialScale) * value;
    painter->save();
    painter->setOpacity(painter->opacity() * value);
    painter->translate(bounds.bottomLeft());
    painter->scale(scale, scale);
    painter->translate(-bounds.bottomLeft());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
