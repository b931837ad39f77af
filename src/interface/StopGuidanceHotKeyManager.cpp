/*
 * Turns changes in the engine's state into holding or releasing two desktop-wide keys. Two signals
 * feed the handler for the stop key and a third feeds the handler for the continue key. Each
 * handler reads the engine's present state, compares it with the value it last acted on, and
 * registers or unregisters only when they differ. A key press travels the other way, through a
 * callback that carries an identifier, and ends in a call on the engine. The optional
 * registrations record which keys are held at the moment.
 */
#include "interface/StopGuidanceHotKeyManager.h"

#include "engine/CompanionManager.h"
#include "shared/Log.h"

StopGuidanceHotKeyManager::StopGuidanceHotKeyManager(CompanionManager& companionManager,
                                                     HotKeyRegistrar& registrar, QObject* parent)
    : QObject(parent)
    , m_companionManager(companionManager)
    , m_registrar(registrar) {}

// Held keys are given back here through the registrar, so the registrar has to outlive this
// object.
StopGuidanceHotKeyManager::~StopGuidanceHotKeyManager() {
    stop();
}

void StopGuidanceHotKeyManager::start() {
    // Changes are acted on from the event loop, never in the middle of the engine's own work (which
    // may be running because one of these very keys was pressed).
    disconnect(m_busyStateCancellable);
    disconnect(m_busyGoalCancellable);
    // An empty optional equals neither true nor false, so forgetting the last value makes the
    // handler act on the present state even if it is the same as before.
    m_lastBusy.reset();
    m_busyStateCancellable = connect(&m_companionManager, &CompanionManager::companionStateChanged, this,
                                     &StopGuidanceHotKeyManager::handleBusyStateChange, Qt::QueuedConnection);
    m_busyGoalCancellable = connect(&m_companionManager, &CompanionManager::activeGuidedTaskGoalChanged, this,
                                    &StopGuidanceHotKeyManager::handleBusyStateChange, Qt::QueuedConnection);
    // The connections report only later changes; a state the engine is already in is picked up by
    // this direct call.
    handleBusyStateChange();

    disconnect(m_completionConfirmationCancellable);
    m_lastAwaitingConfirmation.reset();
    m_completionConfirmationCancellable =
        connect(&m_companionManager, &CompanionManager::isAwaitingCompletionConfirmationChanged, this,
                &StopGuidanceHotKeyManager::handleCompletionConfirmationChange, Qt::QueuedConnection);
    handleCompletionConfirmationChange();
}

void StopGuidanceHotKeyManager::stop() {
    disconnect(m_busyStateCancellable);
    disconnect(m_busyGoalCancellable);
    disconnect(m_completionConfirmationCancellable);
    m_busyStateCancellable = {};
    m_busyGoalCancellable = {};
    m_completionConfirmationCancellable = {};
    m_lastBusy.reset();
    m_lastAwaitingConfirmation.reset();
    if (m_registeredHotKeyReference)
        m_registrar.unregisterHotKey(*m_registeredHotKeyReference);
    m_registeredHotKeyReference.reset();
    if (m_registeredContinueHotKeyReference)
        m_registrar.unregisterHotKey(*m_registeredContinueHotKeyReference);
    m_registeredContinueHotKeyReference.reset();
}

// Both signals lead here, and the state is read afresh instead of being taken from the signal.
// Moving from processing to an active goal keeps busy true, so the key is not released and taken
// again in between.
void StopGuidanceHotKeyManager::handleBusyStateChange() {
    const bool busy = m_companionManager.activeGuidedTaskGoal().has_value() ||
                      m_companionManager.companionState() == CompanionState::processing;
    if (m_lastBusy == busy)
        return;
    m_lastBusy = busy;
    if (busy) {
        registerStopHotKey();
        return;
    }
    if (m_registeredHotKeyReference)
        m_registrar.unregisterHotKey(*m_registeredHotKeyReference);
    m_registeredHotKeyReference.reset();
}

void StopGuidanceHotKeyManager::handleCompletionConfirmationChange() {
    const bool awaiting = m_companionManager.isAwaitingCompletionConfirmation();
    if (m_lastAwaitingConfirmation == awaiting)
        return;
    m_lastAwaitingConfirmation = awaiting;
    if (awaiting) {
        registerContinueHotKey();
        return;
    }
    if (m_registeredContinueHotKeyReference)
        m_registrar.unregisterHotKey(*m_registeredContinueHotKeyReference);
    m_registeredContinueHotKeyReference.reset();
}

void StopGuidanceHotKeyManager::registerStopHotKey() {
    // After a second start() the last value is forgotten while the key may still be held; this
    // check keeps it from being registered twice.
    if (m_registeredHotKeyReference)
        return;
    const auto registration =
        m_registrar.registerHotKey(stopHotKey, this, [this] { handleHotKey(stopHotKeyIdentifier); });
    // A failure leaves the reference empty while m_lastBusy is already true, so repeated busy
    // signals do not try again. The next attempt comes when the engine has been idle and turns
    // busy once more, or with another start().
    if (!registration) {
        Log::line(QStringLiteral("⚠️ Stop hotkey: failed to register ⌘. (") +
                  QString::number(registration.error().code) + u')');
        return;
    }
    m_registeredHotKeyReference = registration.value();
}

void StopGuidanceHotKeyManager::registerContinueHotKey() {
    if (m_registeredContinueHotKeyReference)
        return;
    const auto registration =
        m_registrar.registerHotKey(continueHotKey, this, [this] { handleHotKey(continueHotKeyIdentifier); });
    if (!registration) {
        Log::line(QStringLiteral("⚠️ Continue hotkey: failed to register ⌘\\ (") +
                  QString::number(registration.error().code) + u')');
        return;
    }
    m_registeredContinueHotKeyReference = registration.value();
}

// Both registrations report here. An identifier other than the continue key's is handled as the
// stop key.
void StopGuidanceHotKeyManager::handleHotKey(quint32 identifier) {
    if (identifier == continueHotKeyIdentifier) {
        Log::line(QStringLiteral("▶️ ⌘\\ pressed"));
        m_companionManager.continueAfterNotDone();
        return;
    }
    Log::line(QStringLiteral("🛑 ⌘. pressed"));
    m_companionManager.stopGuidance();
}
