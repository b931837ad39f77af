/*
 * Draws a tab's symbol centred in a fixed-size button and reports its selection to assistive
 * technologies. The checked state stores the selection, but a click does not alter it, since
 * nextCheckState() is overridden to do nothing. The owner reacts to clicked() and calls
 * setSelected(), so clicking the selected tab again cannot deselect it.
 */
#include "app/ZeltoTabButton.h"

#include "app/AccessibleElements.h"
#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/PointerCursorView.h"
#include "interface/SymbolImage.h"

#include <QAccessible>
#include <QPainter>

ZeltoTabButton::ZeltoTabButton(MainWindowSection section, const QString& accessibleLabel, QWidget* parent)
    : QAbstractButton(parent)
    , m_section(section) {
    AccessibleElements::presentAsTab(*this);
    setAccessibleName(accessibleLabel);
    setCheckable(true);
    setFixedSize(buttonSize);
    // The Tab key can reach the button, but a mouse click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    PointerCursorView::attach(*this);
}

QString ZeltoTabButton::symbolName(MainWindowSection section) {
    switch (section) {
    case MainWindowSection::general:
        return QStringLiteral("gearshape.fill");
    case MainWindowSection::account:
        return QStringLiteral("person.crop.circle.fill");
    case MainWindowSection::contact:
        return QStringLiteral("envelope.fill");
    }
    return {};
}

QString ZeltoTabButton::symbolName() const {
    return symbolName(m_section);
}

void ZeltoTabButton::setSelected(bool selected) {
    if (selected == isChecked())
        return;
    setChecked(selected);
    update();
    QAccessible::State changed;
    // This marks which state changed, not its new value. The event is sent after setChecked() so
    // that a client asking for the state gets the new one.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QColor ZeltoTabButton::symbolColor() const {
    return isSelected() ? SettingsPalette::primary(palette())
                        : SettingsPalette::secondaryLabel.resolve(*this);
}

bool ZeltoTabButton::hitButton(const QPoint& position) const {
    // Limits presses to the capsule shape: a point in the rectangle's corner, such as (0, 0), does
    // not hit the button.
    return SettingsShapes::capsule(QRectF(rect())).contains(QPointF(position));
}

void ZeltoTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    const QSizeF glyph = SymbolImage::size(symbolName(), symbolPointSize);
    const QRectF target(QPointF((width() - glyph.width()) / 2, (height() - glyph.height()) / 2), glyph);
    SymbolImage::paint(painter, target, symbolName(), symbolColor());
}
