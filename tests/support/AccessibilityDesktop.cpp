#include "AccessibilityDesktop.h"

#include "DesktopTools.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/BuildConfig.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

AccessibilityDesktop::AccessibilityDesktop(const QString& helperProgram, const QStringList& helperArguments)
    : m_helper(std::make_unique<AccessibilityHelperProcess>(m_clock, helperProgram, helperArguments))
    , m_x11(std::make_shared<X11Connection>())
    , m_windowList(std::make_unique<X11WindowList>(m_x11))
    , m_frontmost(std::make_unique<X11FrontmostApplicationMonitor>(
          m_x11, QString::fromUtf8(BuildConfig::bundleIdentifier))) {
    m_helper->start();
    m_accessibility = std::make_unique<RemoteAccessibility>(
        RemoteAccessibility::Dependencies{m_helper.get(), &m_permission, &m_screens, m_windowList.get(),
                                          m_frontmost.get(), QCoreApplication::applicationPid()});
}

AccessibilityDesktop::~AccessibilityDesktop() {
    m_accessibility.reset();
    m_helper.reset();
}

QRectF AccessibilityDesktop::displayFrame() const {
    return QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
}

AccessibilityDesktop::Elements AccessibilityDesktop::read(qint64 pid) {
    const QRectF display = displayFrame();
    return QCoro::waitFor(m_accessibility->readOnScreenClickableElements({pid}, display, display.size()));
}

AccessibilityDesktop::Elements
AccessibilityDesktop::readUntil(qint64 pid, const std::function<bool(const Elements&)>& done) {
    Elements elements;
    for (int attempt = 0; attempt < 50; ++attempt) {
        elements = read(pid);
        if (done(elements))
            break;
        QTest::qWait(200);
    }
    return elements;
}

std::optional<AccessibilityDesktop::Snap> AccessibilityDesktop::snap(QPointF guess, qreal radius) {
    const qreal primaryHeight = primaryScreenHeight(m_screens.screens());
    const auto match = QCoro::waitFor(
        m_accessibility->findClickableElement(QPointF(guess.x(), primaryHeight - guess.y()), radius));
    if (!match)
        return std::nullopt;
    return Snap{*match, QPointF(match->centerInAppKitCoordinates.x(),
                                primaryHeight - match->centerInAppKitCoordinates.y())};
}

const OnScreenElementDescription* AccessibilityDesktop::find(const Elements& elements, const QString& name) {
    for (const auto& element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

QPointF AccessibilityDesktop::centre(const OnScreenElementDescription& element) const {
    return element.centerInScreenshotPixels + displayFrame().topLeft();
}

bool AccessibilityDesktop::click(QPointF point) {
    const QPointF root = QtDesktopGeometry::rootPointMapping().rootFromPoints(point);
    return Desktop::xdotool({QStringLiteral("mousemove"), QString::number(qRound(root.x())),
                             QString::number(qRound(root.y())), QStringLiteral("click"),
                             QStringLiteral("1")});
}

bool AccessibilityDesktop::key(const QString& name) {
    return Desktop::xdotool({QStringLiteral("key"), name});
}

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
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script, QString::number(pid)} + names);
    QHash<QString, QRectF> extents;
    if (!python.waitForFinished(20000))
        return extents;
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
    m_process.waitForStarted();
}

DesktopProgram::~DesktopProgram() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
