// The engine's accessibility entry points through the helper's line protocol: what they ask the
// helper, what they make of its answers, and what they do when it cannot answer.
#include "FakeAccessibility.h"
#include "FakeAccessibilityReader.h"
#include "FakeClock.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "FakeScreenProvider.h"
#include "FakeWindowList.h"
#include "TestSupport.h"
#include "engine/RemoteAccessibility.h"
#include "engine/WebPageLoading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using Node = FakeAccessibilityReader::Node;
using NodePtr = FakeAccessibilityReader::NodePtr;
using Setup = std::function<void(FakeAccessibilityReader&, Node& window)>;
// QTest columns carry their values in a QVariant, so the function type has to be known to the
// meta-type system before webPageLoading_data() can add a column of it. The macro specialises a Qt
// template and must stay outside any other namespace.
Q_DECLARE_METATYPE(Setup)

namespace {

constexpr qint64 appPid = 100;
constexpr qint64 ownPid = 7;

WindowInfo windowOf(qint64 owner) {
    WindowInfo info;
    info.ownerProcessIdentifier = owner;
    info.layer = 0;
    info.bounds = QRectF(0, 0, 1000, 800);
    return info;
}

// One application with one window and a Save button, and RemoteAccessibility wired to fakes of
// what it reads. Members are initialised in the order they are declared: application and window
// come from calls on reader, and helper and accessibility are handed the fakes above them, so
// reader stays first and accessibility last. A test adjusts the fakes before its first call.
struct Scene {
    FakeAccessibilityReader reader;
    FakeClock clock;
    FakeScreenProvider screens;
    FakeAccessibilityPermission permission;
    InProcessAccessibilityHelper helper{reader, clock};
    NodePtr application = reader.addApplication(appPid);
    NodePtr window = reader.addWindow(application, QRectF(0, 0, 1000, 800));
    FakeWindowList windows;
    FakeFrontmostApplicationMonitor frontmost;
    RemoteAccessibility accessibility{{&helper, &permission, &screens, &windows, &frontmost, ownPid}};

    // The display, the window and the application in front agree with each other by default, so a
    // test has to break just the thing it is about. The button covers x 100 to 180 and y 100 to
    // 130, counted down from the top.
    Scene() {
        screens.screenList = {{QRectF(0, 0, 1000, 800), 1, QStringLiteral("primary"), 1.0}};
        windows.setWindows({windowOf(appPid)});
        frontmost.setFrontmostApplication(RunningApplication{appPid, {}, {}});
        window->add(QStringLiteral("AXButton"), QRectF(100, 100, 80, 30))
            ->set(AX::title, QStringLiteral("Save"));
    }
};

} // namespace

class RemoteAccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elementListComesFromTheHelper();
    void elementListSaysWhatItMissed();
    void elementListIsEmptyWithoutAnAnswer_data();
    void elementListIsEmptyWithoutAnAnswer();
    void snappingComesFromTheHelperInGlobalCoordinates();
    void snappingFindsNothing_data();
    void snappingFindsNothing();
    void webPageLoading_data();
    void webPageLoading();
    void handlerAnswersOnlyWellFormedRequests();
};

void RemoteAccessibilityTest::elementListComesFromTheHelper() {
    Scene scene;
    LogCapture log;
    const auto elements = QCoro::waitFor(scene.accessibility.readOnScreenClickableElements(
        {ownPid, appPid}, QRectF(0, 0, 1000, 800), QSizeF(500, 400)));

    // Centre (140, 115) at half scale: 57.5 rounds away from zero.
    QCOMPARE(elements, (QList<OnScreenElementDescription>{
                           {QStringLiteral("Save"), QStringLiteral("button"), QPointF(70, 58)}}));
    // The two visited elements are the window and its button.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("♿️ Element list: 1 elements (visited 2)")});
    QCOMPARE(scene.helper.requests.size(), 1);
    QCOMPARE(scene.helper.requests[0].budget, RemoteAccessibility::elementListBudget);
    // Our own process was offered first in the list and must not reach the helper.
    QCOMPARE(scene.helper.requests[0].arguments.value(QStringLiteral("processIdentifiers")).toArray(),
             QJsonArray{appPid});
}

// Process 300 is in front but was never added to the reader, while the other application's window
// stops answering; one reading has to report both losses.
void RemoteAccessibilityTest::elementListSaysWhatItMissed() {
    Scene scene;
    scene.frontmost.setFrontmostApplication(RunningApplication{300, {}, QStringLiteral("gedit")});
    // The window's children go unanswered until the deadline: three 0.2 s time-outs.
    scene.reader.setReadCost(&scene.clock, 0);
    // Answered reads cost nothing on the fake clock, so just the time-outs use up the budget:
    // after two of them 0.4 s of the 0.5 s are gone, the third passes the end and the reading is
    // cut.
    scene.reader.setUnansweredReads(appPid, 3, AX::children);
    LogCapture log;
    const ElementListReading reading = QCoro::waitFor(scene.accessibility.requestOnScreenClickableElements(
        {300, appPid}, QRectF(0, 0, 1000, 800), QSizeF(1000, 800)));
    QVERIFY(reading.elements.isEmpty());
    QVERIFY(reading.isCut);
    // The request itself logs nothing. The caller decides with log() whether a reading is
    // reported, which lets a list that is not used go unmentioned.
    QVERIFY(log.lines().isEmpty());
    reading.log();
    QCOMPARE(log.lines(),
             (QStringList{QStringLiteral("♿️ gedit (process 300) is not on the accessibility bus yet"),
                          QStringLiteral("♿️ Element list: 0 elements (visited 1), cut short: the 0.5 s "
                                         "budget ran out; 1 element(s) gave "
                                         "no answer in time")}));
}

// The requests column tells two kinds of empty list apart: 0 where the answer is settled before
// the helper is asked, 1 where it was asked and could not answer. Just the second kind leaves a
// line in the log.
void RemoteAccessibilityTest::elementListIsEmptyWithoutAnAnswer_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QRectF>("display");
    QTest::addColumn<bool>("helperAvailable");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("not trusted") << false << QRectF(0, 0, 1000, 800) << true << 0 << QStringList();
    QTest::newRow("display without height") << true << QRectF(0, 0, 1000, 0) << true << 0 << QStringList();
    // A lost list is not an empty screen: the log says which it was.
    QTest::newRow("helper down") << true << QRectF(0, 0, 1000, 800) << false << 1
                                 << QStringList{RemoteAccessibility::elementListLossLogLine};
}

void RemoteAccessibilityTest::elementListIsEmptyWithoutAnAnswer() {
    QFETCH(bool, trusted);
    QFETCH(QRectF, display);
    QFETCH(bool, helperAvailable);
    QFETCH(int, requests);
    QFETCH(QStringList, logged);

    Scene scene;
    scene.permission.trusted = trusted;
    scene.helper.available = helperAvailable;
    LogCapture log;
    QVERIFY(
        QCoro::waitFor(scene.accessibility.readOnScreenClickableElements({appPid}, display, QSizeF(500, 400)))
            .isEmpty());
    QCOMPARE(scene.helper.requests.size(), requests);
    QCOMPARE(log.lines(), logged);
}

void RemoteAccessibilityTest::snappingComesFromTheHelperInGlobalCoordinates() {
    Scene scene;
    // 5 points left of the button, in global coordinates (primary display 800 high).
    const auto match = QCoro::waitFor(scene.accessibility.findClickableElement(QPointF(95, 800 - 115), 28));
    QVERIFY(match);
    // The point goes in with y counted up from the bottom, 800 - 115 = 685, the helper searches
    // with y counted down, and the match comes back turned up again. The distance is measured to
    // the button's edge, 100 - 95 = 5, not to its centre 45 points away.
    QCOMPARE(*match, (AccessibilityClickableElementMatch{QPointF(140, 800 - 115), QStringLiteral("AXButton"),
                                                         QStringLiteral("Save"), 5}));
    QCOMPARE(scene.helper.requests.size(), 1);
    const QJsonObject arguments = scene.helper.requests[0].arguments;
    QCOMPARE(arguments.value(QStringLiteral("point")).toArray(), (QJsonArray{95, 115}));
    QCOMPARE(arguments.value(QStringLiteral("radius")).toDouble(), 28.0);
    QCOMPARE(scene.helper.requests[0].budget, RemoteAccessibility::snappingBudget);
}

void RemoteAccessibilityTest::snappingFindsNothing_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("onlyOurWindows");
    QTest::addColumn<bool>("helperAvailable");
    QTest::addColumn<QPointF>("near");
    QTest::addColumn<int>("requests");

    // In the helper's coordinates this is (120, 110), inside the button. A row using it would find
    // a match if its own obstacle were not there, so the empty result comes from that obstacle.
    const QPointF onButton(120, 800 - 110);
    QTest::newRow("not trusted") << false << false << true << onButton << 0;
    QTest::newRow("only our own windows and us in front") << true << true << true << onButton << 0;
    QTest::newRow("helper down") << true << false << false << onButton << 1;
    // The point lies 420 points right of the button, far beyond the radius of 28, so the helper is
    // asked and answers that there is nothing.
    QTest::newRow("nothing clickable near") << true << false << true << QPointF(600, 800 - 600) << 1;
}

void RemoteAccessibilityTest::snappingFindsNothing() {
    QFETCH(bool, trusted);
    QFETCH(bool, onlyOurWindows);
    QFETCH(bool, helperAvailable);
    QFETCH(QPointF, near);
    QFETCH(int, requests);

    Scene scene;
    scene.permission.trusted = trusted;
    scene.helper.available = helperAvailable;
    // Scene names appPid both as the owner of the window and as the application in front, so both
    // have to be replaced before no process is left to ask.
    if (onlyOurWindows) {
        scene.windows.setWindows({windowOf(ownPid)});
        scene.frontmost.setFrontmostApplication(RunningApplication{ownPid, {}, {}});
    }
    QCOMPARE(QCoro::waitFor(scene.accessibility.findClickableElement(near, 28)), std::nullopt);
    QCOMPARE(scene.helper.requests.size(), requests);
}

void RemoteAccessibilityTest::webPageLoading_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("frontmostIsUs");
    QTest::addColumn<bool>("loading");

    // The window is focused; its web area sits below one group unless the row says otherwise.
    const auto webArea = [](std::function<void(Node&)> configure, int depth = 2) {
        // configure and depth are captured by value because the Setup is called from
        // webPageLoading(), after this function and its locals are gone.
        return Setup([configure, depth](FakeAccessibilityReader&, Node& window) {
            NodePtr parent = window.shared_from_this();
            // The window is depth 0 and a round adds one group, so the default of 2 gives one
            // group with the web area below it, and 8 gives seven groups.
            for (int i = 1; i < depth; ++i)
                parent = parent->add(QStringLiteral("AXGroup"));
            configure(*parent->add(QStringLiteral("AXWebArea")));
        });
    };
    QTest::newRow("progress below 1")
        << webArea([](Node& n) { n.set(AX::loadingProgress, 0.5); }) << false << true;
    // A progress that is a number decides alone: 1.0 means finished even though loaded says false.
    QTest::newRow("progress 1") << webArea([](Node& n) {
        n.set(AX::loadingProgress, 1.0).set(AX::loaded, false);
    }) << false << false;
    QTest::newRow("not loaded") << webArea([](Node& n) { n.set(AX::loaded, false); }) << false << true;
    QTest::newRow("loaded") << webArea([](Node& n) { n.set(AX::loaded, true); }) << false << false;
    // The text 0.5 is not taken as a number, and without a loaded attribute nothing says that the
    // page is loading.
    QTest::newRow("progress of the wrong type")
        << webArea([](Node& n) { n.set(AX::loadingProgress, QStringLiteral("0.5")); }) << false << false;
    QTest::newRow("web area at depth 8")
        << webArea([](Node& n) { n.set(AX::loaded, false); }, 8) << false << true;
    QTest::newRow("web area at depth 9 is too deep")
        << webArea([](Node& n) { n.set(AX::loaded, false); }, 9) << false << false;
    QTest::newRow("web area past 250 elements") << Setup([](FakeAccessibilityReader&, Node& window) {
        // The button from Scene would shift the count by one. With the window as the first
        // element, 249 groups end at element 250 and the web area would be number 251; the next
        // row has one group less and finds it at exactly 250.
        window.children.clear();
        for (int i = 0; i < 249; ++i)
            window.add(QStringLiteral("AXGroup"));
        window.add(QStringLiteral("AXWebArea"))->set(AX::loaded, false);
    }) << false << false;
    QTest::newRow("web area as the 250th element") << Setup([](FakeAccessibilityReader&, Node& window) {
        window.children.clear();
        for (int i = 0; i < 248; ++i)
            window.add(QStringLiteral("AXGroup"));
        window.add(QStringLiteral("AXWebArea"))->set(AX::loaded, false);
    }) << false << true;
    QTest::newRow("no focused window") << Setup([](FakeAccessibilityReader& reader, Node&) {
        static_cast<Node&>(*reader.applicationElement(appPid)).attributes.remove(AX::focusedWindow);
    }) << false << false;
    QTest::newRow("we are in front") << webArea([](Node& n) { n.set(AX::loaded, false); }) << true << false;
}

void RemoteAccessibilityTest::webPageLoading() {
    QFETCH(Setup, setup);
    QFETCH(bool, frontmostIsUs);
    QFETCH(bool, loading);

    Scene scene;
    // This has to come before setup(), since the row without a focused window takes the attribute
    // away again.
    scene.application->set(AX::focusedWindow, AccessibilityElement(scene.window));
    setup(scene.reader, *scene.window);
    if (frontmostIsUs)
        scene.frontmost.setFrontmostApplication(RunningApplication{ownPid, {}, {}});
    QCOMPARE(QCoro::waitFor(scene.accessibility.isFrontmostWebPageLoading()), loading);
    QCOMPARE(scene.helper.requests.size(), frontmostIsUs ? 0 : 1);
    // The request must also have set its own messaging time-out on the application's element. With
    // us in front no request goes out, so there is nothing to check.
    if (!frontmostIsUs)
        QCOMPARE(scene.reader.messagingTimeouts.value(appPid), WebPageLoading::messagingTimeoutSeconds);
}

// Lines are handed straight to the request handler, without RemoteAccessibility or a helper around
// it. In the cases below a line without an id gets no reply at all, and one with an id gets either
// an error or a result.
void RemoteAccessibilityTest::handlerAnswersOnlyWellFormedRequests() {
    FakeAccessibilityReader reader;
    FakeClock clock;
    // Starts with an origin that no request below sends, so the comparison fails if the callback
    // is never called.
    RootPointMapping mapping(QPointF(-1, -1), {});
    QString operation;
    AccessibilityRequestHandler handler(
        reader, clock, [&mapping, &operation](const RootPointMapping& value, const QString& op) {
            mapping = value;
            operation = op;
        });

    QCOMPARE(handler.handleLine("not json"), QByteArray());
    QCOMPARE(handler.handleLine(R"({"op":"isWebPageLoading","args":{"processIdentifier":1}})"), QByteArray());

    // An empty reply parses to an empty object holding neither error nor result, so a line left
    // unanswered fails the checks below.
    const auto answer = [&](const QByteArray& line) {
        return QJsonDocument::fromJson(handler.handleLine(line)).object();
    };
    // The reader has no application at all, which makes the answer a plain false rather than an
    // error. A screen is sent as x, y, width, height and scale, so the last value, 2, becomes the
    // scale of the rectangle before it.
    QJsonObject reply =
        answer(R"({"id":4,"op":"isWebPageLoading","args":{"processIdentifier":1},"origin":[1920,0],)"
               R"("screens":[[1920,0,1920,1080,2]]})");
    QCOMPARE(reply.value(QStringLiteral("id")).toInt(), 4);
    QCOMPARE(reply.value(QStringLiteral("result")), QJsonValue(false));
    QCOMPARE(mapping, RootPointMapping(QPointF(1920, 0), {{QRect(1920, 0, 1920, 1080), 2}}));
    QCOMPARE(operation, QStringLiteral("isWebPageLoading"));

    reply = answer(R"({"id":5,"op":"format disk","args":{}})");
    QVERIFY(reply.contains(QStringLiteral("error")));
    QVERIFY(!reply.contains(QStringLiteral("result")));
    // In this line and the next the id is fine but an argument is not: a point with one number,
    // then a process identifier that is text.
    reply = answer(
        R"({"id":6,"op":"findClickableElement","args":{"processIdentifiers":[1],"point":[1],"radius":28}})");
    QVERIFY(reply.contains(QStringLiteral("error")));
    reply = answer(R"({"id":7,"op":"readOnScreenClickableElements","args":{"processIdentifiers":["x"],)"
                   R"("displayFrame":[0,0,10,10],"screenshotSize":[10,10]}})");
    QVERIFY(reply.contains(QStringLiteral("error")));
    // A search that finds nothing succeeds with a null result, which the caller can tell from an
    // error.
    reply = answer(
        R"({"id":8,"op":"findClickableElement","args":{"processIdentifiers":[1],"point":[5,5],"radius":28}})");
    QCOMPARE(reply.value(QStringLiteral("result")), QJsonValue(QJsonValue::Null));
}

QTEST_GUILESS_MAIN(RemoteAccessibilityTest)
#include "tst_remoteaccessibility.moc"
