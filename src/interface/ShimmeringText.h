#pragma once

#include "interface/TimelineView.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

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
    // The line as drawn, laid out once for its text, width and font: the band sweeps every frame.
    struct Line {
        QString text;
        int width = 0;
        QFont font;
        QString shown;
        double shownWidth = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    const Line& line() const;

    QString m_text;
    mutable Line m_line;
    QColor m_textColor;
    double m_sweepDurationSeconds;
    double m_highlightBandWidthFraction;
};
