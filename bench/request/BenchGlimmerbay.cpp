/*
 * Runs the application against a given backend address and turns its output into timed log lines.
 * setUp() belongs before construction, because the backend's address has a usable port only once
 * its relay listens. start() then finds the tray icon, openPanelAndType() clicks it and types, and
 * pressReturn() sends the question and gives the moment to measure from. read() collects the
 * output, and the log queries go through logLines(), which first handles pending events so that
 * fresh output is included.
 */
#include "BenchGlimmerbay.h"

#include "BenchBackend.h"
#include "DesktopCommands.h"
#include "ProcessCpuTime.h"
#include "XTestKeyboard.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdio>

using namespace DesktopCommands;

BenchGlimmerbay::BenchGlimmerbay(const QUrl& backend) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIMMERBAY_BACKEND_BASE_URL"), backend.toString());
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { read(); });
}

// Asks the application to end and kills it after five seconds, so no instance is left to show a
// tray icon in the next run.
BenchGlimmerbay::~BenchGlimmerbay() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString BenchGlimmerbay::start() {
    m_process.start(QStringLiteral(GLIMMERBAY_APPLICATION), {});
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("the application did not start");
    std::optional<QRect> icon;
    waitUntil(
        [&] {
            for (const Window& window : shownWindows(m_process.processId())) {
                if (window.frame.width() <= 32 && window.frame.height() <= 32 && window.frame.top() < 40)
                    icon = window.frame;
            }
            return icon.has_value();
        },
        20000);
    if (!icon)
        return QStringLiteral("no tray icon appeared; the application said:\n") + logSince(0);
    // Set only once an icon was found, so openPanelAndType() depends on a start() that returned an
    // empty string.
    m_trayIcon = *icon;
    return {};
}

qint64 BenchGlimmerbay::helperProcessIdentifier() const {
    return ProcessCpuTime::childProcess(m_process.processId(), "glimmerbay-a11y");
}

bool BenchGlimmerbay::openPanelAndType(const QString& question) {
    bool panelOpen = false;
    for (int click = 0; click < 2 && !panelOpen; ++click) {
        // Without --sync: xdotool waits forever for a move to where the pointer already is.
        xdotool({QStringLiteral("mousemove"), QString::number(m_trayIcon.center().x()),
                 QString::number(m_trayIcon.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        // The panel counts as open when the active window belongs to the application. Closing a
        // leftover panel fails this test, which leads to the second click.
        panelOpen = waitUntil([&] { return activeWindowProcess() == m_process.processId(); }, 3000);
    }
    if (!panelOpen)
        return false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), question});
    pause(200);
    return true;
}

double BenchGlimmerbay::pressReturn(XTestKeyboard& keyboard) {
    // Read before the key is sent, so the time that sending takes is part of what is measured.
    const double pressedAt = nowMs();
    keyboard.tapReturn();
    return pressedAt;
}

// Output may stop in the middle of a line, so the unfinished rest waits in m_partial. From
// "ab\ncd" the line "ab" is stored and "cd" kept; a later "e\n" completes "cde", which gets the
// time of that later read.
void BenchGlimmerbay::read() {
    const double at = nowMs();
    m_partial += QString::fromUtf8(m_process.readAll());
    qsizetype end;
    while ((end = m_partial.indexOf(u'\n')) >= 0) {
        m_lines.append({at, m_partial.left(end)});
        m_partial.remove(0, end + 1);
    }
}

const QList<std::pair<double, QString>>& BenchGlimmerbay::logLines() {
    QCoreApplication::processEvents();
    return m_lines;
}

// Includes lines stamped exactly sinceMs; start() passes 0 to get the whole log.
QString BenchGlimmerbay::logSince(double sinceMs) {
    QStringList lines;
    for (const auto& [at, line] : logLines()) {
        if (at >= sinceMs)
            lines.append(line);
    }
    return lines.join(u'\n');
}

std::optional<double> BenchGlimmerbay::lineAfter(const QString& start, double sinceMs) {
    for (const auto& [at, line] : logLines()) {
        if (at >= sinceMs && line.startsWith(start))
            return at;
    }
    return std::nullopt;
}

BenchGlimmerbay::ElementListLogged BenchGlimmerbay::elementListSince(double sinceMs) {
    const QString log = logSince(sinceMs);
    // "Element list: 42 elements (visited 310), cut short" gives a count of 42 and sets cut.
    // Without the last part cut stays false, and with no such line the count is -1. If several
    // lines match, the first one since the moment counts.
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("Element list: (\\d+) elements \\(visited \\d+\\)(, cut short)?"))
            .match(log);
    ElementListLogged logged;
    logged.listed = line.hasMatch() ? line.captured(1).toInt() : -1;
    logged.cut = line.hasMatch() && !line.captured(2).isEmpty();
    // Looked for apart from the count, since a lost list may be logged without a line that matches
    // above.
    logged.lost = log.contains(QStringLiteral("Element list lost"));
    return logged;
}

// The backend comes last because it starts a process, which is pointless when the desktop or
// keyboard is missing. A missing desktop gives 2, the other failures 1, and nullopt means the
// benchmark can go on.
std::optional<int> BenchGlimmerbay::setUp(XTestKeyboard& keyboard, BenchBackend& backend) {
    if (qEnvironmentVariableIsEmpty("GLIMMERBAY_HEADLESS_DESKTOP")) {
        std::fprintf(stderr, "run inside the headless desktop: see bench/README.md\n");
        return 2;
    }
    if (!keyboard.isAvailable()) {
        std::fprintf(stderr, "the X server offers no XTEST extension\n");
        return 1;
    }
    if (const QString failure = backend.start(); !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    return std::nullopt;
}
