#pragma once

#include "shared/Error.h"

#include <QString>

#include <optional>

class UserDefaults;

// The sign-in manager's own failures, described in the interface language at the moment they are read.
class SupabaseAuthError {
public:
    static inline const QString domain = QStringLiteral("SupabaseAuthError");

    enum class Case { missingAuthorizationCode, unexpectedResponse };

    static SupabaseAuthError missingAuthorizationCode(QString message);
    // statusCode 0 stands for a response that was not HTTP.
    static SupabaseAuthError unexpectedResponse(int statusCode, QString body);

    Case kind() const { return m_case; }
    const QString& message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    const QString& body() const { return m_body; }

    QString localizedDescription(const UserDefaults& defaults) const;

    // As an error value: the domain above, code -1 for a missing code, the HTTP status otherwise.
    Error toError(const UserDefaults& defaults) const;
    // The status of an unexpectedResponse error value.
    static std::optional<int> unexpectedResponseStatus(const Error& error);

private:
    SupabaseAuthError(Case kind, QString message, int statusCode, QString body);

    Case m_case;
    QString m_message;
    int m_statusCode = 0;
    QString m_body;
};
