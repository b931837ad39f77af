#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A signed-in user's backend session, kept across launches as one JSON document.
struct SupabaseSession {
    // The one bound for an expiry, as seconds either side of the reference date, both when a session is
    // made from a token reply and when a stored one is read: far beyond any real expiry, and well inside
    // what QDateTime holds.
    static constexpr double largestExpirationSeconds = 1e12;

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
    // True when the expiry lies within largestExpirationSeconds, so that the stored form reads back.
    bool hasStorableExpiration() const;

    friend bool operator==(const SupabaseSession&, const SupabaseSession&) = default;
};

// Dates travel as seconds since 2001-01-01 00:00:00 UTC (978,307,200 s after 1970).
double secondsSinceReferenceDate(const QDateTime& date);
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);
