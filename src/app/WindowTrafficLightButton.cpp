/*
 * Paints one round window button from its kind and three conditions: whether the window is active,
 * whether the glyph is shown, and whether the button is pressed. The glyph flag is set from
 * outside through setShowsGlyph(), and the other two are read from Qt at paint time. Clicks are
 * reported by the inherited clicked() signal; the button performs no window action itself.
 */
#include "app/WindowTrafficLightButton.h"

#include <QPainter>

namespace {

struct Colours {
    QColor fill;
    QColor rim;
    QColor glyph;
};

Colours coloursOf(WindowTrafficLightButton::Kind kind) {
    switch (kind) {
    case WindowTrafficLightButton::Kind::close:
        return {QColor(0xFF, 0x5F, 0x57), QColor(0xE2, 0x46, 0x3F), QColor(0x4D, 0x00, 0x00)};
    case WindowTrafficLightButton::Kind::minimize:
        return {QColor(0xFE, 0xBC, 0x2E), QColor(0xE1, 0xA1, 0x16), QColor(0x99, 0x57, 0x00)};
    case WindowTrafficLightButton::Kind::zoom:
        return {QColor(0x28, 0xC8, 0x40), QColor(0x1A, 0xAB, 0x29), QColor(0x00, 0x65, 0x00)};
    }
    return {};
}

} // namespace

WindowTrafficLightButton::WindowTrafficLightButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind) {
    setFixedSize(buttonSize, buttonSize);
    // Keeps a click or the Tab key from moving keyboard focus to the button.
    setFocusPolicy(Qt::NoFocus);
}

void WindowTrafficLightButton::setShowsGlyph(bool shows) {
    if (shows == m_showsGlyph)
        return;
    m_showsGlyph = shows;
    update();
}

void WindowTrafficLightButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the circle with a margin of (14 - 12) / 2 = 1 on each side.
    const QRectF circle((buttonSize - diameter) / 2, (buttonSize - diameter) / 2, diameter, diameter);
    // A shown glyph counts as active, so hovering over the buttons of an inactive window brings
    // back their colours. The transparent glyph colour of the grey set is therefore never drawn.
    const bool active = isActiveWindow() || m_showsGlyph;
    Colours colours = coloursOf(m_kind);
    if (!active)
        colours = {QColor(0x56, 0x56, 0x58), QColor(0x4A, 0x4A, 0x4C), Qt::transparent};
    if (isDown())
        colours.fill = colours.fill.darker(125);
    painter.setPen(QPen(colours.rim, 0.5));
    painter.setBrush(colours.fill);
    // The pen straddles the outline, so insetting by half its 0.5 width keeps the rim inside the
    // 12-point circle.
    painter.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    if (!m_showsGlyph)
        return;

    painter.setPen(QPen(colours.glyph, 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    const qreal arm = 3.0;
    switch (m_kind) {
    case Kind::close:
        // The factor shortens the diagonals: each reaches 2.55 along both axes, about 7.2 long in
        // total, close to the 7 of the straight strokes below.
        painter.drawLine(c + QPointF(-arm, -arm) * 0.85, c + QPointF(arm, arm) * 0.85);
        painter.drawLine(c + QPointF(-arm, arm) * 0.85, c + QPointF(arm, -arm) * 0.85);
        break;
    case Kind::minimize:
        painter.drawLine(c + QPointF(-arm - 0.5, 0), c + QPointF(arm + 0.5, 0));
        break;
    case Kind::zoom:
        painter.drawLine(c + QPointF(-arm - 0.5, 0), c + QPointF(arm + 0.5, 0));
        painter.drawLine(c + QPointF(0, -arm - 0.5), c + QPointF(0, arm + 0.5));
        break;
    }
}
