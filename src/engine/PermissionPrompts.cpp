/*
 * Sends a permission request either to the platform's own prompt or, once that prompt has been
 * used in this run, to the matching settings pane. Each request sets its flag before the platform
 * call, so the choice rests on the order of calls alone and not on what the platform answered.
 */
#include "engine/PermissionPrompts.h"

#include "platform/AccessibilityPermission.h"
#include "platform/ScreenCaptureSource.h"
#include "platform/SystemSettingsLauncher.h"

PermissionPrompts::PermissionPrompts(SystemSettingsLauncher* settings, ScreenCaptureSource* screenCapture,
                                     AccessibilityPermission* accessibility)
    : m_settings(settings)
    , m_screenCapture(screenCapture)
    , m_accessibility(accessibility) {}

bool PermissionPrompts::canOpenAccessibilitySettings() const {
    return m_settings && m_settings->hasPane(SystemSettingsPane::accessibility);
}

void PermissionPrompts::openScreenRecordingSettings() {
    if (m_settings)
        m_settings->openPane(SystemSettingsPane::screenRecording);
}

void PermissionPrompts::openAccessibilitySettings() {
    if (m_settings)
        m_settings->openPane(SystemSettingsPane::accessibility);
}

void PermissionPrompts::promptForScreenRecording() {
    if (m_hasShownScreenRecordingPrompt) {
        openScreenRecordingSettings();
        return;
    }
    m_hasShownScreenRecordingPrompt = true;
    if (m_screenCapture)
        m_screenCapture->requestAccess();
}

void PermissionPrompts::requestAccessibilityPermission() {
    // Trust is checked before the flag, so a call made while access is already granted does not
    // use up the one prompt of the run.
    if (m_accessibility && m_accessibility->isProcessTrusted())
        return;
    if (m_hasShownAccessibilityPrompt) {
        openAccessibilitySettings();
        return;
    }
    m_hasShownAccessibilityPrompt = true;
    if (m_accessibility)
        m_accessibility->requestTrust();
}
