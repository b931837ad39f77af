/*
 * Shows the current option on a pill button and, on a click, opens a list window to pick another
 * from. Each opening creates a new PickerPopover with the options and text of that moment; its
 * optionChosen signal runs choose, and its dismissed signal leads back to setPresented(false).
 * choose runs the callback but leaves the pill's text alone: setCurrentText is what changes it.
 */
#include "app/PickerPill.h"

#include "app/ControlPill.h"
#include "app/PickerPopover.h"
#include "app/SettingsShapes.h"
#include "interface/PointerCursorView.h"

#include <QPainter>

PickerPill::PickerPill(const QString& text, const QStringList& options, OnSelect onSelect,
                       WindowShapeSystem* shapes, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(options)
    , m_onSelect(std::move(onSelect))
    , m_shapes(shapes) {
    setText(text);
    setFont(SettingsShapes::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointerCursorView::attach(*this);
    connect(this, &QAbstractButton::clicked, this, &PickerPill::togglePresented);
}

PickerPill::~PickerPill() {
    if (m_popover) {
        // The list has no parent widget to delete it, so the pill must. The connections go first,
        // because hiding emits dismissed, which would otherwise call setPresented on a pill under
        // destruction.
        m_popover->disconnect(this);
        m_popover->hide();
        m_popover->deleteLater();
    }
}

QString PickerPill::currentText() const {
    return text();
}

void PickerPill::setCurrentText(const QString& text) {
    setText(text);
    updateGeometry();
}

QSize PickerPill::sizeHint() const {
    return ControlPill::sizeFor(text(), font());
}

void PickerPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain button dims its label while pressed.
    if (isDown())
        painter.setOpacity(0.6);
    ControlPill::paint(painter, QRectF(rect()), text(), *this);
}

void PickerPill::togglePresented() {
    setPresented(!m_isPresented);
}

void PickerPill::setPresented(bool presented) {
    if (presented == m_isPresented)
        return;
    m_isPresented = presented;
    if (presented) {
        // The list lives apart from the pill, so that a choice that rebuilds the page (and deletes
        // this pill) never deletes the list while it is still handling the click.
        m_popover = new PickerPopover(m_options, currentText(), *this, m_shapes);
        connect(m_popover, &PickerPopover::optionChosen, this, &PickerPill::choose);
        connect(m_popover, &PickerPopover::dismissed, this, [this] { setPresented(false); });
        m_popover->present();
    } else if (m_popover) {
        PickerPopover* popover = m_popover;
        m_popover = nullptr;
        popover->disconnect(this);
        popover->hide();
        popover->deleteLater();
    }
}

void PickerPill::choose(const QString& option) {
    // The callback may delete this pill: self then turns null and setPresented is skipped, while
    // the copied function outlives the member it came from for as long as it runs.
    const QPointer<PickerPill> self(this);
    const OnSelect onSelect = m_onSelect;
    if (onSelect)
        onSelect(option);
    if (self)
        setPresented(false);
}
