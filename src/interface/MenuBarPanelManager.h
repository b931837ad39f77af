#pragma once

#include "interface/MenuBarChatPanelViewModel.h"
#include "platform/GlobalEventMonitor.h"
#include "shared/ClockTimer.h"

#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class FrontmostApplicationMonitor;
class CompanionManager;
class KeyablePanel;
class NotificationHub;
class PanelWindowSystem;
class ScreenProvider;
class StatusItem;
class UserDefaults;

// What the panel manager needs besides the engine. The application passes the real facilities; tests
// may replace the status item.
struct MenuBarPanelEnvironment {
    UserDefaults* userDefaults = nullptr;
    NotificationHub* notifications = nullptr;
    Clock* clock = nullptr;
    // The mouse location, for the outside-click rule.
    ScreenProvider* screens = nullptr;
    // Mouse downs in other applications while the panel is shown; without it the panel stays until
    // it is hidden another way.
    GlobalEventMonitor* globalEvents = nullptr;
    // Keeps the panel out of the taskbar and on every workspace; tests may leave it out.
    PanelWindowSystem* panelWindowSystem = nullptr;
    // Which application is active, for the permission exception of the outside-click rule; without
    // it the toolkit's own application state answers (on X11 it lags a focus change by 0.4 s).
    FrontmostApplicationMonitor* frontmostApplication = nullptr;
    // The status item; the icon in the system tray when not given.
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
};

// The application's presence in the status area: the tray icon and the chat panel that opens from it.
// It shows and hides the panel, keeps it placed at the icon as its content grows and shrinks, hides it
// after a click elsewhere (unless a screen permission is missing and the user is busy in another
// application), hides it when the engine asks, and tells where the icon is.
class MenuBarPanelManager : public QObject {
    Q_OBJECT

public:
    static constexpr double outsideClickRecheckDelay = 0.3;
    static constexpr double hideDuration = 0.18;

    MenuBarPanelManager(CompanionManager& companionManager, MenuBarPanelEnvironment environment,
                        QObject* parent = nullptr);
    ~MenuBarPanelManager() override;

    // The status item's action: hides a shown panel, shows it otherwise.
    void statusItemClicked();
    void showPanel();
    void hidePanel();
    void positionPanel();

    // The middle of the icon's edge that faces the screen, in global points; for a tray that does not
    // tell where the icon is, the place of the last click on it. Absent without a visible status item,
    // or without either.
    std::optional<QPointF> menuBarIconScreenLocation() const;

    StatusItem* statusItem() const { return m_statusItem.get(); }
    // Absent until the first show.
    KeyablePanel* panel() const { return m_panel.get(); }
    MenuBarChatPanelViewModel& chatPanelViewModel() { return m_chatPanelViewModel; }
    bool isPanelVisible() const;
    bool hasClickOutsideMonitor() const { return !m_clickOutsideMonitors.empty(); }

private:
    void setUpStatusItem();
    void makePanel();
    void installClickOutsideMonitor();
    void removeClickOutsideMonitor();
    void handleMouseDownOutsidePanel();
    // showing: the number the last show or hide had when the click came.
    void dismissPanelAfterOutsideClick(quint64 showing);
    void advanceHide();
    void finishHide(quint64 hide);
    bool isApplicationActive() const;
    double now() const;

    CompanionManager& m_companionManager;
    MenuBarPanelEnvironment m_environment;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<KeyablePanel> m_panel;
    std::vector<GlobalEventMonitor::Token> m_clickOutsideMonitors;
    MenuBarChatPanelViewModel m_chatPanelViewModel;
    // Where the pointer was at the last click on the icon, in global points.
    std::optional<QPointF> m_clickLocation;

    // The hide animation. Each hide and each show gets a number; showing again, or a later hide,
    // supersedes a hide, and an outside click's dismissal.
    quint64 m_currentHide = 0;
    bool m_isHiding = false;
    double m_hideStartTime = 0;
    double m_hideStartAlpha = 1;
    ClockTimer m_hideTimer;
};
