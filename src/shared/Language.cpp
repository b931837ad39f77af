#include "shared/Language.h"

#include "shared/DefaultsKeys.h"
#include "shared/UserDefaults.h"

#include <QTextBoundaryFinder>

AppLanguagePreference currentAppLanguagePreference(const UserDefaults& defaults) {
    const auto stored = defaults.stringValue(DefaultsKeys::appLanguagePreference);
    if (!stored)
        return AppLanguagePreference::system;
    return appLanguagePreferenceFromRawValue(*stored).value_or(AppLanguagePreference::system);
}

bool isInterfaceKorean(const UserDefaults& defaults) {
    switch (currentAppLanguagePreference(defaults)) {
    case AppLanguagePreference::korean:
        return true;
    case AppLanguagePreference::english:
        return false;
    case AppLanguagePreference::system: {
        const QStringList preferred = defaults.preferredLanguages();
        return !preferred.isEmpty() && preferred.first().startsWith(QLatin1String("ko"));
    }
    }
    return false;
}

QString localized(const UserDefaults& defaults, const QString& korean, const QString& english) {
    return isInterfaceKorean(defaults) ? korean : english;
}

bool containsHangul(const QString& text) {
    for (const char32_t scalar : text.toUcs4()) {
        if ((scalar >= 0xAC00 && scalar <= 0xD7A3) || (scalar >= 0x1100 && scalar <= 0x11FF) ||
            (scalar >= 0x3130 && scalar <= 0x318F))
            return true;
    }
    return false;
}

int characterCount(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
