/*
 * Starts a desktop application, finds which process of its tree shows a usable window, and kills
 * that tree on destruction. start() records the window and its process; activate() and
 * processIdentifier() rely on these, so it has to run first. Waiting, window search and the
 * accessibility check come from BenchDesktop, whose wait loop keeps Qt events running meanwhile.
 */
#include "BenchApplication.h"

#include "BenchDesktop.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>

using namespace BenchDesktop;

namespace {

// Writer is judged 5 s after its window appears, as a user would ask no sooner.
constexpr int writerSettleMs = 5000;

// A profile that starts Writer without its first-start tip.
const char* writerProfileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)";

// The children of a process, from /proc.
QList<qint64> childrenOf(qint64 parent) {
    // The kernel lists children under the thread that created them, so every thread's file is
    // read. A process that has already ended has no folder and gives an empty list.
    QList<qint64> children;
    const QString folder = QStringLiteral("/proc/%1/task").arg(parent);
    for (const QString& task : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(folder + u'/' + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().simplified().split(' ')) {
            // Splitting an empty file's text still yields one empty entry, which would otherwise
            // become process 0.
            if (!child.isEmpty())
                children.append(child.toLongLong());
        }
    }
    return children;
}

// The process and its descendants.
QList<qint64> processTree(qint64 root) {
    // The list is its own work queue: children are appended while the loop walks on, so size()
    // must be read afresh each time. With 100 the parent of 101 and 102, and 101 the parent of
    // 103, it grows to 100, 101, 102, 103.
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree.append(childrenOf(tree[i]));
    return tree;
}

} // namespace

QStringList BenchApplication::kinds() {
    return {QStringLiteral("gtk3-widget-factory"), QStringLiteral("gnome-calculator"),
            QStringLiteral("qt-fixture"), QStringLiteral("writer")};
}

bool BenchApplication::isAvailable(const QString& kind) {
    if (kind == QLatin1String("qt-fixture"))
        return QFile::exists(QStringLiteral(GLIMMERBAY_QT_FIXTURE));
    // Writer's kind differs from its executable's name; kinds without a case here are looked up
    // under their own name.
    if (kind == QLatin1String("writer"))
        return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
    return !QStandardPaths::findExecutable(kind).isEmpty();
}

BenchApplication::BenchApplication(QString kind)
    : m_kind(std::move(kind)) {}

BenchApplication::~BenchApplication() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Writer's launcher leaves the office process behind: the whole tree goes.
    for (const qint64 process : processTree(m_process.processId()))
        ::kill(static_cast<pid_t>(process), SIGKILL);
    // Reaps the started process before m_process is destroyed. The temporary profile is removed
    // after this body, once the kill signals are out.
    m_process.waitForFinished();
}

QString BenchApplication::start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The kind doubles as the program name unless a branch below replaces it.
    QString program = m_kind;
    QStringList arguments;
    if (m_kind == QLatin1String("qt-fixture")) {
        program = QStringLiteral(GLIMMERBAY_QT_FIXTURE);
    } else if (m_kind == QLatin1String("writer")) {
        // A fresh profile per start keeps the user's own Writer settings out of the session. It is
        // held as a member because the folder must outlive this method while Writer uses it.
        m_profile = std::make_unique<QTemporaryDir>();
        // Opening a file for writing does not create its folder, so this comes first.
        QDir(m_profile->path()).mkpath(QStringLiteral("user"));
        QFile settings(m_profile->filePath(QStringLiteral("user/registrymodifications.xcu")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(writerProfileSettings);
        // Closing flushes the settings to disk before Writer is launched and reads them.
        settings.close();
        program = QStringLiteral("soffice");
        arguments = {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                     QStringLiteral("-env:UserInstallation=file://") + m_profile->path()};
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
    }
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        return m_kind + QStringLiteral(" did not start");
    // Writer's window belongs to the office process its launcher starts.
    const bool shown = waitUntil(
        [&] {
            // The tree is collected again on every poll, since the process that owns the window
            // may not exist yet on earlier ones.
            for (const qint64 process : processTree(m_process.processId())) {
                const QList<Window> windows = shownWindows(process);
                for (const Window& window : windows) {
                    // Passes over small windows: 400 by 100 is skipped, while 200 by 150 just
                    // counts.
                    if (window.frame.width() >= 200 && window.frame.height() >= 150) {
                        // This may be a descendant of m_process; the destructor still starts from
                        // m_process, so the whole tree is covered.
                        m_processIdentifier = process;
                        m_window = window.identifier;
                        return true;
                    }
                }
            }
            return false;
        },
        m_kind == QLatin1String("writer") ? 90000 : 20000);
    // On this and the later failure the process keeps running until the destructor ends it.
    if (!shown)
        return m_kind + QStringLiteral(" showed no window");
    // Another accessibility client sees it on the bus (a list of the applications, nothing of its tree).
    if (!waitUntil([this] { return isOnAccessibilityBus(m_processIdentifier); }, 20000))
        return m_kind + QStringLiteral(" did not join the accessibility bus");
    if (m_kind == QLatin1String("writer"))
        pause(writerSettleMs);
    return {};
}

QString BenchApplication::question() const {
    if (m_kind == QLatin1String("gnome-calculator"))
        return QStringLiteral("where is the seven button");
    if (m_kind == QLatin1String("qt-fixture"))
        return QStringLiteral("where is the save button");
    if (m_kind == QLatin1String("writer"))
        return QStringLiteral("where is the bold button");
    // Also the answer for a kind that matches none of the cases above.
    return QStringLiteral("where is the link button");
}

bool BenchApplication::activate() {
    // The identifier stays empty until start() has found a window; before that this returns false
    // without running xdotool.
    return !m_window.isEmpty() && xdotool({QStringLiteral("windowactivate"), m_window});
}
