#include "interface/OverlayWindowManager.h"

#include "interface/BlueCursorView.h"
#include "interface/OverlayWindow.h"
#include "interface/TimingCurve.h"
#include "shared/ClockTimer.h"
#include "shared/ScreenCoordinates.h"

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
    , m_environment(environment) {}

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
    hideOverlay();
    const QPointF mouse = m_environment.screens->mouseLocation();
    for (const ScreenDescriptor& screen : screens) {
        auto window = std::make_unique<OverlayWindow>(screen, *m_environment.windowSystem);
        const QRectF frame = screen.frame;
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
    for (const auto& window : m_overlayWindows) {
        window->orderOut();
        window->removeContentView();
    }
    m_overlayWindows.clear();
}

void OverlayWindowManager::fadeOutOverlay(Clock::Duration duration) {
    if (m_overlayWindows.empty())
        return;
    auto fade = std::make_unique<FadeOut>(*m_environment.clock);
    fade->windows = std::move(m_overlayWindows);
    m_overlayWindows.clear();
    fade->start = m_environment.clock->now();
    fade->duration = duration;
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
        for (const auto& fade : m_fades) {
            if (fade.get() == running)
                advanceFade(*running);
        }
    });
}

void OverlayWindowManager::advanceFade(FadeOut& fade) {
    if (fade.finished)
        return;
    const double elapsed = toSeconds(m_environment.clock->now() - fade.start);
    const double total = toSeconds(fade.duration);
    const double fraction = total <= 0 ? 1.0 : std::min(1.0, elapsed / total);
    const double alpha = 1.0 - TimingCurve(TimingCurve::Kind::easeIn).progress(fraction);
    for (const auto& window : fade.windows)
        window->setAlphaValue(alpha);
    if (fraction < 1.0)
        return;
    fade.finished = true;
    fade.timer.stop();
    for (const auto& window : fade.windows) {
        window->orderOut();
        window->removeContentView();
    }
    fade.windows.clear();
    // The fade's timer is the sender here; it goes once this turn is over.
    QMetaObject::invokeMethod(this, &OverlayWindowManager::dropFinishedFades, Qt::QueuedConnection);
}

void OverlayWindowManager::dropFinishedFades() {
    m_fades.remove_if([](const std::unique_ptr<FadeOut>& fade) { return fade->finished; });
}
