#pragma once

#include "platform/RunningApplication.h"

#include <QObject>

#include <optional>

// The application the user works in: the owner of the most recently active window that is not one of
// ours. Our own windows (the chat panel, the overlay, the settings window, the tray icon) never change
// it, as a panel that takes keys without activating its application would not.
class FrontmostApplicationMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~FrontmostApplicationMonitor() override = default;

    // Never this process; none until another application's window has been active since the start.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Whether one of this process's windows holds the active window right now.
    virtual bool isOwnApplicationActive() const = 0;

Q_SIGNALS:
    // Another application became frontmost; delivered on the GUI thread, never for this process.
    void applicationActivated(const RunningApplication& application);
};
