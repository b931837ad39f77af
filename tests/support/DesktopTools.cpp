/*
 * Inspects and drives the desktop from outside the program under test. Accessibility questions go
 * to short Python scripts that walk the pyatspi tree: findElement() looks once, while
 * waitUntilShowing() leaves the polling to its script. Window shapes are read from the output of
 * xwininfo, the accessibility setting goes over D-Bus, and the tray icon is searched for in a
 * screenshot. Each script runs in a new process, so no answer is cached between calls. Waiting for
 * a script blocks the calling thread and does not run its event loop.
 */
#include "DesktopTools.h"

#include "DesktopCommands.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

namespace Desktop {

namespace {

// Finds the first element of the process with the role and name (showing, with "frame"; visible, with
// "extents"), and prints its desktop extents ("frame", "extents") or its state names ("states").
const char* const findElementScript = R"(
import sys, pyatspi
pid, role, name, answer = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def wanted(node):
    return node.name == name and node.getRoleName() == role and \
        (answer != "frame" or node.getState().contains(pyatspi.STATE_SHOWING)) and \
        (answer != "extents" or node.getState().contains(pyatspi.STATE_VISIBLE))
def find(node, depth):
    if node is None or depth > 40:
        return None
    try:
        if wanted(node):
            return node
        states = node.getState()
        # Nothing below what is neither shown nor visible is, and hidden menus are large.
        if depth > 0 and not (states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)):
            return None
        for child in node:
            found = find(child, depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None
for application in pyatspi.Registry.getDesktop(0):
    try:
        if application is None or application.get_process_id() != pid:
            continue
    except Exception:
        continue
    element = find(application, 0)
    if element and answer != "states":
        extents = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(extents.x, extents.y, extents.width, extents.height)
        sys.exit(0)
    if element:
        print(" ".join(pyatspi.stateToString(s).replace(" ", "-") for s in element.getState().getStates()))
        sys.exit(0)
sys.exit(1)
)";

// Polls until an element of the process with the name shows, and has (or lacks, "!state") the state
// given (or until none does): exit status 0, else 1.
const char* const showingScript = R"(
import sys, time, pyatspi
from gi.repository import Atspi
pid, name, wanted = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
deadline = time.monotonic() + float(sys.argv[4])
state = sys.argv[5] if len(sys.argv) > 5 else ""
toolkit4 = False
def has_state(node):
    if not state:
        return True
    nick = state.lstrip("!")
    present = any(s.value_nick == nick for s in node.get_state_set().get_states())
    return present != state.startswith("!")
def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None
# GTK 4 marks only its windows showing, and the controls in them visible.
def on_screen(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) or (toolkit4 and states.contains(pyatspi.STATE_VISIBLE))
def shows(node, depth):
    if node is None or depth > 40:
        return False
    try:
        if not on_screen(node) and depth > 1:
            return False
        if (node.name == name or text_of(node) == name) and on_screen(node) and has_state(node):
            return True
        count = node.childCount
        return any(shows(node.getChildAtIndex(i), depth + 1) for i in range(count))
    except Exception:
        return False
while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    found = False
    for i in range(desktop.childCount):
        try:
            application = desktop.getChildAtIndex(i)
            if application is not None and application.get_process_id() == pid:
                toolkit4 = application.get_toolkit_name() == "GTK" and \
                    application.get_toolkit_version().startswith("4.")
                found = shows(application, 0)
        except Exception:
            pass
    if found == wanted:
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
)";

// Returns true only for a normal exit with code 0; a crash, a failed start and a timeout all give
// false. The script keeps its own deadline of timeoutMs, and the extra 10 s cover starting Python
// and the last walk through the tree. With 15000 ms the script gives up after about 15 s and this
// wait after 25 s, so it is normally the script that decides.
bool runPython(const char* script, const QStringList& arguments, int timeoutMs) {
    QProcess python;
    // The absolute path selects the system's Python, whatever interpreter comes first on the PATH;
    // the scripts need its pyatspi module.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    return python.waitForFinished(timeoutMs + 10000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

// The script's answer, or nothing when it found no such element.
std::optional<QString> findElement(qint64 processIdentifier, const QString& role, const QString& name,
                                   const QString& answer) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromUtf8(findElementScript),
                   QString::number(processIdentifier), role, name, answer});
    // One look with a limit of 10 s. A slow or failed script gives the same empty result as a
    // missing element, so callers cannot tell these cases apart. When the function returns early,
    // the QProcess destructor kills a script that is still running.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

bool waitUntilShowing(qint64 processIdentifier, const QString& name, bool showing, int timeoutMs,
                      const QString& state) {
    // The arguments must keep the order in which the script reads sys.argv. The time is passed in
    // seconds, and dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5, where whole-number
    // division would give 1. With showing false, a process that has left the accessibility bus
    // also counts as not showing, so the wait succeeds. With a timeout of 0 the script's loop does
    // not run, and the result is false.
    return runPython(showingScript,
                     {QString::number(processIdentifier), name,
                      showing ? QStringLiteral("1") : QStringLiteral("0"),
                      QString::number(timeoutMs / 1000.0), state},
                     timeoutMs);
}

QString run(const QString& program, const QStringList& arguments) {
    return DesktopCommands::run(program, arguments);
}

bool xdotool(const QStringList& arguments) {
    return DesktopCommands::xdotool(arguments);
}

QRect boundingShapeExtents(quint64 window) {
    const QString text = run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-id"), QString::number(window), QStringLiteral("-shape")});
    // xwininfo prints the size before the offsets, while QRect takes the offsets first, hence the
    // order of the captures below. "300x200+10-5" gives x 10, y -5, width 300 and height 200; the
    // sign is part of the capture.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)"))
            .match(text);
    // Only xwininfo's own statement that there is no shape gives `unshaped`; other output without
    // a match, such as none at all, gives QRect(). Both are empty rectangles, of size -1x-1 and
    // 0x0, so isEmpty() cannot tell them apart and callers have to compare with `unshaped`.
    if (!match.hasMatch())
        return text.contains(QLatin1String("No window shape defined")) ? unshaped : QRect();
    return {match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
            match.captured(2).toInt()};
}

bool setSessionAccessibility(bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant. Without the QDBusVariant wrapper the bool
    // would be sent as a plain boolean, and the call's signature would not match.
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                       QVariant::fromValue(QDBusVariant(on))});
    // Blocks until the answer arrives. An error answer or a missing session bus has another
    // message type and gives false.
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

std::optional<QRect> accessibleElementFrame(qint64 processIdentifier, const QString& role,
                                            const QString& name, bool visibleCounts) {
    // A missing element becomes an empty string and so an empty list, which the size check below
    // turns into an empty result.
    const QStringList numbers =
        findElement(processIdentifier, role, name,
                    visibleCounts ? QStringLiteral("extents") : QStringLiteral("frame"))
            .value_or(QString())
            .split(u' ', Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return std::nullopt;
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    // An element can be on the bus and still have no area; with a width or height of 0 there is
    // nothing to click, so it is treated as not found.
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

std::optional<QStringList> accessibleElementStates(qint64 processIdentifier, const QString& role,
                                                   const QString& name) {
    const auto states = findElement(processIdentifier, role, name, QStringLiteral("states"));
    if (!states)
        return std::nullopt;
    return states->split(u' ', Qt::SkipEmptyParts);
}

bool hasStatusNotifierTray() {
    return qEnvironmentVariable("GLIMMERBAY_TRAY") == QLatin1String("statusnotifier");
}

std::optional<QRect> statusNotifierIcon() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The strip is what the desktop reserves at the top of the screen: with the screen starting at
    // 0 and the usable area at 32, it is 32 pixels high. A panel at the bottom or side leaves 0
    // here, and there is no strip to search.
    const int stripHeight = screen->availableGeometry().top() - screen->geometry().top();
    if (stripHeight <= 0)
        return std::nullopt;
    const QImage strip = screen->grabWindow(0, 0, 0, screen->geometry().width(), stripHeight).toImage();
    QRect found;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QColor color = strip.pixelColor(x, y);
            // The brightest channel decides, so only pixels dark in all three count: (90, 90, 90)
            // does, (20, 20, 200) does not. Uniting with the empty rectangle yields the first
            // pixel itself, and later ones stretch it: (5, 3) and (12, 9) give x 5, y 3, width 8
            // and height 7. Every dark pixel in the strip counts, so other dark drawings there
            // would widen the result.
            if (std::max({color.red(), color.green(), color.blue()}) < 110)
                found |= QRect(x, y, 1, 1);
        }
    }
    if (found.isEmpty()) {
        // Keeps the searched picture among the test artifacts, so a failed run shows what the
        // strip looked like.
        strip.save(
            QDir(TestSupport::artifactsFolder()).filePath(QStringLiteral("statusnotifier-tray-strip.png")));
        return std::nullopt;
    }
    return found;
}

} // namespace Desktop
