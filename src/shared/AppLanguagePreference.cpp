/*
 * Converts the language preference to and from its text form.
 */
#include "shared/AppLanguagePreference.h"

QString rawValue(AppLanguagePreference preference) {
    switch (preference) {
    case AppLanguagePreference::system:
        return QStringLiteral("system");
    case AppLanguagePreference::korean:
        return QStringLiteral("korean");
    case AppLanguagePreference::english:
        return QStringLiteral("english");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("system");
}

std::optional<AppLanguagePreference> appLanguagePreferenceFromRawValue(const QString& raw) {
    // Searches through rawValue(), so a new enumerator must also join the array to be recognised.
    for (auto preference : allAppLanguagePreferences) {
        if (rawValue(preference) == raw)
            return preference;
    }
    return std::nullopt;
}
