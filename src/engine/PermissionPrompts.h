#pragma once

class AccessibilityPermission;
class ScreenCaptureSource;
class SystemSettingsLauncher;

// The two permission prompts and the settings links that every "Allow" button shares. Each prompt is
// raised at most once per run; later requests open the desktop's settings pane instead. One instance
// lives for the whole process and is handed to the engine and to the settings and onboarding pages,
// so they all share its two flags. Main thread only.
class PermissionPrompts {
public:
    // Any of them may be missing; a missing facility grants nothing and opens nothing.
    PermissionPrompts(SystemSettingsLauncher* settings, ScreenCaptureSource* screenCapture,
                      AccessibilityPermission* accessibility);

    bool hasShownScreenRecordingPrompt() const { return m_hasShownScreenRecordingPrompt; }
    bool hasShownAccessibilityPrompt() const { return m_hasShownAccessibilityPrompt; }

    // Whether this desktop has Accessibility settings that a later request would open.
    bool canOpenAccessibilitySettings() const;

    void openScreenRecordingSettings();
    void openAccessibilitySettings();

    // For use while screen capture is not granted: the first call in the run raises the prompt,
    // every later one opens the Screen Recording settings.
    void promptForScreenRecording();

    // Nothing when accessibility is already granted; otherwise the first call in the run asks for it,
    // every later one opens the Accessibility settings. The engine's permission refresh reports the
    // outcome.
    void requestAccessibilityPermission();

private:
    SystemSettingsLauncher* m_settings;
    ScreenCaptureSource* m_screenCapture;
    AccessibilityPermission* m_accessibility;
    bool m_hasShownScreenRecordingPrompt = false;
    bool m_hasShownAccessibilityPrompt = false;
};
