#pragma once

#include "platform/ScreenProvider.h"

// The screens Qt knows (one per RandR monitor on X11) and the pointer.
class QtScreenProvider final : public ScreenProvider {
public:
    QList<ScreenDescriptor> screens() const override;
    QPointF mouseLocation() const override;
};
