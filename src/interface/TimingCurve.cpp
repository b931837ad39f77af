/*
 * Maps a fraction of an animation's duration to progress along a cubic Bézier curve from (0, 0) to
 * (1, 1). Both coordinates are functions of a parameter t, so progress() first finds the t whose x
 * is the fraction and then evaluates y at that t.
 */
#include "interface/TimingCurve.h"

#include <algorithm>
#include <cmath>

namespace {
// One coordinate of the curve. The end points are fixed at 0 and 1, so the first term vanishes and
// the last is t cubed; p1 = 0.42, p2 = 1 and t = 0.5 give 0.6575.
double bezier(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
double bezierSlope(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}
} // namespace

TimingCurve::TimingCurve(Kind kind) {
    switch (kind) {
    case Kind::linear:
        *this = TimingCurve(0, 0, 1, 1);
        return;
    case Kind::easeIn:
        *this = TimingCurve(0.42, 0, 1, 1);
        return;
    case Kind::easeOut:
        *this = TimingCurve(0, 0, 0.58, 1);
        return;
    case Kind::easeInOut:
        *this = TimingCurve(0.42, 0, 0.58, 1);
        return;
    }
}

TimingCurve::TimingCurve(double x1, double y1, double x2, double y2)
    : m_x1(x1)
    , m_y1(y1)
    , m_x2(x2)
    , m_y2(y2) {}

double TimingCurve::progress(double fraction) const {
    const double x = std::clamp(fraction, 0.0, 1.0);
    if (x <= 0 || x >= 1)
        return x;
    // Solve bezier_x(t) = x: Newton's method, with bisection when the slope is too flat.
    double t = x;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double error = bezier(m_x1, m_x2, t) - x;
        if (std::abs(error) < 1e-9)
            return bezier(m_y1, m_y2, t);
        const double slope = bezierSlope(m_x1, m_x2, t);
        if (std::abs(slope) < 1e-6)
            break;
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    // Also reached when eight Newton steps have not converged. Halving relies on x growing with t,
    // which holds while x1 and x2 lie in [0, 1].
    double low = 0;
    double high = 1;
    t = x;
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double value = bezier(m_x1, m_x2, t);
        if (std::abs(value - x) < 1e-9)
            break;
        if (value < x)
            low = t;
        else
            high = t;
        t = (low + high) / 2;
    }
    return bezier(m_y1, m_y2, t);
}
