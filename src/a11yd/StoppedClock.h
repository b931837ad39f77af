#pragma once

#include "shared/Clock.h"

// A clock whose time never passes: the reference reading runs to its end whatever it takes, so
// that what it lists is the whole walk. Schedules nothing.
class StoppedClock final : public Clock {
public:
    Duration now() const override { return {}; }
    TimerId schedule(Duration, QObject*, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
};
