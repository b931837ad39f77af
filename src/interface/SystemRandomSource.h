/*
 * Draws random numbers and list positions from Qt's shared global generator.
 */
#pragma once

#include "interface/RandomSource.h"

// The process's random generator.
class SystemRandomSource final : public RandomSource {
public:
    double uniform(double lower, double upper) override;
    int index(int count) override;
};
