#pragma once

// Shared by the walkthrough tests on the user's path: the real binary asked from the tray about
// another application, with tools/dev-backend answering each step with a scripted pointing tag.

#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "DevBackend.h"
#include "LaunchedApplication.h"
#include "SignedInUser.h"

#include <QJsonArray>
#include <QRectF>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

namespace UserPathWalkthrough {

inline const QString application = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay");

// The pointing tag for a rectangle's centre (root pixels of the 1920 × 1080 screen), in pixels of the
// 1024 × 576 screenshot.
inline QString pointAt(const QRectF& frame, const QString& label) {
    const QPointF centre = frame.center();
    return QStringLiteral("[POINT:%1,%2:%3]")
        .arg(qRound(centre.x() * 1024 / 1920))
        .arg(qRound(centre.y() * 576 / 1080))
        .arg(label);
}

inline bool queueReply(DevBackend& backend, const QString& text) {
    return backend.queueReply(QStringLiteral("chat"), {{QStringLiteral("text"), text}});
}

// The chat requests the application has sent so far.
inline int chatRequests(DevBackend& backend) {
    int posted = 0;
    for (const QJsonValue request : backend.requests(QStringLiteral("chat")))
        posted += request[QStringLiteral("method")] == QLatin1String("POST");
    return posted;
}

// Once pyatspi sees the named element of the process showing: its frame in root pixels.
inline std::optional<QRectF> showingElement(qint64 pid, const QString& name) {
    QHash<QString, QRectF> extents;
    if (!QTest::qWaitFor(
            [&] { return !(extents = AccessibilityDesktop::extentsSeenByPyatspi(pid, {name})).isEmpty(); },
            20000))
        return std::nullopt;
    return extents.value(name);
}

// The process's window made the active one by the window manager, as switching to it does.
inline bool activate(qint64 pid) {
    const QStringList windows =
        Desktop::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts);
    return !windows.isEmpty() &&
           Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.last()});
}

// The real binary as a user who signed in and finished the onboarding starts it: fresh folders, the
// session in the keyring, the local backend named; ready once its tray icon shows.
class FreshLaunch {
public:
    explicit FreshLaunch(DevBackend& backend)
        : m_backend(backend) {}

    bool start() {
        if (!SignedInUser::writeOnboardedSettings(m_folders) || !SignedInUser::storeSession(m_backend))
            return false;
        m_application = std::make_unique<LaunchedApplication>(application, m_folders, m_backend.baseURL());
        return m_application->start() &&
               QTest::qWaitFor([this] { return (m_icon = m_application->trayIcon()).has_value(); }, 15000);
    }
    LaunchedApplication& app() { return *m_application; }
    QString output() { return m_application ? m_application->output() : QString(); }
    QRect icon() const { return m_icon.value_or(QRect()); }
    // Asks from the tray (see LaunchedApplication::ask).
    bool ask(const QString& question) { return m_application->ask(icon(), question); }
    // Ended as the session's end ends it; true when it quit cleanly.
    bool quit() {
        return ::kill(static_cast<pid_t>(m_application->processIdentifier()), SIGTERM) == 0 &&
               m_application->process().waitForFinished(20000) &&
               m_application->process().exitStatus() == QProcess::NormalExit &&
               m_application->process().exitCode() == 0;
    }

private:
    DevBackend& m_backend;
    QTemporaryDir m_folders;
    std::unique_ptr<LaunchedApplication> m_application;
    std::optional<QRect> m_icon;
};

} // namespace UserPathWalkthrough
