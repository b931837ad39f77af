/*
 * Opens, places and closes the chat panel that belongs to the status icon. A click on the icon
 * toggles between showing and hiding; the panel is built at the first show and kept afterwards.
 * Showing places the window, installs mouse-down monitors and moves the focus to the content,
 * while hiding removes the monitors and fades the window out with a frame timer and one scheduled
 * finish. Both raise m_currentHide, and the delayed callbacks carry the value they were scheduled
 * under, so an outdated one does nothing. The environment's clock must not be null, because the
 * constructor dereferences it.
 */
#include "interface/MenuBarPanelManager.h"

#include "engine/CompanionManager.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"
#include "interface/KeyablePanel.h"
#include "interface/MenuBarChatPanelView.h"
#include "interface/MenuBarPanelPlacement.h"
#include "interface/StatusBarIcon.h"
#include "interface/StatusItem.h"
#include "interface/SystemTrayStatusItem.h"
#include "interface/TimingCurve.h"
#include "platform/FrontmostApplicationMonitor.h"
#include "platform/ScreenProvider.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/Clock.h"
#include "shared/NotificationHub.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
constexpr double frameInterval = 1.0 / 60.0;
} // namespace

MenuBarPanelManager::MenuBarPanelManager(CompanionManager& companionManager,
                                         MenuBarPanelEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_companionManager(companionManager)
    , m_environment(std::move(environment))
    , m_hideTimer(*m_environment.clock) {
    connect(&m_hideTimer, &ClockTimer::timeout, this, &MenuBarPanelManager::advanceHide);
    setUpStatusItem();
    connect(m_environment.notifications, &NotificationHub::dismissPanel, this,
            &MenuBarPanelManager::hidePanel);
}

// The monitors' callbacks capture this, so they are taken out before the members go.
MenuBarPanelManager::~MenuBarPanelManager() {
    removeClickOutsideMonitor();
}

double MenuBarPanelManager::now() const {
    return toSeconds(m_environment.clock->now());
}

void MenuBarPanelManager::setUpStatusItem() {
    if (m_environment.makeStatusItem)
        m_statusItem = m_environment.makeStatusItem();
    else
        m_statusItem = std::make_unique<SystemTrayStatusItem>(StatusBarIcon::makeStatusBarIconImage());
    connect(m_statusItem.get(), &StatusItem::clicked, this, &MenuBarPanelManager::statusItemClicked);
    // A tray host that draws the icon tells us of its use only after the raw input was seen.
    connect(m_statusItem.get(), &StatusItem::used, this, [this] {
        if (m_environment.globalEvents)
            m_environment.globalEvents->noteOwnSurfaceUse();
    });
}

bool MenuBarPanelManager::isPanelVisible() const {
    return m_panel && m_panel->isVisible();
}

void MenuBarPanelManager::statusItemClicked() {
    // The pointer is on the icon now: the panel's place when the tray keeps the icon's to itself.
    if (m_environment.screens)
        m_clickLocation = m_environment.screens->mouseLocation();
    if (isPanelVisible())
        hidePanel();
    else
        showPanel();
}

void MenuBarPanelManager::makePanel() {
    m_panel = std::make_unique<KeyablePanel>(m_environment.panelWindowSystem);
    ChatPanelEnvironment chatEnvironment{m_environment.userDefaults, m_environment.notifications,
                                         m_environment.clock};
    auto* view = new MenuBarChatPanelView(
        m_companionManager, m_chatPanelViewModel, [this] { hidePanel(); }, chatEnvironment);
    m_panel->setContentView(view);
    // The panel keeps both callbacks below, which may run when the view is already gone. The
    // guarded pointer then yields an empty region and a default palette instead of a dangling
    // access.
    const QPointer<MenuBarChatPanelView> content(view);
    m_panel->setDrawnRegion([content] { return content ? content->drawnRegion() : QRegion(); },
                            [content] {
                                const ChatPanelColorScheme scheme =
                                    ChatPanelColors::schemeOf(content ? content->palette() : QPalette());
                                QColor backdrop = ChatPanelPainting::materialColor(scheme);
                                backdrop.setAlpha(255);
                                return backdrop;
                            });
    // Only a starting size, 388 by 120: showPanel calls positionPanel before the window first
    // appears.
    m_panel->resize(int(MenuBarPanelPlacement::panelWidth), int(MenuBarPanelPlacement::fallbackHeight));
    // A hidden panel ignores height changes, since the next showPanel places it with the height of
    // that moment.
    connect(&m_chatPanelViewModel, &MenuBarChatPanelViewModel::contentHeightChanged, this, [this] {
        if (isPanelVisible())
            positionPanel();
    });
    // An emptied draft starts no read, and neither does text set while the panel is hidden.
    connect(&m_chatPanelViewModel, &MenuBarChatPanelViewModel::draftTextChanged, this, [this] {
        if (isPanelVisible() && !m_chatPanelViewModel.draftText().isEmpty())
            m_companionManager.readClickableElementsAhead(CompanionManager::ReadAheadMoment::typing);
    });
}

void MenuBarPanelManager::showPanel() {
    // The order matters. The new number first makes a pending finishHide or outside-click
    // dismissal outdated, then the alpha and the frame are set, and only then does the window come
    // to the front, so it does not appear half faded or at its former place.
    if (!m_panel)
        makePanel();
    // Showing again during the hide animation takes the panel straight back.
    ++m_currentHide;
    m_isHiding = false;
    m_hideTimer.stop();
    m_panel->setAlphaValue(1);
    positionPanel();
    m_panel->makeKeyAndOrderFront();
    // Showing a panel that is already shown would otherwise register a second pair of monitors.
    removeClickOutsideMonitor();
    installClickOutsideMonitor();
    m_chatPanelViewModel.requestFocus();
    // A question is coming: the application's elements are read now, the question's read then finds
    // them quickly.
    m_companionManager.readClickableElementsAhead(CompanionManager::ReadAheadMoment::panelOpened);
}

void MenuBarPanelManager::positionPanel() {
    if (!m_panel || !m_statusItem)
        return;
    qreal height = m_chatPanelViewModel.contentHeight();
    // Until the content has reported a height, its size hint stands in, and without a content
    // widget the fixed fallback does.
    if (height <= 0) {
        const QWidget* content = m_panel->contentView();
        height = content ? content->sizeHint().height() : MenuBarPanelPlacement::fallbackHeight;
    }
    QRectF frame;
    // The content learns its side first: standing above the icon, it keeps its composer at the bottom,
    // next to the icon, and lets the conversation grow upwards.
    if (const std::optional<QRectF> iconFrame = m_statusItem->iconFrame()) {
        const std::optional<QRectF> visibleFrame = m_statusItem->screenVisibleFrame();
        m_chatPanelViewModel.setOpensAboveIcon(
            MenuBarPanelPlacement::isTrayAtBottom(*iconFrame, visibleFrame));
        // With an icon whose lower edge is at y 900 under a top tray and a height of 300, the
        // panel's lower edge is 900 - 300 + 10 = 610, so it reaches up to 910 and overlaps the
        // icon by 10.
        frame = MenuBarPanelPlacement::panelFrame(*iconFrame, visibleFrame, height);
    } else if (m_clickLocation) {
        const std::optional<QRectF> visibleFrame = m_statusItem->screenVisibleFrameAt(*m_clickLocation);
        m_chatPanelViewModel.setOpensAboveIcon(
            MenuBarPanelPlacement::opensAbovePoint(*m_clickLocation, visibleFrame));
        frame = MenuBarPanelPlacement::panelFrameAtPoint(*m_clickLocation, visibleFrame, height);
    } else {
        // Nowhere to put it: at least the whole content shows.
        m_panel->resize(int(MenuBarPanelPlacement::panelWidth), int(std::ceil(height)));
        m_panel->update();
        return;
    }
    const QRectF qtFrame = QtDesktopGeometry::qtFromGlobal(frame);
    // The height is rounded up rather than to the nearest unit, so that no fraction of the content
    // is cut off: 300.2 becomes 301.
    m_panel->setGeometry(QRect(int(std::lround(qtFrame.x())), int(std::lround(qtFrame.y())),
                               int(std::lround(qtFrame.width())), int(std::ceil(qtFrame.height()))));
    m_panel->update();
}

std::optional<QPointF> MenuBarPanelManager::menuBarIconScreenLocation() const {
    if (!m_statusItem || !m_statusItem->isVisible())
        return std::nullopt;
    if (const std::optional<QRectF> iconFrame = m_statusItem->iconFrame())
        return MenuBarPanelPlacement::iconScreenLocation(*iconFrame, m_statusItem->screenVisibleFrame());
    // A tray that keeps the icon's place to itself (StatusNotifier hosts): where it was last clicked.
    if (m_clickLocation)
        return MenuBarPanelPlacement::iconScreenLocationAtPoint(
            *m_clickLocation, m_statusItem->screenVisibleFrameAt(*m_clickLocation));
    return std::nullopt;
}

void MenuBarPanelManager::installClickOutsideMonitor() {
    if (!m_environment.globalEvents)
        return;
    for (const GlobalEventKind kind : {GlobalEventKind::leftMouseDown, GlobalEventKind::rightMouseDown}) {
        const Result<GlobalEventMonitor::Token> token = m_environment.globalEvents->addMonitor(
            kind, this, [this](const GlobalInputEvent&) { handleMouseDownOutsidePanel(); });
        // A kind that could not be registered is left out, and clicks of that button then do not
        // close the panel.
        if (token.hasValue())
            m_clickOutsideMonitors.push_back(*token);
    }
}

void MenuBarPanelManager::removeClickOutsideMonitor() {
    if (m_environment.globalEvents) {
        for (const GlobalEventMonitor::Token token : m_clickOutsideMonitors)
            m_environment.globalEvents->removeMonitor(token);
    }
    // With the tokens forgotten, a repeated call has nothing to remove. Showing, hiding and
    // destruction all rely on that.
    m_clickOutsideMonitors.clear();
}

void MenuBarPanelManager::handleMouseDownOutsidePanel() {
    if (!m_panel)
        return;
    // Without a screen provider the pointer's place is unknown; the origin is a mere filler that
    // the test below ignores, and every reported mouse down counts as outside.
    const QPointF mouse = m_environment.screens ? m_environment.screens->mouseLocation() : QPointF();
    const QRectF panelFrame = QtDesktopGeometry::globalFromQt(QRectF(m_panel->frameGeometry()));
    if (m_environment.screens && panelFrame.contains(mouse))
        return;
    // The click belongs to this showing: a hide or show since (the tray icon's own click closing the
    // panel and a second opening it again) leaves the new showing alone.
    const quint64 showing = m_currentHide;
    m_environment.clock->schedule(seconds(outsideClickRecheckDelay), this,
                                  [this, showing] { dismissPanelAfterOutsideClick(showing); });
}

// Runs after the recheck delay. If the click came at number 4, a hide makes it 5 and a new show 6,
// so the callback still carrying 4 leaves the reopened panel alone.
void MenuBarPanelManager::dismissPanelAfterOutsideClick(quint64 showing) {
    if (!isPanelVisible() || showing != m_currentHide)
        return;
    // While a screen permission is missing the user may be granting it elsewhere: keep the panel.
    const bool isMissingPermission = !m_companionManager.hasScreenRecordingPermission() ||
                                     !m_companionManager.hasScreenContentPermission();
    // With a permission missing, a click outside still closes the panel as long as this
    // application is the active one.
    if (isMissingPermission && !isApplicationActive())
        return;
    hidePanel();
}

bool MenuBarPanelManager::isApplicationActive() const {
    if (m_environment.frontmostApplication)
        return m_environment.frontmostApplication->isOwnApplicationActive();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void MenuBarPanelManager::hidePanel() {
    // Done before the visibility check, so the monitors go even when there is no panel to fade.
    removeClickOutsideMonitor();
    if (!isPanelVisible())
        return;
    const quint64 hide = ++m_currentHide;
    m_isHiding = true;
    m_hideStartTime = now();
    // A hide that begins during an earlier fade goes on from the alpha reached so far, without a
    // jump back to full.
    m_hideStartAlpha = m_panel->alphaValue();
    m_hideTimer.start(seconds(frameInterval));
    // The frame timer only changes the alpha; this single call is what takes the window off the
    // screen.
    m_environment.clock->schedule(seconds(hideDuration), this, [this, hide] { finishHide(hide); });
}

void MenuBarPanelManager::advanceHide() {
    if (!m_isHiding || !m_panel) {
        m_hideTimer.stop();
        return;
    }
    // Elapsed time sets the progress, not the number of ticks, so late ticks do not stretch the
    // fade: 0.09 s into 0.18 s gives 0.5. A tick after the end is held at 1.
    const double fraction = std::min(1.0, (now() - m_hideStartTime) / hideDuration);
    m_panel->setAlphaValue(m_hideStartAlpha *
                           (1 - TimingCurve(TimingCurve::Kind::easeIn).progress(fraction)));
}

void MenuBarPanelManager::finishHide(quint64 hide) {
    // A show since then (or a later hide) owns the panel now.
    if (hide != m_currentHide || !m_isHiding || !m_panel)
        return;
    m_isHiding = false;
    m_hideTimer.stop();
    m_panel->orderOut();
    // Restored only once the window is out, as the panel would otherwise flash at full strength at
    // the end of the fade.
    m_panel->setAlphaValue(1);
}
