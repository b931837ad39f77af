#pragma once

#include <QString>

// The accessibility vocabulary the engine speaks: roles, subroles, attributes and actions named as
// the macOS Accessibility API names them. Each platform reader presents its own accessibility tree
// in these terms.
namespace AX {

// Attributes.
inline const QString role = QStringLiteral("AXRole");
inline const QString subrole = QStringLiteral("AXSubrole");
inline const QString title = QStringLiteral("AXTitle");
inline const QString description = QStringLiteral("AXDescription");
inline const QString value = QStringLiteral("AXValue");
inline const QString placeholderValue = QStringLiteral("AXPlaceholderValue");
inline const QString help = QStringLiteral("AXHelp");
inline const QString selected = QStringLiteral("AXSelected");
inline const QString enabled = QStringLiteral("AXEnabled");
inline const QString minimized = QStringLiteral("AXMinimized");
inline const QString position = QStringLiteral("AXPosition");
inline const QString size = QStringLiteral("AXSize");
inline const QString children = QStringLiteral("AXChildren");
inline const QString parent = QStringLiteral("AXParent");
inline const QString windows = QStringLiteral("AXWindows");
inline const QString menuBar = QStringLiteral("AXMenuBar");
inline const QString focusedWindow = QStringLiteral("AXFocusedWindow");
inline const QString loadingProgress = QStringLiteral("AXLoadingProgress");
inline const QString loaded = QStringLiteral("AXLoaded");
// Written, never read: ask an application for the full tree of its content.
inline const QString enhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");

// Actions.
inline const QString pressAction = QStringLiteral("AXPress");

// Subroles.
inline const QString switchSubrole = QStringLiteral("AXSwitch");
inline const QString toggleSubrole = QStringLiteral("AXToggle");
inline const QString secureTextFieldSubrole = QStringLiteral("AXSecureTextField");

} // namespace AX
