/*
 * Runs a child process as the leader of its own process group and signals that whole group. Output
 * is gathered by polling: each call to output() moves what has arrived into one growing string,
 * which the waiting methods search while the event loop runs.
 */
#include "TerminalJob.h"

#include <QTest>

#include <csignal>

#include <unistd.h>

TerminalJob::TerminalJob(const QProcessEnvironment& environment) {
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The job leads a group of its own, as a shell with job control starts a command.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

TerminalJob::~TerminalJob() {
    if (hasFinished())
        return;
    // SIGTERM gives the job up to a minute to clean up after itself before SIGKILL.
    signalGroup(SIGTERM);
    if (!m_process.waitForFinished(60000)) {
        signalGroup(SIGKILL);
        m_process.waitForFinished(5000);
    }
}

bool TerminalJob::start(const QString& program, const QStringList& arguments) {
    m_process.start(program, arguments);
    return m_process.waitForStarted(10000);
}

bool TerminalJob::signalGroup(int signal) {
    const qint64 leader = m_process.processId();
    // A negative id addresses the group: leader 4321 becomes kill(-4321). Without a running
    // process the id is 0, and kill(0) would signal the test's own group.
    return leader > 0 && ::kill(-static_cast<pid_t>(leader), signal) == 0;
}

bool TerminalJob::pressCtrlC() {
    return signalGroup(SIGINT);
}

QString TerminalJob::output() {
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool TerminalJob::waitForOutput(const QString& text, int timeoutMs) {
    // The wait also ends when the job does, so the text is looked for once more to tell the two
    // apart.
    return QTest::qWaitFor([&] { return output().contains(text) || hasFinished(); }, timeoutMs) &&
           output().contains(text);
}

bool TerminalJob::waitForFinished(int timeoutMs) {
    const bool finished = QTest::qWaitFor([&] { return hasFinished(); }, timeoutMs);
    output();
    return finished;
}
