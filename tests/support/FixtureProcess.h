#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A fixture application of tests/fixtures running as a separate process. It is started with
// arguments, announces "ready <window id>" on standard output once its window is painted, and quits
// when its standard input closes (done when this object goes).
class FixtureProcess {
public:
    // executable: the file name in the build tree's tests/fixtures/<folder>/.
    FixtureProcess(const QString& folder, const QString& executable, const QStringList& arguments);
    ~FixtureProcess();
    FixtureProcess(const FixtureProcess&) = delete;
    FixtureProcess& operator=(const FixtureProcess&) = delete;

    // Waits for the ready line; false when the process ended or stayed silent for timeoutMs.
    bool waitUntilReady(int timeoutMs = 15000);
    qint64 processIdentifier() const { return m_process->processId(); }
    quint32 windowIdentifier() const { return m_windowIdentifier; }
    QString errorText() const;

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    quint32 m_windowIdentifier = 0;
};
