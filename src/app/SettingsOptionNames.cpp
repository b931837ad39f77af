/*
 * Maps setting values to the texts shown in the pickers and back again. The list functions and the
 * reverse lookups go through the same name functions and the same value order, so a text taken
 * from a list finds its value as long as the interface language has not changed in between. The
 * last two functions read the stored settings.
 */
#include "app/SettingsOptionNames.h"

#include "app/PickerPill.h"

#include "shared/DefaultsKeys.h"
#include "shared/Language.h"
#include "shared/UserDefaults.h"

#include <array>

namespace SettingsOptionNames {

namespace {
// This order is both the order of the picker's entries and the order of the search in
// visibilityModeNamed; a mode left out here can be neither offered nor found.
constexpr std::array<AppVisibilityMode, 2> allVisibilityModes = {AppVisibilityMode::menuBar,
                                                                 AppVisibilityMode::menuBarAndDock};
} // namespace

QString visibilityModeName(AppVisibilityMode mode, const UserDefaults& defaults) {
    switch (mode) {
    case AppVisibilityMode::menuBar:
        return localized(defaults, QStringLiteral("트레이"), QStringLiteral("Tray"));
    case AppVisibilityMode::menuBarAndDock:
        return localized(defaults, QStringLiteral("트레이 + 작업 표시줄"), QStringLiteral("Tray + Taskbar"));
    }
    // Reached only when no case matches. The switch has no default label, so compilers can warn
    // when a new mode lacks a name.
    return {};
}

QString languagePreferenceName(AppLanguagePreference preference, const UserDefaults& defaults) {
    switch (preference) {
    case AppLanguagePreference::system:
        return localized(defaults, QStringLiteral("시스템 설정"), QStringLiteral("System"));
    case AppLanguagePreference::korean:
        // This name and the English one do not go through localized, so they read the same in
        // either interface language and each can be recognised by its own speakers.
        return QStringLiteral("한국어");
    case AppLanguagePreference::english:
        return QStringLiteral("English");
    }
    return {};
}

QStringList visibilityModeNames(const UserDefaults& defaults) {
    QStringList names;
    for (const AppVisibilityMode mode : allVisibilityModes)
        names.append(visibilityModeName(mode, defaults));
    return names;
}

QStringList languagePreferenceNames(const UserDefaults& defaults) {
    QStringList names;
    for (const AppLanguagePreference preference : allAppLanguagePreferences)
        names.append(languagePreferenceName(preference, defaults));
    return names;
}

std::optional<AppVisibilityMode> visibilityModeNamed(const QString& text, const UserDefaults& defaults) {
    // Compares against names in the current interface language: with an English interface, "Tray"
    // gives menuBar, while the Korean text for it matches nothing and gives no value.
    return valueForOptionText<AppVisibilityMode>(
        text, allVisibilityModes,
        [&defaults](AppVisibilityMode mode) { return visibilityModeName(mode, defaults); });
}

std::optional<AppLanguagePreference> languagePreferenceNamed(const QString& text,
                                                             const UserDefaults& defaults) {
    return valueForOptionText<AppLanguagePreference>(text, allAppLanguagePreferences,
                                                     [&defaults](AppLanguagePreference preference) {
                                                         return languagePreferenceName(preference, defaults);
                                                     });
}

AppVisibilityMode storedVisibilityMode(const UserDefaults& defaults) {
    const auto stored = defaults.stringValue(DefaultsKeys::appVisibilityMode);
    // Two cases fall back to menuBar: no stored string at all, and a string that does not convert
    // to a mode.
    return stored ? appVisibilityModeFromRawValue(*stored).value_or(AppVisibilityMode::menuBar)
                  : AppVisibilityMode::menuBar;
}

AppLanguagePreference storedLanguagePreference(const UserDefaults& defaults) {
    return currentAppLanguagePreference(defaults);
}

} // namespace SettingsOptionNames
