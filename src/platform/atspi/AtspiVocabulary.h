#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// How AT-SPI's roles, states and actions read in the accessibility vocabulary of
// AccessibilityVocabulary.h. Role and state names are AT-SPI's own ("push button", "multi-line").
namespace AtspiVocabulary {

// What an element's AX role depends on besides its AT-SPI role. A reader fills in the actions and
// the popup only for the roles that need them.
struct RoleContext {
    QString parentRole;
    QSet<QString> states;
    QStringList actions;
    // A menu or popover of the element's window opens from it.
    bool opensPopup = false;
};

// The AX role of an AT-SPI role, presented as the macOS toolkit presents the same control:
// - menus and menu items directly in a menu bar are menu bar items; a menu inside a menu that can be
//   selected is the item that opens a submenu (a menu item);
// - a button that opens a menu or popover is a menu button;
// - a column or row header with a press action is the header's sort button, else a cell;
// - a spin button is its editable text field (the arrows belong to it);
// - text objects are text areas when multi-line.
// Unknown roles read "AX" plus the name in UpperCamelCase ("scroll bar" → "AXScrollBar").
QString axRole(const QString& atspiRole, const RoleContext& context);
// Whether axRole needs the parent's role, the action names, or a look for a popup that opens from
// the element (beyond its "has-popup" state).
bool roleDependsOnParent(const QString& atspiRole);
bool roleDependsOnActions(const QString& atspiRole);
bool roleDependsOnPopup(const QString& atspiRole);

// The AX subrole: a password field is a secure text field; a toggle button is a toggle, or a switch
// when "toggle" is its only action (as GTK's switches have it).
std::optional<QString> axSubrole(const QString& atspiRole, const QStringList& atspiActions);
// Whether axSubrole needs the action names for this role.
bool subroleDependsOnActions(const QString& atspiRole);

// "AXSelected", "AXEnabled" and "AXMinimized" from the state set; nothing for other attributes.
std::optional<bool> axBooleanAttribute(const QString& attribute, const QSet<QString>& states);

// "AXValue" of a role that can be checked: 1 when checked (or pressed, for a toggle button), else 0.
std::optional<double> axCheckedValue(const QString& atspiRole, const QSet<QString>& states);
// Roles whose "AXValue" is their text content, and roles whose text must never be read.
bool hasTextValue(const QString& atspiRole);
bool isSecureText(const QString& atspiRole);

// The AX name of an action: click, press, activate and jump are "AXPress"; any other reads "AX" plus
// its name in UpperCamelCase ("ShowMenu" → "AXShowMenu").
QString axActionName(const QString& atspiAction);

// "AXLoaded" of a web document: not busy. Nothing for other roles.
std::optional<bool> axLoaded(const QString& atspiRole, const QSet<QString>& states);

// Role names that the reader treats specially.
inline const QString applicationRole = QStringLiteral("application");
inline const QString menuBarRole = QStringLiteral("menu bar");
inline const QString desktopFrameRole = QStringLiteral("desktop frame");
bool isMenuRole(const QString& atspiRole);
// Items of a menu, as a button that opens one exposes them.
bool isMenuItemRole(const QString& atspiRole);

} // namespace AtspiVocabulary
