#pragma once

#include "platform/WebContentAccessibilitySwitch.h"

// The session's org.a11y.Status ScreenReaderEnabled property on the session bus's org.a11y.Bus.
class AtspiScreenReaderSwitch final : public WebContentAccessibilitySwitch {
public:
    // Each call waits at most this long for the bus.
    static constexpr int callTimeoutMilliseconds = 250;

    bool switchOn() override;
};
