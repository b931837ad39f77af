#include "interface/KeyablePanel.h"

#include "platform/PanelWindowSystem.h"

#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

KeyablePanel::KeyablePanel(PanelWindowSystem* windowSystem, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    , m_windowSystem(windowSystem) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Glimmerbay"));
    if (m_windowSystem) {
        winId();
        m_windowSystem->configurePanelWindow(*windowHandle());
        m_isCompositing = m_windowSystem->isCompositingActive();
        m_windowSystem->watchCompositing(this, [this] { compositingChanged(); });
    }
}

void KeyablePanel::setDrawnRegion(std::function<QRegion()> drawnRegion, std::function<QColor()> backdrop) {
    m_drawnRegion = std::move(drawnRegion);
    m_backdrop = std::move(backdrop);
    m_appliedRegion.reset();
    updateShape();
}

void KeyablePanel::compositingChanged() {
    m_isCompositing = m_windowSystem->isCompositingActive();
    if (windowHandle())
        m_windowSystem->setVisibleRegion(*windowHandle(), std::nullopt);
    m_appliedRegion.reset();
    updateShape();
    update();
}

bool KeyablePanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Every repaint of the panel or of its content comes through here: the drawn region may have
    // changed with it.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::LayoutRequest)
        updateShape();
    // Mapped again, and by now maybe put into a window manager's frame: the shapes are given anew.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
        m_appliedRegion.reset();
        updateShape();
    }
    return handled;
}

void KeyablePanel::updateShape() {
    if (!m_drawnRegion || !m_windowSystem || !windowHandle())
        return;
    const QRegion region = m_drawnRegion();
    if (m_appliedRegion == region)
        return;
    m_appliedRegion = region;
    if (!m_isCompositing)
        m_windowSystem->setVisibleRegion(*windowHandle(), region);
    m_windowSystem->setInputRegion(*windowHandle(), region);
}

void KeyablePanel::paintEvent(QPaintEvent*) {
    if (m_isCompositing || !m_drawnRegion || !m_backdrop)
        return;
    // No compositor blends the translucent cards with the desktop: they are blended with this instead.
    QPainter painter(this);
    painter.setClipRegion(m_drawnRegion());
    painter.fillRect(rect(), m_backdrop());
}

void KeyablePanel::makeKeyAndOrderFront() {
    setWindowOpacity(m_alphaValue);
    show();
    raise();
    activateWindow();
}

void KeyablePanel::orderOut() {
    hide();
}

void KeyablePanel::setAlphaValue(double alpha) {
    m_alphaValue = alpha;
    // A hidden window takes its opacity at the next show: changed just after the window went away,
    // the compositor could draw the window's last picture once more at full opacity.
    if (isVisible())
        setWindowOpacity(alpha);
}

void KeyablePanel::setContentView(QWidget* view) {
    delete m_contentView;
    m_contentView = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void KeyablePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}
