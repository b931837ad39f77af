#pragma once

#include "platform/SoftwareUpdater.h"
#include "shared/Clock.h"

#include <QStringList>

// Records what was asked of the updater ("startUpdater", "checkForUpdatesInBackground",
// "checkForUpdates"), each stamped with the fake time when a clock is given ("… @6s"). Its two
// states are set by the test.
class FakeSoftwareUpdater final : public SoftwareUpdater {
public:
    explicit FakeSoftwareUpdater(const Clock* clock = nullptr)
        : m_clock(clock) {}

    QStringList calls;
    bool canCheck = true;
    bool inSession = false;

    void startUpdater() override { record(QStringLiteral("startUpdater")); }
    bool canCheckForUpdates() const override { return canCheck; }
    bool sessionInProgress() const override { return inSession; }
    void checkForUpdatesInBackground() override { record(QStringLiteral("checkForUpdatesInBackground")); }
    void checkForUpdates() override { record(QStringLiteral("checkForUpdates")); }

private:
    void record(const QString& call) {
        calls.append(m_clock ? QStringLiteral("%1 @%2s").arg(call).arg(toSeconds(m_clock->now())) : call);
    }

    const Clock* m_clock;
};
