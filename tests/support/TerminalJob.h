#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A script run as a terminal runs a command: a foreground job in a process group of its own, which
// Ctrl+C reaches as a whole (SIGINT to every process of the group). Its standard output and error are
// collected together.
class TerminalJob {
public:
    explicit TerminalJob(const QProcessEnvironment& environment);
    // A job still running is ended: SIGTERM, then SIGKILL, to its group.
    ~TerminalJob();
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;

    bool start(const QString& program, const QStringList& arguments = {});
    qint64 processIdentifier() const { return m_process.processId(); }
    // SIGINT to the job's process group, as Ctrl+C in its terminal sends it.
    bool pressCtrlC();

    QString output();
    bool waitForOutput(const QString& text, int timeoutMs);
    bool waitForFinished(int timeoutMs);
    bool hasFinished() const { return m_process.state() == QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    bool signalGroup(int signal);

    QProcess m_process;
    QString m_output;
};
