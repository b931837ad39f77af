#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QGraphicsEffect>
#include <QPointer>

class Clock;

// Brings a view in with a fade, optionally growing from a scale about its bottom-left corner. The view
// is drawn through a graphics effect only while the transition runs; the effect goes once it ends.
class AppearanceTransition : public QGraphicsEffect {
    Q_OBJECT

public:
    // Starts at once; the transition belongs to the view and ends with it.
    static AppearanceTransition* start(QWidget& view, Clock& clock, const Animation& animation,
                                       qreal initialScale = 1.0);

    double progress() const;

protected:
    void draw(QPainter* painter) override;

private:
    AppearanceTransition(QWidget& view, Clock& clock, const Animation& animation, qreal initialScale);
    void advance();

    QPointer<QWidget> m_view;
    Clock& m_clock;
    qreal m_initialScale;
    AnimatedValue m_progress;
    ClockTimer m_timer;
};
