#pragma once

// Shared by the desktop tests of the permissions: the real permission pieces, the poll's bound, and
// the session's accessibility put back on.

#include "DesktopTools.h"
#include "engine/CompanionEnvironment.h"
#include "engine/PermissionPrompts.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenCaptureSource.h"
#include "platform/xdg/XdgSystemSettingsLauncher.h"
#include "shared/BuildConfig.h"

#include <memory>

namespace PermissionsDesktop {

// One poll interval, plus room for the bus round trips of the check itself.
constexpr int pollBoundMilliseconds = 1500 + 1000;

// The tests after this one need accessibility on, whatever happens here.
struct AccessibilityRestorer {
    ~AccessibilityRestorer() { Desktop::setSessionAccessibility(true); }
};

} // namespace PermissionsDesktop

// The test capture of the real screen, the session's accessibility switch and the desktop's settings
// panes, with the prompts over them.
struct DesktopPermissions {
    X11ScreenCaptureSource capture{std::make_shared<X11Connection>(),
                                   QString::fromLatin1(BuildConfig::bundleIdentifier)};
    AtspiAccessibilityPermission accessibility;
    XdgSystemSettingsLauncher settings;
    PermissionPrompts prompts{&settings, &capture, &accessibility};

    // Hands the pieces to an engine.
    void addTo(CompanionEnvironment& environment) {
        environment.screenCapture = &capture;
        environment.accessibilityPermission = &accessibility;
        environment.permissionPrompts = &prompts;
    }
};
