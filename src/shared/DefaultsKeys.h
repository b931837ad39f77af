/*
 * Gives the settings keys one shared definition each, so that code reading and code writing a
 * setting cannot drift apart in spelling.
 */
#pragma once

#include <QString>

// The settings keys, spelled as the stored data expects them.
namespace DefaultsKeys {
inline const QString appLanguagePreference = QStringLiteral("appLanguagePreference");
inline const QString appVisibilityMode = QStringLiteral("appVisibilityMode");
inline const QString hasCompletedFirstRunOnboarding = QStringLiteral("hasCompletedFirstRunOnboarding");
inline const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
inline const QString isCursorWispAlwaysVisible = QStringLiteral("isCursorWispAlwaysVisible");
inline const QString hasScreenContentPermission = QStringLiteral("hasScreenContentPermission");
inline const QString hasRegisteredLoginItemOnce = QStringLiteral("hasRegisteredLoginItemOnce");
// The constant's name and the stored key differ here: the key carries an NS prefix, so it cannot
// be derived from the name.
inline const QString initialToolTipDelay = QStringLiteral("NSInitialToolTipDelay");
} // namespace DefaultsKeys
