#pragma once

#include "platform/FrontmostApplicationMonitor.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <memory>

class QSocketNotifier;

// Follows _NET_ACTIVE_WINDOW through property changes on the root window and remembers the owner of
// the last active window that was not ours; the window active at construction counts as the first.
class X11FrontmostApplicationMonitor final : public FrontmostApplicationMonitor {
    Q_OBJECT

public:
    X11FrontmostApplicationMonitor(std::shared_ptr<X11Connection> connection,
                                   QString ownApplicationIdentifier, QObject* parent = nullptr);
    ~X11FrontmostApplicationMonitor() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    bool isOwnApplicationActive() const override;

private:
    struct ActiveWindow {
        xcb_window_t window = XCB_WINDOW_NONE;
        std::optional<RunningApplication> owner;
    };
    ActiveWindow activeWindow() const;
    // Reads the active window now, so that an answer never waits for the change event.
    void followActiveWindow() const;
    void handleEvents();

    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<X11TopLevelWindows> m_windows;
    // Events arrive on a connection of their own: replies read on a shared one would queue events
    // there without waking the notifier.
    X11Connection m_events;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    QSocketNotifier* m_notifier = nullptr;
    qint64 m_ownProcessIdentifier;
    mutable std::optional<RunningApplication> m_frontmost;
    std::optional<qint64> m_announcedProcessIdentifier;
};
