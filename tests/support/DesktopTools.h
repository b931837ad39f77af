#pragma once

#include <QString>
#include <QStringList>

// Small tools of the desktop tests: other programs of the headless desktop, and its session settings.
namespace Desktop {
// Runs a program, waits for it (10 s at the most), and returns what it wrote to its standard output.
QString run(const QString& program, const QStringList& arguments);
// Runs xdotool with the arguments and waits for it; true when it succeeded.
bool xdotool(const QStringList& arguments);
// Switches accessibility on or off for the whole session, as the desktop's own setting does.
bool setSessionAccessibility(bool on);
} // namespace Desktop
