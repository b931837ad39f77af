#pragma once

// Where the overlay's random choices come from (typing delays, pointer phrases); tests script them.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // Uniform in [lower, upper], both included.
    virtual double uniform(double lower, double upper) = 0;
    // Uniform in [0, count); count is at least 1.
    virtual int index(int count) = 0;
};
