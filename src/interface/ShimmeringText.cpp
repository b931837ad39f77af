/*
 * Draws the text twice per frame: once faint, then again through a gradient pen that is opaque
 * only around the moving band. The band's position is a pure function of the timeline, while the
 * elided and laid-out line is cached, so a frame normally costs only the drawing. Text, width and
 * font form the cache key; colour is applied at paint time and needs no new layout.
 */
#include "interface/ShimmeringText.h"

#include "interface/ChatPanelPainting.h"
#include "interface/OneLineTextLayout.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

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
    // For a text 100 wide, a band fraction of 0.3 and a 2 s sweep, time 0.5 gives phase 0.25 and
    // band 30, so the centre is 160 * 0.25 - 30 = 10. At time 2 the phase wraps to 0 and the
    // centre returns to -30, out of sight.
    return (2 * band + textWidth) * phase - band;
}

const ShimmeringText::Line& ShimmeringText::line() const {
    // Comparing the key on every call replaces explicit invalidation: a new text, a resize or a
    // font change is noticed at the next use.
    if (m_line.layout && m_line.text == m_text && m_line.width == width() && m_line.font == font())
        return m_line;
    m_line.text = m_text;
    m_line.width = width();
    m_line.font = font();
    // One line: line breaks read as spaces, and what does not fit ends in an ellipsis.
    QString oneLine = m_text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetricsF metrics(font());
    m_line.shown = metrics.elidedText(oneLine, Qt::ElideRight, width());
    m_line.shownWidth = metrics.horizontalAdvance(m_line.shown);
    m_line.layout = OneLineTextLayout::make(m_line.shown, font());
    return m_line;
}

QString ShimmeringText::displayedText() const {
    return line().shown;
}

double ShimmeringText::displayedTextWidth() const {
    return line().shownWidth;
}

QSize ShimmeringText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Measured from the full text, not the elided one, so the hint does not shrink with the
    // widget. Rounding up keeps a fraction of a pixel from forcing an ellipsis.
    return {int(std::ceil(metrics.horizontalAdvance(m_text))),
            int(std::ceil(std::max(minimumHeight, metrics.height())))};
}

QSize ShimmeringText::minimumSizeHint() const {
    // Zero width lets a layout squeeze the line, which then elides.
    return {0, sizeHint().height()};
}

void ShimmeringText::paintEvent(QPaintEvent*) {
    const Line& shown = line();
    if (shown.shown.isEmpty())
        return;
    const QFontMetricsF metrics(font());
    const double textWidth = shown.shownWidth;
    const QPointF origin(0, (height() - metrics.height()) / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor faint = m_textColor;
    // Scales the colour's own opacity: 0.5 becomes 0.2.
    faint.setAlphaF(faint.alphaF() * 0.4f);
    painter.setPen(faint);
    shown.layout->draw(&painter, origin);

    // The bright copy shows only where the band passes: the text drawn again with a pen that fades in
    // and out across the band.
    const double band = textWidth * m_highlightBandWidthFraction;
    // An empty band would give a gradient with no length.
    if (band <= 0)
        return;
    const double centre =
        bandCentre(timelineSeconds(), textWidth, m_sweepDurationSeconds, m_highlightBandWidthFraction);
    QColor clear = m_textColor;
    clear.setAlpha(0);
    // The text starts at x 0, so the band's centre serves directly as a widget coordinate. Past
    // its ends the gradient continues its end colours, which are transparent, and only the faint
    // copy shows there.
    QLinearGradient sweep(centre - band / 2, 0, centre + band / 2, 0);
    sweep.setColorAt(0, clear);
    sweep.setColorAt(0.5, m_textColor);
    sweep.setColorAt(1, clear);
    painter.setPen(QPen(QBrush(sweep), 0));
    shown.layout->draw(&painter, origin);
}
