/*
 * Forwards calls unchanged to a PermissionPrompts object held by reference, which must therefore
 * outlive this one. No state is kept here, so hasShownScreenRecordingPrompt() reports whatever
 * that shared object currently says.
 */
#include "app/WindowPositionManager.h"

#include "engine/PermissionPrompts.h"

WindowPositionManager::WindowPositionManager(PermissionPrompts& prompts)
    : m_prompts(prompts) {}

void WindowPositionManager::openScreenRecordingSettings() {
    m_prompts.openScreenRecordingSettings();
}

void WindowPositionManager::openAccessibilitySettings() {
    m_prompts.openAccessibilitySettings();
}

void WindowPositionManager::requestAccessibilityPermission() {
    m_prompts.requestAccessibilityPermission();
}

void WindowPositionManager::promptForScreenRecording() {
    m_prompts.promptForScreenRecording();
}

bool WindowPositionManager::hasShownScreenRecordingPrompt() const {
    return m_prompts.hasShownScreenRecordingPrompt();
}
