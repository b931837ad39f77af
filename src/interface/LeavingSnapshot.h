#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QPixmap>
#include <QWidget>

class Clock;

// A view on its way out: a picture of what was in sight of it, left in its place above its siblings,
// that fades out while shrinking about the view's bottom-left corner to a final scale, and then goes. The
// view itself can be hidden or deleted at once, so the layout moves on without waiting for the animation.
class LeavingSnapshot : public QWidget {
    Q_OBJECT

public:
    // Does nothing for a view that is not shown or has no parent. The snapshot belongs to the parent.
    static LeavingSnapshot* start(QWidget& view, Clock& clock, const Animation& animation,
                                  qreal finalScale = 1.0);

    // 1 when it starts, 0 when it is gone.
    double presence() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LeavingSnapshot(QWidget& view, Clock& clock, const Animation& animation, qreal finalScale);
    void advance();

    Clock& m_clock;
    QPixmap m_picture;
    // The view's bottom-left corner, in the picture's coordinates.
    QPointF m_anchor;
    qreal m_finalScale;
    AnimatedValue m_presence;
    ClockTimer m_timer;
};
