/*
 * Draws a label whose text is cut with an ellipsis to fit its width once an elide mode is set;
 * without one it paints and sizes as a plain QLabel.
 */
#include "app/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent) {}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    // The minimum width depends on the mode, so the layout has to ask for it again; the repaint
    // alone would keep the old width.
    updateGeometry();
    update();
}

QString ElidingLabel::shownText() const {
    if (m_elideMode == Qt::ElideNone)
        return text();
    return fontMetrics().elidedText(text(), m_elideMode, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const {
    const QSize natural = QLabel::minimumSizeHint();
    if (m_elideMode == Qt::ElideNone)
        return natural;
    // Room for the ellipsis alone.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right();
    // A text narrower than the ellipsis keeps its own smaller width.
    return {std::min(width, natural.width()), natural.height()};
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    if (m_elideMode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}
