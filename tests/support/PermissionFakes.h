#pragma once

#include "EngineFixture.h"
#include "FakeAccessibility.h"
#include "FakeScreenCaptureSource.h"
#include "FakeSystemSettingsLauncher.h"
#include "engine/PermissionPrompts.h"

// The facilities that the permissions depend on, as fakes, and the shared prompts over them. By
// default capture and accessibility are granted and one 1920×1080 display is listed. Declare it
// before the EngineFixture whose engine uses it.
struct PermissionFakes {
    FakeScreenCaptureSource capture;
    FakeAccessibilityPermission accessibility;
    FakeSystemSettingsLauncher settings;
    PermissionPrompts prompts{&settings, &capture, &accessibility};

    PermissionFakes() { capture.setContent({{{7, QRectF(0, 0, 1920, 1080), 1920, 1080}}, {}}); }

    // Makes the fixture's engine with these fakes.
    CompanionManager& makeEngine(EngineFixture& fixture) {
        CompanionEnvironment environment = fixture.environment();
        environment.screenCapture = &capture;
        environment.accessibilityPermission = &accessibility;
        environment.permissionPrompts = &prompts;
        fixture.manager = std::make_unique<CompanionManager>(environment);
        return *fixture.manager;
    }
};
