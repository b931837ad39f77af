#pragma once

#include <QString>

#include <functional>

// Plain lines on standard output, each beginning with the emoji of its area. No levels, no file.
namespace Log {
void line(const QString& text);
// Makes standard output unbuffered; called first thing in main.
void makeOutputUnbuffered();
// Tests observe the lines through a sink; an empty function removes it.
void setSinkForTesting(std::function<void(const QString&)> sink);
} // namespace Log
