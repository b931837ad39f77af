// Reading the element list ahead of a question: when an application becomes active and when the
// user opens the chat panel or types, the helper reads what a question would, so that the question's
// own read meets applications already known (and their trees already built) and answers quickly.
#include "engine/CompanionManager.h"

#include "engine/OverlayPresenter.h"
#include "engine/RemoteAccessibility.h"
#include "engine/ScreenCapture.h"
#include "platform/AccessibilityPermission.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "shared/Clock.h"

namespace {

// Reads ahead at most this often, and while the user types at most this often.
constexpr Clock::Duration readAheadInterval = seconds(1.0);
constexpr Clock::Duration readAheadWhileTypingInterval = seconds(3.0);

} // namespace

void CompanionManager::watchApplicationActivation() {
    if (!m_environment.frontmostApplication)
        return;
    connect(m_environment.frontmostApplication, &FrontmostApplicationMonitor::applicationActivated, this,
            [this] { readClickableElementsAhead(); });
    // The application already in front when we start is read as one that became active.
    if (m_environment.frontmostApplication->frontmostApplication())
        readClickableElementsAhead();
}

void CompanionManager::readClickableElementsAhead(ReadAheadMoment moment) {
    const bool settling = moment == ReadAheadMoment::screenSettling;
    // The user is about to ask: the question's capture and overlay find their memory ready.
    if (moment == ReadAheadMoment::panelOpened || moment == ReadAheadMoment::typing) {
        if (ScreenCapture* capture = screenCapture())
            capture->prepare();
        if (m_overlayWindowManager && !m_isOverlayVisible && m_environment.screens)
            m_overlayWindowManager->prepareOverlay(m_environment.screens->screens());
    }
    // A question under way reads for itself (a walkthrough's step, while the screen settles, not yet).
    if ((m_companionState == CompanionState::processing && !settling) ||
        !m_environment.accessibilityPermission || !m_environment.accessibilityPermission->isProcessTrusted())
        return;
    const Clock::Duration now = m_environment.clock ? m_environment.clock->now() : Clock::Duration();
    const Clock::Duration interval =
        moment == ReadAheadMoment::typing ? readAheadWhileTypingInterval : readAheadInterval;
    if (m_environment.clock && m_lastReadAhead && !settling && now - *m_lastReadAhead < interval)
        return;
    RemoteAccessibility* accessibility = remoteAccessibility();
    ScreenCapture* capture = screenCapture();
    if (!accessibility || !capture)
        return;
    const auto expected = capture->expectedCursorCapture();
    if (!expected)
        return;
    const std::optional<ElementReadTarget> target = elementReadTarget({*expected});
    if (!target || target->processIdentifiers.isEmpty())
        return;
    m_lastReadAhead = now;
    accessibility->readClickableElementsAhead(target->processIdentifiers, target->topLeftDisplayFrame,
                                              target->screenshotSize);
}
