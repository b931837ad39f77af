/*
 * Converts the visibility mode to and from its text form, matching case exactly.
 */
#include "shared/AppVisibilityMode.h"

QString rawValue(AppVisibilityMode mode) {
    switch (mode) {
    case AppVisibilityMode::menuBar:
        return QStringLiteral("menuBar");
    case AppVisibilityMode::menuBarAndDock:
        return QStringLiteral("menuBarAndDock");
    }
    // Reached only by a value outside the enumerators, which then reads as menuBar.
    return QStringLiteral("menuBar");
}

std::optional<AppVisibilityMode> appVisibilityModeFromRawValue(const QString& raw) {
    if (raw == QLatin1String("menuBar"))
        return AppVisibilityMode::menuBar;
    if (raw == QLatin1String("menuBarAndDock"))
        return AppVisibilityMode::menuBarAndDock;
    return std::nullopt;
}
