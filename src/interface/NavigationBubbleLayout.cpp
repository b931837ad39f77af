/*
 * Lays out one line of text and its optional answer chips, then draws them at the frames found.
 * The constructor works in two passes: it first measures the text and every chip to get the total
 * size, then walks from left to right and assigns positions. Painting measures labels and keycaps
 * again with the same font, paddings and keycap height, so a change to the chip's inner spacing
 * has to be made in both places.
 */
#include "interface/NavigationBubbleLayout.h"

#include "interface/BrandColors.h"
#include "interface/KeyboardShortcutKeycapsView.h"
#include "interface/OneLineTextLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal horizontalPadding = 12.0;
constexpr qreal verticalPadding = 7.0;
constexpr qreal rowSpacing = 8.0;
constexpr qreal chipSpacing = 5.0;
constexpr qreal chipLeadingPadding = 8.0;
constexpr qreal chipTrailingPadding = 4.0;
constexpr qreal chipVerticalPadding = 3.0;
} // namespace

QFont NavigationBubbleLayout::textFont() {
    QFont font = QGuiApplication::font();
    // A pixel size keeps the measured layout independent of the font DPI; the family is the
    // application's own.
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont NavigationBubbleLayout::chipFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

NavigationBubbleLayout::NavigationBubbleLayout(const QString& text, bool showsChips, bool isKorean)
    : m_textLayout(OneLineTextLayout::make(text, textFont())) {
    const QTextLine line = m_textLayout->lineCount() > 0 ? m_textLayout->lineAt(0) : QTextLine();
    // Without a valid line the text is zero wide but keeps the font's height, so the bubble does
    // not collapse vertically.
    const QSizeF textSize = line.isValid() ? QSizeF(line.naturalTextWidth(), line.height())
                                           : QSizeF(0, QFontMetricsF(textFont()).height());

    struct ChipText {
        QString label;
        QStringList keys;
    };
    QList<ChipText> chipTexts;
    if (showsChips) {
        chipTexts.append({isKorean ? QStringLiteral("됐어요") : QStringLiteral("Done"),
                          {QStringLiteral("Super"), QStringLiteral(".")}});
        chipTexts.append({isKorean ? QStringLiteral("안 됐어요") : QStringLiteral("Not yet"),
                          {QStringLiteral("Super"), QStringLiteral("\\")}});
    }

    qreal contentWidth = textSize.width();
    qreal contentHeight = textSize.height();
    QList<QSizeF> chipSizes;
    const QFontMetricsF chipMetrics(chipFont());
    for (const ChipText& chip : std::as_const(chipTexts)) {
        const QSizeF keys = KeyboardShortcutKeycapsView::measure(chip.keys, keycapHeight);
        // A label 30 wide with keycaps 40 wide gives 8 + 30 + 5 + 40 + 4 = 87, and the content
        // grows by 95 with the gap before the chip.
        const qreal width = chipLeadingPadding + chipMetrics.horizontalAdvance(chip.label) + chipSpacing +
                            keys.width() + chipTrailingPadding;
        const qreal height = 2 * chipVerticalPadding + std::max(chipMetrics.height(), keys.height());
        chipSizes.append({width, height});
        contentWidth += rowSpacing + width;
        contentHeight = std::max(contentHeight, height);
    }

    // Whole units: a bubble that widens as its text is typed keeps its edges on the same fraction of a
    // pixel, so that its glow is made from the one kept for the last width. The content stays centred.
    const QSizeF ideal(2 * horizontalPadding + contentWidth, 2 * verticalPadding + contentHeight);
    // An ideal size of 100.4 by 31.2 becomes 101 by 32; half of what was added goes to each side,
    // so left is 12.3 and top is 7.4.
    m_size = QSizeF(std::ceil(ideal.width()), std::ceil(ideal.height()));
    const qreal left = horizontalPadding + (m_size.width() - ideal.width()) / 2;
    const qreal top = verticalPadding + (m_size.height() - ideal.height()) / 2;
    m_textFrame = QRectF(QPointF(left, top + (contentHeight - textSize.height()) / 2), textSize);
    // The steps must match the sum of the first pass, a gap and then a width for each chip, or the
    // last chip would miss the right padding.
    qreal x = m_textFrame.right();
    for (qsizetype index = 0; index < chipTexts.size(); ++index) {
        x += rowSpacing;
        const QSizeF size = chipSizes.at(index);
        m_chips.append({chipTexts.at(index).label, chipTexts.at(index).keys,
                        QRectF(QPointF(x, top + (contentHeight - size.height()) / 2), size)});
        x += size.width();
    }
}

void NavigationBubbleLayout::paintContent(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(BrandColors::brandBlack());
    // The layout brings its own font but takes its colour from the painter's pen, which therefore
    // has to be set before.
    m_textLayout->draw(&painter, m_textFrame.topLeft());

    const QFontMetricsF chipMetrics(chipFont());
    for (const Chip& chip : m_chips) {
        QColor capsule = BrandColors::brandBlack();
        capsule.setAlphaF(0.12f);
        QPainterPath path;
        // A radius of half the height turns the short sides into half circles.
        path.addRoundedRect(chip.frame, chip.frame.height() / 2, chip.frame.height() / 2);
        painter.fillPath(path, capsule);

        const QSizeF keys = KeyboardShortcutKeycapsView::measure(chip.keyLabels, keycapHeight);
        const qreal labelWidth = chipMetrics.horizontalAdvance(chip.label);
        // The frame spans the chip's full height, so that centred drawing puts the label in the
        // vertical middle, while its width is just the label's advance.
        const QRectF labelFrame(chip.frame.left() + chipLeadingPadding, chip.frame.top(), labelWidth,
                                chip.frame.height());
        painter.setFont(chipFont());
        painter.setPen(BrandColors::brandBlack());
        painter.drawText(labelFrame, Qt::AlignCenter | Qt::TextSingleLine, chip.label);
        const QPointF keysOrigin(labelFrame.right() + chipSpacing,
                                 chip.frame.top() + (chip.frame.height() - keys.height()) / 2);
        KeyboardShortcutKeycapsView::paint(painter, keysOrigin, chip.keyLabels, BrandColors::brandBlack(),
                                           keycapHeight);
    }
    painter.restore();
}
