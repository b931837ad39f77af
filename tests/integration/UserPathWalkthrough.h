#pragma once

// Shared by the walkthrough tests on the user's path: the real binary asked from the tray about
// another application, with tools/dev-backend answering each step with a scripted pointing tag.

#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "DevBackend.h"

#include <QJsonArray>
#include <QRectF>
#include <QTest>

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

} // namespace UserPathWalkthrough
