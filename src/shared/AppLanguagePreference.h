#pragma once

#include <QString>

#include <array>
#include <optional>

enum class AppLanguagePreference {
    system,
    korean,
    english,
};

inline constexpr std::array<AppLanguagePreference, 3> allAppLanguagePreferences = {
    AppLanguagePreference::system, AppLanguagePreference::korean, AppLanguagePreference::english};

QString rawValue(AppLanguagePreference preference);
// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<AppLanguagePreference> appLanguagePreferenceFromRawValue(const QString& raw);
