#pragma once

#include "shared/AppLanguagePreference.h"

#include <QString>

class UserDefaults;

// The interface-language rule: every user-visible text is an English/Korean pair chosen at its point
// of use. The setting is read afresh at every call.
AppLanguagePreference currentAppLanguagePreference(const UserDefaults& defaults);
bool isInterfaceKorean(const UserDefaults& defaults);
QString localized(const UserDefaults& defaults, const QString& korean, const QString& english);

// One Hangul syllable, Jamo or compatibility Jamo anywhere decides Korean.
bool containsHangul(const QString& text);

// Characters as the user sees them (extended grapheme clusters).
int characterCount(const QString& text);
