#include "app/AdaptiveLabel.h"

#include <QEvent>

AdaptiveLabel::AdaptiveLabel(const QString& text, AdaptiveColor color, QWidget* parent)
    : ElidingLabel(text, parent)
    , m_color(color) {
    resolveColor();
}

void AdaptiveLabel::changeEvent(QEvent* event) {
    ElidingLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        resolveColor();
}

void AdaptiveLabel::resolveColor() {
    if (m_resolving)
        return;
    m_resolving = true;
    // Only the text role is set here; the rest, including the window colour that decides the
    // appearance, keeps coming from the parent.
    setPalette(QPalette());
    QPalette own;
    own.setColor(QPalette::WindowText, m_color.resolve(palette()));
    setPalette(own);
    m_resolving = false;
}
