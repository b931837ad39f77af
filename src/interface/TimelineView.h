#pragma once

#include "shared/ClockTimer.h"

#include <QWidget>

class Clock;

// A view redrawn on a schedule while it is on screen, for drawings that are a function of time.
// Every view reads the same clock, so instances of one animation run in step.
class TimelineView : public QWidget {
    Q_OBJECT

public:
    TimelineView(Clock& clock, double minimumInterval, QWidget* parent = nullptr);

    // The time of the current drawing, in seconds.
    double timelineSeconds() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Clock& m_clock;
    double m_minimumInterval;
    ClockTimer m_timer;
};
