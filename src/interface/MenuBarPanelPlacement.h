#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// Where the chat panel goes for a status icon. Rectangles are global points (origin at the bottom left
// of the primary screen, y up).
//
// Under a tray at the top of the screen the panel hangs from the icon: its top edge 10 points above
// the icon's bottom edge (the transparent margin overlaps the tray). A tray at the bottom, common on
// Linux panels, gets the mirror image: the panel stands on the icon, its bottom edge 10 points below
// the icon's top edge, and grows upwards. Horizontally the panel is centred on the icon and kept
// inside the screen's usable area where it can be; vertically it is not clamped.
namespace MenuBarPanelPlacement {

inline constexpr qreal panelWidth = 388;
inline constexpr qreal halfPanelWidth = 194;
inline constexpr qreal trayOverlap = 10;
inline constexpr qreal fallbackHeight = 120;

// A tray counts as being at the bottom when the icon's centre lies in the lower half of the usable
// area of its screen; without a screen it counts as being at the top.
bool isTrayAtBottom(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame);

QRectF panelFrame(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame, qreal height);

// For a tray that does not tell where its icon is (StatusNotifier hosts): the panel at the point where
// the icon was clicked, centred on it where the screen allows, under it in the upper half of the
// screen and over it in the lower half. A point on a panel outside the usable area counts as being on
// that area's edge. The panel is kept inside the usable area wherever it fits.
QRectF panelFrameAtPoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame, qreal height);

// Whether the panel for a click at that point (a tray that does not tell where its icon is) stands
// above the point: in the lower half of the screen.
bool opensAbovePoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame);

// The point of the icon that faces the screen: the middle of its bottom edge under a top tray, of its
// top edge over a bottom tray.
QPointF iconScreenLocation(const QRectF& iconFrame, const std::optional<QRectF>& visibleFrame);

// For a tray that does not tell where its icon is: the point where the icon was clicked, moved onto
// the screen's usable area (a click on a panel outside it counts as being on the area's edge that
// faces the panel).
QPointF iconScreenLocationAtPoint(QPointF clickPoint, const std::optional<QRectF>& visibleFrame);

} // namespace MenuBarPanelPlacement
