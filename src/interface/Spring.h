#pragma once

// A damped spring given the way the interface describes its animations: the response (the period
// of the undamped oscillation, in seconds) and the damping fraction (1 is critical damping, below
// it the spring overshoots). Unit mass, stiffness (2π / response)², damping 4π · fraction / response.
// The motion is evaluated in closed form, so it is exact at any time step.
class Spring {
public:
    struct State {
        double displacement = 0; // value minus target
        double velocity = 0;     // per second
    };

    Spring(double response, double dampingFraction);

    double response() const { return m_response; }
    double dampingFraction() const { return m_dampingFraction; }
    double stiffness() const { return m_naturalFrequency * m_naturalFrequency; }
    double damping() const { return 2 * m_dampingFraction * m_naturalFrequency; }

    // Where a spring released at the given state stands after elapsed seconds.
    State evaluate(State initial, double elapsed) const;

private:
    double m_response;
    double m_dampingFraction;
    double m_naturalFrequency;
};
