// Times the clickable-element list of gtk3-widget-factory, read by the helper process and answered over
// its pipe as the application asks for it, next to a python3-pyatspi walk doing the same work: the
// same windows and clip rectangles, the same pruning (subtrees outside the visible part of their window,
// closed menus), the same clickable filter and names, de-duplication and caps, with the roles read
// through the same vocabulary. Every round reads with both in turn, and checks that they list the same
// set of elements; a read that the budget cut (or that lists another set) is reported as such and never
// timed as a complete one.
#include "engine/AccessibilityHelperProtocol.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/atspi/AtspiVocabulary.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "shared/SystemClock.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int defaultRounds = 15;
constexpr int visitBudget = 2500;
constexpr double timeBudgetMs = 500;

const char* roleNamesScript = R"PY(
from gi.repository import Atspi
for i in range(int(Atspi.Role.LAST_DEFINED)):
    print(Atspi.role_get_name(Atspi.Role(i)))
)PY";

// Reads one walk request per line on standard input ("walk") and answers one JSON line each.
const char* pyatspiPeer = R"PY(
import json, sys, time, pyatspi
pid = int(sys.argv[1])
dx, dy, dw, dh = (float(v) for v in sys.argv[2:6])
sw, sh = float(sys.argv[6]), float(sys.argv[7])
roles = json.loads(sys.stdin.readline())
LISTED = {"AXButton", "AXMenuItem", "AXMenuBarItem", "AXMenuButton", "AXPopUpButton", "AXCheckBox",
          "AXRadioButton", "AXLink", "AXDisclosureTriangle", "AXComboBox", "AXTextField", "AXTextArea",
          "AXSearchField", "AXSlider", "AXRow", "AXCell", "AXTab", "AXSegment", "AXColorWell"}
PRESSABLE = {"AXGroup", "AXImage", "AXStaticText"}
PRESS = {"click", "press", "activate", "jump"}
PLACEHOLDER_ROLES = {"AXTextField", "AXSearchField", "AXComboBox", "AXTextArea"}

app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)

def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""

def states(node):
    try:
        return {pyatspi.stateToString(s) for s in node.getState().getStates()}
    except Exception:
        return set()

def ax_role(node):
    name = role_name(node)
    entry = roles.get(name)
    if entry is None:
        return ""
    if entry.get("dependsOnParent"):
        parent = node.parent
        if parent is not None and role_name(parent) == "menu bar":
            return entry["inMenuBar"]
    if name == "text" and "multi-line" in states(node):
        return entry["multiLine"]
    return entry["plain"]

# As the helper reads them: only what is showing has a frame (hidden elements report absurd extents).
def frame(node):
    if "showing" not in states(node):
        return None
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None
    if e.x == -2147483648 or e.y == -2147483648 or e.width < 0 or e.height < 0:
        return None
    return (e.x, e.y, e.width, e.height)

def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []

def text_content(node):
    try:
        t = node.queryText()
        n = t.characterCount
        return t.getText(0, n) if n > 0 else None
    except Exception:
        return None

def value(node, role):
    name = role_name(node)
    entry = roles.get(name, {})
    if entry.get("checkable") or entry.get("secure") or not entry.get("textValue"):
        return None
    content = text_content(node)
    if content:
        return content
    if entry.get("plain") == "AXStaticText":
        return node.name
    return None

def placeholder(node):
    try:
        return node.getAttributes() and dict(a.split(":", 1) for a in node.getAttributes()).get("placeholder-text")
    except Exception:
        return None

def first_child_text(node, levels):
    if levels <= 0:
        return None
    for child in children(node)[:6]:
        role = ax_role(child)
        if role == "AXStaticText":
            v = value(child, role)
            if v:
                return v
        if child.name:
            return child.name
        found = first_child_text(child, levels - 1)
        if found:
            return found
    return None

def element_name(node, role):
    text = node.name or node.description
    if not text:
        if role in PLACEHOLDER_ROLES:
            text = placeholder(node) or value(node, role)
        elif role == "AXStaticText":
            text = value(node, role)
        else:
            text = first_child_text(node, 3)
    if not text:
        return None
    text = text.replace("\n", " ").strip()
    if not text:
        return None
    return text[:40] + "\u2026" if len(text) > 40 else text

def clickable(node, role):
    if role in LISTED:
        return True
    if role in PRESSABLE:
        try:
            action = node.queryAction()
            return any(action.getName(i).lower() in PRESS for i in range(action.nActions))
        except Exception:
            return False
    return False

def menu_bar_item_open(node):
    s = states(node)
    if "selected" in s or "expanded" in s:
        return True
    for child in children(node)[:4]:
        if role_name(child) in ("menu", "popup menu") and "showing" in states(child):
            return True
    return False

def round_half_away(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)

def intersects(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]

def walk(node, depth, clip, state):
    if depth > 30 or state["visited"] > 2499:
        return
    state["visited"] += 1
    role = ax_role(node)
    f = frame(node)
    if f is not None:
        x, y, w, h = f
        if w > 0 and h > 0 and not intersects(f, clip):
            return
        cx, cy = x + w / 2.0, y + h / 2.0
        inside = clip[0] <= cx < clip[0] + clip[2] and clip[1] <= cy < clip[1] + clip[3]
        if w > 1 and h > 1 and inside and clickable(node, role):
            name = element_name(node, role)
            if name:
                state["found"].append((name, round_half_away((cx - dx) * sw / dw),
                                       round_half_away((cy - dy) * sh / dh)))
    if role == "AXMenuBarItem" and not menu_bar_item_open(node):
        return
    for child in children(node):
        if state["visited"] > 2499:
            break
        walk(child, depth + 1, clip, state)

def read():
    state = {"visited": 0, "found": []}
    for window in children(app):
        if state["visited"] > 2499:
            break
        f = frame(window)
        if f is None or "iconified" in states(window):
            continue
        left, top = max(f[0], dx), max(f[1], dy)
        right, bottom = min(f[0] + f[2], dx + dw), min(f[1] + f[3], dy + dh)
        if right <= left or bottom <= top:
            continue
        walk(window, 0, (left, top, right - left, bottom - top), state)
    taken = []
    for name, x, y in state["found"]:
        if len(taken) >= 150:
            break
        if any(n == name and abs(x - tx) < 12 and abs(y - ty) < 12 for n, tx, ty in taken):
            continue
        taken.append((name, x, y))
    return state["visited"], taken

for line in sys.stdin:
    start = time.perf_counter()
    visited, taken = read()
    ms = (time.perf_counter() - start) * 1000
    print(json.dumps({"ms": ms, "visited": visited, "elements": taken}), flush=True)
)PY";

using ElementSet = QSet<QString>;

QString key(const QString& name, double x, double y) {
    return QStringLiteral("%1 (%2,%3)").arg(name).arg(std::lround(x)).arg(std::lround(y));
}

void printFigures(const char* what, QList<double> values, const char* unit) {
    if (values.isEmpty()) {
        std::printf("%-58s no complete reads\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-58s min %8.2f%s  median %8.2f%s  max %8.2f%s  (%lld)\n", what, values.first(), unit,
                values[values.size() / 2], unit, values.last(), unit, static_cast<long long>(values.size()));
}

// The project's own reading of each AT-SPI role, for the peer.
QJsonObject roleTable(const QStringList& atspiRoles) {
    QJsonObject table;
    for (const QString& role : atspiRoles) {
        table.insert(
            role,
            QJsonObject{{QStringLiteral("plain"), AtspiVocabulary::axRole(role, {})},
                        {QStringLiteral("inMenuBar"),
                         AtspiVocabulary::axRole(role, {AtspiVocabulary::menuBarRole, {}, {}})},
                        {QStringLiteral("multiLine"),
                         AtspiVocabulary::axRole(role, {QString(), {QStringLiteral("multi-line")}, {}})},
                        {QStringLiteral("dependsOnParent"), AtspiVocabulary::roleDependsOnParent(role)},
                        {QStringLiteral("checkable"), AtspiVocabulary::axCheckedValue(role, {}).has_value()},
                        {QStringLiteral("secure"), AtspiVocabulary::isSecureText(role)},
                        {QStringLiteral("textValue"), AtspiVocabulary::hasTextValue(role)}});
    }
    return table;
}

QJsonObject readArguments(qint64 pid, const QRectF& display, const QSizeF& screenshot) {
    using namespace AccessibilityHelperProtocol;
    return {{QStringLiteral("processIdentifiers"), encodeProcesses({pid})},
            {QStringLiteral("displayFrame"), encodeRect(display)},
            {QStringLiteral("screenshotSize"), encodeSize(screenshot)}};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : defaultRounds;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run inside the headless desktop: scripts/with-desktop -- %s\n", argv[0]);
        return 2;
    }
    const QString python = QStringLiteral("/usr/bin/python3");
    const QRectF display = QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    const QSizeF screenshot(1024, std::floor(1024 * display.height() / display.width()));

    QProcess factory;
    factory.start(QStringLiteral("gtk3-widget-factory"), {});
    if (!factory.waitForStarted()) {
        std::fprintf(stderr, "gtk3-widget-factory did not start\n");
        return 1;
    }
    const qint64 pid = factory.processId();

    SystemClock clock;
    AccessibilityHelperProcess helper(clock, QStringLiteral(GLIMMERBAY_A11Y_HELPER));
    helper.start();
    const auto readOnce = [&]() -> std::optional<OnScreenElements::Reading> {
        const auto result =
            QCoro::waitFor(helper.request(AccessibilityHelperProtocol::readOnScreenClickableElementsOperation,
                                          readArguments(pid, display, screenshot), seconds(10), {}));
        return result ? AccessibilityHelperProtocol::decodeReading(*result) : std::nullopt;
    };
    // Until the application is on the accessibility bus with its window drawn.
    std::optional<OnScreenElements::Reading> reading;
    for (int attempt = 0; attempt < 100 && (!reading || reading->elements.size() < 30); ++attempt) {
        QThread::msleep(100);
        reading = readOnce();
    }
    if (!reading || reading->elements.isEmpty()) {
        std::fprintf(stderr, "gtk3-widget-factory's tree could not be read\n");
        return 1;
    }

    QProcess roleNames;
    roleNames.start(python, {QStringLiteral("-c"), QString::fromUtf8(roleNamesScript)});
    roleNames.waitForFinished(30000);
    const QStringList atspiRoles =
        QString::fromUtf8(roleNames.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(python, {QStringLiteral("-c"), QString::fromUtf8(pyatspiPeer), QString::number(pid),
                        QString::number(display.x()), QString::number(display.y()),
                        QString::number(display.width()), QString::number(display.height()),
                        QString::number(screenshot.width()), QString::number(screenshot.height())});
    peer.write(QJsonDocument(roleTable(atspiRoles)).toJson(QJsonDocument::Compact) + '\n');
    struct PeerWalk {
        double ms = -1;
        int visited = 0;
        ElementSet elements;
    };
    const auto peerWalk = [&]() -> PeerWalk {
        peer.write("walk\n");
        while (!peer.canReadLine() && peer.waitForReadyRead(60000)) {
        }
        const QJsonObject answer = QJsonDocument::fromJson(peer.readLine()).object();
        PeerWalk walk;
        if (answer.isEmpty())
            return walk;
        walk.ms = answer.value(QStringLiteral("ms")).toDouble();
        walk.visited = answer.value(QStringLiteral("visited")).toInt();
        for (const QJsonValue& element : answer.value(QStringLiteral("elements")).toArray()) {
            const QJsonArray fields = element.toArray();
            walk.elements.insert(
                key(fields.at(0).toString(), fields.at(1).toDouble(), fields.at(2).toDouble()));
        }
        return walk;
    };
    // Warm-up of both: the first contact with the application.
    readOnce();
    if (peerWalk().ms < 0) {
        std::fprintf(stderr, "the pyatspi walk failed\n");
        return 1;
    }

    QList<double> ours;
    QList<double> theirs;
    QList<double> ratios;
    int cut = 0;
    int mismatched = 0;
    int listed = 0;
    int peerListed = 0;
    int visited = 0;
    int peerVisited = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        reading = readOnce();
        const double ourMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const PeerWalk walk = peerWalk();
        if (walk.ms < 0)
            return 1;
        theirs.append(walk.ms);
        ElementSet elements;
        if (reading) {
            for (const OnScreenElementDescription& element : reading->elements)
                elements.insert(key(element.name, element.centerInScreenshotPixels.x(),
                                    element.centerInScreenshotPixels.y()));
        }
        listed = static_cast<int>(elements.size());
        peerListed = static_cast<int>(walk.elements.size());
        visited = reading ? reading->visited : 0;
        peerVisited = walk.visited;
        // The helper's walk stops at 0.5 s or 2,500 visits with what it has: such a read is cut.
        if (!reading || reading->visited >= visitBudget || ourMs >= timeBudgetMs) {
            ++cut;
            std::printf("round %d: cut by the budget (%.1f ms, %d visits, %d of %d elements)\n", round, ourMs,
                        visited, listed, peerListed);
            continue;
        }
        if (elements != walk.elements) {
            ++mismatched;
            std::printf("round %d: the sets differ\n", round);
            for (const QString& only : elements - walk.elements)
                std::printf("  only Glimmerbay: %s\n", qPrintable(only));
            for (const QString& only : walk.elements - elements)
                std::printf("  only pyatspi:    %s\n", qPrintable(only));
            continue;
        }
        ours.append(ourMs);
        ratios.append(walk.ms / ourMs);
    }

    std::printf(
        "element list of gtk3-widget-factory, %d rounds each in turn; last round: Glimmerbay %d elements "
        "(%d visits), pyatspi %d elements (%d visits)\n",
        rounds, listed, visited, peerListed, peerVisited);
    std::printf("reads cut by the budget: %d; complete reads with another set than pyatspi's: %d\n", cut,
                mismatched);
    printFigures("Glimmerbay, through glimmerbay-a11y (complete, equal sets)", ours, " ms");
    printFigures("pyatspi walk doing the same work", theirs, " ms");
    printFigures("ratio pyatspi / Glimmerbay, per complete round", ratios, "x");

    peer.closeWriteChannel();
    peer.waitForFinished(5000);
    factory.kill();
    factory.waitForFinished();
    return 0;
}
