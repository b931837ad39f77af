/*
 * Arranges the three window buttons in a row and makes them act as a group. Their clicks are
 * passed on as this widget's own signals, leaving the window to carry them out. Hover is tracked
 * on the row rather than on each button, so all glyphs appear and vanish together.
 */
#include "app/WindowTrafficLights.h"

#include <QEvent>

WindowTrafficLights::WindowTrafficLights(QWidget* parent)
    : QWidget(parent)
    , m_close(new WindowTrafficLightButton(WindowTrafficLightButton::Kind::close, this))
    , m_minimize(new WindowTrafficLightButton(WindowTrafficLightButton::Kind::minimize, this))
    , m_zoom(new WindowTrafficLightButton(WindowTrafficLightButton::Kind::zoom, this)) {
    setAttribute(Qt::WA_Hover);
    int x = 0;
    // There is no layout: the buttons sit at x = 0, 20 and 40, which leaves gaps of 6 between
    // them.
    for (WindowTrafficLightButton* button : {m_close, m_minimize, m_zoom}) {
        button->move(x, 0);
        x += pitch;
    }
    resize(sizeHint());
    connect(m_close, &QAbstractButton::clicked, this, &WindowTrafficLights::closeRequested);
    connect(m_minimize, &QAbstractButton::clicked, this, &WindowTrafficLights::minimizeRequested);
    connect(m_zoom, &QAbstractButton::clicked, this, &WindowTrafficLights::zoomRequested);
}

QSize WindowTrafficLights::sizeHint() const {
    // Two pitches plus the last button: 2 * 20 + 14 = 54 wide and 14 high.
    return {2 * pitch + WindowTrafficLightButton::buttonSize, WindowTrafficLightButton::buttonSize};
}

void WindowTrafficLights::enterEvent(QEnterEvent* event) {
    // Moving from the row onto one of its buttons sends the row no leave event, so the glyphs stay
    // on across buttons and gaps.
    QWidget::enterEvent(event);
    setShowsGlyphs(true);
}

void WindowTrafficLights::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setShowsGlyphs(false);
}

void WindowTrafficLights::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Coloured while the window is active, grey otherwise.
    if (event->type() == QEvent::ActivationChange) {
        // The buttons read isActiveWindow() only while painting, so they need a repaint to pick up
        // the change.
        for (WindowTrafficLightButton* button : {m_close, m_minimize, m_zoom})
            button->update();
    }
}

void WindowTrafficLights::setShowsGlyphs(bool shows) {
    for (WindowTrafficLightButton* button : {m_close, m_minimize, m_zoom})
        button->setShowsGlyph(shows);
}
