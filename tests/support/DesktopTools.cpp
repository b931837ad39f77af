#include "DesktopTools.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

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

// The script's answer, or nothing when it found no such element.
std::optional<QString> findElement(qint64 processIdentifier, const QString& role, const QString& name,
                                   const QString& answer) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromUtf8(findElementScript),
                   QString::number(processIdentifier), role, name, answer});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool setSessionAccessibility(bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                       QVariant::fromValue(QDBusVariant(on))});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

std::optional<QRect> accessibleElementFrame(qint64 processIdentifier, const QString& role,
                                            const QString& name, bool visibleCounts) {
    const QStringList numbers =
        findElement(processIdentifier, role, name,
                    visibleCounts ? QStringLiteral("extents") : QStringLiteral("frame"))
            .value_or(QString())
            .split(u' ', Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return std::nullopt;
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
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

} // namespace Desktop
