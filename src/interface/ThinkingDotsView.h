#pragma once

#include "interface/TimelineView.h"

// Three yellow dots whose opacity swings in a wave while the companion has not said anything yet.
class ThinkingDotsView : public TimelineView {
    Q_OBJECT

public:
    static constexpr int dotCount = 3;
    static constexpr qreal dotDiameter = 6;
    static constexpr qreal dotSpacing = 5;
    static constexpr qreal rowHeight = 18;

    explicit ThinkingDotsView(Clock& clock, QWidget* parent = nullptr);

    // Between 0.35 and 1.0; each dot trails its left neighbour by 0.6 rad.
    static double dotOpacity(double time, int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
