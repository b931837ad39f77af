/*
 * Wires an engine to fakes and hands the test both ends. environment() gathers the fakes into a
 * CompanionEnvironment, make() builds the manager from it, and the test then drives the manager
 * and reads results back from the fakes. make() has to run before access() or any use of
 * `manager`.
 */
#pragma once

#include "BasicEnvironment.h"
#include "CompanionManagerTestAccess.h"
#include "FakeClock.h"
#include "FakeOverlayPresenter.h"
#include "FakeScreenProvider.h"
#include "TestSupport.h"
#include "engine/CompanionManager.h"
#include "platform/AnalyticsClient.h"
#include "shared/NotificationHub.h"

#include <QSignalSpy>

#include <memory>

// An engine wired to fakes: scratch settings, a fake clock and screens, a recording overlay, and an
// analytics client that sends nothing (its recorded events are in `events`).
struct EngineFixture {
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    FakeClock clock;
    FakeScreenProvider screens;
    std::shared_ptr<FakeOverlayPresenter::Log> overlay = std::make_shared<FakeOverlayPresenter::Log>();
    QSignalSpy events{&analytics, &AnalyticsClient::eventRecorded};
    // Declared last, so it is destroyed first, while the fakes it was built from still exist. Null
    // until make() runs.
    std::unique_ptr<CompanionManager> manager;

    explicit EngineFixture(QStringList preferredLanguages = {QStringLiteral("en-US")})
        : defaults(std::move(preferredLanguages)) {}

    CompanionEnvironment environment() {
        CompanionEnvironment environment =
            basicEnvironment(defaults.defaults(), notifications, analytics, clock, screens);
        // The factory holds its own reference to the log rather than to the fixture, so every
        // presenter it makes gets the same log that the test reads as `overlay`.
        auto log = overlay;
        environment.makeOverlayPresenter = [log] { return std::make_unique<FakeOverlayPresenter>(log); };
        return environment;
    }

    CompanionManager& make() {
        // On a second call the new manager is built before the old one is destroyed, so the two
        // exist together for a moment.
        manager = std::make_unique<CompanionManager>(environment());
        return *manager;
    }

    CompanionManagerTestAccess access() { return {*manager}; }

    QStringList eventNames() const {
        QStringList names;
        // The first argument of the recorded signal is the event's name.
        for (const auto& event : events)
            names.append(event.at(0).toString());
        return names;
    }
};
