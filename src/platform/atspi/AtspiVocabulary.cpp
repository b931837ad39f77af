/*
 * Translates AT-SPI role, state and action names into AX names with pure functions over strings;
 * nothing is kept between calls except constant lookup tables. axRole tries the cases that depend
 * on context first, then a fixed table, then builds a name from the role itself. The DependsOn
 * functions tell a reader which parts of RoleContext, or which action names, to fetch beforehand,
 * so they must change together with the conditions in axRole and axSubrole.
 */
#include "platform/atspi/AtspiVocabulary.h"

#include "platform/AccessibilityVocabulary.h"

#include <QHash>

#include <algorithm>

namespace AtspiVocabulary {

namespace {

// Keys match exactly, case included. Several roles may share one AX name, so the mapping cannot be
// reversed. Roles with a special case in axRole appear here with the name they get when that case
// does not apply: "text" is AXTextField unless it is multi-line.
const QHash<QString, QString>& roleTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("push button"), QStringLiteral("AXButton")},
        {QStringLiteral("push button menu"), QStringLiteral("AXMenuButton")},
        {QStringLiteral("toggle button"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("check box"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("radio button"), QStringLiteral("AXRadioButton")},
        {QStringLiteral("menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("check menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("radio menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("tearoff menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("menu"), QStringLiteral("AXMenu")},
        {QStringLiteral("popup menu"), QStringLiteral("AXMenu")},
        {QStringLiteral("menu bar"), QStringLiteral("AXMenuBar")},
        {QStringLiteral("link"), QStringLiteral("AXLink")},
        {QStringLiteral("combo box"), QStringLiteral("AXComboBox")},
        {QStringLiteral("entry"), QStringLiteral("AXTextField")},
        {QStringLiteral("editbar"), QStringLiteral("AXTextField")},
        {QStringLiteral("password text"), QStringLiteral("AXTextField")},
        {QStringLiteral("text"), QStringLiteral("AXTextField")},
        {QStringLiteral("slider"), QStringLiteral("AXSlider")},
        {QStringLiteral("spin button"), QStringLiteral("AXTextField")},
        {QStringLiteral("table row"), QStringLiteral("AXRow")},
        {QStringLiteral("list item"), QStringLiteral("AXRow")},
        {QStringLiteral("tree item"), QStringLiteral("AXRow")},
        {QStringLiteral("table cell"), QStringLiteral("AXCell")},
        {QStringLiteral("page tab"), QStringLiteral("AXTab")},
        {QStringLiteral("page tab list"), QStringLiteral("AXTabGroup")},
        {QStringLiteral("list"), QStringLiteral("AXList")},
        {QStringLiteral("list box"), QStringLiteral("AXList")},
        {QStringLiteral("table"), QStringLiteral("AXTable")},
        {QStringLiteral("tree"), QStringLiteral("AXOutline")},
        {QStringLiteral("tree table"), QStringLiteral("AXOutline")},
        {QStringLiteral("tool bar"), QStringLiteral("AXToolbar")},
        {QStringLiteral("scroll pane"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("viewport"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("split pane"), QStringLiteral("AXSplitGroup")},
        {QStringLiteral("document web"), QStringLiteral("AXWebArea")},
        {QStringLiteral("document frame"), QStringLiteral("AXWebArea")},
        {QStringLiteral("frame"), QStringLiteral("AXWindow")},
        {QStringLiteral("dialog"), QStringLiteral("AXWindow")},
        {QStringLiteral("alert"), QStringLiteral("AXWindow")},
        {QStringLiteral("window"), QStringLiteral("AXWindow")},
        {QStringLiteral("application"), QStringLiteral("AXApplication")},
        {QStringLiteral("label"), QStringLiteral("AXStaticText")},
        {QStringLiteral("static"), QStringLiteral("AXStaticText")},
        {QStringLiteral("caption"), QStringLiteral("AXStaticText")},
        {QStringLiteral("image"), QStringLiteral("AXImage")},
        {QStringLiteral("icon"), QStringLiteral("AXImage")},
        {QStringLiteral("panel"), QStringLiteral("AXGroup")},
        {QStringLiteral("filler"), QStringLiteral("AXGroup")},
        {QStringLiteral("section"), QStringLiteral("AXGroup")},
        {QStringLiteral("grouping"), QStringLiteral("AXGroup")},
        {QStringLiteral("form"), QStringLiteral("AXGroup")},
        {QStringLiteral("layered pane"), QStringLiteral("AXGroup")},
        {QStringLiteral("heading"), QStringLiteral("AXHeading")},
    };
    return table;
}

// Words split at white space, underscores and hyphens, each begun with a capital: asked for every
// element a read meets, so without a pattern to compile.
QString upperCamelCase(const QString& words) {
    QString result;
    result.reserve(words.size());
    bool wordStart = true;
    for (const QChar c : words) {
        if (c.isSpace() || c == u'_' || c == u'-') {
            wordStart = true;
            continue;
        }
        // Only the first letter of a word changes; the rest keeps its case. "scroll bar" gives
        // "ScrollBar", "show-menu" gives "ShowMenu", and "ShowMenu" stays as it is.
        result += wordStart ? c.toUpper() : c;
        wordStart = false;
    }
    return result;
}

// Both spellings of each header role are accepted, with and without the "table" prefix.
bool isHeaderRole(const QString& atspiRole) {
    return atspiRole == QLatin1String("table column header") || atspiRole == QLatin1String("column header") ||
           atspiRole == QLatin1String("table row header") || atspiRole == QLatin1String("row header");
}

bool isCheckable(const QString& atspiRole) {
    return atspiRole == QLatin1String("check box") || atspiRole == QLatin1String("toggle button") ||
           atspiRole == QLatin1String("radio button") || atspiRole == QLatin1String("check menu item") ||
           atspiRole == QLatin1String("radio menu item");
}

} // namespace

// Narrower than isMenuItemRole: check, radio and tearoff items are left out, so one of those
// directly in a menu bar still reads AXMenuItem.
bool isMenuRole(const QString& atspiRole) {
    return atspiRole == QLatin1String("menu") || atspiRole == QLatin1String("menu item");
}

bool isMenuItemRole(const QString& atspiRole) {
    return atspiRole == QLatin1String("menu item") || atspiRole == QLatin1String("menu") ||
           atspiRole == QLatin1String("check menu item") || atspiRole == QLatin1String("radio menu item") ||
           atspiRole == QLatin1String("tearoff menu item");
}

// Covers both axRole cases that look at parentRole, since the submenu case applies to "menu" only.
bool roleDependsOnParent(const QString& atspiRole) {
    return isMenuRole(atspiRole);
}

bool roleDependsOnActions(const QString& atspiRole) {
    return isHeaderRole(atspiRole);
}

bool roleDependsOnPopup(const QString& atspiRole) {
    // GTK 3's menu button is a toggle button that says nothing of its popup in its own states.
    return atspiRole == QLatin1String("toggle button");
}

// The order matters, as the first match wins. A "menu" in a menu bar is a menu bar item even when
// selectable; a selectable "menu" inside another menu is a menu item; any other "menu" falls
// through to the table and reads AXMenu.
QString axRole(const QString& atspiRole, const RoleContext& context) {
    if (isMenuRole(atspiRole) && context.parentRole == menuBarRole)
        return QStringLiteral("AXMenuBarItem");
    // GTK gives an item that opens a submenu the role of a menu; the submenu itself is never selectable.
    if (atspiRole == QLatin1String("menu") &&
        (context.parentRole == QLatin1String("menu") || context.parentRole == QLatin1String("popup menu")) &&
        context.states.contains(QStringLiteral("selectable")))
        return QStringLiteral("AXMenuItem");
    // Comes before the table, which would otherwise turn a toggle button that opens a popup into
    // an AXCheckBox. Either sign is enough: the state, or a popup the reader found.
    if ((atspiRole == QLatin1String("push button") || atspiRole == QLatin1String("toggle button")) &&
        (context.opensPopup || context.states.contains(QStringLiteral("has-popup"))))
        return QStringLiteral("AXMenuButton");
    // Header roles have no table entry, so without this case "column header" would read
    // "AXColumnHeader".
    if (isHeaderRole(atspiRole)) {
        // Comparing translated names lets click, press, activate and jump all count. With an empty
        // action list the header reads as a cell, which is why roleDependsOnActions asks for the
        // actions.
        const bool pressable =
            std::any_of(context.actions.cbegin(), context.actions.cend(),
                        [](const QString& action) { return axActionName(action) == AX::pressAction; });
        return pressable ? QStringLiteral("AXButton") : QStringLiteral("AXCell");
    }
    // Applies to "text" only; an "entry" with the multi-line state still reads AXTextField.
    if (atspiRole == QLatin1String("text") && context.states.contains(QStringLiteral("multi-line")))
        return QStringLiteral("AXTextArea");
    if (const auto it = roleTable().constFind(atspiRole); it != roleTable().constEnd())
        return *it;
    return QStringLiteral("AX") + upperCamelCase(atspiRole);
}

// Password fields get their subrole from the role alone, so only toggle buttons need their actions
// read.
bool subroleDependsOnActions(const QString& atspiRole) {
    return atspiRole == QLatin1String("toggle button");
}

std::optional<QString> axSubrole(const QString& atspiRole, const QStringList& atspiActions) {
    if (atspiRole == QLatin1String("password text"))
        return AX::secureTextFieldSubrole;
    if (atspiRole == QLatin1String("toggle button")) {
        // Exactly one action is required. {"Toggle"} makes a switch, while {"toggle", "click"} or
        // an empty list makes a toggle, so actions that were not read look like a toggle.
        const bool onlyToggle =
            atspiActions.size() == 1 &&
            atspiActions.first().compare(QLatin1String("toggle"), Qt::CaseInsensitive) == 0;
        return onlyToggle ? AX::switchSubrole : AX::toggleSubrole;
    }
    return std::nullopt;
}

// A missing state means false, whereas std::nullopt means that the attribute is not one answered
// here. A caller passing an unread, empty state set therefore gets false for all three.
std::optional<bool> axBooleanAttribute(const QString& attribute, const QSet<QString>& states) {
    if (attribute == AX::selected)
        return states.contains(QStringLiteral("selected"));
    if (attribute == AX::enabled)
        return states.contains(QStringLiteral("enabled"));
    if (attribute == AX::minimized)
        return states.contains(QStringLiteral("iconified"));
    return std::nullopt;
}

// "pressed" counts for toggle buttons only: a check box with "pressed" but without "checked" gives
// 0.0. Roles that cannot be checked give std::nullopt rather than 0.0, so the two stay distinct.
std::optional<double> axCheckedValue(const QString& atspiRole, const QSet<QString>& states) {
    if (!isCheckable(atspiRole))
        return std::nullopt;
    const bool checked =
        states.contains(QStringLiteral("checked")) ||
        (atspiRole == QLatin1String("toggle button") && states.contains(QStringLiteral("pressed")));
    return checked ? 1.0 : 0.0;
}

// "password text" is left out on purpose although axRole calls it AXTextField too; adding it would
// offer its content as a value.
bool hasTextValue(const QString& atspiRole) {
    return atspiRole == QLatin1String("entry") || atspiRole == QLatin1String("text") ||
           atspiRole == QLatin1String("editbar") || atspiRole == QLatin1String("spin button") ||
           atspiRole == QLatin1String("label") || atspiRole == QLatin1String("static") ||
           atspiRole == QLatin1String("caption");
}

bool isSecureText(const QString& atspiRole) {
    return atspiRole == QLatin1String("password text");
}

// Press names match in any case, so "Click" is a press. Other names go through upperCamelCase
// unlowered: "toggle" becomes "AXToggle".
QString axActionName(const QString& atspiAction) {
    static const QSet<QString> pressNames = {QStringLiteral("click"), QStringLiteral("press"),
                                             QStringLiteral("activate"), QStringLiteral("jump")};
    if (pressNames.contains(atspiAction.toLower()))
        return AX::pressAction;
    return QStringLiteral("AX") + upperCamelCase(atspiAction);
}

// Loaded is inferred from the absence of "busy", so an empty state set reads as loaded.
std::optional<bool> axLoaded(const QString& atspiRole, const QSet<QString>& states) {
    if (atspiRole != QLatin1String("document web") && atspiRole != QLatin1String("document frame"))
        return std::nullopt;
    return !states.contains(QStringLiteral("busy"));
}

} // namespace AtspiVocabulary
