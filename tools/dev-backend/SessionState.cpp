// The sessions the server issued, kept in a file so that a restarted server still honours them (the
// application keeps its session across launches too). The file holds only the tokens' digests, and
// only its owner may read it.
#include "DevBackendServer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <iostream>

using namespace DevBackend;

namespace {

// Anything finer than a millisecond is cut off, so an expiry read back from the file can be up to
// a millisecond earlier than the one issued.
qint64 millisecondsSinceEpoch(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

std::chrono::system_clock::time_point fromMillisecondsSinceEpoch(qint64 milliseconds) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

// A value of another type becomes an empty string, which the loading loops take as a reason to
// skip the entry.
QString stringOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

} // namespace

// Reads and checks the whole file before it changes any member, so a failure leaves the server's
// state as it was. It takes m_mutex itself and must not be called with the mutex held.
bool DevBackendServer::loadSessions(QString& error) {
    if (m_settings.statePath.isEmpty())
        return true;
    QFile file(m_settings.statePath);
    // On a first run there is no file yet, which counts as success with no sessions.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(m_settings.statePath, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A top-level array is valid JSON too, so the parse error alone would not be enough.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("%1 is not a sessions file").arg(m_settings.statePath);
        return false;
    }
    const QJsonObject state = document.object();

    std::lock_guard lock(m_mutex);
    // A missing counter reads as 0, and the next session is then "session-1".
    m_sessionCounter = state.value(QStringLiteral("sessionCounter")).toInt();
    for (const QJsonValue& value : state.value(QStringLiteral("accessTokens")).toArray()) {
        // An entry that is not an object turns into an empty one, has no digest, and is skipped
        // below. One damaged entry therefore does not cost the others.
        const QJsonObject token = value.toObject();
        const QString digest = stringOf(token.value(QStringLiteral("digest")));
        const QString session = stringOf(token.value(QStringLiteral("session")));
        // Expiry is not checked here. A missing "expiresAt" reads as 0, a moment in 1970, so
        // bearerSession refuses the token and the next save drops it.
        if (!digest.isEmpty() && !session.isEmpty())
            m_accessTokens[digest] = {
                session, fromMillisecondsSinceEpoch(token.value(QStringLiteral("expiresAt")).toInteger())};
    }
    for (const QJsonValue& value : state.value(QStringLiteral("refreshTokens")).toArray()) {
        const QJsonObject token = value.toObject();
        const QString digest = stringOf(token.value(QStringLiteral("digest")));
        const QString session = stringOf(token.value(QStringLiteral("session")));
        // Marked unused because saveSessions writes only unspent refresh tokens.
        if (!digest.isEmpty() && !session.isEmpty())
            m_refreshTokens[digest] = {session, false};
    }
    for (const QJsonValue& value : state.value(QStringLiteral("revokedSessions")).toArray()) {
        if (value.isString())
            m_revokedSessions.insert(value.toString());
    }
    return true;
}

// Rewrites the whole file from the maps on each call. It does not lock, since callers such as
// issueTokens run with m_mutex held and locking again would deadlock.
void DevBackendServer::saveSessions() {
    if (m_settings.statePath.isEmpty())
        return;
    // Read once, so that all tokens are judged against the same moment.
    const auto now = Clock::now();
    QJsonArray accessTokens;
    for (const auto& [digest, token] : m_accessTokens) {
        // Expired and revoked tokens are left out of the file but stay in the map. The test is the
        // exact opposite of the one in bearerSession, so a token is kept only while it would still
        // be accepted.
        if (token.expiresAt > now && !m_revokedSessions.count(token.sessionIdentifier))
            accessTokens.append(
                QJsonObject{{QStringLiteral("digest"), digest},
                            {QStringLiteral("session"), token.sessionIdentifier},
                            {QStringLiteral("expiresAt"), millisecondsSinceEpoch(token.expiresAt)}});
    }
    // A spent refresh token is refused like an unknown one, so only the unspent ones are kept.
    QJsonArray refreshTokens;
    for (const auto& [digest, token] : m_refreshTokens) {
        if (!token.used && !m_revokedSessions.count(token.sessionIdentifier))
            refreshTokens.append(QJsonObject{{QStringLiteral("digest"), digest},
                                             {QStringLiteral("session"), token.sessionIdentifier}});
    }
    // The revoked identifiers are written in full even though their tokens are dropped, so a
    // restarted server still knows these sessions as revoked.
    QJsonArray revokedSessions;
    for (const QString& session : m_revokedSessions)
        revokedSessions.append(session);
    const QJsonObject state{{QStringLiteral("sessionCounter"), m_sessionCounter},
                            {QStringLiteral("accessTokens"), accessTokens},
                            {QStringLiteral("refreshTokens"), refreshTokens},
                            {QStringLiteral("revokedSessions"), revokedSessions}};

    // QSaveFile writes to a temporary file and replaces the real one only on commit. If any step
    // below fails, the chain stops before commit and the previous file stays intact.
    QSaveFile file(m_settings.statePath);
    // Owner only, set before anything is written, whatever an older file allowed.
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(QJsonDocument(state).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
    // A failed save is only reported; the server goes on with the sessions it has in memory.
    if (!saved)
        std::cerr << "glimmerbay-dev-backend: cannot keep the sessions in "
                  << m_settings.statePath.toStdString() << ": " << file.errorString().toStdString() << '\n';
}
