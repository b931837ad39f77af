#pragma once

#include <QString>
#include <QtGlobal>

// An application that owns windows on screen.
struct RunningApplication {
    qint64 processIdentifier = 0;
    // The application id (reverse-DNS id, WM_CLASS or executable name); empty when unknown. Windows of
    // this process carry the build's own bundle identifier.
    QString applicationIdentifier;
    // A name for people; empty when unknown.
    QString localizedName;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};
