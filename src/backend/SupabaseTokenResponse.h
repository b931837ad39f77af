#pragma once

#include "backend/SupabaseSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The token endpoint's JSON reply. Other keys are ignored.
struct SupabaseTokenResponse {
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0;
    QString userIdentifier;
    std::optional<QString> email;
    std::optional<QString> fullName;
    std::optional<QString> name;

    // Required: "access_token", "refresh_token", "expires_in" (whole seconds) and "user" with "id";
    // optional values may be missing or null but must have their type when present.
    static std::optional<SupabaseTokenResponse> decode(const QByteArray& body);

    // The session whose token expires "expires_in" seconds after receivedAt.
    SupabaseSession session(const QDateTime& receivedAt) const;
};
