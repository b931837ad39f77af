#pragma once

// Whether the session has a StatusNotifier host (KDE, Xfce, GNOME's AppIndicator extension): Qt then
// hands the tray icon to that host over D-Bus, and the host draws it and its menu in its own windows.
// Asked the way Qt asks when it picks the tray, so that both agree.
namespace StatusNotifierHost {

bool isRegistered();

} // namespace StatusNotifierHost
