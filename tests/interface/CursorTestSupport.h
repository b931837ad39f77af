#pragma once

#include "BasicEnvironment.h"
#include "CompanionManagerTestAccess.h"
#include "FakeClock.h"
#include "FakeScreenProvider.h"
#include "TestSupport.h"
#include "engine/CompanionManager.h"
#include "engine/OverlayPresenter.h"
#include "interface/BlueCursorView.h"
#include "interface/RandomSource.h"
#include "platform/AnalyticsClient.h"
#include "platform/OverlayWindowSystem.h"
#include "platform/ScreenProvider.h"
#include "shared/NotificationHub.h"
#include "shared/ScreenCoordinates.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>

// The view's appearing, as the overlay window's show would trigger it.
struct BlueCursorViewTestAccess {
    static void appear(BlueCursorView& view) { view.appear(); }
};

// Typing delays at a fixed point of their range, pointer phrases in a scripted order; records what was asked.
class ScriptedRandomSource final : public RandomSource {
public:
    double uniform(double lower, double upper) override {
        m_uniformRanges.append({lower, upper});
        return lower + (upper - lower) * m_fraction;
    }
    int index(int count) override {
        m_indexCounts.append(count);
        return m_nextIndex++ % count;
    }
    void setFraction(double fraction) { m_fraction = fraction; }
    const QList<std::pair<double, double>>& uniformRanges() const { return m_uniformRanges; }

private:
    double m_fraction = 0;
    int m_nextIndex = 0;
    QList<std::pair<double, double>> m_uniformRanges;
    QList<int> m_indexCounts;
};

// Records what was asked of the window system; compositing is a switch, which setCompositing() also
// announces to the watchers.
class RecordingOverlayWindowSystem final : public OverlayWindowSystem {
public:
    Qt::WindowFlags overlayWindowFlags() const override {
        return Qt::Window | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
               Qt::WindowDoesNotAcceptFocus;
    }
    void configureOverlayWindow(QWindow& window) override { configured.append(&window); }
    void raiseOverlayWindow(QWindow& window) override { raised.append(&window); }
    bool isCompositingActive() const override { return compositing; }
    void watchCompositing(QObject* context, std::function<void()> changed) override {
        watchers.append({context, std::move(changed)});
    }
    void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) override {
        visibleRegions.append({&window, region});
    }
    void setInputRegion(QWindow&, const std::optional<QRegion>&) override {}

    void setCompositing(bool on) {
        compositing = on;
        for (const auto& [context, changed] : std::as_const(watchers)) {
            if (context)
                changed();
        }
    }
    void setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) override {
        if (source)
            drawnRegionSources.insert(&window, std::move(source));
        else
            drawnRegionSources.remove(&window);
    }

    bool compositing = true;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
    QList<QWindow*> configured;
    QList<QWindow*> raised;
    QList<std::pair<QWindow*, std::optional<QRegion>>> visibleRegions;
    QHash<QWindow*, std::function<QRegion()>> drawnRegionSources;
};

// An engine on a fake clock with fake screens, and cursor views made the way the overlay makes them.
struct CursorFixture {
    static constexpr QRectF mainFrame{0, 0, 1920, 1080};

    explicit CursorFixture(QList<QRectF> frames = {mainFrame}) {
        screens.screenList.clear();
        quint32 identifier = 1;
        for (const QRectF& frame : frames) {
            screens.screenList.append({frame, identifier, QStringLiteral("screen-%1").arg(identifier), 1.0});
            ++identifier;
        }
        screens.mouse = QPointF(400, 600);
        CompanionEnvironment environment =
            basicEnvironment(defaults.defaults(), notifications, analytics, clock, screens);
        manager = std::make_unique<CompanionManager>(std::move(environment));
    }
    ~CursorFixture() {
        views.clear();
        manager.reset();
    }

    BlueCursorView& makeView(QRectF frame = mainFrame) {
        const QPointF mouse = screens.mouseLocation();
        auto view = std::make_unique<BlueCursorView>(
            frame, *manager, BlueCursorEnvironment{&clock, &screens, &random, pointerMotion},
            ScreenCoordinates::screenLocal(mouse, frame) + BlueCursorView::followingOffset,
            ScreenCoordinates::frameContains(frame, mouse));
        BlueCursorViewTestAccess::appear(*view);
        views.push_back(std::move(view));
        return *views.back();
    }

    // Lets the views see the engine's latest changes.
    void settle() { clock.advance(Clock::Duration::zero()); }
    void advanceFrames(int count) { clock.advance(frame() * count); }
    static Clock::Duration frame() { return seconds(1.0 / 60.0); }

    CompanionManagerTestAccess access() { return {*manager}; }
    // Sets a target the way the engine does, all parts in one go (absent parts too).
    void setTarget(std::optional<QPointF> location, std::optional<QRectF> display,
                   std::optional<QString> text) {
        access().setDetectedElementBubbleText(text);
        access().setDetectedElementScreenLocation(location);
        access().setDetectedElementDisplayFrame(display);
    }
    void pointAt(QPointF globalPoint, QRectF display, std::optional<QString> text = QStringLiteral("Save")) {
        setTarget(globalPoint, display, std::move(text));
        settle();
    }
    // Runs frames until the view stops flying; returns the frames it took.
    int flyToEnd(const BlueCursorView& view, int limit = 200) {
        int frames = 0;
        while (view.wispNavigationMode() == WispNavigationMode::navigatingToTarget && frames < limit) {
            clock.advance(frame());
            ++frames;
        }
        return frames;
    }

    FakeClock clock;
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    FakeScreenProvider screens;
    ScriptedRandomSource random;
    // Given to views made from then on: motion events that wake a resting tracking.
    GlobalEventMonitor* pointerMotion = nullptr;
    std::unique_ptr<CompanionManager> manager;
    std::vector<std::unique_ptr<BlueCursorView>> views;
};
