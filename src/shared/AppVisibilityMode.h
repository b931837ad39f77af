/*
 * Declares the application's visibility modes and their conversion to and from text.
 */
#pragma once

#include <QString>

#include <optional>

enum class AppVisibilityMode {
    menuBar,
    menuBarAndDock,
};

QString rawValue(AppVisibilityMode mode);
std::optional<AppVisibilityMode> appVisibilityModeFromRawValue(const QString& raw);
