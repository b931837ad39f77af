/*
 * Starts a fixture program, reads its output up to the ready line for the window id, and ends it
 * by closing its input. The constructor does not report a failed start: waitUntilReady() returns
 * false and errorText() gives the reason.
 */
#include "FixtureProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

FixtureProcess::FixtureProcess(const QString& folder, const QString& executable, const QStringList& arguments)
    : m_process(std::make_unique<QProcess>()) {
    // Test executables live in the build tree's tests/ folder, beside fixtures/.
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("fixtures/%1/%2").arg(folder, executable));
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(path, arguments);
}

FixtureProcess::~FixtureProcess() {
    if (m_process->state() == QProcess::NotRunning)
        return;
    // The end of input asks the fixture to quit. After 5 seconds it is killed, and waited for so
    // that the QProcess is not destroyed while running.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool FixtureProcess::waitUntilReady(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Output arrives in arbitrary pieces, so only complete lines are parsed. "ready 4194307"
        // yields 4194307; other lines are dropped.
        const int newline = m_output.indexOf('\n');
        if (newline >= 0) {
            const QList<QByteArray> words = m_output.left(newline).split(' ');
            if (words.size() == 2 && words[0] == "ready") {
                m_windowIdentifier = words[1].toUInt();
                return m_windowIdentifier != 0;
            }
            m_output.remove(0, newline + 1);
            continue;
        }
        if (m_process->state() == QProcess::NotRunning && !m_process->waitForStarted(0))
            return false;
        // At least 1 ms, because a negative timeout would wait without limit.
        m_process->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        m_output += m_process->readAllStandardOutput();
    }
    return false;
}

QString FixtureProcess::errorText() const {
    return QStringLiteral("fixture %1: %2").arg(m_process->program(), m_process->errorString());
}
