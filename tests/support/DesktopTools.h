#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// Small tools of the desktop tests: other programs of the headless desktop, and its session settings.
namespace Desktop {
// Runs a program, waits for it (10 s at the most), and returns what it wrote to its standard output.
QString run(const QString& program, const QStringList& arguments);
// Runs xdotool with the arguments and waits for it; true when it succeeded.
bool xdotool(const QStringList& arguments);
// What boundingShapeExtents() reports for a window without a bounding shape: the whole window shows.
inline const QRect unshaped{QPoint(0, 0), QSize(-1, -1)};
// The extents of the window's bounding shape as the X server reports them, in window pixels; `unshaped`
// for a window without a shape, an empty rectangle when the server could not be asked.
QRect boundingShapeExtents(quint64 window);
// Switches accessibility on or off for the whole session, as the desktop's own setting does.
bool setSessionAccessibility(bool on);
// The root rectangle of a showing element of the process, found by its accessibility role (as the
// bus names it: "push button") and name, as an independent reader of the bus sees it. With visibleCounts,
// of a visible one, as GTK 4 marks its controls (whose extents are relative to their window).
std::optional<QRect> accessibleElementFrame(qint64 processIdentifier, const QString& role,
                                            const QString& name, bool visibleCounts = false);
// Waits, as an independent reader of the bus, until an element of the process with the name (or
// text) shows (or, with showing false, until none does); with a state ("checked", or "!checked" for
// its absence), one that also has it.
bool waitUntilShowing(qint64 processIdentifier, const QString& name, bool showing = true,
                      int timeoutMs = 15000, const QString& state = {});
// The states ("checked", "showing", …) of the first element of the process with the role and name,
// shown or not; nothing when there is none.
std::optional<QStringList> accessibleElementStates(qint64 processIdentifier, const QString& role,
                                                   const QString& name);
// True when the desktop's tray is a StatusNotifier host (scripts/with-desktop --tray statusnotifier).
bool hasStatusNotifierTray();
// Our icon as a StatusNotifier host draws it in its strip above the usable area: the dark pixels of
// the triangle (the host keeps the icon's place to itself).
std::optional<QRect> statusNotifierIcon();
} // namespace Desktop
