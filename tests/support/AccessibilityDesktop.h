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

#include <memory>
#include <optional>

// The accessibility reads of the desktop tests, through the real helper process, and the tools to
// check them against the applications: real clicks and another accessibility client's view. Points
// are top-left points of this process (scaled with it); the helper and the other programs see root
// pixels.
class AccessibilityDesktop {
public:
    using Elements = QList<OnScreenElementDescription>;

    // With "--sequential", the helper reads one blocking call at a time without a time budget: the
    // whole list that other reads are compared with, waited for as long as it takes.
    explicit AccessibilityDesktop(const QString& helperProgram, const QStringList& helperArguments = {});
    ~AccessibilityDesktop();

    QRectF displayFrame() const;
    AccessibilityHelperProcess& helper() { return *m_helper; }
    AtspiAccessibilityPermission& permission() { return m_permission; }
    X11FrontmostApplicationMonitor& frontmost() { return *m_frontmost; }
    SystemClock& clock() { return m_clock; }
    // The list of one process on the primary display, in screenshot pixels of the display's size
    // (pixels then equal points from the display's corner), or of the screenshot size given. Read
    // once, as a question reads it: a test waits for what it wants to see with the Desktop tools
    // (another reader of the bus), never by reading again.
    Elements read(qint64 pid, QSizeF screenshotSize = {});
    // What the engine has the helper read when an application becomes active, waited for.
    void readAhead(qint64 pid);
    // The same read with what the helper said of it: whether it was cut, and the lines logged.
    ElementListReading readReporting(qint64 pid, QSizeF screenshotSize = {});
    // The size of a question's screenshot of the primary display (1024 pixels on the longest edge).
    QSizeF questionScreenshotSize() const;
    // Snaps a guess; the match's centre in top-left points.
    struct Snap {
        AccessibilityClickableElementMatch match;
        QPointF centre;
    };
    std::optional<Snap> snap(QPointF guess, qreal radius = 28);

    static const OnScreenElementDescription* find(const Elements& elements, const QString& name);
    // One line per element, as the prompt has them: for messages, and to compare whole lists.
    static QStringList describe(const Elements& elements);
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
    bool m_isWholeRead = false;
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
