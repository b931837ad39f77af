#pragma once

#include "platform/ScreenProvider.h"
#include "shared/Clock.h"

#include <QList>

class CompanionManager;

// The overlay windows as the engine drives them: one per display, shown, hidden at once, or faded.
class OverlayPresenter {
public:
    virtual ~OverlayPresenter() = default;

    virtual void showOverlay(const QList<ScreenDescriptor>& screens, CompanionManager& companionManager) = 0;
    virtual void hideOverlay() = 0;
    virtual void fadeOutOverlay(Clock::Duration duration) = 0;
    // A question is likely soon: what showing the overlay on these screens takes may be made ready now.
    virtual void prepareOverlay(const QList<ScreenDescriptor>& screens) { Q_UNUSED(screens); }
};
