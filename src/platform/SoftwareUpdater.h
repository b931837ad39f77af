#pragma once

// Checks the update feed for a newer version and tells the user through its user driver.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // Nothing is checked before the updater has started.
    virtual void startUpdater() = 0;
    // True when started and no update session is in progress.
    virtual bool canCheckForUpdates() const = 0;
    // True from the start of a check until the user has answered what it found.
    virtual bool sessionInProgress() const = 0;
    // Tells the user only when a newer version exists; failures are logged.
    virtual void checkForUpdatesInBackground() = 0;
    // The check the user asked for: tells the user the outcome either way.
    virtual void checkForUpdates() = 0;
};
