/*
 * Derives an animated number from the time passed in instead of stepping it. set() stores the
 * start value, start velocity, target and start time, and the other methods compute from these on
 * demand, so callers must pass seconds from one and the same clock.
 */
#include "interface/AnimatedValue.h"

#include <cmath>

namespace {
// A spring counts as settled once it is this close to rest; the last step to the target is invisible.
constexpr double settledDisplacement = 1e-3;
constexpr double settledVelocity = 1e-2;
} // namespace

void AnimatedValue::set(double target, const Animation& animation, double now) {
    // Both are read before any member changes, because they evaluate the animation that is about
    // to be replaced.
    const double current = value(now);
    const double currentVelocity = velocity(now);
    m_from = current;
    m_fromVelocity = animation.kind == Animation::Kind::spring ? currentVelocity : 0;
    m_target = target;
    m_start = now;
    m_animation = animation;
    if (animation.kind == Animation::Kind::spring)
        m_spring.emplace(animation.response, animation.dampingFraction);
    else
        m_spring.reset();
    if (animation.kind == Animation::Kind::none ||
        (animation.kind == Animation::Kind::timed && animation.duration <= 0))
        m_from = target;
}

double AnimatedValue::value(double now) const {
    // A time before the start counts as the start itself.
    const double elapsed = std::max(0.0, now - m_start);
    switch (m_animation.kind) {
    case Animation::Kind::none:
        return m_target;
    case Animation::Kind::timed: {
        if (m_animation.duration <= 0 || elapsed >= m_animation.duration)
            return m_target;
        const double progress = m_animation.curve.progress(elapsed / m_animation.duration);
        return m_from + (m_target - m_from) * progress;
    }
    case Animation::Kind::spring: {
        // The spring works on the distance from the target: going from 2 to 10 starts at -8, and
        // 10 - 8 gives 2 on screen.
        const Spring::State state = m_spring->evaluate({m_from - m_target, m_fromVelocity}, elapsed);
        if (std::abs(state.displacement) < settledDisplacement && std::abs(state.velocity) < settledVelocity)
            return m_target;
        return m_target + state.displacement;
    }
    }
    return m_target;
}

double AnimatedValue::velocity(double now) const {
    if (m_animation.kind != Animation::Kind::spring)
        return 0;
    const Spring::State state =
        m_spring->evaluate({m_from - m_target, m_fromVelocity}, std::max(0.0, now - m_start));
    // These are the limits value() uses, so both report rest at the same moment.
    if (std::abs(state.displacement) < settledDisplacement && std::abs(state.velocity) < settledVelocity)
        return 0;
    return state.velocity;
}

bool AnimatedValue::isAnimating(double now) const {
    switch (m_animation.kind) {
    case Animation::Kind::none:
        return false;
    case Animation::Kind::timed:
        return now - m_start < m_animation.duration;
    case Animation::Kind::spring:
        // Velocity alone is not enough, as it is also 0 where a spring turns round. The exact
        // comparison works because value() returns m_target itself once settled.
        return velocity(now) != 0 || value(now) != m_target;
    }
    return false;
}
