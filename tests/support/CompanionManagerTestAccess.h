#pragma once

#include "engine/CompanionManager.h"
#include "shared/ClockTimer.h"

// Lets engine tests put the engine into a state and call its internal operations.
struct CompanionManagerTestAccess {
    CompanionManager& manager;

    void appendChatMessage(const CompanionChatMessage& message) { manager.appendChatMessage(message); }
    void updateActiveAssistantMessage(const QString& text, bool isError) {
        manager.updateActiveAssistantMessage(text, isError);
    }
    void setActiveAssistantChatMessageIdentifier(std::optional<QUuid> id) {
        manager.m_activeAssistantChatMessageIdentifier = id;
    }
    void setCompanionState(CompanionState state) { manager.setCompanionState(state); }
    void setActiveGuidedTaskGoal(const std::optional<QString>& goal) {
        manager.setActiveGuidedTaskGoal(goal);
    }
    void setResponseText(const QString& text) { manager.setResponseText(text); }
    void setResponseErrorMessage(const std::optional<QString>& text) {
        manager.setResponseErrorMessage(text);
    }
    void setDetectedElement(QPointF location, QRectF frame, const std::optional<QString>& bubble) {
        manager.setDetectedElementScreenLocation(location);
        manager.setDetectedElementDisplayFrame(frame);
        manager.setDetectedElementBubbleText(bubble);
    }
    void setCompletionBubbleText(const std::optional<QString>& text) {
        manager.setCompletionBubbleText(text);
    }
    void setPersistentGuidanceBubbleText(const std::optional<QString>& text) {
        manager.setPersistentGuidanceBubbleText(text);
    }
    void setHasScreenPermissions(bool recording, bool content) {
        manager.setHasScreenRecordingPermission(recording);
        manager.setHasScreenContentPermission(content);
    }
    // The target's parts one by one (a location without a display frame, say).
    void setDetectedElementScreenLocation(const std::optional<QPointF>& location) {
        manager.setDetectedElementScreenLocation(location);
    }
    void setDetectedElementDisplayFrame(const std::optional<QRectF>& frame) {
        manager.setDetectedElementDisplayFrame(frame);
    }
    void setDetectedElementBubbleText(const std::optional<QString>& text) {
        manager.setDetectedElementBubbleText(text);
    }
    // A question's launch origin, counted as a new launch request when present.
    void setWispLaunchOrigin(const std::optional<QPointF>& origin) {
        manager.setWispLaunchOriginScreenLocation(origin);
        if (origin)
            manager.setWispLaunchRequestCount(manager.wispLaunchRequestCount() + 1);
    }
    void setIsAwaitingCompletionConfirmation(bool awaiting) {
        manager.setIsAwaitingCompletionConfirmation(awaiting);
    }
    void setIsGuidanceInKorean(bool korean) { manager.setIsGuidanceInKorean(korean); }
    void showOverlayOnAllScreens() { manager.showOverlayOnAllScreens(); }
    void scheduleTransientOverlayHide() { manager.scheduleTransientOverlayHide(); }
    TaskHandle& currentResponseTask() { return manager.m_currentResponseTask; }
    TaskHandle& transientHideTask() { return manager.m_transientHideTask; }
    bool isPermissionPollRunning() const {
        return manager.m_permissionCheckTimer && manager.m_permissionCheckTimer->isActive();
    }
    void handleScreenContentProbeResult(bool didCapture) {
        manager.handleScreenContentProbeResult(didCapture);
    }
};
