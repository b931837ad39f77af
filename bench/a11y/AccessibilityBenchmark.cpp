// Times the clickable-element list of an application (gtk3-widget-factory by default; also
// gnome-calculator, LibreOffice Writer and the Qt fixture), read by the helper process and answered over
// its pipe as the application asks for it, next to a python3-pyatspi walk doing the same work
// (pyatspi_peer.py): the same windows and clip rectangles, the same pruning (nothing below what is not
// showing, subtrees outside the visible part of their window, closed menus), the same clickable filter
// and names, de-duplication and caps, with every role and action name read through the project's own
// vocabulary. Every round reads with both in turn and checks that they list the same set of elements;
// a read that the helper says was cut (or that lists another set) is reported as such and never timed
// as a complete one. Besides the wall times, the CPU each read costs the application being read, the
// helper, the peer and the accessibility bus shows where the time goes. The peer does not read GTK 4's
// window-relative extents: gnome-calculator is timed without it.
//
//   glimmerbay-bench-accessibility [ROUNDS] [--busy N] [--application KIND]...
#include "BenchOptions.h"
#include "BusyLoad.h"
#include "DesktopApplication.h"
#include "KindContextReader.h"
#include "ProcessCpuTime.h"
#include "engine/AccessibilityHelperProtocol.h"
#include "engine/OnScreenElements.h"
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
#include <functional>

namespace {

constexpr int defaultRounds = 15;

// Prints the name of each role number below LAST_DEFINED, one a line. main splits the output into
// the list from which roleTable is built.
const char* roleNamesScript = R"PY(
from gi.repository import Atspi
for i in range(int(Atspi.Role.LAST_DEFINED)):
    print(Atspi.role_get_name(Atspi.Role(i)))
)PY";

using ElementSet = QSet<QString>;

// The identity by which both readers' elements are compared. Rounding to whole pixels keeps small
// differences of floating point from counting as another element: "Open" of kind "button" at
// (100.4, 51.5) becomes "Open" button (100,52). Elements with the same key count once in a set.
QString key(const QString& name, double x, double y, const QString& kind) {
    return QStringLiteral("\"%1\" %4 (%2,%3)").arg(name).arg(std::lround(x)).arg(std::lround(y)).arg(kind);
}

// Takes the values by copy, so sorting leaves the caller's rounds in order. The early return is
// needed because an empty list has no first or last value; ours and ratios are empty when every
// round was cut or differed.
void printFigures(const char* what, QList<double> values, const char* unit) {
    if (values.isEmpty()) {
        std::printf("%-62s no complete reads\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-62s min %8.2f%s  median %8.2f%s  max %8.2f%s  (%lld)\n", what, values.first(), unit,
                values[values.size() / 2], unit, values.last(), unit, static_cast<long long>(values.size()));
}

// What the project's vocabulary says of each AT-SPI role without context, for the peer.
QJsonObject roleTable(const QStringList& atspiRoles) {
    QJsonObject table;
    // "plain" is the answer for an empty context. The dependsOn entries mark the roles for which
    // that answer is not enough, since the parent, the actions or a popup can change it;
    // vocabularyAnswer settles those with the context filled in.
    for (const QString& role : atspiRoles) {
        table.insert(
            role,
            QJsonObject{{QStringLiteral("plain"), AtspiVocabulary::axRole(role, {})},
                        {QStringLiteral("dependsOnParent"), AtspiVocabulary::roleDependsOnParent(role)},
                        {QStringLiteral("dependsOnActions"), AtspiVocabulary::roleDependsOnActions(role)},
                        {QStringLiteral("dependsOnPopup"), AtspiVocabulary::roleDependsOnPopup(role)},
                        {QStringLiteral("menuItem"), AtspiVocabulary::isMenuItemRole(role)},
                        {QStringLiteral("checkable"), AtspiVocabulary::axCheckedValue(role, {}).has_value()},
                        {QStringLiteral("secure"), AtspiVocabulary::isSecureText(role)},
                        {QStringLiteral("textValue"), AtspiVocabulary::hasTextValue(role)}});
    }
    return table;
}

// A missing or non-array value gives an empty list, as toArray returns an empty array for it.
QStringList strings(const QJsonValue& array) {
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list.append(value.toString());
    return list;
}

// The peer's question about a role in its context, an action name or an element's kind, answered by
// the project's own functions.
QJsonValue vocabularyAnswer(const QJsonObject& question) {
    // The key at the top level tells the three questions apart: "action", then "kind", and
    // whatever is left is taken as "role". A kind question carries a role too, but inside its own
    // object, where this test does not see it.
    if (question.contains(QStringLiteral("action")))
        return AtspiVocabulary::axActionName(question.value(QStringLiteral("action")).toString());
    if (question.contains(QStringLiteral("kind"))) {
        const QJsonObject asked = question.value(QStringLiteral("kind")).toObject();
        const QStringList states = strings(asked.value(QStringLiteral("states")));
        // The reader is filled with the role, states and actions that the peer sent, so the
        // project's own description runs on the peer's findings and not on a second read of the
        // application.
        KindContextReader reader(asked.value(QStringLiteral("role")).toString(),
                                 QSet<QString>(states.cbegin(), states.cend()),
                                 strings(asked.value(QStringLiteral("actions"))));
        return OnScreenElements::accessibilityKindDescription(
            reader, reader.element(), asked.value(QStringLiteral("axRole")).toString());
    }
    const QJsonObject asked = question.value(QStringLiteral("role")).toObject();
    AtspiVocabulary::RoleContext context;
    context.parentRole = asked.value(QStringLiteral("parentRole")).toString();
    const QStringList states = strings(asked.value(QStringLiteral("states")));
    context.states = QSet<QString>(states.cbegin(), states.cend());
    context.actions = strings(asked.value(QStringLiteral("actions")));
    context.opensPopup = asked.value(QStringLiteral("opensPopup")).toBool();
    return AtspiVocabulary::axRole(asked.value(QStringLiteral("role")).toString(), context);
}

QJsonObject readArguments(qint64 pid, const QRectF& display, const QSizeF& screenshot) {
    using namespace AccessibilityHelperProtocol;
    // The same display and screenshot size go to the peer on its command line. Change them in one
    // place only and the two readers clip and scale differently, so their sets no longer match.
    return {{QStringLiteral("processIdentifiers"), encodeProcesses({pid})},
            {QStringLiteral("displayFrame"), encodeRect(display)},
            {QStringLiteral("screenshotSize"), encodeSize(screenshot)}};
}

// CPU time, in milliseconds, that each watched process spends while some work runs.
class CpuWatch {
public:
    // The order of the processes is the order of the figures that during returns; benchmark picks
    // them out by index.
    explicit CpuWatch(QList<qint64> processes)
        : m_processes(std::move(processes)) {}
    // Reads each process's counter before and after the work and returns the differences:
    // 12,000,000 ns before and 20,500,000 ns after give 8.5 ms. The work has to be finished when
    // it returns, or the rest of its cost is missed.
    QList<double> during(const std::function<void()>& work) const {
        QList<qint64> before;
        for (const qint64 process : m_processes)
            before.append(ProcessCpuTime::nanoseconds(process));
        work();
        QList<double> spent;
        for (qsizetype i = 0; i < m_processes.size(); ++i)
            spent.append(static_cast<double>(ProcessCpuTime::nanoseconds(m_processes[i]) - before[i]) / 1e6);
        return spent;
    }

private:
    QList<qint64> m_processes;
};

// One application's rounds, printed; false when it could not be read at all.
bool benchmark(const QString& kind, const BenchOptions& options, const QStringList& atspiRoles) {
    const QString python = QStringLiteral("/usr/bin/python3");
    const QRectF display = QtDesktopGeometry::topLeftFromQt(QtDesktopGeometry::primaryGeometry());
    // Always 1024 wide, with the height rounded down: 1920x1080 gives 576, 1366x768 gives 575
    // (from 575.7). Element positions are compared in these pixels.
    const QSizeF screenshot(1024, std::floor(1024 * display.height() / display.width()));
    const bool withPeer = kind != QLatin1String("gnome-calculator");

    DesktopApplication application(kind);
    // start returns the reason for a failure; an empty string means that the application is
    // running.
    if (const QString failure = application.start(); !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return false;
    }
    const qint64 pid = application.processIdentifier();

    SystemClock clock;
    AccessibilityHelperProcess helper(clock, QStringLiteral(GLIMMERBAY_A11Y_HELPER));
    helper.start();
    // Asks the helper for one list and blocks until it is answered. A failed request gives no
    // reading, which the rounds below count as cut.
    const auto readOnce = [&]() -> std::optional<OnScreenElements::Reading> {
        const auto result =
            QCoro::waitFor(helper.request(AccessibilityHelperProtocol::readOnScreenClickableElementsOperation,
                                          readArguments(pid, display, screenshot), seconds(10), {}));
        return result ? AccessibilityHelperProtocol::decodeReading(*result) : std::nullopt;
    };
    // Until the application's window is drawn and whole: this times reads of a known application.
    std::optional<OnScreenElements::Reading> reading;
    // Up to 100 tries with a pause of 100 ms before each, so about 10 seconds plus the reads
    // themselves. It ends early with the first uncut reading of at least 10 elements.
    for (int attempt = 0; attempt < 100 && (!reading || reading->isCut() || reading->elements.size() < 10);
         ++attempt) {
        QThread::msleep(100);
        reading = readOnce();
    }
    // Less strict than the loop: after the last try a reading that is cut or has fewer than 10
    // elements will still do, as long as it lists something.
    if (!reading || reading->elements.isEmpty()) {
        std::fprintf(stderr, "%s: its tree could not be read\n", qPrintable(kind));
        return false;
    }

    QProcess peer;
    // The peer's errors go straight to our own error output, which keeps its standard output for
    // the answers that peerWalk parses line by line.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (withPeer) {
        peer.start(python, {QStringLiteral(GLIMMERBAY_PYATSPI_PEER), QString::number(pid),
                            QString::number(display.x()), QString::number(display.y()),
                            QString::number(display.width()), QString::number(display.height()),
                            QString::number(screenshot.width()), QString::number(screenshot.height())});
        // The role table is the first line the peer gets, ahead of any "walk". Compact JSON has no
        // line breaks of its own, so the newline marks the end of the message.
        peer.write(QJsonDocument(roleTable(atspiRoles)).toJson(QJsonDocument::Compact) + '\n');
    }
    // ms stays at -1 until the peer reports a finished walk; the callers take a negative time for
    // a failure.
    struct PeerWalk {
        double ms = -1;
        int visited = 0;
        int asked = 0;
        ElementSet elements;
    };
    // Sends "walk" and then serves the peer: lines that ask something are answered, and the first
    // other line is the result. Without a peer it returns the empty walk at once.
    const auto peerWalk = [&]() -> PeerWalk {
        PeerWalk walk;
        if (!withPeer)
            return walk;
        peer.write("walk\n");
        for (;;) {
            // Waits for a whole line, as data may arrive in pieces. The wait gives up when nothing
            // comes for 60 seconds or the peer has ended, and the check after it then returns the
            // failed walk.
            while (!peer.canReadLine() && peer.waitForReadyRead(60000)) {
            }
            if (!peer.canReadLine())
                return walk;
            const QJsonObject answer = QJsonDocument::fromJson(peer.readLine()).object();
            if (answer.contains(QStringLiteral("role")) || answer.contains(QStringLiteral("action")) ||
                answer.contains(QStringLiteral("kind"))) {
                // The peer is waiting for this answer in the middle of its walk, so it has to be
                // written before the next line is read.
                peer.write(QJsonDocument(QJsonObject{{QStringLiteral("answer"), vocabularyAnswer(answer)}})
                               .toJson(QJsonDocument::Compact) +
                           '\n');
                continue;
            }
            // A line that is not a JSON object parses to an empty one, and the walk counts as
            // failed.
            if (answer.isEmpty())
                return walk;
            // The peer times its own walk, whereas the helper's reads are timed from outside, with
            // the request and the answer over the pipe included.
            walk.ms = answer.value(QStringLiteral("ms")).toDouble();
            walk.visited = answer.value(QStringLiteral("visited")).toInt();
            walk.asked = answer.value(QStringLiteral("asked")).toInt();
            // Each element is an array of name, x, y and kind. It goes through the same key
            // function as the helper's elements, so both sides are rounded and written alike.
            for (const QJsonValue& element : answer.value(QStringLiteral("elements")).toArray()) {
                const QJsonArray fields = element.toArray();
                walk.elements.insert(key(fields.at(0).toString(), fields.at(1).toDouble(),
                                         fields.at(2).toDouble(), fields.at(3).toString()));
            }
            return walk;
        }
    };
    // Warm-up of both: the first contact with the application, and the peer learns the vocabulary of
    // every role and action it meets.
    readOnce();
    if (withPeer && peerWalk().ms < 0) {
        std::fprintf(stderr, "%s: the pyatspi walk failed\n", qPrintable(kind));
        return false;
    }

    // The accessibility bus of this desktop: every call of either reader passes through it.
    const qint64 bus = ProcessCpuTime::processWithCommandLine(
        {QByteArrayLiteral("at-spi2/accessibility.conf"), qgetenv("XDG_RUNTIME_DIR")});
    // The indexes used below: 0 the application, 1 the helper, 2 the peer, 3 the bus. The 0 for a
    // missing peer only keeps the bus at index 3; that figure is never read without a peer.
    const CpuWatch cpu({pid, helper.processIdentifier(), withPeer ? peer.processId() : 0, bus});

    BusyLoad busy;
    // The load starts only after the warm-up, so it bears on the rounds and not on the
    // application's start. The CPU sample follows it, so that the busy share printed at the end
    // covers the time under load.
    busy.start(options.busy);
    const double loadBefore = BusyLoad::loadAverage();
    const BusyLoad::CpuSample cpuBefore = BusyLoad::sampleCpu();

    // ours and ratios take only complete rounds whose sets agree; oursAll and the CPU lists take
    // every round, cut and differing ones too.
    QList<double> ours;
    QList<double> oursAll;
    QList<double> theirs;
    QList<double> ratios;
    QList<double> applicationForOurs;
    QList<double> helperForOurs;
    QList<double> busForOurs;
    QList<double> applicationForTheirs;
    QList<double> peerForTheirs;
    QList<double> busForTheirs;
    int cut = 0;
    int mismatched = 0;
    int listed = 0;
    int peerListed = 0;
    int visited = 0;
    int peerVisited = 0;
    int asked = 0;
    for (int round = 0; round < options.rounds; ++round) {
        double ourMs = 0;
        // The timer runs inside the watched work, so reading the CPU counters is not part of the
        // wall time.
        const QList<double> ourCpu = cpu.during([&] {
            QElapsedTimer timer;
            timer.start();
            reading = readOnce();
            ourMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        });
        oursAll.append(ourMs);
        applicationForOurs.append(ourCpu[0]);
        helperForOurs.append(ourCpu[1]);
        busForOurs.append(ourCpu[3]);
        PeerWalk walk;
        if (withPeer) {
            // The peer walks right after the helper's read in the same round, so both meet the
            // application and the machine in nearly the same state.
            const QList<double> theirCpu = cpu.during([&] { walk = peerWalk(); });
            if (walk.ms < 0)
                return false;
            theirs.append(walk.ms);
            applicationForTheirs.append(theirCpu[0]);
            peerForTheirs.append(theirCpu[2]);
            busForTheirs.append(theirCpu[3]);
            asked += walk.asked;
        }
        ElementSet elements;
        if (reading) {
            for (const OnScreenElementDescription& element : reading->elements)
                elements.insert(key(element.name, element.centerInScreenshotPixels.x(),
                                    element.centerInScreenshotPixels.y(), element.kindDescription));
        }
        // These are overwritten in every round, so the summary shows the last one. The size is
        // that of the set, where equal keys count once.
        listed = static_cast<int>(elements.size());
        peerListed = static_cast<int>(walk.elements.size());
        visited = reading ? reading->visited : 0;
        peerVisited = walk.visited;
        // What the helper itself says of its read: cut by a budget, or with elements left unanswered.
        if (!reading || reading->isCut()) {
            // A cut read is set aside before the comparison: its missing elements would otherwise
            // be reported as a difference between the readers.
            ++cut;
            std::printf("%s, round %d: the helper says its read was cut (%.1f ms, %d visits, %d elements)\n",
                        qPrintable(kind), round, ourMs, visited, listed);
            continue;
        }
        // Without a peer the walk is empty and would differ from any list, so the sets are
        // compared only when there is one.
        if (withPeer && elements != walk.elements) {
            ++mismatched;
            std::printf("%s, round %d: the sets differ (%d visits, pyatspi %d)\n", qPrintable(kind), round,
                        visited, peerVisited);
            // The two differences name the elements on each side that the other lacks. One element
            // with a differing name, kind or pixel shows up in both.
            for (const QString& only : elements - walk.elements)
                std::printf("  only Glimmerbay: %s\n", qPrintable(only));
            for (const QString& only : walk.elements - elements)
                std::printf("  only pyatspi:    %s\n", qPrintable(only));
            continue;
        }
        ours.append(ourMs);
        // One ratio per round, not one of the medians, so a slow moment hits both halves of it:
        // 120 ms against 8 ms gives 15x.
        if (withPeer)
            ratios.append(walk.ms / ourMs);
    }
    const double loadAfter = BusyLoad::loadAverage();
    // Sampled before the load is stopped, so that the idle time after it does not lower the share.
    const double busyPercent = BusyLoad::busyPercent(cpuBefore, BusyLoad::sampleCpu());
    busy.stop();

    std::printf("element list of %s, %d rounds each in turn", qPrintable(kind), options.rounds);
    if (options.busy > 0)
        std::printf(", %d CPU-burning processes running", options.busy);
    std::printf(" (machine's CPUs %.0f%% busy; load average %.1f before, %.1f after)\n", busyPercent,
                loadBefore, loadAfter);
    if (withPeer)
        std::printf("last round: Glimmerbay %d elements (%d visits), pyatspi %d elements (%d visits)\n",
                    listed, visited, peerListed, peerVisited);
    else
        std::printf("last round: Glimmerbay %d elements (%d visits); no pyatspi peer for GTK 4\n", listed,
                    visited);
    std::printf("reads the helper said were cut: %d; complete reads with another set than pyatspi's: %d\n",
                cut, mismatched);
    if (asked > 0)
        std::printf("vocabulary questions the peer asked during timed walks: %d\n", asked);
    printFigures("Glimmerbay, through glimmerbay-a11y (complete, equal sets)", ours, " ms");
    printFigures("Glimmerbay, every read (cut ones too)", oursAll, " ms");
    if (withPeer) {
        printFigures("pyatspi walk doing the same work", theirs, " ms");
        printFigures("ratio pyatspi / Glimmerbay, per complete round", ratios, "x");
    }
    std::printf("CPU per read, every round:\n");
    printFigures("  the application answering Glimmerbay", applicationForOurs, " ms");
    printFigures("  glimmerbay-a11y", helperForOurs, " ms");
    // Without a process found for the bus its figures mean nothing, so the line is left out here
    // and for the peer.
    if (bus > 0)
        printFigures("  accessibility bus, for Glimmerbay", busForOurs, " ms");
    if (withPeer) {
        printFigures("  the application answering pyatspi", applicationForTheirs, " ms");
        printFigures("  python3 (pyatspi)", peerForTheirs, " ms");
        if (bus > 0)
            printFigures("  accessibility bus, for pyatspi", busForTheirs, " ms");
        // Closing the channel gives the peer the end of its input; it then has up to 5 seconds to
        // finish.
        peer.closeWriteChannel();
        peer.waitForFinished(5000);
    }
    // Cut or differing rounds are printed but do not make the run fail; only an application or a
    // peer that could not be read does.
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const BenchOptions options = BenchOptions::parse(QCoreApplication::arguments(), defaultRounds);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "run inside the headless desktop: scripts/with-desktop -- %s [ROUNDS] [--busy N] "
                     "[--application KIND]...\n",
                     argv[0]);
        // 2 tells a missing desktop apart from 1, a read that failed.
        return 2;
    }
    // One run of python serves all applications, as the role names do not depend on the one being
    // read. Skipping empty parts drops the piece after the last line break.
    QProcess roleNames;
    roleNames.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(roleNamesScript)});
    roleNames.waitForFinished(30000);
    const QStringList atspiRoles =
        QString::fromUtf8(roleNames.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    const QStringList kinds = options.applications.isEmpty()
                                  ? QStringList{QStringLiteral("gtk3-widget-factory")}
                                  : options.applications;
    bool read = true;
    for (const QString& kind : kinds) {
        // An application that is not installed is passed over and leaves the exit code as it is.
        if (!DesktopApplication::isAvailable(kind)) {
            std::printf("%s: not installed\n", qPrintable(kind));
            continue;
        }
        // benchmark stands on the left of && so that it runs even after an earlier application has
        // failed; the other way round, the first failure would skip all the rest.
        read = benchmark(kind, options, atspiRoles) && read;
    }
    return read ? 0 : 1;
}
