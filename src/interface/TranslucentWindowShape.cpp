/*
 * Keeps a window's visible and input shapes in step with the region a callback says it draws.
 * Window events, refresh() and compositor changes all end in updateShape(), which passes the
 * region on only when it differs from the one last applied. Clearing that remembered region is how
 * the other methods force the next update through.
 */
#include "interface/TranslucentWindowShape.h"

#include "platform/WindowShapeSystem.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

TranslucentWindowShape::TranslucentWindowShape(QWidget& window, WindowShapeSystem* shapes, Input input)
    : QObject(&window)
    , m_window(window)
    , m_shapes(shapes)
    , m_input(input) {
    m_window.installEventFilter(this);
    if (!m_shapes)
        return;
    m_isCompositing = m_shapes->isCompositingActive();
    m_shapes->watchCompositing(this, [this] { followCompositor(); });
}

void TranslucentWindowShape::setDrawnRegion(std::function<QRegion()> drawnRegion,
                                            std::function<QColor()> backdrop) {
    m_drawnRegion = std::move(drawnRegion);
    m_backdrop = std::move(backdrop);
    m_appliedRegion.reset();
    updateShape();
}

void TranslucentWindowShape::followCompositor() {
    m_isCompositing = m_shapes->isCompositingActive();
    // The cut is lifted here because updateShape() leaves the visible region alone while a
    // compositor runs, so an earlier cut would otherwise stay.
    if (QWindow* handle = m_window.windowHandle())
        m_shapes->setVisibleRegion(*handle, std::nullopt);
    m_appliedRegion.reset();
    updateShape();
    m_window.update();
    Q_EMIT compositingChanged();
}

void TranslucentWindowShape::refresh() {
    updateShape();
}

bool TranslucentWindowShape::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::LayoutRequest:
    case QEvent::Resize:
        updateShape();
        break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        // The region may be unchanged, so it is forgotten first; otherwise updateShape() would
        // return early and the window would not get its shapes again.
        m_appliedRegion.reset();
        updateShape();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TranslucentWindowShape::updateShape() {
    QWindow* const handle = m_window.windowHandle();
    // Without a native window nothing is recorded as applied, so a later event can still set the
    // shape.
    if (!m_drawnRegion || !m_shapes || !handle)
        return;
    const QRegion region = m_drawnRegion();
    if (m_appliedRegion == region)
        return;
    m_appliedRegion = region;
    if (!m_isCompositing)
        m_shapes->setVisibleRegion(*handle, region);
    if (m_input == Input::drawnRegion)
        m_shapes->setInputRegion(*handle, region);
}

void TranslucentWindowShape::paintBackdrop(QPainter& painter) const {
    if (m_isCompositing || !m_drawnRegion || !m_backdrop)
        return;
    painter.save();
    painter.setClipRegion(m_drawnRegion());
    painter.fillRect(m_window.rect(), m_backdrop());
    painter.restore();
}
