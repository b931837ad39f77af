#pragma once

class QWindow;

// Whether the application's ordinary windows appear in the desktop's taskbar and window switchers:
// this desktop's counterpart of an application with or without a Dock icon. The setting is the
// application's; every window handed over follows it, now and each time it is shown again.
class TaskbarPresence {
public:
    virtual ~TaskbarPresence() = default;

    virtual bool showsInTaskbar() const = 0;
    virtual void setShowsInTaskbar(bool shows) = 0;
    // The window follows the setting for as long as it exists.
    virtual void addWindow(QWindow& window) = 0;
};
