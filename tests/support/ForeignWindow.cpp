/*
 * Runs xev and uses its printed events as the record of what reached the window. start() has to
 * succeed before activate(), which needs the window id parsed from that output. New output is
 * added to m_output, so every search covers the whole run.
 */
#include "ForeignWindow.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

ForeignWindow::ForeignWindow() = default;

ForeignWindow::~ForeignWindow() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        // Reaps a killed process; returns at once if terminate() was enough.
        m_process.waitForFinished(3000);
    }
}

bool ForeignWindow::start(const QString& name, const QRect& geometry) {
    // The X geometry form: QRect(50, 80, 300, 200) becomes "300x200+50+80".
    const QString placement = QStringLiteral("%1x%2+%3+%4")
                                  .arg(geometry.width())
                                  .arg(geometry.height())
                                  .arg(geometry.x())
                                  .arg(geometry.y());
    // Line-buffered, so that each event can be read as soon as it happened.
    m_process.start(QStringLiteral("stdbuf"),
                    {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-name"), name,
                     QStringLiteral("-geometry"), placement});
    if (!m_process.waitForStarted(5000))
        return false;
    const QRegularExpression outer(QStringLiteral("Outer window is (0x[0-9a-f]+)"));
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QString text = output();
        const auto match = outer.match(text);
        // The id alone does not prove that the window is on screen; the Expose event does, so both
        // are awaited.
        if (match.hasMatch() && text.contains(QStringLiteral("Expose event"))) {
            // Kept in decimal: "0x1e00001" becomes "31457281".
            m_windowIdentifier = QString::number(match.captured(1).toULongLong(nullptr, 16));
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

QString ForeignWindow::output() {
    m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    return m_output;
}

// Counts from the start of xev, so the effect of one action is the difference between two counts.
int ForeignWindow::count(const QString& text) {
    return int(output().count(text));
}

bool ForeignWindow::activate() const {
    // With --sync, xdotool returns only once the window has become active.
    return Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowIdentifier});
}
