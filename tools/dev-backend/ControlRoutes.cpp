// The control API that tests use to script replies and failures and to read what was sent.
#include "DevBackendServer.h"

#include <QJsonDocument>

using namespace DevBackend;

namespace {

// An empty result means the 400 answer has already been written, so the caller must simply return.
// An empty body counts as an empty object, letting requests without options through.
std::optional<QJsonObject> jsonBody(const httplib::Request& request, httplib::Response& response) {
    if (request.body.empty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        sendJSON(response, 400,
                 {{QStringLiteral("error"), QStringLiteral("The body must be a JSON object")}});
        return std::nullopt;
    }
    return document.object();
}

void sendOK(httplib::Response& response) {
    sendJSON(response, 200, {{QStringLiteral("ok"), true}});
}

// Null or any other non-string value gives an empty optional, which lets a settings request clear
// a field.
std::optional<QString> optionalString(const QJsonValue& value) {
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

void DevBackendServer::installControlRoutes() {
    m_server.Post("/control/reset", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        reset();
        sendOK(response);
    });

    m_server.Post("/control/replies", [this](const httplib::Request& request, httplib::Response& response) {
        // The body is parsed and the replies are queued without taking m_mutex here, unlike the
        // reset above, which calls its method with the lock held.
        const auto body = jsonBody(request, response);
        if (!body)
            return;
        QString error;
        const QJsonValue replies = body->value(QStringLiteral("replies"));
        // A single object is accepted as a list of one. Any other value that is not an array
        // becomes an empty list.
        const QJsonArray list = replies.isObject() ? QJsonArray{replies} : replies.toArray();
        if (!queueReplies(body->value(QStringLiteral("endpoint")).toString(), list, error))
            return sendJSON(response, 400, {{QStringLiteral("error"), error}});
        sendOK(response);
    });

    m_server.Get("/control/requests", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const QString endpoint = fromStd(request.get_param_value("endpoint"));
        QJsonArray selected;
        // The const view keeps the loop from detaching the shared array. Without an endpoint
        // parameter every recorded request is returned, in stored order, and reading removes
        // nothing.
        for (const QJsonValue& recorded : std::as_const(m_requests)) {
            if (endpoint.isEmpty() ||
                recorded.toObject().value(QStringLiteral("endpoint")).toString() == endpoint)
                selected.append(recorded);
        }
        response.set_content(QJsonDocument(selected).toJson(QJsonDocument::Compact).toStdString(),
                             "application/json");
    });

    m_server.Post("/control/settings", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = jsonBody(request, response);
        if (!body)
            return;
        std::lock_guard lock(m_mutex);
        // Each setting changes only if its key is present, so a partial body leaves the others
        // alone.
        if (body->contains(QStringLiteral("tokenLifetimeSeconds")))
            m_settings.tokenLifetimeSeconds = body->value(QStringLiteral("tokenLifetimeSeconds")).toInteger();
        if (body->contains(QStringLiteral("signInPage")))
            m_settings.signInPage = body->value(QStringLiteral("signInPage")).toBool();
        if (body->contains(QStringLiteral("user"))) {
            const QJsonObject user = body->value(QStringLiteral("user")).toObject();
            // An identifier that is missing or not a string keeps the current one. The email and
            // full name differ: an explicit null clears them, and with no email the sign-in page
            // shows the identifier.
            m_settings.userIdentifier = user.value(QStringLiteral("id")).toString(m_settings.userIdentifier);
            if (user.contains(QStringLiteral("email")))
                m_settings.userEmail = optionalString(user.value(QStringLiteral("email")));
            if (user.contains(QStringLiteral("fullName")))
                m_settings.userFullName = optionalString(user.value(QStringLiteral("fullName")));
        }
        sendOK(response);
    });

    // A signed-in session without the browser round trip, as the token endpoint would answer it.
    m_server.Post("/control/session", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        // Uses the same issuing step as the token grants, with a new session and no overrides, and
        // leaves scripted token replies untouched.
        sendJSON(response, 200, issueTokens(nextSessionIdentifier(), {}));
    });

    m_server.Post("/control/expire-access-tokens",
                  [this](const httplib::Request&, httplib::Response& response) {
                      std::lock_guard lock(m_mutex);
                      // Only access tokens are changed. Refresh tokens keep their state, so a
                      // client can still exchange an unused one, which lets a test exercise
                      // renewal without waiting.
                      for (auto& [token, access] : m_accessTokens)
                          access.expiresAt = Clock::now();
                      saveSessions();
                      sendOK(response);
                  });
}
