#pragma once

#include "backend/HttpErrorDetail.h"
#include "shared/Error.h"

#include <QString>

#include <optional>

class UserDefaults;

// The sign-in manager's own failures, described in the interface language at the moment they are read.
class SupabaseAuthError {
public:
    static inline const QString domain = QStringLiteral("SupabaseAuthError");

    enum class Case { missingAuthorizationCode, unexpectedResponse };

    // The message as the callback gave it is cut to a readable length.
    static SupabaseAuthError missingAuthorizationCode(QString message);
    // statusCode 0 stands for a response that was not HTTP. The detail is what the reply's body says
    // (HttpErrorDetail).
    static SupabaseAuthError unexpectedResponse(int statusCode, HttpErrorDetail::Text detail);

    Case kind() const { return m_case; }
    int statusCode() const { return m_statusCode; }

    QString localizedDescription(const UserDefaults& defaults) const;

    // As an error value: the domain above, code -1 for a missing code, the HTTP status otherwise.
    Error toError(const UserDefaults& defaults) const;
    // The status of an unexpectedResponse error value.
    static std::optional<int> unexpectedResponseStatus(const Error& error);

private:
    SupabaseAuthError(Case kind, HttpErrorDetail::Text detail, int statusCode);

    Case m_case;
    HttpErrorDetail::Text m_detail;
    int m_statusCode = 0;
};
