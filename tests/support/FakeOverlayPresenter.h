/*
 * Overlay calls append their names to one list, and show and fade also keep their argument, so
 * order and details can both be checked. The log is shared, so a holder of the pointer can read it
 * after the presenter is gone.
 */
#pragma once

#include "engine/OverlayPresenter.h"

#include <QStringList>

// Records what the engine asked of the overlay windows, in order.
class FakeOverlayPresenter final : public OverlayPresenter {
public:
    struct Log {
        QStringList calls;
        // One entry per "show", as fadeDurations has one per "fade": the second "fade" in calls
        // belongs to fadeDurations[1].
        QList<QList<ScreenDescriptor>> shownOn;
        QList<Clock::Duration> fadeDurations;
    };

    explicit FakeOverlayPresenter(std::shared_ptr<Log> log)
        : m_log(std::move(log)) {}

    void showOverlay(const QList<ScreenDescriptor>& screens, CompanionManager&) override {
        m_log->calls.append(QStringLiteral("show"));
        m_log->shownOn.append(screens);
    }
    void hideOverlay() override { m_log->calls.append(QStringLiteral("hide")); }
    void fadeOutOverlay(Clock::Duration duration) override {
        m_log->calls.append(QStringLiteral("fade"));
        m_log->fadeDurations.append(duration);
    }

private:
    std::shared_ptr<Log> m_log;
};
