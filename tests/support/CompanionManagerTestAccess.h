#pragma once

#include "engine/CompanionManager.h"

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
    TaskHandle& currentResponseTask() { return manager.m_currentResponseTask; }
    TaskHandle& transientHideTask() { return manager.m_transientHideTask; }
};
