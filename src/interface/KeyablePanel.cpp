/*
 * A frameless, translucent window that stays on top and is filled by one content view. The shape
 * helper holds the drawn region and backdrop, which paintEvent() has it paint beneath the view.
 * Opacity is remembered across hiding and showing, so it can be set at any time.
 */
#include "interface/KeyablePanel.h"

#include "interface/TranslucentWindowShape.h"
#include "platform/PanelWindowSystem.h"

#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

KeyablePanel::KeyablePanel(PanelWindowSystem* windowSystem, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Glimmerbay"));
    m_shape = new TranslucentWindowShape(*this, windowSystem, TranslucentWindowShape::Input::drawnRegion);
    if (windowSystem) {
        // Asking for the id forces the native window into being; before that windowHandle() is
        // null and could not be dereferenced below.
        winId();
        windowSystem->configurePanelWindow(*windowHandle());
    }
}

void KeyablePanel::setDrawnRegion(std::function<QRegion()> drawnRegion, std::function<QColor()> backdrop) {
    m_shape->setDrawnRegion(std::move(drawnRegion), std::move(backdrop));
}

bool KeyablePanel::isCompositing() const {
    return m_shape->isCompositing();
}

std::optional<QRegion> KeyablePanel::appliedRegion() const {
    return m_shape->appliedRegion();
}

void KeyablePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_shape->paintBackdrop(painter);
}

void KeyablePanel::makeKeyAndOrderFront() {
    // Applies an alpha that was only stored while the window was hidden, before it appears.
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
    // The panel owns its view and deletes the old one at once, so callers must not go on using it.
    delete m_contentView;
    m_contentView = view;
    view->setParent(this);
    view->setGeometry(rect());
    // setParent() hides a widget, so it needs showing again even when the panel is already
    // visible.
    view->show();
}

void KeyablePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}
