/*
 * Sets up, raises and shapes the overlay windows through Qt's XCB connection, and keeps a table of
 * callbacks telling where each of them draws. Configuring writes the window's X properties and
 * empties its input shape; raising restacks the window once and then leaves it to a stacking guard
 * shared by all the windows. Region and compositing calls pass straight to the shapes member. The
 * callback table is keyed by native window identifier, and a screen capture reads it through
 * drawnRegions().
 */
#include "platform/x11/X11OverlayWindowSystem.h"

#include "platform/x11/X11StackingGuard.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowShape.h"

#include <xcb/xcb.h>

#include <array>
#include <vector>

// Constructor and destructor are defined here because the header only declares X11StackingGuard,
// and the unique_ptr needs the complete type to delete it.
X11OverlayWindowSystem::X11OverlayWindowSystem() = default;

X11OverlayWindowSystem::~X11OverlayWindowSystem() = default;

Qt::WindowFlags X11OverlayWindowSystem::overlayWindowFlags() const {
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
}

void X11OverlayWindowSystem::configureOverlayWindow(QWindow& window) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());

    // The window manager neither places, frames nor restacks an override-redirect window, which is
    // why this class has to raise it itself.
    const uint32_t overrideRedirect = 1;
    xcb_change_window_attributes(xcb, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);

    // The names are asked in one round trip, not one each.
    static constexpr std::array<const char*, 6> names{
        "_NET_WM_STATE_ABOVE",      "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE",        "_NET_WM_DESKTOP"};
    // The atoms come back in the order of names: 0 to 3 are the states, 4 the property that holds
    // them, 5 the desktop property. Reordering names means changing the indices below.
    const std::vector<xcb_atom_t> atoms = X11WindowHints::internAtoms(xcb, names);
    X11WindowHints::setAtoms(xcb, id, atoms[4], std::span(atoms).first(4));
    X11WindowHints::setOnAllDesktops(xcb, id, atoms[5]);

    // Clicks, scrolls and hovers go to whatever lies below.
    X11WindowShape::setRegion(xcb, id, X11WindowShape::Kind::input, 1, QRegion());
    xcb_flush(xcb);
}

void X11OverlayWindowSystem::raiseOverlayWindow(QWindow& window) {
    xcb_connection_t* const xcb = X11WindowHints::qtConnection();
    if (!xcb)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(xcb, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // Sent at once, since requests otherwise wait in the connection's buffer.
    xcb_flush(xcb);
    if (!m_stackingGuard)
        m_stackingGuard = std::make_unique<X11StackingGuard>();
    m_stackingGuard->keepOnTop(window);
}

bool X11OverlayWindowSystem::isCompositingActive() const {
    return m_shapes.isCompositingActive();
}

void X11OverlayWindowSystem::watchCompositing(QObject* context, std::function<void()> changed) {
    m_shapes.watchCompositing(context, std::move(changed));
}

void X11OverlayWindowSystem::setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) {
    m_shapes.setVisibleRegion(window, region);
}

void X11OverlayWindowSystem::setInputRegion(QWindow& window, const std::optional<QRegion>& region) {
    m_shapes.setInputRegion(window, region);
}

void X11OverlayWindowSystem::setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) {
    // Windows that have gone leave their entries behind; an identifier may come back for another window.
    m_drawnRegionSources.removeIf([](const auto& entry) { return !entry.value().window; });
    const xcb_window_t id = xcb_window_t(window.winId());
    if (source)
        m_drawnRegionSources.insert(id, {&window, std::move(source)});
    else
        m_drawnRegionSources.remove(id);
}

// Calls each source on the caller's thread: captureDisplay() takes the result before it hands the
// work to its own thread, so the callbacks and the windows are not touched from there.
QHash<xcb_window_t, QRegion> X11OverlayWindowSystem::drawnRegions() const {
    QHash<xcb_window_t, QRegion> regions;
    for (auto entry = m_drawnRegionSources.cbegin(); entry != m_drawnRegionSources.cend(); ++entry) {
        // A window whose native window was made anew has another identifier, so its old entry no
        // longer describes anything on the screen.
        if (!entry->window || xcb_window_t(entry->window->winId()) != entry.key())
            continue;
        regions.insert(entry.key(),
                       X11WindowShape::nativeRegion(entry->source(), entry->window->devicePixelRatio()));
    }
    return regions;
}
