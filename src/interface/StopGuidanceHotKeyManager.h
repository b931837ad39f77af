#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QMetaObject>
#include <QObject>

#include <optional>

class CompanionManager;

// The two desktop-wide hot keys that answer the companion whatever application has the focus: ⌘. stops
// the work in progress (or says a finished walkthrough is done) and ⌘\ says it is not done yet. Each
// is held only while it means something; otherwise the keys belong to the other applications.
class StopGuidanceHotKeyManager : public QObject {
    Q_OBJECT

public:
    // ⌘ is the Super key.
    static constexpr HotKey stopHotKey{HotKey::periodKeysym, Qt::MetaModifier};
    static constexpr HotKey continueHotKey{HotKey::backslashKeysym, Qt::MetaModifier};
    // Which hot key fired.
    static constexpr quint32 stopHotKeyIdentifier = 1;
    static constexpr quint32 continueHotKeyIdentifier = 2;

    // Registers nothing until start().
    StopGuidanceHotKeyManager(CompanionManager& companionManager, HotKeyRegistrar& registrar,
                              QObject* parent = nullptr);
    ~StopGuidanceHotKeyManager() override;

    // Follows the engine from now on, starting with its present state.
    void start();
    // Stops following the engine and gives both keys back. Safe to call twice or without start().
    void stop();

    bool isStopHotKeyRegistered() const { return m_registeredHotKeyReference.has_value(); }
    bool isContinueHotKeyRegistered() const { return m_registeredContinueHotKeyReference.has_value(); }

private:
    void handleBusyStateChange();
    void handleCompletionConfirmationChange();
    void registerStopHotKey();
    void registerContinueHotKey();
    void handleHotKey(quint32 identifier);

    CompanionManager& m_companionManager;
    HotKeyRegistrar& m_registrar;
    std::optional<HotKeyRegistrar::Registration> m_registeredHotKeyReference;
    std::optional<HotKeyRegistrar::Registration> m_registeredContinueHotKeyReference;
    QMetaObject::Connection m_busyStateCancellable;
    QMetaObject::Connection m_busyGoalCancellable;
    QMetaObject::Connection m_completionConfirmationCancellable;
    // The last values acted on: repeats are dropped.
    std::optional<bool> m_lastBusy;
    std::optional<bool> m_lastAwaitingConfirmation;
};
