#include "interface/ShimmeringText.h"

#include "interface/ChatPanelPainting.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

ShimmeringText::ShimmeringText(QString text, QColor textColor, double sweepDurationSeconds,
                               double highlightBandWidthFraction, Clock& clock, QWidget* parent)
    : TimelineView(clock, 1.0 / 60.0, parent)
    , m_text(std::move(text))
    , m_textColor(std::move(textColor))
    , m_sweepDurationSeconds(sweepDurationSeconds)
    , m_highlightBandWidthFraction(highlightBandWidthFraction) {
    setFont(ChatPanelPainting::font(fontSize, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShimmeringText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ShimmeringText::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

double ShimmeringText::bandCentre(double time, double textWidth, double sweepDurationSeconds,
                                  double highlightBandWidthFraction) {
    if (sweepDurationSeconds <= 0)
        return 0;
    const double phase = std::fmod(time, sweepDurationSeconds) / sweepDurationSeconds;
    const double band = textWidth * highlightBandWidthFraction;
    return (2 * band + textWidth) * phase - band;
}

QString ShimmeringText::displayedText() const {
    // One line: line breaks read as spaces, and what does not fit ends in an ellipsis.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font()).elidedText(line, Qt::ElideRight, width());
}

double ShimmeringText::displayedTextWidth() const {
    return QFontMetricsF(font()).horizontalAdvance(displayedText());
}

QSize ShimmeringText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(m_text))),
            int(std::ceil(std::max(minimumHeight, metrics.height())))};
}

QSize ShimmeringText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ShimmeringText::paintEvent(QPaintEvent*) {
    const QString line = displayedText();
    if (line.isEmpty())
        return;
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(line);
    const QRectF textRect(0, (height() - metrics.height()) / 2, textWidth, metrics.height());

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    QColor faint = m_textColor;
    faint.setAlphaF(faint.alphaF() * 0.4f);
    painter.setPen(faint);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);

    // The bright copy shows only where the band passes.
    const double band = textWidth * m_highlightBandWidthFraction;
    if (band <= 0)
        return;
    const double centre =
        bandCentre(timelineSeconds(), textWidth, m_sweepDurationSeconds, m_highlightBandWidthFraction);
    const qreal scale = devicePixelRatioF();
    QImage highlight(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
    highlight.setDevicePixelRatio(scale);
    highlight.fill(Qt::transparent);
    {
        QPainter layer(&highlight);
        layer.setRenderHint(QPainter::TextAntialiasing);
        layer.setFont(font());
        layer.setPen(m_textColor);
        layer.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        QLinearGradient mask(centre - band / 2, 0, centre + band / 2, 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(0.5, Qt::white);
        mask.setColorAt(1, Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.fillRect(QRectF(0, 0, width(), height()), mask);
    }
    painter.drawImage(QPointF(0, 0), highlight);
}
