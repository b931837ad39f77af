// The clickable-element list: names, kinds, the walk's clipping, closed menus and budgets, the
// de-duplication and the prompt texts.
#include "FakeAccessibilityReader.h"
#include "FakeClock.h"
#include "engine/OnScreenElements.h"

#include <QTest>

#include <functional>

using Node = FakeAccessibilityReader::Node;
using NodePtr = FakeAccessibilityReader::NodePtr;
using Setup = std::function<void(Node&)>;
// Qt Test stores table columns as meta types, so these two types must be registered before any
// addColumn or QFETCH names them.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr qint64 appPid = 100;
const QRectF display(0, 0, 1000, 800);

// One application with one window covering the display; pixels equal points.
struct Scene {
    FakeAccessibilityReader reader;
    FakeClock clock;
    // Members initialise in declaration order: the window needs the application and the
    // application needs the reader, so this order must stay.
    NodePtr application = reader.addApplication(appPid);
    NodePtr window = reader.addWindow(application, display);

    // With the defaults the screenshot is as large as the display, so centres come out in unscaled
    // points, apart from rounding. Pass a frame and a screenshot size to test scaling or another
    // display.
    OnScreenElements::Reading read(QList<qint64> pids = {appPid}, QRectF frame = display,
                                   QSizeF screenshot = display.size()) {
        return OnScreenElements::readOnScreenClickableElements(reader, clock, pids, frame, screenshot);
    }
    // Each call does a complete new reading. The names keep the list's order, so comparing them
    // checks the order as well as the content.
    QStringList names(QList<qint64> pids = {appPid}) {
        QStringList result;
        // Binding the loop to a data member of the temporary reading keeps the whole reading alive
        // until the loop ends.
        for (const auto& element : read(pids).elements)
            result.append(element.name);
        return result;
    }
};

// Frames are absolute, not relative to the parent. The node is returned so that a test can hang
// children below the button.
NodePtr button(const NodePtr& parent, const QString& title, QRectF frame) {
    NodePtr node = parent->add(QStringLiteral("AXButton"), frame);
    node->set(AX::title, title);
    return node;
}

} // namespace

class OnScreenElementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot with the suffix _data first and then the plain slot once for each row,
    // matching them by name, so the two must be renamed together. Each test builds its own reader,
    // and nothing carries over between rows.
    void names_data();
    void names();
    void kinds_data();
    void kinds();
    void clickability_data();
    void clickability();
    void centresAreScreenshotPixelsRoundedHalfAwayFromZero();
    void clippingAndHiddenWindows();
    void windowsAboveCoverWhatTheyHide();
    void menusStayClosedUnlessSelected();
    void duplicatesAreDroppedNearTheSamePlace_data();
    void duplicatesAreDroppedNearTheSamePlace();
    void atMost150ElementsAreTaken();
    void budgetsEndTheWalkEarly_data();
    void budgetsEndTheWalkEarly();
    void processesAreReadInOrderMenuBarFirst();
    void unansweredReadsAreAskedAgainWithinTheDeadline_data();
    void unansweredReadsAreAskedAgainWithinTheDeadline();
    void aDeadlinePassingAfterTheLastReadIsNoCut();
    void applicationsMissingFromTheBusAreReported();
    void promptTexts();
};

// The rows pin the order in which sources are tried (title, description, a field's own text, text
// of descendants, help) and then how the found text is tidied. An empty optional means that the
// element has no name.
void OnScreenElementsTest::names_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<std::optional<QString>>("expected");

    const auto none = std::optional<QString>();
    QTest::newRow("title first") << "AXButton" << Setup([](Node& n) {
        n.set(AX::title, QStringLiteral("Save")).set(AX::description, QStringLiteral("Saves"));
    }) << std::optional<QString>(QStringLiteral("Save"));
    QTest::newRow("description next")
        << "AXButton" << Setup([](Node& n) { n.set(AX::description, QStringLiteral("Close")); })
        << std::optional<QString>(QStringLiteral("Close"));
    // What the user typed loses to the placeholder: with both present the name is "Search", not
    // "typed".
    QTest::newRow("text field placeholder") << "AXTextField" << Setup([](Node& n) {
        n.set(AX::placeholderValue, QStringLiteral("Search")).set(AX::value, QStringLiteral("typed"));
    }) << std::optional<QString>(QStringLiteral("Search"));
    QTest::newRow("text field value without placeholder")
        << "AXComboBox" << Setup([](Node& n) { n.set(AX::value, QStringLiteral("Berlin")); })
        << std::optional<QString>(QStringLiteral("Berlin"));
    QTest::newRow("static text value")
        << "AXStaticText" << Setup([](Node& n) { n.set(AX::value, QStringLiteral("Learn more")); })
        << std::optional<QString>(QStringLiteral("Learn more"));
    // A child that offers no text is passed over and the search goes on to the next one.
    QTest::newRow("child static text") << "AXButton" << Setup([](Node& n) {
        n.add(QStringLiteral("AXImage"));
        n.add(QStringLiteral("AXStaticText"))->set(AX::value, QStringLiteral("OK"));
    }) << std::optional<QString>(QStringLiteral("OK"));
    QTest::newRow("child title") << "AXCell" << Setup([](Node& n) {
        n.add(QStringLiteral("AXStaticText"));
        n.add(QStringLiteral("AXGroup"))->set(AX::title, QStringLiteral("Row title"));
    }) << std::optional<QString>(QStringLiteral("Row title"));
    // The two groups are levels one and two and the text is level three, the last level searched.
    // The next row puts one more group in between and gets no name.
    QTest::newRow("text three levels down") << "AXRow" << Setup([](Node& n) {
        n.add(QStringLiteral("AXGroup"))
            ->add(QStringLiteral("AXGroup"))
            ->add(QStringLiteral("AXStaticText"))
            ->set(AX::value, QStringLiteral("Deep"));
    }) << std::optional<QString>(QStringLiteral("Deep"));
    QTest::newRow("text four levels down is too deep") << "AXRow" << Setup([](Node& n) {
        n.add(QStringLiteral("AXGroup"))
            ->add(QStringLiteral("AXGroup"))
            ->add(QStringLiteral("AXGroup"))
            ->add(QStringLiteral("AXStaticText"))
            ->set(AX::value, QStringLiteral("Too deep"));
    }) << none;
    // Children count towards the six whether or not they have text, so six empty images use up the
    // search before the seventh child is looked at.
    QTest::newRow("only the first six children") << "AXButton" << Setup([](Node& n) {
        for (int i = 0; i < 6; ++i)
            n.add(QStringLiteral("AXImage"));
        n.add(QStringLiteral("AXStaticText"))->set(AX::value, QStringLiteral("Seventh"));
    }) << none;
    QTest::newRow("help last") << "AXButton"
                               << Setup([](Node& n) { n.set(AX::help, QStringLiteral("Opens it")); })
                               << std::optional<QString>(QStringLiteral("Opens it"));
    // The inner line feed becomes a space and the ends are trimmed, which keeps a name on one line
    // of the prompt.
    QTest::newRow("line feeds and white space")
        << "AXButton" << Setup([](Node& n) { n.set(AX::title, QStringLiteral("  Save\nall \n")); })
        << std::optional<QString>(QStringLiteral("Save all"));
    // Text that is empty once trimmed counts as no name rather than as an empty one.
    QTest::newRow("white space only")
        << "AXButton" << Setup([](Node& n) { n.set(AX::title, QStringLiteral(" \n ")); }) << none;
    // The ellipsis comes on top of the 40 characters kept, so a cut name is 41 characters long.
    QTest::newRow("45 characters are cut to 40")
        << "AXButton" << Setup([](Node& n) { n.set(AX::title, QString(45, QLatin1Char('a'))); })
        << std::optional<QString>(QString(40, QLatin1Char('a')) + QStringLiteral("…"));
    QTest::newRow("40 characters stay")
        << "AXButton" << Setup([](Node& n) { n.set(AX::title, QString(40, QLatin1Char('b'))); })
        << std::optional<QString>(QString(40, QLatin1Char('b')));
    // The limit counts visible characters, not UTF-16 units. The 39 letters, the thumb with its
    // skin tone and two syllables make 42, so the cut falls after the thumb. Counting units would
    // split the thumb, which takes four of them, after its first.
    QTest::newRow("characters as the user sees them") << "AXButton" << Setup([](Node& n) {
        n.set(AX::title, QString(39, QLatin1Char('c')) + QStringLiteral("👍🏽한글"));
    }) << std::optional<QString>(QString(39, QLatin1Char('c')) + QStringLiteral("👍🏽…"));
    // An attribute of the wrong type is treated like a missing one, so the description is used.
    QTest::newRow("non-string title is ignored") << "AXButton" << Setup([](Node& n) {
        n.set(AX::title, 3.0).set(AX::description, QStringLiteral("Three"));
    }) << std::optional<QString>(QStringLiteral("Three"));
}

void OnScreenElementsTest::names() {
    QFETCH(QString, role);
    QFETCH(Setup, setup);
    QFETCH(std::optional<QString>, expected);

    FakeAccessibilityReader reader;
    NodePtr application = reader.addApplication(appPid);
    // The name lookup is called directly, without a walk, so neither a window nor clipping plays a
    // part here.
    NodePtr node = application->add(role, QRectF(0, 0, 10, 10));
    setup(*node);
    QCOMPARE(OnScreenElements::accessibilityElementName(reader, node, role), expected);
}

void OnScreenElementsTest::kinds_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("expected");

    QTest::newRow("button") << "AXButton" << Setup([](Node&) {}) << "button";
    // The subrole turns "checkbox" into "switch", and the words follow a fixed order: kind, then
    // state, then "disabled".
    QTest::newRow("switch on disabled") << "AXCheckBox" << Setup([](Node& n) {
        n.set(AX::subrole, AX::switchSubrole).set(AX::value, 1.0).set(AX::enabled, false);
    }) << "switch on disabled";
    QTest::newRow("checkbox off") << "AXCheckBox" << Setup([](Node& n) { n.set(AX::value, 0.0); })
                                  << "checkbox off";
    // Of the values tried only 1 reads as on. A mixed box, value 2, is reported as off and not
    // with a word of its own.
    QTest::newRow("checkbox mixed reads off")
        << "AXCheckBox" << Setup([](Node& n) { n.set(AX::value, 2.0); }) << "checkbox off";
    // Without a value the state is unknown, so no state word is added, unlike the value 0, which
    // gives "off".
    QTest::newRow("checkbox without value") << "AXCheckBox" << Setup([](Node&) {}) << "checkbox";
    // For a tab, a value of 1 is enough, even when the selected attribute says false.
    QTest::newRow("tab selected by value")
        << "AXTab" << Setup([](Node& n) { n.set(AX::selected, false).set(AX::value, 1.0); })
        << "tab selected";
    QTest::newRow("radio button selected")
        << "AXRadioButton" << Setup([](Node& n) { n.set(AX::selected, true); }) << "radio button selected";
    QTest::newRow("row not selected")
        << "AXRow" << Setup([](Node& n) { n.set(AX::selected, false); }) << "row";
    // The value counts as selection only for certain roles; on a plain button it adds nothing.
    QTest::newRow("button value does not select")
        << "AXButton" << Setup([](Node& n) { n.set(AX::value, 1.0); }) << "button";
    // Only a false enabled attribute adds a word, which keeps the usual case short.
    QTest::newRow("enabled says nothing")
        << "AXTextField" << Setup([](Node& n) { n.set(AX::enabled, true); }) << "text field";
    // The kind follows from the role alone here. The walk lists groups, images and texts only when
    // they can be pressed, which is why a group may be called a button.
    QTest::newRow("pressable group") << "AXGroup" << Setup([](Node&) {}) << "button";
    QTest::newRow("pressable image") << "AXImage" << Setup([](Node&) {}) << "image button";
    QTest::newRow("pressable text") << "AXStaticText" << Setup([](Node&) {}) << "clickable text";
    // A role without a word of its own loses the AX prefix and is put in lower case, with no space
    // inserted between its parts.
    QTest::newRow("unknown role") << "AXToolbarButton" << Setup([](Node& n) { n.set(AX::enabled, false); })
                                  << "toolbarbutton disabled";
}

void OnScreenElementsTest::kinds() {
    QFETCH(QString, role);
    QFETCH(Setup, setup);
    QFETCH(QString, expected);

    FakeAccessibilityReader reader;
    NodePtr node = reader.addApplication(appPid)->add(role);
    setup(*node);
    QCOMPARE(OnScreenElements::accessibilityKindDescription(reader, node, role), expected);
}

void OnScreenElementsTest::clickability_data() {
    QTest::addColumn<QString>("role");
    // An empty optional stands for actions that could not be read, an empty list for an element
    // that was read and offers none.
    QTest::addColumn<std::optional<QStringList>>("actions");
    QTest::addColumn<bool>("listed");

    const QStringList press{AX::pressAction};
    // Some roles are listed whatever their actions, so unreadable actions do not matter for them.
    QTest::newRow("search field by role") << "AXSearchField" << std::optional<QStringList>() << true;
    QTest::newRow("color well by role") << "AXColorWell" << std::optional<QStringList>() << true;
    // The press action alone is not enough: it counts only for certain roles, and neither an
    // incrementor nor a window is among them.
    QTest::newRow("incrementor is not listed")
        << "AXIncrementor" << std::optional<QStringList>(press) << false;
    QTest::newRow("group without press") << "AXGroup" << std::optional<QStringList>(QStringList()) << false;
    QTest::newRow("group with press") << "AXGroup" << std::optional<QStringList>(press) << true;
    // When the role needs a press action, unreadable actions are treated as no press.
    QTest::newRow("image with unreadable actions") << "AXImage" << std::optional<QStringList>() << false;
    QTest::newRow("static text with press") << "AXStaticText" << std::optional<QStringList>(press) << true;
    QTest::newRow("window with press") << "AXWindow" << std::optional<QStringList>(press) << false;
}

void OnScreenElementsTest::clickability() {
    QFETCH(QString, role);
    QFETCH(std::optional<QStringList>, actions);
    QFETCH(bool, listed);

    Scene scene;
    NodePtr node = scene.window->add(role, QRectF(100, 100, 80, 30));
    // The title is set in every row, so a missing "Thing" comes from the role or the actions and
    // not from a missing name.
    node->set(AX::title, QStringLiteral("Thing")).setActions(actions);
    QCOMPARE(scene.names().contains(QStringLiteral("Thing")), listed);
}

void OnScreenElementsTest::centresAreScreenshotPixelsRoundedHalfAwayFromZero() {
    // A display right of the primary one, captured at 1024 × 576 pixels.
    Scene scene;
    const QRectF second(1920, 0, 1920, 1080);
    // The scene's window covers the first display, so it has to move or nothing in it would be on
    // the display being read.
    scene.window->setFrame(second);
    // The display's origin is subtracted before scaling: the centre x is 1950, which is 30 points
    // into the display.
    button(scene.window, QStringLiteral("Near corner"), QRectF(1920 + 15, 0, 30, 30));
    button(scene.window, QStringLiteral("Further in"), QRectF(1920 + 100, 100, 103.75, 40));

    const auto reading = scene.read({appPid}, second, QSizeF(1024, 576));
    // A failed QCOMPARE leaves the test function, so the indexing below is reached only with two
    // elements present.
    QCOMPARE(reading.elements.size(), 2);
    // 30 × 1024 / 1920 = 16 and 15 × 576 / 1080 = 8.
    QCOMPARE(reading.elements[0].centerInScreenshotPixels, QPointF(16, 8));
    // 151.875 × 1024 / 1920 = 81 and 120 × 576 / 1080 = 64.
    QCOMPARE(reading.elements[1].centerInScreenshotPixels, QPointF(81, 64));

    // 0.5 rounds away from zero: x = 7.5 points with a 1:1 screenshot.
    Scene halves;
    // The centre is 5 + 5 / 2 = 7.5 on both axes; truncating would give 7.
    button(halves.window, QStringLiteral("Edge"), QRectF(5, 5, 5, 5));
    // The value() call returns a default element for an empty list, so a failed reading shows up
    // as a wrong centre instead of an index out of range.
    QCOMPARE(halves.read().elements.value(0).centerInScreenshotPixels, QPointF(8, 8));
}

void OnScreenElementsTest::clippingAndHiddenWindows() {
    Scene scene;
    // A window half off the display: its visible part is the clip.
    scene.window->setFrame(QRectF(-200, 0, 600, 400));
    // It reaches into the clip, which spans x 0 to 400, but its centre does not, so it is left out
    // while its children are still visited.
    NodePtr wide = button(scene.window, QStringLiteral("Wide"), QRectF(-180, 10, 300, 40)); // centre x −30
    button(wide, QStringLiteral("Visible child"), QRectF(20, 15, 60, 30));
    // This one ends at x = −90 and so lies entirely off the display.
    button(scene.window, QStringLiteral("Out of clip"), QRectF(-150, 100, 60, 30));
    // A frameless container is still descended into; an element outside the clip prunes its subtree.
    NodePtr frameless = scene.window->add(QStringLiteral("AXGroup"));
    button(frameless, QStringLiteral("Inside frameless"), QRectF(100, 200, 60, 30));
    NodePtr outside = scene.window->add(QStringLiteral("AXGroup"), QRectF(500, 0, 100, 100));
    // The button itself lies inside the clip, so its absence shows that the walk never went below
    // the group, which starts at x = 500, right of the clip's edge at 400.
    button(outside, QStringLiteral("Pruned"), QRectF(100, 300, 60, 30));
    // Too thin to list, though its child is.
    NodePtr thin = button(scene.window, QStringLiteral("Thin"), QRectF(200, 10, 1, 40));
    // The button starts below its parent's frame and is still listed: a parent's frame does not
    // narrow the clip for its children.
    button(thin, QStringLiteral("Under thin"), QRectF(200, 60, 40, 20));

    NodePtr minimized = scene.reader.addWindow(scene.application, QRectF(0, 0, 300, 300));
    // The window's frame is on the display, so only this attribute keeps its button out of the
    // list.
    minimized->set(AX::minimized, true);
    button(minimized, QStringLiteral("Minimized"), QRectF(10, 10, 60, 30));
    // The display ends at x = 1000, so this window has no visible part.
    NodePtr elsewhere = scene.reader.addWindow(scene.application, QRectF(1200, 0, 300, 300));
    button(elsewhere, QStringLiteral("Other display"), QRectF(1210, 10, 60, 30));
    // Unlike the group without a frame above, a window without one is not descended into, although
    // its button would lie on the display.
    NodePtr framelessWindow = scene.application->add(QStringLiteral("AXWindow"));
    button(framelessWindow, QStringLiteral("No window frame"), QRectF(10, 10, 60, 30));

    QCOMPARE(scene.names(), QStringList({QStringLiteral("Visible child"), QStringLiteral("Inside frameless"),
                                         QStringLiteral("Under thin")}));
}

void OnScreenElementsTest::windowsAboveCoverWhatTheyHide() {
    // Windows come topmost first: a dialog over the main window.
    FakeAccessibilityReader reader;
    // Scene is not used here because its window, added first and covering the display, would be
    // the topmost one and hide the dialog.
    FakeClock clock;
    NodePtr application = reader.addApplication(appPid);
    // The dialog covers x 300 to 700 and y 200 to 500; the frames below are chosen against these
    // edges.
    NodePtr dialog = reader.addWindow(application, QRectF(300, 200, 400, 300));
    button(dialog, QStringLiteral("Cancel"), QRectF(500, 450, 80, 30));
    NodePtr main = reader.addWindow(application, display);
    button(main, QStringLiteral("Covered"), QRectF(400, 300, 80, 30));
    // The centre decides: here it is at x = 250 + 40 = 290, just left of the dialog. The next
    // button has its centre at 320 and is dropped.
    button(main, QStringLiteral("Half covered, centre free"), QRectF(250, 250, 80, 30));
    button(main, QStringLiteral("Half covered, centre hidden"), QRectF(280, 250, 80, 30));
    // The group lies wholly inside the dialog's area, so its five buttons are skipped without
    // being visited.
    NodePtr hiddenGroup = main->add(QStringLiteral("AXGroup"), QRectF(320, 220, 300, 200));
    for (int i = 0; i < 5; ++i)
        button(hiddenGroup, QStringLiteral("Under the dialog"), QRectF(330 + 50 * i, 230, 40, 30));
    button(main, QStringLiteral("Beside"), QRectF(750, 100, 80, 30));
    // Another application's window never covers this one's.
    NodePtr other = reader.addApplication(200);
    // The frame is the same as that of "Covered" but belongs to another application, so it is
    // listed.
    button(reader.addWindow(other, display), QStringLiteral("Other app"), QRectF(400, 300, 80, 30));

    // The count checked below is made up of the three windows, the six buttons outside the hidden
    // group and the group itself, which makes 10. Visiting the group's buttons as well would make
    // 15.
    const auto reading = OnScreenElements::readOnScreenClickableElements(reader, clock, {appPid, 200},
                                                                         display, display.size());
    QStringList names;
    for (const auto& element : reading.elements)
        names.append(element.name);
    QCOMPARE(names, QStringList({QStringLiteral("Cancel"), QStringLiteral("Half covered, centre free"),
                                 QStringLiteral("Beside"), QStringLiteral("Other app")}));
    // What lies wholly under a window above is not even visited.
    QCOMPARE(reading.visited, 10);
}

void OnScreenElementsTest::menusStayClosedUnlessSelected() {
    Scene scene;
    NodePtr menuBar = scene.reader.setMenuBar(scene.application, QRectF(0, 0, 1000, 20));
    NodePtr file = menuBar->add(QStringLiteral("AXMenuBarItem"), QRectF(10, 0, 40, 20));
    file->set(AX::title, QStringLiteral("File"));
    // The menu and its item have ordinary frames on the display, as a closed menu may report, so
    // "New" is missing only because "File" is not selected.
    NodePtr fileMenu = file->add(QStringLiteral("AXMenu"), QRectF(10, 20, 120, 60));
    fileMenu->add(QStringLiteral("AXMenuItem"), QRectF(10, 20, 120, 20))
        ->set(AX::title, QStringLiteral("New"));
    NodePtr edit = menuBar->add(QStringLiteral("AXMenuBarItem"), QRectF(60, 0, 40, 20));
    // Being selected marks the menu as open, so the walk goes on into it and lists "Copy".
    edit->set(AX::title, QStringLiteral("Edit")).set(AX::selected, true);
    NodePtr editMenu = edit->add(QStringLiteral("AXMenu"), QRectF(60, 20, 120, 60));
    editMenu->add(QStringLiteral("AXMenuItem"), QRectF(60, 20, 120, 20))
        ->set(AX::title, QStringLiteral("Copy"));

    QCOMPARE(scene.names(),
             QStringList({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Copy")}));
}

// Two elements are duplicates when the names match and their rounded centres differ by less than
// 12 pixels on both axes.
void OnScreenElementsTest::duplicatesAreDroppedNearTheSamePlace_data() {
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<int>("count");

    QTest::newRow("10 pixels apart both ways") << QPointF(10, 10) << "OK" << 1;
    // The first centre is (130, 115). The second, (141.4, 103.6), rounds to (141, 104), which is
    // 11 away on each axis. The comparison therefore has to use the rounded pixels.
    QTest::newRow("11.4 points apart round to 11 pixels") << QPointF(11.4, -11.4) << "OK" << 1;
    QTest::newRow("12 pixels apart one way") << QPointF(12, 0) << "OK" << 2;
    // A distance of 12 on a single axis is enough to keep both, even with only 3 on the other.
    QTest::newRow("12 pixels apart the other way") << QPointF(3, -12) << "OK" << 2;
    // Different names are never merged, however close the elements are.
    QTest::newRow("same place, other name") << QPointF(0, 0) << "Cancel" << 2;
}

void OnScreenElementsTest::duplicatesAreDroppedNearTheSamePlace() {
    QFETCH(QPointF, offset);
    QFETCH(QString, secondName);
    QFETCH(int, count);

    Scene scene;
    button(scene.window, QStringLiteral("OK"), QRectF(100, 100, 60, 30));
    button(scene.window, secondName, QRectF(QPointF(100, 100) + offset, QSizeF(60, 30)));
    const auto elements = scene.read().elements;
    QCOMPARE(elements.size(), count);
    // The first one found is the one that stays, so the centre is that of the original button in
    // every row.
    QCOMPARE(elements.first().centerInScreenshotPixels, QPointF(130, 115));
}

void OnScreenElementsTest::atMost150ElementsAreTaken() {
    Scene scene;
    // Thirty to a row at 30 points apart keeps all of them on the display, the last one at y =
    // 160, and the distinct names keep them from being dropped as duplicates.
    for (int i = 0; i < 151; ++i)
        button(scene.window, QStringLiteral("Item %1").arg(i),
               QRectF(10 + (i % 30) * 30, 10 + (i / 30) * 30, 20, 20));
    const auto reading = scene.read();
    QCOMPARE(reading.elements.size(), 150);
    QCOMPARE(reading.elements.last().name, QStringLiteral("Item 149"));
    // The window and all 151 buttons were visited: a full list does not stop the walk, it only
    // takes no more elements.
    QCOMPARE(reading.visited, 152);
}

void OnScreenElementsTest::budgetsEndTheWalkEarly_data() {
    QTest::addColumn<int>("chainLength");
    QTest::addColumn<int>("siblings");
    QTest::addColumn<double>("secondsPerRead");
    // A value of −1 means that the exact count is not fixed, and the test then checks only that
    // the walk ended before the last sibling.
    QTest::addColumn<int>("expectedVisited");
    QTest::addColumn<bool>("lastListed");
    QTest::addColumn<QString>("cutLogged");

    // The window is depth 0; a chain of 31 buttons below it reaches depth 31, which is not visited
    // (the depth limit is the list's own, not a cut).
    QTest::newRow("depth 30 is the deepest") << 30 << 0 << 0.0 << 31 << true << QString();
    // The visited count stays at 31, the window and 30 levels, because the 31st button is not
    // entered.
    QTest::newRow("depth 31 is too deep") << 31 << 0 << 0.0 << 31 << false << QString();
    // The visits run out after the window and 2499 siblings. The limit of 150 elements is passed
    // long before that and does not end the walk.
    QTest::newRow("2500 visits") << 0 << 3000 << 0.0 << 2500 << false
                                 << QStringLiteral(", cut short: the budget of 2500 visits ran out");
    // Every read costs 1 ms: the 0.5 s deadline passes long before the last sibling.
    QTest::newRow("0.5 s deadline") << 0 << 400 << 0.001 << -1 << false
                                    << QStringLiteral(", cut short: the 0.5 s budget ran out");
}

void OnScreenElementsTest::budgetsEndTheWalkEarly() {
    QFETCH(int, chainLength);
    QFETCH(int, siblings);
    QFETCH(double, secondsPerRead);
    QFETCH(int, expectedVisited);
    QFETCH(bool, lastListed);
    QFETCH(QString, cutLogged);

    Scene scene;
    NodePtr parent = scene.window;
    // Each button becomes the parent of the next, so the depth grows by one per round. The frames
    // do not overlap, which works because children are not clipped to their parent.
    for (int i = 0; i < chainLength; ++i)
        parent =
            button(parent, QStringLiteral("Level %1").arg(i + 1), QRectF(10 + i * 10, 10 + i * 10, 8, 8));
    for (int i = 0; i < siblings; ++i)
        button(scene.window, QStringLiteral("Sibling %1").arg(i + 1),
               QRectF(10 + (i % 90) * 10, 10 + (i / 90) * 10, 8, 8));
    // The last element in walking order is the one that a walk ended early would miss.
    const QString last = siblings > 0 ? QStringLiteral("Sibling %1").arg(siblings)
                                      : QStringLiteral("Level %1").arg(chainLength);

    // The cost is set once the tree is built, and the start time is taken after it, so the span
    // measured below covers the reading alone.
    scene.reader.setReadCost(&scene.clock, secondsPerRead);
    const auto start = scene.clock.now();
    const auto reading = scene.read();
    if (expectedVisited >= 0)
        QCOMPARE(reading.visited, expectedVisited);
    else
        QVERIFY(reading.visited < siblings);
    // The slack of 0.03 s is worth 30 reads at the 1 ms used in that row.
    if (secondsPerRead > 0) // At most the element under way when the deadline passed runs over it.
        QVERIFY(scene.clock.now() - start <= OnScreenElements::readingDeadline + seconds(0.03));
    bool listed = false;
    for (const auto& element : reading.elements)
        listed = listed || element.name == last;
    QCOMPARE(listed, lastListed);
    // A list the budget cut says so, with what it read.
    QCOMPARE(reading.isCut(), !cutLogged.isEmpty());
    // The whole line is compared, so a walk that was not cut must have nothing after the visited
    // count.
    QCOMPARE(OnScreenElements::elementListLogLine(reading),
             QStringLiteral("♿️ Element list: %1 elements (visited %2)")
                     .arg(reading.elements.size())
                     .arg(reading.visited) +
                 cutLogged);
}

void OnScreenElementsTest::processesAreReadInOrderMenuBarFirst() {
    Scene scene;
    button(scene.window, QStringLiteral("Window button"), QRectF(10, 100, 60, 30));
    // The menu bar is added after the window's button and still comes first in the list, so the
    // order is the reading's own and not that of creation.
    NodePtr menuBar = scene.reader.setMenuBar(scene.application, QRectF(0, 0, 1000, 20));
    menuBar->add(QStringLiteral("AXMenuBarItem"), QRectF(10, 0, 40, 20))
        ->set(AX::title, QStringLiteral("File"));
    NodePtr other = scene.reader.addApplication(200);
    button(scene.reader.addWindow(other, QRectF(500, 500, 200, 200)), QStringLiteral("Other app"),
           QRectF(510, 510, 60, 30));

    // The elements follow the order of the process list. Process 999 is unknown to the reader; it
    // adds nothing and does not stop the ones after it.
    QCOMPARE(
        scene.names({200, 999, appPid}),
        QStringList({QStringLiteral("Other app"), QStringLiteral("File"), QStringLiteral("Window button")}));
    // The time-out is set per application and in seconds, and must reach every application that is
    // read, not just the first.
    QCOMPARE(scene.reader.messagingTimeouts.value(appPid), 0.2);
    QCOMPARE(scene.reader.messagingTimeouts.value(200), 0.2);

    // A display of zero size reads nothing at all.
    scene.reader.applicationRequests.clear();
    // The requests were cleared before this call, so an empty list afterwards shows that the
    // reading returned before asking for any application.
    QVERIFY(scene.read({appPid}, QRectF(0, 0, 0, 800)).elements.isEmpty());
    QVERIFY(scene.reader.applicationRequests.isEmpty());
}

void OnScreenElementsTest::unansweredReadsAreAskedAgainWithinTheDeadline_data() {
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("unansweredReads");
    QTest::addColumn<QStringList>("expectedNames");
    QTest::addColumn<int>("expectedUnanswered");
    // Asking again for the windows starts with a new application request, whereas asking again for
    // a window's children does not, so the two cases differ in this count.
    QTest::addColumn<int>("expectedApplicationRequests");

    const QStringList listed{QStringLiteral("OK")};
    // Each unanswered read waits out the 0.2 s messaging time-out: the 0.5 s deadline allows two.
    QTest::newRow("windows answered when asked again") << AX::windows << 1 << listed << 0 << 2;
    // Three waits of 0.2 s end at 0.6 s, past the deadline, so there is no fourth attempt and the
    // application counts as one unanswered element.
    QTest::newRow("windows still busy at the deadline") << AX::windows << 3 << QStringList() << 1 << 3;
    // Two waits take 0.4 s, which leaves time for a third read, and that one is answered.
    QTest::newRow("a window's children answered when asked again") << AX::children << 2 << listed << 0 << 1;
    QTest::newRow("a window's children still busy at the deadline")
        << AX::children << 3 << QStringList() << 1 << 1;
    // A button's title is not asked for again, although only 0.2 s have passed: the button is left
    // out and counted as unanswered.
    QTest::newRow("a button's title unanswered") << AX::title << 1 << QStringList() << 1 << 1;
}

void OnScreenElementsTest::unansweredReadsAreAskedAgainWithinTheDeadline() {
    QFETCH(QString, attribute);
    QFETCH(int, unansweredReads);
    QFETCH(QStringList, expectedNames);
    QFETCH(int, expectedUnanswered);
    QFETCH(int, expectedApplicationRequests);

    Scene scene;
    button(scene.window, QStringLiteral("OK"), QRectF(10, 100, 60, 30));
    // Answered reads take no time here, so the clock moves only through the unanswered ones.
    scene.reader.setReadCost(&scene.clock, 0);
    scene.reader.setUnansweredReads(appPid, unansweredReads, attribute);
    const auto reading = scene.read();
    QStringList names;
    for (const auto& element : reading.elements)
        names.append(element.name);
    QCOMPARE(names, expectedNames);
    QCOMPARE(reading.unanswered, expectedUnanswered);
    // An element that never answered makes the reading a cut one, just as an exhausted budget
    // does.
    QCOMPARE(reading.isCut(), expectedUnanswered > 0);
    QCOMPARE(scene.reader.applicationRequests.size(), expectedApplicationRequests);
    if (expectedUnanswered > 0)
        QVERIFY(OnScreenElements::elementListLogLine(reading).contains(
            QStringLiteral("%1 element(s) gave no answer in time").arg(expectedUnanswered)));
}

void OnScreenElementsTest::aDeadlinePassingAfterTheLastReadIsNoCut() {
    Scene scene;
    for (int i = 0; i < 5; ++i)
        button(scene.window, QStringLiteral("Button %1").arg(i + 1), QRectF(10 + i * 80, 100, 60, 30));
    // This first pass costs no time and serves to count the reads that a complete walk needs.
    QVERIFY(!scene.read().isCut());
    // The same reads again, each so slow that the deadline passes during the last of them.
    const int reads = scene.reader.readCount;
    // All reads but the last add up to the 0.5 s, so the last one runs past it. With 11 reads, for
    // example, each takes 0.05 s and the walk ends at 0.55 s. Nothing was left to read by then, so
    // the list is whole.
    scene.reader.setReadCost(&scene.clock, 0.5 / (reads - 1));
    const auto reading = scene.read();
    QCOMPARE(reading.elements.size(), 5);
    QVERIFY(!reading.isCut());
}

void OnScreenElementsTest::applicationsMissingFromTheBusAreReported() {
    Scene scene;
    button(scene.window, QStringLiteral("OK"), QRectF(10, 100, 60, 30));
    // An application without windows, and one whose windows read as none at once, are whole reads.
    scene.reader.addApplication(300);
    // Process 200 was never added to the reader, while 300 exists but has no windows; only the
    // former may be reported as missing.
    const auto reading = scene.read({200, appPid, 300});
    QCOMPARE(reading.processesNotOnBus, QList<qint64>{200});
    QCOMPARE(reading.elements.size(), 1);
    QVERIFY(!reading.isCut());
    // Each process is asked for once: one that is missing from the bus is not tried again within
    // the reading.
    QCOMPARE(scene.reader.applicationRequests, (QList<qint64>{200, appPid, 300}));
    QCOMPARE(OnScreenElements::notOnAccessibilityBusLogLine(QStringLiteral("gedit (process 200)")),
             QStringLiteral("♿️ gedit (process 200) is not on the accessibility bus yet"));
}

void OnScreenElementsTest::promptTexts() {
    const OnScreenElementDescription save{QStringLiteral("Save"), QStringLiteral("button"), QPointF(812, 64)};
    QCOMPARE(OnScreenElements::elementPromptLine(save), QStringLiteral("\"Save\" button (812,64)"));
    // The name contains a QString placeholder. Filling the line with chained arg() calls would
    // replace it with a later value, so the name has to come through unchanged.
    const OnScreenElementDescription percent{QStringLiteral("100%1 done"), QStringLiteral("link"),
                                             QPointF(3, 4)};
    QCOMPARE(OnScreenElements::elementPromptLine(percent), QStringLiteral("\"100%1 done\" link (3,4)"));

    // Without elements there is no section at all, not a heading with nothing below it.
    QCOMPARE(OnScreenElements::clickableElementsPromptSection({}, QStringLiteral("the screenshot")),
             std::nullopt);
    // The caller's wording for the screenshot goes into the heading, and each element follows on
    // its own line with no line feed after the last.
    QCOMPARE(
        OnScreenElements::clickableElementsPromptSection({save, percent}, QStringLiteral("the screenshot")),
        std::optional<QString>(
            QStringLiteral("clickable elements read from the app on the screenshot right now (name, kind, "
                           "center x,y in that "
                           "screenshot's pixels):\n\"Save\" button (812,64)\n\"100%1 done\" link (3,4)")));
}

// The tests need no display or GUI application. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(OnScreenElementsTest)
#include "tst_onscreenelements.moc"
