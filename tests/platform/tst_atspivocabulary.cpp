// How AT-SPI's roles, states and actions read in the AX vocabulary.
#include "platform/AccessibilityVocabulary.h"
#include "platform/atspi/AtspiVocabulary.h"

#include <QTest>

// Test columns store their values by meta-type. These declarations let addColumn and QFETCH carry
// optionals, so a row can tell "no answer" from false or zero.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<bool>)

class AtspiVocabularyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each table slot feeds the slot of the same name without _data. Keep the names paired, or the
    // test runs without its rows.
    void roles_data();
    void roles();
    void subroles_data();
    void subroles();
    void states_data();
    void states();
    void actions_data();
    void actions();
};

// Values in a row must follow the order and types of the columns: role, parent role, states,
// expected AX role, actions, popup flag. The parent and the states matter because one AT-SPI role
// can stand for different things, "menu" above all.
void AtspiVocabularyTest::roles_data() {
    QTest::addColumn<QString>("atspiRole");
    QTest::addColumn<QString>("parentRole");
    QTest::addColumn<QStringList>("stateNames");
    QTest::addColumn<QString>("expected");
    // The action names and whether a popup opens from the element matter for a few roles only.
    QTest::addColumn<QStringList>("actions");
    // Passed in by the caller as a fact of its own, separate from the "has-popup" state, and
    // either one can turn a button into a menu button.
    QTest::addColumn<bool>("opensPopup");

    const QStringList none;
    QTest::newRow("push button") << "push button"
                                 << "filler" << none << "AXButton" << none << false;
    QTest::newRow("push button menu") << "push button menu"
                                      << "panel" << none << "AXMenuButton" << none << false;
    QTest::newRow("menu item in a menu") << "menu item"
                                         << "popup menu" << none << "AXMenuItem" << none << false;
    // Same role as the row above, but the menu bar as parent makes it a menu bar item.
    QTest::newRow("menu item in a menu bar (Qt)") << "menu item"
                                                  << "menu bar" << none << "AXMenuBarItem" << none << false;
    // The parent outweighs the role here: "menu" and "menu item" both become AXMenuBarItem
    // directly under a menu bar.
    QTest::newRow("menu in a menu bar (GTK)") << "menu"
                                              << "menu bar" << none << "AXMenuBarItem" << none << false;
    // The role and parent are the same as in the next row, so the states must decide. Without
    // "selectable" this is the opened submenu itself.
    QTest::newRow("submenu under its item (GTK)")
        << "menu"
        << "menu" << QStringList{QStringLiteral("enabled")} << "AXMenu" << none << false;
    // "selectable" marks the entry that opens the submenu, so the same "menu" under "menu" now
    // reads as AXMenuItem. "enabled" stands in both rows and has no say.
    QTest::newRow("item that opens a submenu (GTK)")
        << "menu"
        << "menu" << QStringList{QStringLiteral("selectable"), QStringLiteral("enabled")} << "AXMenuItem"
        << none << false;
    // A popup menu as parent counts like a menu for this rule.
    QTest::newRow("item that opens a submenu in a popup menu")
        << "menu"
        << "popup menu" << QStringList{QStringLiteral("selectable")} << "AXMenuItem" << none << false;
    // "selectable" alone isn't enough: under a combo box the menu is the list of choices and stays
    // AXMenu. A rule that looked at the state without the parent would fail here.
    QTest::newRow("combo box list") << "menu"
                                    << "combo box" << QStringList{QStringLiteral("selectable")} << "AXMenu"
                                    << none << false;
    QTest::newRow("check menu item") << "check menu item"
                                     << "menu" << none << "AXMenuItem" << none << false;
    QTest::newRow("check box") << "check box"
                               << "panel" << none << "AXCheckBox" << none << false;
    // A plain toggle button reads as a check box. The rows at the end of this table turn the same
    // role into AXMenuButton once a popup is involved.
    QTest::newRow("toggle button") << "toggle button"
                                   << "panel" << none << "AXCheckBox" << none << false;
    QTest::newRow("radio button") << "radio button"
                                  << "panel" << none << "AXRadioButton" << none << false;
    QTest::newRow("link") << "link"
                          << "panel" << none << "AXLink" << none << false;
    QTest::newRow("combo box") << "combo box"
                               << "panel" << none << "AXComboBox" << none << false;
    QTest::newRow("entry") << "entry"
                           << "panel" << none << "AXTextField" << none << false;
    // "text" covers both kinds of field, and the states choose: this row is a single-line field,
    // while "multi-line" in the next one gives AXTextArea.
    QTest::newRow("single-line text")
        << "text"
        << "panel" << QStringList{QStringLiteral("editable")} << "AXTextField" << none << false;
    QTest::newRow("multi-line text") << "text"
                                     << "scroll pane" << QStringList{QStringLiteral("multi-line")}
                                     << "AXTextArea" << none << false;
    // The role alone doesn't show that the text is hidden. That is left to the subrole, tested in
    // subroles().
    QTest::newRow("password text") << "password text"
                                   << "panel" << none << "AXTextField" << none << false;
    QTest::newRow("slider") << "slider"
                            << "panel" << none << "AXSlider" << none << false;
    // An editable spin button is treated as the text field a user types into.
    QTest::newRow("spin button") << "spin button"
                                 << "filler" << QStringList{QStringLiteral("editable")} << "AXTextField"
                                 << none << false;
    QTest::newRow("table row") << "table row"
                               << "table" << none << "AXRow" << none << false;
    // List items and table rows share AXRow, so code that looks for rows handles both alike.
    QTest::newRow("list item") << "list item"
                               << "list" << none << "AXRow" << none << false;
    QTest::newRow("table cell") << "table cell"
                                << "table" << none << "AXCell" << none << false;
    QTest::newRow("page tab") << "page tab"
                              << "page tab list" << none << "AXTab" << none << false;
    QTest::newRow("tool bar") << "tool bar"
                              << "frame" << none << "AXToolbar" << none << false;
    QTest::newRow("scroll pane") << "scroll pane"
                                 << "panel" << none << "AXScrollArea" << none << false;
    QTest::newRow("document web") << "document web"
                                  << "scroll pane" << none << "AXWebArea" << none << false;
    // Frames and dialogs both become AXWindow, so the difference between them is lost in the role.
    QTest::newRow("frame") << "frame"
                           << "application" << none << "AXWindow" << none << false;
    QTest::newRow("dialog") << "dialog"
                            << "application" << none << "AXWindow" << none << false;
    QTest::newRow("application") << "application"
                                 << "desktop frame" << none << "AXApplication" << none << false;
    QTest::newRow("menu bar") << "menu bar"
                              << "frame" << none << "AXMenuBar" << none << false;
    QTest::newRow("popup menu") << "popup menu"
                                << "menu item" << none << "AXMenu" << none << false;
    QTest::newRow("label") << "label"
                           << "panel" << none << "AXStaticText" << none << false;
    // The role here is "icon", not "image", and the "text" parent doesn't change the result.
    QTest::newRow("image") << "icon"
                           << "text" << none << "AXImage" << none << false;
    // A pure layout container has no closer match and becomes AXGroup.
    QTest::newRow("filler") << "filler"
                            << "frame" << none << "AXGroup" << none << false;
    // The expected name is the AT-SPI words capitalised and joined behind "AX": "scroll bar" gives
    // AXScrollBar.
    QTest::newRow("unknown: scroll bar") << "scroll bar"
                                         << "scroll pane" << none << "AXScrollBar" << none << false;

    const QStringList click{QStringLiteral("click")};
    // Headers are judged by what they can do. One with a click action can be pressed, so it reads
    // as AXButton rather than as a cell.
    QTest::newRow("sortable column header (GTK)") << "table column header"
                                                  << "table" << none << "AXButton" << click << false;
    // Qt spells the action "Press" and GTK "click", and both must count as pressable.
    QTest::newRow("pressable row header (Qt)")
        << "row header"
        << "table" << none << "AXButton" << QStringList{QStringLiteral("Press")} << false;
    // With no actions there is nothing to press, so a header stays an AXCell.
    QTest::newRow("web table header") << "column header"
                                      << "table row" << none << "AXCell" << QStringList() << false;

    // The popup flag is true and no state says so, which makes the flag alone enough to turn a
    // toggle button from AXCheckBox into AXMenuButton.
    QTest::newRow("menu button with a menu (GTK)") << "toggle button"
                                                   << "filler" << none << "AXMenuButton" << click << true;
    // The reverse case: the flag is false and the "has-popup" state alone decides. The click
    // action doesn't pull the role back to AXButton.
    QTest::newRow("button with a popup state")
        << "push button"
        << "section" << QStringList{QStringLiteral("has-popup")} << "AXMenuButton" << click << false;
    QTest::newRow("toggle button with a popup state")
        << "toggle button"
        << "panel" << QStringList{QStringLiteral("has-popup")} << "AXMenuButton" << click << false;
}

void AtspiVocabularyTest::roles() {
    QFETCH(QString, atspiRole);
    QFETCH(QString, parentRole);
    QFETCH(QStringList, stateNames);
    QFETCH(QString, expected);
    QFETCH(QStringList, actions);
    QFETCH(bool, opensPopup);
    // The fields are filled by position, so their order must match RoleContext. The two lists of
    // names sit close together: states go in as a set, without order or duplicates, while actions
    // stay a list.
    AtspiVocabulary::RoleContext context{parentRole, QSet<QString>(stateNames.cbegin(), stateNames.cend()),
                                         actions, opensPopup};
    QCOMPARE(AtspiVocabulary::axRole(atspiRole, context), expected);
}

// Expected values are wrapped in std::optional by hand, because a row value must have exactly the
// type of its column. An empty optional means that the element has no subrole.
void AtspiVocabularyTest::subroles_data() {
    QTest::addColumn<QString>("atspiRole");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<std::optional<QString>>("expected");

    // A GTK switch and a toggle button share the role "toggle button". The action name tells them
    // apart: "toggle" means a switch, "click" in the next row a toggle.
    QTest::newRow("GTK switch") << "toggle button" << QStringList{QStringLiteral("toggle")}
                                << std::optional<QString>(AX::switchSubrole);
    QTest::newRow("toggle button") << "toggle button" << QStringList{QStringLiteral("click")}
                                   << std::optional<QString>(AX::toggleSubrole);
    // The secure subrole comes from the role alone, so it must hold even when no actions are
    // listed.
    QTest::newRow("password") << "password text" << QStringList()
                              << std::optional<QString>(AX::secureTextFieldSubrole);
    // A toggle action doesn't make a switch by itself: on a check box it yields no subrole.
    QTest::newRow("check box") << "check box" << QStringList{QStringLiteral("Toggle")}
                               << std::optional<QString>();
}

void AtspiVocabularyTest::subroles() {
    QFETCH(QString, atspiRole);
    QFETCH(QStringList, actions);
    QFETCH(std::optional<QString>, expected);
    // Optionals compare equal when both are empty or both hold the same text, so an unexpected
    // subrole fails as surely as a wrong one.
    QCOMPARE(AtspiVocabulary::axSubrole(atspiRole, actions), expected);
}

// The selected, enabled and minimized columns expect true or false in every row, false when the
// state is missing. The checked value and loaded are empty for roles they don't apply to.
void AtspiVocabularyTest::states_data() {
    QTest::addColumn<QString>("atspiRole");
    QTest::addColumn<QStringList>("stateNames");
    QTest::addColumn<std::optional<bool>>("selected");
    QTest::addColumn<std::optional<bool>>("enabled");
    QTest::addColumn<std::optional<bool>>("minimized");
    QTest::addColumn<std::optional<double>>("checkedValue");
    QTest::addColumn<std::optional<bool>>("loaded");

    using B = std::optional<bool>;
    using D = std::optional<double>;
    QTest::newRow("checked check box")
        << "check box" << QStringList{QStringLiteral("checked"), QStringLiteral("enabled")} << B(false)
        << B(true) << B(false) << D(1.0) << B();
    // Unchecked is 0.0 and not empty: a radio button has a value even when it is off. No states
    // are given, so enabled is false too.
    QTest::newRow("unchecked radio") << "radio button" << QStringList() << B(false) << B(false) << B(false)
                                     << D(0.0) << B();
    // A toggle button reports "pressed" rather than "checked", and that must count as 1.0 as well.
    QTest::newRow("pressed toggle button") << "toggle button" << QStringList{QStringLiteral("pressed")}
                                           << B(false) << B(false) << B(false) << D(1.0) << B();
    // Being selected isn't being checked: a tab has no checked value at all.
    QTest::newRow("selected tab") << "page tab" << QStringList{QStringLiteral("selected")} << B(true)
                                  << B(false) << B(false) << D() << B();
    QTest::newRow("iconified frame") << "frame" << QStringList{QStringLiteral("iconified")} << B(false)
                                     << B(false) << B(true) << D() << B();
    // Loaded is the opposite of "busy", and for the roles in this table only the web document has
    // it. Busy gives false here, and the next row without the state gives true.
    QTest::newRow("busy web document") << "document web" << QStringList{QStringLiteral("busy")} << B(false)
                                       << B(false) << B(false) << D() << B(false);
    QTest::newRow("web document") << "document web" << QStringList() << B(false) << B(false) << B(false)
                                  << D() << B(true);
}

void AtspiVocabularyTest::states() {
    QFETCH(QString, atspiRole);
    QFETCH(QStringList, stateNames);
    QFETCH(std::optional<bool>, selected);
    QFETCH(std::optional<bool>, enabled);
    QFETCH(std::optional<bool>, minimized);
    QFETCH(std::optional<double>, checkedValue);
    QFETCH(std::optional<bool>, loaded);

    // The states are passed as a set, so the order in which a row lists them can't matter.
    const QSet<QString> states(stateNames.cbegin(), stateNames.cend());
    QCOMPARE(AtspiVocabulary::axBooleanAttribute(AX::selected, states), selected);
    QCOMPARE(AtspiVocabulary::axBooleanAttribute(AX::enabled, states), enabled);
    QCOMPARE(AtspiVocabulary::axBooleanAttribute(AX::minimized, states), minimized);
    // The title isn't a yes-or-no attribute, so the answer must be empty whatever the states are.
    // Returning false would claim that the attribute exists and is off.
    QCOMPARE(AtspiVocabulary::axBooleanAttribute(AX::title, states), std::optional<bool>());
    QCOMPARE(AtspiVocabulary::axCheckedValue(atspiRole, states), checkedValue);
    QCOMPARE(AtspiVocabulary::axLoaded(atspiRole, states), loaded);
}

// Several toolkit names for the main action become AXPress, and other names are built from their
// words.
void AtspiVocabularyTest::actions_data() {
    QTest::addColumn<QString>("atspiAction");
    QTest::addColumn<QString>("expected");

    QTest::newRow("GTK click") << "click"
                               << "AXPress";
    QTest::newRow("GTK press") << "press"
                               << "AXPress";
    QTest::newRow("activate") << "activate"
                              << "AXPress";
    QTest::newRow("jump") << "jump"
                          << "AXPress";
    // Qt capitalises its action names, and "Press" must end up the same as GTK's "press".
    QTest::newRow("Qt Press") << "Press"
                              << "AXPress";
    // The inner capital has to survive: lowercasing the rest of the word would give AXShowmenu.
    QTest::newRow("Qt ShowMenu") << "ShowMenu"
                                 << "AXShowMenu";
    // "toggle" keeps a name of its own and isn't folded into AXPress like the click actions above.
    QTest::newRow("toggle") << "toggle"
                            << "AXToggle";
    QTest::newRow("words") << "expand or contract"
                           << "AXExpandOrContract";
    // Spaces, tabs, underscores and hyphens all separate words, and a run of them counts once. The
    // input splits into scroll, to, point and now, and the separators at either end add no empty
    // word.
    QTest::newRow("underscores, hyphens and runs of them") << "  scroll_to--point \tnow_"
                                                           << "AXScrollToPointNow";
}

void AtspiVocabularyTest::actions() {
    QFETCH(QString, atspiAction);
    QFETCH(QString, expected);
    // The comparison is case-sensitive, so the capital at the start of each word is part of what
    // is tested.
    QCOMPARE(AtspiVocabulary::axActionName(atspiAction), expected);
}

// The vocabulary works on plain strings and sets, so the tests need no display and no
// accessibility bus.
QTEST_GUILESS_MAIN(AtspiVocabularyTest)
#include "tst_atspivocabulary.moc"
