#pragma once

#include "interface/Spring.h"
#include "interface/TimingCurve.h"

#include <QPointF>

#include <optional>

// How a change of a drawn value reaches the screen: at once, along a timing curve over a duration,
// or with a spring.
struct Animation {
    enum class Kind { none, timed, spring };

    Kind kind = Kind::none;
    TimingCurve curve = TimingCurve();
    double duration = 0;
    double response = 0;
    double dampingFraction = 1;

    static Animation immediate() { return {}; }
    static Animation timed(TimingCurve::Kind curve, double duration) {
        return {Kind::timed, TimingCurve(curve), duration, 0, 1};
    }
    static Animation spring(double response, double dampingFraction) {
        return {Kind::spring, TimingCurve(), 0, response, dampingFraction};
    }
};

// One drawn number: the target that the state holds and the value on screen at a given time, which
// approaches the target as the last change's animation says. A spring keeps its velocity when the
// target moves on, so a value that keeps being retargeted (the cursor trailing the mouse) stays smooth.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0)
        : m_target(value)
        , m_from(value) {}

    void set(double target, const Animation& animation, double now);
    double target() const { return m_target; }
    double value(double now) const;
    double velocity(double now) const;
    bool isAnimating(double now) const;

private:
    double m_target;
    double m_from;
    double m_fromVelocity = 0;
    double m_start = 0;
    Animation m_animation;
    std::optional<Spring> m_spring;
};

// Two animated numbers moved together.
class AnimatedPoint {
public:
    explicit AnimatedPoint(QPointF value = {})
        : m_x(value.x())
        , m_y(value.y()) {}

    void set(QPointF target, const Animation& animation, double now) {
        m_x.set(target.x(), animation, now);
        m_y.set(target.y(), animation, now);
    }
    QPointF target() const { return {m_x.target(), m_y.target()}; }
    QPointF value(double now) const { return {m_x.value(now), m_y.value(now)}; }
    bool isAnimating(double now) const { return m_x.isAnimating(now) || m_y.isAnimating(now); }

private:
    AnimatedValue m_x;
    AnimatedValue m_y;
};
