#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How the desktop's own settings answer "dark?" and "less motion?". Each source answers only when it
// states a preference; the first source that answers wins, in the order: the XDG desktop portal, then
// GNOME's settings, then KDE's kdeglobals. Nobody answering means light and full motion.
namespace DesktopAppearanceRules {

// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers light, 0 states nothing.
std::optional<bool> darkFromPortal(quint32 colorScheme);
// org.freedesktop.appearance reduced-motion: 1 asks for less motion, 0 states nothing.
std::optional<bool> reducedMotionFromPortal(quint32 reducedMotion);

// org.gnome.desktop.interface: color-scheme "prefer-dark" or "prefer-light"; with "default", a GTK
// theme named "…-dark" (any letter case) means dark, any other states nothing.
std::optional<bool> darkFromGnome(const QString& colorScheme, const QString& gtkTheme);
// org.gnome.desktop.interface enable-animations: switched off asks for less motion.
std::optional<bool> reducedMotionFromGnome(bool enableAnimations);

// kdeglobals: the window background of the colour scheme ([Colors:Window] BackgroundNormal=r,g,b)
// is dark, or failing that the scheme's name ([General] ColorScheme) contains "Dark".
std::optional<bool> darkFromKdeGlobals(const QByteArray& contents);
// kdeglobals [KDE] AnimationDurationFactor=0 (animations off) asks for less motion.
std::optional<bool> reducedMotionFromKdeGlobals(const QByteArray& contents);

// A value of an INI-style file: the key in the group ("[group]"), trimmed; absent when missing.
std::optional<QString> iniValue(const QByteArray& contents, const QString& group, const QString& key);

} // namespace DesktopAppearanceRules
