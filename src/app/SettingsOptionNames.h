#pragma once

#include "shared/AppLanguagePreference.h"
#include "shared/AppVisibilityMode.h"

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The texts under which the pickers offer the settings' values, in the interface language.
namespace SettingsOptionNames {

QString visibilityModeName(AppVisibilityMode mode, const UserDefaults& defaults);
QString languagePreferenceName(AppLanguagePreference preference, const UserDefaults& defaults);

// Every value's name, in the values' order.
QStringList visibilityModeNames(const UserDefaults& defaults);
QStringList languagePreferenceNames(const UserDefaults& defaults);

// The pickers' select-by-text rule: the first value, in the values' order, whose name is the text.
std::optional<AppVisibilityMode> visibilityModeNamed(const QString& text, const UserDefaults& defaults);
std::optional<AppLanguagePreference> languagePreferenceNamed(const QString& text,
                                                             const UserDefaults& defaults);

// The stored values, as the pages read them: a missing or unknown value is the default.
AppVisibilityMode storedVisibilityMode(const UserDefaults& defaults);
AppLanguagePreference storedLanguagePreference(const UserDefaults& defaults);

} // namespace SettingsOptionNames
