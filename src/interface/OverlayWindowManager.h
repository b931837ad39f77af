#pragma once

#include "engine/OverlayPresenter.h"

#include <QList>
#include <QObject>

#include <list>
#include <memory>
#include <vector>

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

// One overlay window with one cursor view per display: shown fresh, hidden at once, or faded out.
// When to show them is the engine's decision; this holds no policy of its own.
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

private:
    struct FadeOut;

    void advanceFade(FadeOut& fade);
    void dropFinishedFades();

    OverlayEnvironment m_environment;
    std::vector<std::unique_ptr<OverlayWindow>> m_overlayWindows;
    std::list<std::unique_ptr<FadeOut>> m_fades;
};
