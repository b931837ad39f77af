/*
 * Hands overlay windows between three owners: the shown list, the running fades and the spares.
 * Showing hides whatever is up, then takes a spare of the same screen or makes a new window, and
 * gives it a fresh cursor view. Hiding, or the end of a fade, strips the view and puts the window
 * among the spares, where one shared timer discards them together once spareKeepTime passes
 * without renewal. Preparing fills the spares ahead of a show, after a short delay. Both timers
 * exist only when the environment has a clock; without one no spares are kept.
 */
#include "interface/OverlayWindowManager.h"

#include "interface/BlueCursorView.h"
#include "interface/OverlayWindow.h"
#include "interface/TimingCurve.h"
#include "shared/ClockTimer.h"
#include "shared/ScreenCoordinates.h"

#include <algorithm>

namespace {
constexpr double frameInterval = 1.0 / 60.0;
}

// Windows being faded out belong to their fade until it ends.
struct OverlayWindowManager::FadeOut {
    explicit FadeOut(Clock& clock)
        : timer(clock) {}

    std::vector<std::unique_ptr<OverlayWindow>> windows;
    ClockTimer timer;
    Clock::Duration start{};
    Clock::Duration duration{};
    bool finished = false;
};

OverlayWindowManager::OverlayWindowManager(OverlayEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment) {
    if (!m_environment.clock)
        return;
    m_spareRelease = std::make_unique<ClockTimer>(*m_environment.clock);
    connect(m_spareRelease.get(), &ClockTimer::timeout, this, [this] { m_spareWindows.clear(); });
    m_preparation = std::make_unique<ClockTimer>(*m_environment.clock);
    connect(m_preparation.get(), &ClockTimer::timeout, this, [this] { makeSpares(m_screensToPrepare); });
}

// Defaulted here because the header only forward-declares the types its unique_ptr members delete.
OverlayWindowManager::~OverlayWindowManager() = default;

QList<OverlayWindow*> OverlayWindowManager::overlayWindows() const {
    QList<OverlayWindow*> windows;
    for (const auto& window : m_overlayWindows)
        windows.append(window.get());
    return windows;
}

QList<OverlayWindow*> OverlayWindowManager::fadingWindows() const {
    QList<OverlayWindow*> windows;
    for (const auto& fade : m_fades) {
        for (const auto& window : fade->windows)
            windows.append(window.get());
    }
    return windows;
}

void OverlayWindowManager::showOverlay(const QList<ScreenDescriptor>& screens,
                                       CompanionManager& companionManager) {
    // Hiding first turns the shown windows into spares, so the loop below can take them back for
    // the same screens. Windows still fading stay with their fade.
    hideOverlay();
    const QPointF mouse = m_environment.screens->mouseLocation();
    if (m_preparation)
        m_preparation->stop();
    for (const ScreenDescriptor& screen : screens) {
        std::unique_ptr<OverlayWindow> window = takeWindow(screen);
        const QRectF frame = screen.frame;
        // The mouse is in global points with y up, the view draws from its top left with y down,
        // so y is flipped within the frame. The cursor starts 35 right of and 25 below the mouse:
        // in a 1000 by 800 frame at the origin, a mouse at (100, 700) gives (135, 125).
        const QPointF cursorPosition(mouse.x() - frame.left() + 35,
                                     frame.height() - (mouse.y() - frame.top()) + 25);
        auto* view = new BlueCursorView(
            frame, companionManager,
            {m_environment.clock, m_environment.screens, m_environment.random, m_environment.pointerMotion},
            cursorPosition, ScreenCoordinates::frameContains(frame, mouse));
        window->setContentView(view);
        m_overlayWindows.push_back(std::move(window));
        m_overlayWindows.back()->orderFrontRegardless();
    }
}

void OverlayWindowManager::hideOverlay() {
    std::vector<std::unique_ptr<OverlayWindow>> windows = std::move(m_overlayWindows);
    m_overlayWindows.clear();
    keepHidden(std::move(windows));
}

void OverlayWindowManager::keepHidden(std::vector<std::unique_ptr<OverlayWindow>> windows) {
    for (auto& window : windows) {
        window->orderOut();
        window->removeContentView();
        keepSpare(std::move(window));
    }
}

void OverlayWindowManager::prepareOverlay(const QList<ScreenDescriptor>& screens) {
    // With windows already shown there is nothing to prepare: hiding them will supply the spares.
    if (!m_preparation || !m_overlayWindows.empty())
        return;
    m_screensToPrepare = screens;
    // A running delay is not restarted, so steady typing can't postpone the work: calls at 0 and
    // 200 ms still make the windows at 300 ms, for the screens of the second call.
    if (!m_preparation->isActive())
        m_preparation->start(prepareDelay, false);
    // Asked again (the user goes on typing): what was made stays.
    if (!m_spareWindows.empty())
        m_spareRelease->start(spareKeepTime, false);
}

void OverlayWindowManager::makeSpares(const QList<ScreenDescriptor>& screens) {
    if (!m_overlayWindows.empty())
        return;
    for (const ScreenDescriptor& screen : screens) {
        const auto spare = std::find_if(m_spareWindows.cbegin(), m_spareWindows.cend(),
                                        [&](const auto& spare) { return spare->screen() == screen; });
        if (spare != m_spareWindows.cend()) {
            // A window kept hidden after a question gave back its blank pages while it rested.
            if ((*spare)->hasGivenBackMemory())
                (*spare)->prepareMemory();
            continue;
        }
        auto window = std::make_unique<OverlayWindow>(screen, *m_environment.windowSystem);
        window->prepareMemory();
        keepSpare(std::move(window));
    }
}

std::unique_ptr<OverlayWindow> OverlayWindowManager::takeWindow(const ScreenDescriptor& screen) {
    const auto spare = std::find_if(m_spareWindows.begin(), m_spareWindows.end(),
                                    [&](const auto& window) { return window->screen() == screen; });
    if (spare == m_spareWindows.end())
        return std::make_unique<OverlayWindow>(screen, *m_environment.windowSystem);
    // Moved out before the erase, which would otherwise destroy the window along with its entry.
    std::unique_ptr<OverlayWindow> window = std::move(*spare);
    m_spareWindows.erase(spare);
    // A spare that came from a fade was left at opacity 0.
    window->setAlphaValue(1);
    return window;
}

void OverlayWindowManager::keepSpare(std::unique_ptr<OverlayWindow> window) {
    // Without a release timer nothing would ever discard a spare, so the window is destroyed as
    // the parameter goes out of scope.
    if (!m_spareRelease)
        return;
    // One per screen: a newer window replaces an older one of the same screen.
    std::erase_if(m_spareWindows, [&](const auto& spare) { return spare->screen() == window->screen(); });
    // The move empties the parameter, so the erase above, which reads its screen, has to come
    // first.
    m_spareWindows.push_back(std::move(window));
    m_spareRelease->start(spareKeepTime, false);
}

void OverlayWindowManager::fadeOutOverlay(Clock::Duration duration) {
    if (m_overlayWindows.empty())
        return;
    auto fade = std::make_unique<FadeOut>(*m_environment.clock);
    // The shown list is empty from here on, so a show during the fade gets other windows and never
    // takes one that is still fading.
    fade->windows = std::move(m_overlayWindows);
    m_overlayWindows.clear();
    fade->start = m_environment.clock->now();
    fade->duration = duration;
    // The raw pointer stays good when the unique_ptr moves into the list, since the FadeOut itself
    // does not move.
    FadeOut* running = fade.get();
    connect(&fade->timer, &ClockTimer::timeout, this, [this, running] { advanceFade(*running); });
    m_fades.push_back(std::move(fade));
    if (duration <= Clock::Duration::zero()) {
        advanceFade(*running);
        return;
    }
    running->timer.start(seconds(frameInterval));
    // The last step lands exactly at the end, not on the next frame after it.
    m_environment.clock->schedule(duration, this, [this, running] {
        // A frame step may have finished the fade and had it dropped by now, so the pointer is
        // compared with the live fades before it is used.
        for (const auto& fade : m_fades) {
            if (fade.get() == running)
                advanceFade(*running);
        }
    });
}

void OverlayWindowManager::advanceFade(FadeOut& fade) {
    // The frame timer and the scheduled end can both arrive after the last step, while the fade
    // still waits to be dropped.
    if (fade.finished)
        return;
    const double elapsed = toSeconds(m_environment.clock->now() - fade.start);
    const double total = toSeconds(fade.duration);
    // A fade of no length counts as complete, which also avoids dividing by zero. In a 0.4 s fade,
    // 0.1 s gives 0.25 and a late frame at 0.45 s is held at 1.
    const double fraction = total <= 0 ? 1.0 : std::min(1.0, elapsed / total);
    const double alpha = 1.0 - TimingCurve(TimingCurve::Kind::easeIn).progress(fraction);
    for (const auto& window : fade.windows)
        window->setAlphaValue(alpha);
    if (fraction < 1.0)
        return;
    fade.finished = true;
    fade.timer.stop();
    std::vector<std::unique_ptr<OverlayWindow>> windows = std::move(fade.windows);
    fade.windows.clear();
    keepHidden(std::move(windows));
    // The fade's timer is the sender here; it goes once this turn is over.
    QMetaObject::invokeMethod(this, &OverlayWindowManager::dropFinishedFades, Qt::QueuedConnection);
}

void OverlayWindowManager::dropFinishedFades() {
    // Sweeps out every finished fade, so when two end in the same turn the second queued call
    // simply finds nothing.
    m_fades.remove_if([](const std::unique_ptr<FadeOut>& fade) { return fade->finished; });
}
