#pragma once

#include "DesktopTools.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// A window of another application (xev) that reports on its standard output every event it gets,
// for desktop tests that need input aimed at someone else, and proof of what reached it.
class ForeignWindow {
public:
    ForeignWindow();
    ~ForeignWindow();

    // Starts xev with the window at the geometry (root coordinates) and waits until it is shown.
    bool start(const QString& name, const QRect& geometry);
    QString windowIdentifier() const { return m_windowIdentifier; }

    // Everything xev has printed so far.
    QString output();
    // How often a line containing text has been printed so far.
    int count(const QString& text);

    // Gives the window the keyboard focus through the window manager.
    bool activate() const;

private:
    QProcess m_process;
    QString m_output;
    QString m_windowIdentifier;
};
