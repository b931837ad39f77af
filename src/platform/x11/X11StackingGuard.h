#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <xcb/xcb.h>

#include <chrono>
#include <deque>
#include <memory>

class QWindow;
class X11EventConnection;

// Keeps chosen top-level windows above every other window that shows: menus, tooltips and
// notifications map above them, and other always-on-top windows raise themselves, so whenever a
// window is mapped or restacked above them they are raised again. Watches the root's children on a
// connection of its own while it keeps a window; a window is let go when it hides or goes.
class X11StackingGuard final : public QObject {
    Q_OBJECT

public:
    explicit X11StackingGuard(QObject* parent = nullptr);
    ~X11StackingGuard() override;

    // Keeps the window, already raised, on top while it shows.
    void keepOnTop(QWindow& window);

private:
    struct Kept {
        QPointer<QWindow> window;
        xcb_window_t id;
    };

    void letGo(const QWindow* window);
    void watchRoot(bool watch);
    void handleEvent(const xcb_generic_event_t& event);
    bool isKept(xcb_window_t window) const;
    void checkStackingSoon();
    void checkStacking();
    bool mayRaiseNow();

    std::unique_ptr<X11EventConnection> m_connection;
    QList<Kept> m_kept;
    bool m_isWatchingRoot = false;
    bool m_isCheckScheduled = false;
    // When the last raises happened: another window that insists on the top is not fought forever.
    std::deque<std::chrono::steady_clock::time_point> m_recentRaises;
};
