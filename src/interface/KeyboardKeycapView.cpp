/*
 * Sizes and draws a single keycap. The size hint and the painting both go through measure, which
 * uses the same labelFont as paint, so the text is drawn in the font it was measured in. paint
 * takes any painter and frame and restores the painter's state afterwards, so a caller's own font
 * and pen survive.
 */
#include "interface/KeyboardKeycapView.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal horizontalPadding = 4.0;
constexpr qreal cornerRadius = 4.0;
constexpr qreal lipHeight = 1.5;
constexpr qreal lipInset = 2.0;

QColor withOpacity(QColor color, qreal opacity) {
    // Scales the alpha the colour already has: a key colour at 0.5 with opacity 0.08 is drawn at
    // 0.04.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
} // namespace

KeyboardKeycapView::KeyboardKeycapView(QString keyLabel, QColor keyColor, qreal keycapHeight, QWidget* parent)
    : QWidget(parent)
    , m_keyLabel(std::move(keyLabel))
    , m_keyColor(keyColor)
    , m_keycapHeight(keycapHeight) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize KeyboardKeycapView::sizeHint() const {
    const QSizeF size = measure(m_keyLabel, m_keycapHeight);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QFont KeyboardKeycapView::labelFont(qreal keycapHeight) {
    QFont font = QGuiApplication::font();
    // A height of 20 gives a 13 pixel font. The lower bound of 1 is there because Qt rejects pixel
    // sizes of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(0.65 * keycapHeight))));
    font.setWeight(QFont::ExtraBold);
    return font;
}

QSizeF KeyboardKeycapView::measure(const QString& keyLabel, qreal keycapHeight) {
    const QFontMetricsF metrics(labelFont(keycapHeight));
    const qreal width = metrics.horizontalAdvance(keyLabel) + 2 * horizontalPadding;
    // With a keycap height of 20, a label 9 wide needs 17 and still gets 20, while one 30 wide
    // gets 38.
    return {std::max(keycapHeight, width), std::max(keycapHeight, metrics.height())};
}

void KeyboardKeycapView::paint(QPainter& painter, const QRectF& rect, const QString& keyLabel,
                               const QColor& keyColor, qreal keycapHeight) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath key;
    key.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(key, withOpacity(keyColor, 0.08));

    QPen outline(withOpacity(keyColor, 0.35), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(key, outline);

    const QRectF lip(rect.left() + lipInset, rect.bottom() - lipHeight, rect.width() - 2 * lipInset,
                     lipHeight);
    // The lip is thinner than a corner, so half its height, 0.75, wins and its ends come out
    // round.
    const qreal lipRadius = std::min(cornerRadius, lipHeight / 2);
    QPainterPath lipPath;
    lipPath.addRoundedRect(lip, lipRadius, lipRadius);
    painter.fillPath(lipPath, withOpacity(keyColor, 0.35));

    painter.setFont(labelFont(keycapHeight));
    painter.setPen(keyColor);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, keyLabel);
    painter.restore();
}

void KeyboardKeycapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF size = measure(m_keyLabel, m_keycapHeight);
    const QRectF frame(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    paint(painter, frame, m_keyLabel, m_keyColor, m_keycapHeight);
}
