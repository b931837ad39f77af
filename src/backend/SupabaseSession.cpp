/*
 * Converts a session to the JSON text kept in the secret store and back. Both directions share the
 * key constants and the pair of date functions, so they have to change together. Writing does not
 * check the expiry: hasStorableExpiration has to be asked beforehand, and it applies the same date
 * conversion that reading does. Reading gives either a whole session or none.
 */
#include "backend/SupabaseSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

constexpr qint64 referenceDateMillisecondsSince1970 = 978'307'200'000;

// These strings are the stored format. Renaming one of the four required keys makes fromJSON turn
// down sessions that were saved before; renaming an optional one silently loses its value.
const QString accessTokenKey = QStringLiteral("accessToken");
const QString refreshTokenKey = QStringLiteral("refreshToken");
const QString expirationKey = QStringLiteral("accessTokenExpirationDate");
const QString userIdentifierKey = QStringLiteral("userIdentifier");
const QString emailKey = QStringLiteral("email");
const QString displayNameKey = QStringLiteral("displayName");

// Absent for a missing key or null; false when the value has another type.
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

// Keeps milliseconds as a fraction: 1.5 s after the reference date gives 1.5, and earlier dates
// are negative. Validity is not checked here.
double secondsSinceReferenceDate(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMillisecondsSince1970) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds) {
    // Has to come before the rounding, which has no defined result for NaN or huge values. At the
    // bound, which is itself accepted, 1e12 s become 1e15 ms, far inside a qint64.
    if (!std::isfinite(seconds) || std::abs(seconds) > SupabaseSession::largestExpirationSeconds)
        return std::nullopt;
    // Rounded, not truncated, since a fraction such as 0.001 has no exact double and the product
    // could land just under the whole millisecond.
    const auto milliseconds = static_cast<qint64>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds + referenceDateMillisecondsSince1970, Qt::UTC);
}

bool SupabaseSession::hasStorableExpiration() const {
    return accessTokenExpirationDate.isValid() &&
           dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(accessTokenExpirationDate))
               .has_value();
}

QByteArray SupabaseSession::toJSON() const {
    QJsonObject object{{accessTokenKey, accessToken},
                       {refreshTokenKey, refreshToken},
                       {expirationKey, secondsSinceReferenceDate(accessTokenExpirationDate)},
                       {userIdentifierKey, userIdentifier}};
    if (email)
        object.insert(emailKey, *email);
    if (displayName)
        object.insert(displayNameKey, *displayName);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SupabaseSession> SupabaseSession::fromJSON(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue accessToken = object.value(accessTokenKey);
    const QJsonValue refreshToken = object.value(refreshTokenKey);
    const QJsonValue expiration = object.value(expirationKey);
    const QJsonValue userIdentifier = object.value(userIdentifierKey);
    if (!accessToken.isString() || !refreshToken.isString() || !expiration.isDouble() ||
        !userIdentifier.isString())
        return std::nullopt;
    const auto date = dateFromSecondsSinceReferenceDate(expiration.toDouble());
    if (!date)
        return std::nullopt;
    SupabaseSession session{
        accessToken.toString(), refreshToken.toString(), *date, userIdentifier.toString(), {}, {}};
    // An optional field of the wrong type, such as a number for "email", rejects the whole session
    // instead of just being left out.
    if (!readOptionalString(object, emailKey, session.email) ||
        !readOptionalString(object, displayNameKey, session.displayName))
        return std::nullopt;
    return session;
}
