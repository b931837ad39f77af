/*
 * Turns the JSON body of a token reply into a typed value, and that value into a session. decode()
 * is all or nothing: unparsable JSON, a missing required key or a value of the wrong type gives
 * nullopt, so a caller does not see a half-filled response. session() then makes the relative
 * lifetime absolute, counted from the time the caller passes in.
 */
#include "backend/SupabaseTokenResponse.h"

#include "backend/JsonNumbers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// False means a value of the wrong type, which fails the whole reply. A missing or null value
// returns true and leaves out as it was; an empty string counts as a value.
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

std::optional<SupabaseTokenResponse> SupabaseTokenResponse::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue accessToken = object.value(QStringLiteral("access_token"));
    const QJsonValue refreshToken = object.value(QStringLiteral("refresh_token"));
    const auto expiresIn = JsonNumbers::wholeNumber(object.value(QStringLiteral("expires_in")));
    const QJsonValue user = object.value(QStringLiteral("user"));
    // A lifetime past the bound of a stored session could not be kept (nor added to a date safely).
    if (!accessToken.isString() || !refreshToken.isString() || !expiresIn ||
        std::abs(double(*expiresIn)) > SupabaseSession::largestExpirationSeconds || !user.isObject())
        return std::nullopt;
    const QJsonObject userObject = user.toObject();
    const QJsonValue identifier = userObject.value(QStringLiteral("id"));
    if (!identifier.isString())
        return std::nullopt;

    SupabaseTokenResponse response;
    response.accessToken = accessToken.toString();
    response.refreshToken = refreshToken.toString();
    // May be zero or negative, since the bound above is on the magnitude; session() then gives an
    // expiry at or before receivedAt.
    response.expiresIn = *expiresIn;
    response.userIdentifier = identifier.toString();
    if (!readOptionalString(userObject, QStringLiteral("email"), response.email))
        return std::nullopt;
    const QJsonValue metadata = userObject.value(QStringLiteral("user_metadata"));
    // Missing or null metadata leaves both names unset; another type, such as an array, rejects
    // the reply.
    if (metadata.isObject()) {
        const QJsonObject metadataObject = metadata.toObject();
        if (!readOptionalString(metadataObject, QStringLiteral("full_name"), response.fullName) ||
            !readOptionalString(metadataObject, QStringLiteral("name"), response.name))
            return std::nullopt;
    } else if (!metadata.isUndefined() && !metadata.isNull()) {
        return std::nullopt;
    }
    return response;
}

// The full name wins whenever it was present, even if it is empty. With expiresIn 3600, a reply
// received at 12:00 expires at 13:00.
SupabaseSession SupabaseTokenResponse::session(const QDateTime& receivedAt) const {
    return {accessToken,    refreshToken, receivedAt.addSecs(expiresIn),
            userIdentifier, email,        fullName ? fullName : name};
}
