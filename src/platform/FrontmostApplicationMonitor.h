#pragma once

#include "platform/RunningApplication.h"

#include <QObject>

#include <optional>

// The application that owns the active window, and notice when another application becomes active.
class FrontmostApplicationMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~FrontmostApplicationMonitor() override = default;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

Q_SIGNALS:
    // A different application became active; delivered on the GUI thread.
    void applicationActivated(const RunningApplication& application);
};
