/*
 * Gives desktop tests blocking calls to the real accessibility helper, and ways to act on and
 * check what it reports. A read goes through RemoteAccessibility as in the engine, or straight to
 * the helper process when that was started with "--sequential"; QCoro::waitFor turns either
 * coroutine into a plain result while the event loop keeps running. Positions change units at the
 * edges: screenshot pixels become points by adding the display's corner, and points become root
 * pixels for xdotool. What pyatspi reports is converted the other way.
 */
#include "AccessibilityDesktop.h"

#include "DesktopTools.h"
#include "engine/AccessibilityHelperProtocol.h"
#include "engine/OnScreenElements.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/BuildConfig.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <cmath>

// Members are built in the order the class declares them, whatever the order here. The clock has
// to stay ahead of the helper, and the X11 connection ahead of the window list and the monitor
// that share it.
AccessibilityDesktop::AccessibilityDesktop(const QString& helperProgram, const QStringList& helperArguments)
    : m_helper(std::make_unique<AccessibilityHelperProcess>(m_clock, helperProgram, helperArguments))
    , m_isWholeRead(helperArguments.contains(QStringLiteral("--sequential")))
    , m_x11(std::make_shared<X11Connection>())
    , m_windowList(std::make_unique<X11WindowList>(m_x11))
    , m_frontmost(std::make_unique<X11FrontmostApplicationMonitor>(
          m_x11, QString::fromUtf8(BuildConfig::bundleIdentifier))) {
    m_helper->start();
    // These are plain pointers to members of this object, so each of them has to outlive
    // m_accessibility.
    m_accessibility = std::make_unique<RemoteAccessibility>(
        RemoteAccessibility::Dependencies{m_helper.get(), &m_permission, &m_screens, m_windowList.get(),
                                          m_frontmost.get(), QCoreApplication::applicationPid()});
}

// The reader goes first because it points to the helper. The helper follows while the clock it was
// given still exists.
AccessibilityDesktop::~AccessibilityDesktop() {
    m_accessibility.reset();
    m_helper.reset();
}

QRectF AccessibilityDesktop::displayFrame() const {
    return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
}

// Logs the lines of the reading and returns its elements alone; a test that must know whether the
// list was cut calls readReporting.
AccessibilityDesktop::Elements AccessibilityDesktop::read(qint64 pid, QSizeF screenshotSize) {
    const ElementListReading reading = readReporting(pid, screenshotSize);
    reading.log();
    return reading.elements;
}

ElementListReading AccessibilityDesktop::readReporting(qint64 pid, QSizeF screenshotSize) {
    const QRectF display = displayFrame();
    // QSizeF counts as empty when either side is zero or less, so the default argument and a size
    // such as 0 x 600 both fall back to the display's size.
    const QSizeF size = screenshotSize.isEmpty() ? display.size() : screenshotSize;
    if (!m_isWholeRead)
        return QCoro::waitFor(m_accessibility->requestOnScreenClickableElements({pid}, display, size));
    // The reference read has no time budget: it is waited for as long as it takes.
    using namespace AccessibilityHelperProtocol;
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses({pid})},
                                {QStringLiteral("displayFrame"), encodeRect(display)},
                                {QStringLiteral("screenshotSize"), encodeSize(size)}};
    // The token is made on the spot and held by nobody else, so no one can cancel this request.
    const auto result = QCoro::waitFor(m_helper->request(readOnScreenClickableElementsOperation, arguments,
                                                         seconds(120), CancellationToken()));
    const auto reading = result ? decodeReading(*result) : std::nullopt;
    // No answer and an answer that cannot be decoded end alike: an empty list with the loss line,
    // marked as cut so that it does not pass for a complete reading of an application without
    // elements.
    if (!reading)
        return ElementListReading{{}, {RemoteAccessibility::elementListLossLogLine}, true};
    return ElementListReading{
        reading->elements, {OnScreenElements::elementListLogLine(*reading)}, reading->isCut()};
}

// Returns once the request has ended and drops its result, so a failed read-ahead goes unnoticed
// here.
void AccessibilityDesktop::readAhead(qint64 pid) {
    using namespace AccessibilityHelperProtocol;
    const QRectF display = displayFrame();
    const QJsonObject arguments{{QStringLiteral("processIdentifiers"), encodeProcesses({pid})},
                                {QStringLiteral("displayFrame"), encodeRect(display)},
                                {QStringLiteral("screenshotSize"), encodeSize(display.size())}};
    (void)QCoro::waitFor(m_helper->request(readElementsAheadOperation, arguments,
                                           RemoteAccessibility::readAheadBudget, CancellationToken()));
}

QSizeF AccessibilityDesktop::questionScreenshotSize() const {
    const QRectF display = displayFrame();
    const qreal longest = std::max(display.width(), display.height());
    // A display of 1366 x 768 gives 1024 x 575, since 768 * 1024 / 1366 is 575.7 and the fraction
    // is cut off. Multiplying before dividing keeps the longest edge at exactly 1024; a ratio
    // worked out first could land just below it and be cut to 1023.
    return QSizeF(std::trunc(display.width() * 1024 / longest),
                  std::trunc(display.height() * 1024 / longest));
}

QStringList AccessibilityDesktop::describe(const Elements& elements) {
    QStringList lines;
    for (const OnScreenElementDescription& element : elements)
        lines.append(OnScreenElements::elementPromptLine(element));
    return lines;
}

std::optional<AccessibilityDesktop::Snap> AccessibilityDesktop::snap(QPointF guess, qreal radius) {
    // The search uses AppKit coordinates, whose y grows upwards from the bottom of the primary
    // screen. The same height flips the guess on the way in and the centre on the way out: with
    // 1080, y 100 is sent as 980, and a centre at 970 comes back as 110.
    const qreal primaryHeight = primaryScreenHeight(m_screens.screens());
    const auto match = QCoro::waitFor(
        m_accessibility->findClickableElement(QPointF(guess.x(), primaryHeight - guess.y()), radius));
    if (!match)
        return std::nullopt;
    return Snap{*match, QPointF(match->centerInAppKitCoordinates.x(),
                                primaryHeight - match->centerInAppKitCoordinates.y())};
}

// Returns the first element with exactly this name, or null. The pointer leads into the caller's
// list, so the list must be kept in a variable for as long as the result is used.
const OnScreenElementDescription* AccessibilityDesktop::find(const Elements& elements, const QString& name) {
    for (const auto& element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

// Right only for lists read at the display's own size, because nothing is scaled here. From a 1024
// x 576 reading of a 1920 x 1080 display, the middle would come out as (512, 288) instead of (960,
// 540).
QPointF AccessibilityDesktop::centre(const OnScreenElementDescription& element) const {
    return element.centerInScreenshotPixels + displayFrame().topLeft();
}

bool AccessibilityDesktop::click(QPointF point) {
    // xdotool works in whole root pixels: on a screen scaled by 2 with its corner at the origin,
    // the point (400.3, 300) is clicked at (801, 600).
    const QPointF root = QtDesktopGeometry::rootPointMapping().rootFromPoints(point);
    return Desktop::xdotool({QStringLiteral("mousemove"), QString::number(qRound(root.x())),
                             QString::number(qRound(root.y())), QStringLiteral("click"),
                             QStringLiteral("1")});
}

bool AccessibilityDesktop::key(const QString& name) {
    return Desktop::xdotool({QStringLiteral("key"), name});
}

// Walks the accessibility tree of the process with a separate Python client, at most 40 levels
// deep, and keeps the first showing element for each name. Names it does not find are left out of
// the result, so callers should check for the key.
QHash<QString, QRectF> AccessibilityDesktop::extentsSeenByPyatspi(qint64 pid, const QStringList& names) {
    static const QString script = QStringLiteral(R"PY(
import json, sys, pyatspi
pid, names, found = int(sys.argv[1]), set(sys.argv[2:]), {}
def walk(node, depth):
    if node is None or depth > 40:
        return
    if node.name in names and node.name not in found and node.getState().contains(pyatspi.STATE_SHOWING):
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        found[node.name] = [e.x, e.y, e.width, e.height]
    for child in node:
        walk(child, depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == pid:
        walk(app, 0)
print(json.dumps(found))
)PY");
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself, so the process id arrives as argv[1] and the names from
    // argv[2] on.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script, QString::number(pid)} + names);
    QHash<QString, QRectF> extents;
    // Waits up to 20 seconds. On the early return the QProcess destructor kills a script that is
    // still running.
    if (!python.waitForFinished(20000))
        return extents;
    // If the script failed and printed no JSON, the object is empty and so is the result, just as
    // when no name was found.
    const QJsonObject found = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const RootPointMapping mapping = QtDesktopGeometry::rootPointMapping();
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QJsonArray rect = it.value().toArray();
        extents.insert(it.key(),
                       mapping.pointsFromRoot(QRectF(rect.at(0).toDouble(), rect.at(1).toDouble(),
                                                     rect.at(2).toDouble(), rect.at(3).toDouble())));
    }
    return extents;
}

DesktopProgram::DesktopProgram(const QString& program, const QStringList& arguments) {
    m_process.start(program, arguments);
    // Blocks until the program runs, so that pid() is valid straight after construction. If it
    // could not be started, pid() is 0.
    m_process.waitForStarted();
}

DesktopProgram::~DesktopProgram() {
    if (m_process.state() != QProcess::NotRunning) {
        // On Unix this is SIGKILL, so the program gets no chance to save or clean up. The wait
        // that follows makes sure it has ended before QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
}
