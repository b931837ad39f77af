/*
 * Plays a fade and scale as a graphics effect on a view. start() attaches the effect, a timer
 * running 60 times a second lets advance() ask for repaints, and draw() paints a picture of the
 * view at the current opacity and scale. The event filter and contentChanged() only mark that
 * picture stale; the next draw() renders it. When the progress has ended, advance() detaches the
 * effect.
 */
#include "interface/AppearanceTransition.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

AppearanceTransition* AppearanceTransition::start(QWidget& view, Clock& clock, const Animation& animation,
                                                  qreal initialScale, Picture picture) {
    auto* transition = new AppearanceTransition(view, clock, animation, initialScale, picture);
    // The view takes ownership here, and Qt deletes an effect that was set on it before.
    view.setGraphicsEffect(transition);
    return transition;
}

void AppearanceTransition::contentChanged(QWidget& widget) {
    // Climbs through the parents because the picture of an outer view contains this widget too.
    for (QWidget* piece = &widget; piece; piece = piece->parentWidget()) {
        if (auto* transition = qobject_cast<AppearanceTransition*>(piece->graphicsEffect()))
            transition->m_isPictureStale = true;
    }
}

AppearanceTransition::AppearanceTransition(QWidget& view, Clock& clock, const Animation& animation,
                                           qreal initialScale, Picture picture)
    : m_view(&view)
    , m_clock(clock)
    , m_initialScale(initialScale)
    , m_timer(clock)
    , m_pictureKind(picture) {
    view.installEventFilter(this);
    const double now = toSeconds(clock.now());
    // Puts the progress at rest at 0, the point from which the next call animates to 1.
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
    // A spring can overshoot 1, which would give an invalid opacity and too large a scale.
    const double value = std::clamp(progress(), 0.0, 1.0);
    if (!m_view)
        return;
    // Only the part in sight is drawn off screen: a view far taller than the list that scrolls it (a
    // long answer arriving) costs no more than the list.
    const QRect shown = m_view->visibleRegion().boundingRect();
    if (shown.isEmpty())
        return;
    const qreal pixelRatio = painter->device()->devicePixelRatioF();
    if (m_pictureKind == Picture::everyFrame || m_isPictureStale || shown != m_pictureRect ||
        m_picture.devicePixelRatioF() != pixelRatio) {
        m_picture = QPixmap(shown.size() * pixelRatio);
        m_picture.setDevicePixelRatio(pixelRatio);
        m_picture.fill(Qt::transparent);
        m_view->render(&m_picture, QPoint(), QRegion(shown), QWidget::DrawChildren);
        m_pictureRect = shown;
        m_isPictureStale = false;
    }
    // An initial scale of 0.9 at half progress gives 0.95.
    const qreal scale = m_initialScale + (1 - m_initialScale) * value;
    // QRectF puts the bottom edge at the full height, where QRect would give one less. Scaling
    // between the two translations keeps this corner fixed: in a view 100 high at scale 0.5, the
    // top edge is drawn at 50.
    const QPointF anchor = QRectF(m_view->rect()).bottomLeft();
    painter->save();
    painter->setOpacity(painter->opacity() * value);
    painter->translate(anchor);
    painter->scale(scale, scale);
    painter->translate(-anchor);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(shown.topLeft(), m_picture);
    painter->restore();
}

bool AppearanceTransition::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        m_isPictureStale = true;
        break;
    default:
        break;
    }
    return QGraphicsEffect::eventFilter(watched, event);
}
