/*
 * Reads and writes typed settings over an INI-backed QSettings. Typed reads go through lookup(),
 * which prefers the stored value and falls back to the registered defaults. The typed setters end
 * in setRawValue(), which stores, syncs and then emits valueChanged(). Types need care because
 * numbers and Booleans come back from an INI file as strings.
 */
#include "shared/UserDefaults.h"

#include <QLocale>

namespace {
QStringList systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}
} // namespace

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("glimmerbay"), QStringLiteral("glimmerbay")))
    , m_preferredLanguagesProvider(systemPreferredLanguages) {}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
    , m_preferredLanguagesProvider(systemPreferredLanguages) {}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::lookup(const QString& key) const {
    QVariant value = m_settings->value(key);
    // An invalid QVariant means the key is not stored; a stored value of the wrong type still
    // hides the registered one.
    if (!value.isValid())
        value = m_registeredDefaults.value(key);
    return value;
}

bool UserDefaults::contains(const QString& key) const {
    return m_settings->contains(key) || m_registeredDefaults.contains(key);
}

bool UserDefaults::boolValue(const QString& key, bool defaultValue) const {
    const QVariant value = lookup(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The INI file keeps Booleans as the words true and false; a hand-edited file may say 1 or 0.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
            return false;
    }
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        const qlonglong number = value.toLongLong();
        // Numbers other than 0 and 1 are not read as true: an integer 2 gives defaultValue.
        if (number == 0 || number == 1)
            return number == 1;
    }
    return defaultValue;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant value = lookup(key);
    // No conversion: a value held as a number or Boolean reads as nothing, while a stored empty
    // string is returned as it is.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// An integer set in this process may still have its numeric type; the same one loaded from the
// file is a string and is parsed. Text such as "12x" gives nothing.
std::optional<qint64> UserDefaults::integerValue(const QString& key) const {
    const QVariant value = lookup(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok)
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void UserDefaults::setBool(const QString& key, bool value) {
    setRawValue(key, value);
}

void UserDefaults::setString(const QString& key, const QString& value) {
    setRawValue(key, value);
}

void UserDefaults::setInteger(const QString& key, qint64 value) {
    setRawValue(key, value);
}

void UserDefaults::setRawValue(const QString& key, const QVariant& value) {
    m_settings->setValue(key, value);
    // Synced before the signal, so the file is brought up to date before slots run. The signal is
    // sent even when the value is unchanged.
    m_settings->sync();
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
    Q_EMIT valueChanged(key);
}

// Merges into earlier registrations, with the later value winning for a key. Nothing is written to
// the file and no valueChanged() is sent.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registeredDefaults.insert(it.key(), it.value());
}

QStringList UserDefaults::preferredLanguages() const {
    return m_preferredLanguagesProvider();
}

void UserDefaults::setPreferredLanguagesProvider(std::function<QStringList()> provider) {
    // An empty function brings the system provider back, so the member stays callable.
    m_preferredLanguagesProvider = provider ? std::move(provider) : systemPreferredLanguages;
}

QString UserDefaults::filePath() const {
    return m_settings->fileName();
}

void UserDefaults::sync() {
    m_settings->sync();
}
