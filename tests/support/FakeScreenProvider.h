#pragma once

#include "platform/ScreenProvider.h"

// Screens and a pointer that the test sets; counts how often the pointer was read.
class FakeScreenProvider final : public ScreenProvider {
public:
    QList<ScreenDescriptor> screenList{{QRectF(0, 0, 1920, 1080), 1, QStringLiteral("primary"), 1.0}};
    QPointF mouse{960, 540};
    mutable int mouseLocationReads = 0;

    QList<ScreenDescriptor> screens() const override { return screenList; }
    QPointF mouseLocation() const override {
        ++mouseLocationReads;
        return mouse;
    }
};
