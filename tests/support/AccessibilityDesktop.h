#pragma once

#include "engine/AccessibilityClickableElementMatch.h"
#include "engine/OnScreenElementDescription.h"
#include "engine/RemoteAccessibility.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "platform/x11/X11WindowList.h"
#include "shared/SystemClock.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QProcess>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The accessibility reads of the desktop tests, through the real helper process, and the tools to
// check them against the applications: real clicks and another accessibility client's view. Points
// are top-left points of this process (scaled with it); the helper and the other programs see root
// pixels.
class AccessibilityDesktop {
public:
    using Elements = QList<OnScreenElementDescription>;

    explicit AccessibilityDesktop(const QString& helperProgram, const QStringList& helperArguments = {});
    ~AccessibilityDesktop();

    QRectF displayFrame() const;
    // The list of one process on the primary display, in screenshot pixels of the display's size
    // (pixels then equal points from the display's corner).
    Elements read(qint64 pid);
    // Reads until the predicate holds or ten seconds pass.
    Elements readUntil(qint64 pid, const std::function<bool(const Elements&)>& done);
    // Snaps a guess; the match's centre in top-left points.
    struct Snap {
        AccessibilityClickableElementMatch match;
        QPointF centre;
    };
    std::optional<Snap> snap(QPointF guess, qreal radius = 28);

    static const OnScreenElementDescription* find(const Elements& elements, const QString& name);
    // An element's centre in top-left points.
    QPointF centre(const OnScreenElementDescription& element) const;

    // A real click at a top-left point; true when xdotool did it.
    static bool click(QPointF point);
    static bool key(const QString& name);
    // Where pyatspi sees the named, showing elements of a process, in top-left points.
    static QHash<QString, QRectF> extentsSeenByPyatspi(qint64 pid, const QStringList& names);

private:
    SystemClock m_clock;
    std::unique_ptr<AccessibilityHelperProcess> m_helper;
    AtspiAccessibilityPermission m_permission;
    QtScreenProvider m_screens;
    std::shared_ptr<X11Connection> m_x11;
    std::unique_ptr<X11WindowList> m_windowList;
    std::unique_ptr<X11FrontmostApplicationMonitor> m_frontmost;
    std::unique_ptr<RemoteAccessibility> m_accessibility;
};

// A program of the desktop run for one test, stopped when it goes.
class DesktopProgram {
public:
    DesktopProgram(const QString& program, const QStringList& arguments = {});
    ~DesktopProgram();
    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};
