#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The application's settings store (QSettings) with typed reads: a missing or wrongly typed value
// reads as the caller's default. Every write announces the key so that views can follow a setting.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // The standard store of the user (~/.config/glimmerbay/glimmerbay.conf).
    explicit UserDefaults(QObject* parent = nullptr);
    // A store in the given INI file; tests use a scratch file.
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString& key) const;
    bool boolValue(const QString& key, bool defaultValue = false) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setInteger(const QString& key, qint64 value);
    // Stores an arbitrary value; tests use it to write wrongly typed values.
    void setRawValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Values that reads fall back to when nothing is stored (the registration domain).
    void registerDefaults(const QVariantMap& defaults);

    // The system's preferred languages, most preferred first (BCP 47, as "ko-KR"). Injectable for tests.
    QStringList preferredLanguages() const;
    void setPreferredLanguagesProvider(std::function<QStringList()> provider);

    QString filePath() const;
    void sync();

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    QVariant lookup(const QString& key) const;

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registeredDefaults;
    std::function<QStringList()> m_preferredLanguagesProvider;
};
