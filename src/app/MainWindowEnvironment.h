#pragma once

#include "shared/BuildConfig.h"

#include <QString>

class BrowserOpener;
class Clock;
class DesktopAppearance;
class GlimmerbayUpdater;
class LoginItemService;
class PermissionPrompts;
class ScreenCaptureSource;
class SupabaseAuthManager;
class UserDefaults;
class WindowShapeSystem;

// What the main window's onboarding and pages need besides the engine, handed to the root view by the
// application. Pointers that may be missing say so; a missing facility makes its action do nothing.
struct MainWindowEnvironment {
    UserDefaults* userDefaults = nullptr;
    // The process-wide sign-in state.
    SupabaseAuthManager* authManager = nullptr;
    // Drives the onboarding's animations.
    Clock* clock = nullptr;
    // The once-per-run permission prompts, shared with the engine; may be missing.
    PermissionPrompts* permissionPrompts = nullptr;
    // Tells whether screen capture is granted, for the Screen Recording "Allow"; may be missing.
    ScreenCaptureSource* screenCapture = nullptr;
    // "Open at login"; may be missing (the switch then stays off).
    LoginItemService* loginItem = nullptr;
    // "Check for updates"; may be missing.
    GlimmerbayUpdater* updater = nullptr;
    // Opens the account web page; may be missing.
    BrowserOpener* browser = nullptr;
    // The version in the About section; empty when unknown.
    QString appVersion = QString::fromUtf8(BuildConfig::version);
    // The account web site's base address, without a trailing slash.
    QString accountSiteBaseURL = QString::fromUtf8(BuildConfig::accountSiteBaseURL);
    // Cuts the pages' pop-up lists to their outline where no compositor blends them; may be missing.
    WindowShapeSystem* windowShapes = nullptr;
    // The desktop's appearance preferences, followed as they change: with reduced motion the
    // onboarding's guide cursor stands still. May be missing (full motion then).
    DesktopAppearance* appearance = nullptr;
};
