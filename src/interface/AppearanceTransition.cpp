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
    if (!m_view)
        return;
    // Only the part in sight is drawn off screen: a view far taller than the list that scrolls it (a
    // long answer arriving) costs no more than the list.
    const QRect shown = m_view->visibleRegion().boundingRect();
    if (shown.isEmpty())
        return;
    QPixmap picture(shown.size() * painter->device()->devicePixelRatioF());
    picture.setDevicePixelRatio(painter->device()->devicePixelRatioF());
    picture.fill(Qt::transparent);
    m_view->render(&picture, QPoint(), QRegion(shown), QWidget::DrawChildren);
    const qreal scale = m_initialScale + (1 - m_initialScale) * value;
    const QPointF anchor = QRectF(m_view->rect()).bottomLeft();
    painter->save();
    painter->setOpacity(painter->opacity() * value);
    painter->translate(anchor);
    painter->scale(scale, scale);
    painter->translate(-anchor);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(shown.topLeft(), picture);
    painter->restore();
}
