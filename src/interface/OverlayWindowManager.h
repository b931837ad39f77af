#pragma once

#include "engine/OverlayPresenter.h"

#include <QList>
#include <QObject>

#include <list>
#include <memory>
#include <vector>

class ClockTimer;
class GlobalEventMonitor;
class OverlayWindow;
class OverlayWindowSystem;
class RandomSource;

// What the overlay windows need: time, the screens and the pointer, randomness for the bubbles, and
// the window system's overlay properties.
struct OverlayEnvironment {
    Clock* clock = nullptr;
    ScreenProvider* screens = nullptr;
    RandomSource* random = nullptr;
    OverlayWindowSystem* windowSystem = nullptr;
    // Wakes cursors that rest beside a still mouse; optional.
    GlobalEventMonitor* pointerMotion = nullptr;
};

// One overlay window with one cursor view per display: shown with a fresh view, hidden at once, or faded
// out. When to show them is the engine's decision. A hidden window is kept a while for the next show on
// its screen (a walkthrough's next step, a follow-up): making a full-screen window and the memory it is
// drawn in takes longer than the interface may pause at Return.
class OverlayWindowManager final : public QObject, public OverlayPresenter {
    Q_OBJECT

public:
    explicit OverlayWindowManager(OverlayEnvironment environment, QObject* parent = nullptr);
    ~OverlayWindowManager() override;

    // The windows shown now, in the order of the screens of the last show.
    QList<OverlayWindow*> overlayWindows() const;
    // Windows still fading out (no longer in overlayWindows()).
    QList<OverlayWindow*> fadingWindows() const;

    void showOverlay(const QList<ScreenDescriptor>& screens, CompanionManager& companionManager) override;
    void hideOverlay() override;
    void fadeOutOverlay(Clock::Duration duration) override;
    // Makes a hidden window for each screen that has none, shortly after the call, so that the turn that
    // asked for it (the panel opening, a key typed) stays short.
    void prepareOverlay(const QList<ScreenDescriptor>& screens) override;

    // Hidden windows kept for the next show; for tests.
    int spareWindowCount() const { return static_cast<int>(m_spareWindows.size()); }

    // How long a hidden window is kept without being shown again.
    static constexpr Clock::Duration spareKeepTime = std::chrono::seconds(20);
    static constexpr Clock::Duration prepareDelay = std::chrono::milliseconds(300);

private:
    struct FadeOut;

    void advanceFade(FadeOut& fade);
    void dropFinishedFades();
    std::unique_ptr<OverlayWindow> takeWindow(const ScreenDescriptor& screen);
    // Hides the windows, ends their views and keeps them for the next show.
    void keepHidden(std::vector<std::unique_ptr<OverlayWindow>> windows);
    void keepSpare(std::unique_ptr<OverlayWindow> window);
    void makeSpares(const QList<ScreenDescriptor>& screens);

    OverlayEnvironment m_environment;
    std::vector<std::unique_ptr<OverlayWindow>> m_overlayWindows;
    std::list<std::unique_ptr<FadeOut>> m_fades;
    std::vector<std::unique_ptr<OverlayWindow>> m_spareWindows;
    std::unique_ptr<ClockTimer> m_spareRelease;
    std::unique_ptr<ClockTimer> m_preparation;
    QList<ScreenDescriptor> m_screensToPrepare;
};
