/*
 * Evaluates the damped oscillator directly from its starting state, with one formula each for
 * critical, under- and overdamped motion. Nothing is accumulated between calls.
 */
#include "interface/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The lower bound on the response keeps the frequency finite, and negative damping, which would
// make the motion grow, is raised to 0.
Spring::Spring(double response, double dampingFraction)
    : m_response(std::max(response, 1e-6))
    , m_dampingFraction(std::max(dampingFraction, 0.0))
    , m_naturalFrequency(2 * std::numbers::pi / m_response) {}

Spring::State Spring::evaluate(State initial, double elapsed) const {
    const double x0 = initial.displacement;
    const double v0 = initial.velocity;
    const double w0 = m_naturalFrequency;
    const double zeta = m_dampingFraction;
    const double t = elapsed;

    // Close to 1 the other two formulas would divide by a frequency or root difference near zero.
    if (std::abs(zeta - 1.0) < 1e-9) {
        const double b = v0 + w0 * x0;
        const double decay = std::exp(-w0 * t);
        return {decay * (x0 + b * t), decay * (b - w0 * (x0 + b * t))};
    }
    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double a = x0;
        // Chosen so that at t = 0 the velocity below reduces to v0.
        const double b = (v0 + zeta * w0 * x0) / wd;
        const double decay = std::exp(-zeta * w0 * t);
        const double c = std::cos(wd * t);
        const double s = std::sin(wd * t);
        const double x = decay * (a * c + b * s);
        const double v = decay * ((b * wd - zeta * w0 * a) * c - (a * wd + zeta * w0 * b) * s);
        return {x, v};
    }
    const double root = w0 * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * w0 + root;
    const double r2 = -zeta * w0 - root;
    // Solves c1 + c2 = x0 and c1 * r1 + c2 * r2 = v0.
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    const double e1 = std::exp(r1 * t);
    const double e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}
