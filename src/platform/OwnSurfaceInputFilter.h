#pragma once

#include "platform/GlobalEventMonitor.h"
#include "shared/Clock.h"

#include <QObject>

#include <deque>
#include <functional>
#include <optional>

// Some of our surfaces are drawn by another process: a StatusNotifier host draws the tray icon and
// its menu, receives the input itself, and tells us over D-Bus a moment later that the icon was
// clicked or an item chosen. So input seen on the desktop waits here for that moment: an event that a
// use of our own surfaces follows while it waits was aimed at them and is dropped; the others are
// passed on, in the order they came. A press waits for its release, as hosts act on the release. The
// caller notes a use only once it has added every event seen before it.
// Without such a host nothing waits: an event goes on at once unless a use of ours (a menu of ours
// that closed) came just before it, as the key or click that closed it may be read a moment later.
class OwnSurfaceInputFilter final : public QObject {
    Q_OBJECT

public:
    using Tag = quint64;
    using Deliver = std::function<void(const GlobalInputEvent& event, Tag tag)>;

    // How long after an event (or its release) a use of our surfaces still claims it.
    static constexpr Clock::Duration answerTime = std::chrono::milliseconds(200);
    // A press held longer than this is decided without its release.
    static constexpr Clock::Duration longestPress = std::chrono::seconds(2);

    OwnSurfaceInputFilter(Clock& clock, Deliver deliver, QObject* parent = nullptr);
    ~OwnSurfaceInputFilter() override;

    // button: the mouse button whose release the event waits for; 0 for a key or a wheel step. The
    // tag comes back with the event.
    void add(const GlobalInputEvent& event, quint32 button, Tag tag);
    void release(quint32 button);
    void noteOwnSurfaceUse();
    // Whether another process draws surfaces of ours, so that input waits for its answer. Off at first.
    void setWaitsForOtherProcesses(bool waits);

    bool isEmpty() const { return m_held.empty(); }

private:
    struct Held {
        GlobalInputEvent event;
        quint32 button;
        Tag tag;
        Clock::Duration seenAt;
        std::optional<Clock::Duration> releasedAt;
    };

    Clock::Duration decisionTime(const Held& held) const;
    void decideDue();
    void scheduleDecision();

    Clock& m_clock;
    Deliver m_deliver;
    std::deque<Held> m_held;
    std::optional<Clock::Duration> m_lastOwnSurfaceUse;
    std::optional<Clock::TimerId> m_decision;
    bool m_waitsForOtherProcesses = false;
};
