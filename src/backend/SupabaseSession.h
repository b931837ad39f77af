#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A signed-in user's backend session, kept across launches as one JSON document.
struct SupabaseSession {
    QString accessToken;
    QString refreshToken;
    QDateTime accessTokenExpirationDate;
    QString userIdentifier;
    std::optional<QString> email;
    std::optional<QString> displayName;

    // Compact JSON with the field names as keys; the date as seconds since 2001-01-01 00:00:00 UTC;
    // "email" and "displayName" only when present.
    QByteArray toJSON() const;
    // Strict: the four required keys with the right types, optional keys absent, null or strings.
    static std::optional<SupabaseSession> fromJSON(const QByteArray& json);

    friend bool operator==(const SupabaseSession&, const SupabaseSession&) = default;
};

// Dates travel as seconds since 2001-01-01 00:00:00 UTC (978,307,200 s after 1970).
double secondsSinceReferenceDate(const QDateTime& date);
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);
