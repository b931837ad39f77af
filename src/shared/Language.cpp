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

namespace {

int graphemeCount(QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

int characterCount(const QString& text) {
    // ASCII is one character a code unit but for CR LF: only the rest needs the boundary rules, taken
    // with the ASCII character on either side of it (a letter and its marks are one character), so that
    // a long answer costs a scan rather than the rules at every letter.
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    int count = 0;
    qsizetype index = 0;
    while (index < size) {
        const char16_t c = data[index].unicode();
        if (c < 0x80) {
            ++count;
            index += c == u'\r' && index + 1 < size && data[index + 1] == u'\n' ? 2 : 1;
            continue;
        }
        qsizetype end = index;
        while (end < size && data[end].unicode() >= 0x80)
            ++end;
        qsizetype from = index;
        if (from > 0) {
            --from;
            --count;
        }
        qsizetype to = end;
        if (end < size)
            to = data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n' ? end + 2 : end + 1;
        count += graphemeCount(QStringView(data + from, to - from));
        index = to;
    }
    return count;
}
