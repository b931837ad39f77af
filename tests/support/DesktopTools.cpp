#include "DesktopTools.h"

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

// Prints the desktop extents of the first showing element of the process with the role and name.
const char* const findElementScript = R"(
import sys, pyatspi
pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def find(node, depth):
    if node is None or depth > 40:
        return None
    try:
        if node.name == name and node.getRoleName() == role and \
                node.getState().contains(pyatspi.STATE_SHOWING):
            return node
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
    if element:
        extents = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(extents.x, extents.y, extents.width, extents.height)
        sys.exit(0)
sys.exit(1)
)";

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

QRect boundingShapeExtents(quint64 window) {
    const QString text = run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-id"), QString::number(window), QStringLiteral("-shape")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)"))
            .match(text);
    if (!match.hasMatch())
        return text.contains(QLatin1String("No window shape defined")) ? unshaped : QRect();
    return {match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
            match.captured(2).toInt()};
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
                                            const QString& name) {
    const QStringList numbers =
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(findElementScript),
                                                 QString::number(processIdentifier), role, name})
            .split(u' ', Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return std::nullopt;
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

bool hasStatusNotifierTray() {
    return qEnvironmentVariable("GLIMMERBAY_TRAY") == QLatin1String("statusnotifier");
}

std::optional<QRect> statusNotifierIcon() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const int stripHeight = screen->availableGeometry().top() - screen->geometry().top();
    if (stripHeight <= 0)
        return std::nullopt;
    const QImage strip = screen->grabWindow(0, 0, 0, screen->geometry().width(), stripHeight).toImage();
    QRect found;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QColor color = strip.pixelColor(x, y);
            if (std::max({color.red(), color.green(), color.blue()}) < 110)
                found |= QRect(x, y, 1, 1);
        }
    }
    if (found.isEmpty()) {
        strip.save(
            QDir(TestSupport::artifactsFolder()).filePath(QStringLiteral("statusnotifier-tray-strip.png")));
        return std::nullopt;
    }
    return found;
}

} // namespace Desktop
