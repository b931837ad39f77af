#pragma once

// A program the user runs beside Glimmerbay in the desktop tests, with what the tests wait for: its
// elements on the accessibility bus (seen by an independent reader of the bus), its window active.

#include "CompanionDesktop.h"
#include "DesktopTools.h"

#include <QProcess>
#include <QTest>

#include <csignal>

class UserProgram {
public:
    UserProgram() = default;
    UserProgram(const QString& program, const QStringList& arguments) { start(program, arguments); }
    ~UserProgram() { stop(); }

    bool start(const QString& program, const QStringList& arguments) {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_applicationPid = m_process.waitForStarted() ? m_process.processId() : 0;
        return m_applicationPid > 0;
    }
    void stop() {
        // A launcher's application runs in a process of its own.
        if (m_applicationPid > 0 && m_applicationPid != m_process.processId())
            ::kill(static_cast<pid_t>(m_applicationPid), SIGTERM);
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The application's process: the program's own, or for a launcher the owner of the first window of
    // the class given to waitForElement.
    qint64 pid() const { return m_applicationPid; }

    // Until the accessibility bus shows an element of the role and name (shown or not).
    bool waitForElement(const QString& role, const QString& name, const QString& windowClass = {},
                        int timeoutMs = 60000) {
        return QTest::qWaitFor(
            [&] {
                if (!windowClass.isEmpty() && !findApplicationByWindow(windowClass))
                    return false;
                return Desktop::accessibleElementStates(pid(), role, name).has_value();
            },
            timeoutMs);
    }
    // Until an element of the role and name shows, with its frame on screen as the bus reports it.
    std::optional<QRect> waitForShowingElement(const QString& role, const QString& name,
                                               int timeoutMs = 30000) {
        std::optional<QRect> frame;
        (void)QTest::qWaitFor(
            [&] {
                frame = Desktop::accessibleElementFrame(pid(), role, name);
                return frame.has_value();
            },
            timeoutMs);
        return frame;
    }
    bool hasState(const QString& role, const QString& name, const QString& state) const {
        const auto states = Desktop::accessibleElementStates(pid(), role, name);
        return states && states->contains(state);
    }

    // The window manager's activation, as a click on the window's title would do.
    bool activate() const {
        const QStringList windows = Desktop::run(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(pid())})
                                        .split(u'\n', Qt::SkipEmptyParts);
        return !windows.isEmpty() &&
               CompanionDesktopSupport::xdotool(
                   {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.last()});
    }
    // Until the window system names the application as the frontmost one.
    bool waitUntilActive(FrontmostApplicationMonitor& frontmost, int timeoutMs = 30000) const {
        return QTest::qWaitFor(
            [&] {
                const auto application = frontmost.frontmostApplication();
                return application && application->processIdentifier == pid();
            },
            timeoutMs);
    }

private:
    bool findApplicationByWindow(const QString& windowClass) {
        const QString window = Desktop::run(QStringLiteral("xdotool"),
                                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--class"), windowClass})
                                   .section(u'\n', 0, 0);
        if (window.isEmpty())
            return false;
        m_applicationPid = Desktop::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), window})
                               .trimmed()
                               .toLongLong();
        return m_applicationPid > 0;
    }

    QProcess m_process;
    qint64 m_applicationPid = 0;
};
