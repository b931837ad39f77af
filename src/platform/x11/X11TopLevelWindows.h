#pragma once

#include "platform/RunningApplication.h"
#include "platform/x11/X11Connection.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// A child of the root window together with the application window inside it.
struct X11TopLevelWindow {
    // The root's child: the window manager's frame, or the application window when it has none.
    xcb_window_t frame = XCB_WINDOW_NONE;
    xcb_window_t client = XCB_WINDOW_NONE;
    // Outer rectangle in root pixels, border included.
    QRect nativeGeometry;
    bool isViewable = false;
    bool isInputOutput = false;
    bool isOverrideRedirect = false;
    xcb_visualid_t visual = 0;
    quint8 depth = 0;
    std::optional<qint64> processIdentifier;
    // Of the client, else of the frame; 0 (transparent) to 1 (opaque).
    std::optional<double> opacity;
    QList<xcb_atom_t> windowTypes;
    QString gtkApplicationIdentifier;
    QStringList windowClass;
};

// The root's children front to back, with what the window lists need from each.
class X11TopLevelWindows {
public:
    X11TopLevelWindows(X11Connection& connection, QString ownApplicationIdentifier);

    // Viewable windows only; front to back.
    QList<X11TopLevelWindow> viewableWindows();

    // Whether a listed window belongs to this process.
    bool isOwn(const X11TopLevelWindow& window) const {
        return window.processIdentifier == m_ownProcessIdentifier;
    }
    // The owning application of a listed window; absent without a process id.
    std::optional<RunningApplication> owningApplication(const X11TopLevelWindow& window) const;
    // The same for any application window (the active window, say).
    std::optional<RunningApplication> owningApplication(xcb_window_t client);

    // A rectangle in root pixels as top-left points.
    static QRectF topLeftPoints(const QRect& nativeRect);

private:
    QHash<xcb_window_t, xcb_window_t> clientsByFrame(const QList<quint32>& clients,
                                                     const QList<xcb_query_tree_cookie_t>& parents,
                                                     const QSet<xcb_window_t>& topLevel);
    void readClientProperties(QList<X11TopLevelWindow>& windows);

    X11Connection& m_connection;
    QString m_ownApplicationIdentifier;
    qint64 m_ownProcessIdentifier;
};
