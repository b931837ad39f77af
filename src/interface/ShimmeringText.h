#pragma once

#include "interface/TimelineView.h"

#include <QColor>
#include <QString>

// One line of text drawn faint, with a bright band sweeping across it from the leading edge to the
// trailing edge once per sweep: the question the companion is working on.
class ShimmeringText : public TimelineView {
    Q_OBJECT

public:
    static constexpr qreal fontSize = 15;
    static constexpr qreal minimumHeight = 20;

    ShimmeringText(QString text, QColor textColor, double sweepDurationSeconds,
                   double highlightBandWidthFraction, Clock& clock, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);

    // The band's centre for a text w wide at time t: from −b (entirely before the text) to w + b
    // (entirely past it) over each sweep, b being the band's width.
    static double bandCentre(double time, double textWidth, double sweepDurationSeconds,
                             double highlightBandWidthFraction);
    // The text as drawn in the available width: cut to one line with an ellipsis.
    QString displayedText() const;
    double displayedTextWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_textColor;
    double m_sweepDurationSeconds;
    double m_highlightBandWidthFraction;
};
