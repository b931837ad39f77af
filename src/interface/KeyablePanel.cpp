#include "interface/KeyablePanel.h"

#include "platform/PanelWindowSystem.h"

#include <QResizeEvent>
#include <QWindow>

KeyablePanel::KeyablePanel(PanelWindowSystem* windowSystem, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Glimmerbay"));
    if (windowSystem) {
        winId();
        windowSystem->configurePanelWindow(*windowHandle());
    }
}

void KeyablePanel::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

void KeyablePanel::orderOut() {
    hide();
}

void KeyablePanel::setAlphaValue(double alpha) {
    m_alphaValue = alpha;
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
