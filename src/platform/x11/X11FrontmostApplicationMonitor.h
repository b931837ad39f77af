#pragma once

#include "platform/FrontmostApplicationMonitor.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <memory>

class QSocketNotifier;

// The owner of _NET_ACTIVE_WINDOW, watched through property changes on the root window.
class X11FrontmostApplicationMonitor final : public FrontmostApplicationMonitor {
    Q_OBJECT

public:
    X11FrontmostApplicationMonitor(std::shared_ptr<X11Connection> connection,
                                   QString ownApplicationIdentifier, QObject* parent = nullptr);
    ~X11FrontmostApplicationMonitor() override;

    std::optional<RunningApplication> frontmostApplication() const override;

private:
    void handleEvents();

    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<X11TopLevelWindows> m_windows;
    // Events arrive on a connection of their own: replies read on a shared one would queue events
    // there without waking the notifier.
    X11Connection m_events;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    QSocketNotifier* m_notifier = nullptr;
    std::optional<qint64> m_lastProcessIdentifier;
};
