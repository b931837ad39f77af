#pragma once

class PermissionPrompts;

// The System Settings links and the Accessibility "Allow" action, as the onboarding and the settings
// pages call them. The once-per-run prompt flags live in the shared PermissionPrompts, which the
// engine uses too, so a request made on any page or by the engine counts for all of them.
class WindowPositionManager {
public:
    explicit WindowPositionManager(PermissionPrompts& prompts);

    void openScreenRecordingSettings();
    void openAccessibilitySettings();
    void requestAccessibilityPermission();

    // The settings page's Screen Recording rule while capture is not granted: the first request in
    // the run raises the prompt, every later one opens the Screen Recording settings.
    void promptForScreenRecording();
    bool hasShownScreenRecordingPrompt() const;

private:
    PermissionPrompts& m_prompts;
};
