/*
 * Names two states, idle and processing, without implicit conversion to integers.
 */
#pragma once

enum class CompanionState {
    idle,
    processing,
};
