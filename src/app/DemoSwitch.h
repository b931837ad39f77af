#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"
#include "shared/Task.h"

#include <QWidget>

class Clock;

// A switch that keeps turning itself on and off, to show what to do in the desktop's settings. Its
// loop runs only while it is on screen: 1.2 s off, then on for 1.8 s, each change eased over 0.25 s.
// With reduced motion it shows switched on and never moves.
class DemoSwitch : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize trackSize{38, 22};
    static constexpr int knobDiameter = 18;
    static constexpr int knobPadding = 2;
    static constexpr double offDuration = 1.2;
    static constexpr double onDuration = 1.8;
    static constexpr double toggleDuration = 0.25;

    explicit DemoSwitch(Clock& clock, QWidget* parent = nullptr);
    ~DemoSwitch() override;

    // The desktop's reduce-motion setting, handed in by the owner.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }

    bool isOn() const { return m_isOn; }
    bool isLoopRunning() const { return m_loop.isSet() && !m_loop.isCancelled() && !m_loop.isFinished(); }
    // How far the knob is towards the on position (0 to 1) as drawn now.
    double knobProgress() const;

    QSize sizeHint() const override { return trackSize; }
    QSize minimumSizeHint() const override { return trackSize; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startLoop();
    void setOn(bool on, bool animated);
    void onFrame();
    double now() const;

    Clock& m_clock;
    bool m_reduceMotion = false;
    bool m_isOn = false;
    AnimatedValue m_knob{0};
    ClockTimer m_frameTimer;
    TaskHandle m_loop;
};
