#include "backend/SupabaseAuthError.h"

#include "shared/Language.h"

namespace {
constexpr int missingAuthorizationCodeCode = -1;
}

SupabaseAuthError::SupabaseAuthError(Case kind, QString message, int statusCode, QString body)
    : m_case(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_body(std::move(body)) {}

SupabaseAuthError SupabaseAuthError::missingAuthorizationCode(QString message) {
    return {Case::missingAuthorizationCode, std::move(message), 0, {}};
}

SupabaseAuthError SupabaseAuthError::unexpectedResponse(int statusCode, QString body) {
    return {Case::unexpectedResponse, {}, statusCode, std::move(body)};
}

QString SupabaseAuthError::localizedDescription(const UserDefaults& defaults) const {
    switch (m_case) {
    case Case::missingAuthorizationCode:
        return localized(defaults, QStringLiteral("로그인 응답에 코드가 없어요"),
                         QStringLiteral("The sign-in response had no code")) +
               QStringLiteral(": ") + m_message;
    case Case::unexpectedResponse:
        return localized(defaults, QStringLiteral("로그인 서버 오류"),
                         QStringLiteral("Sign-in server error")) +
               QStringLiteral(" (") + QString::number(m_statusCode) + QStringLiteral("): ") + m_body;
    }
    return {};
}

Error SupabaseAuthError::toError(const UserDefaults& defaults) const {
    const int code = m_case == Case::missingAuthorizationCode ? missingAuthorizationCodeCode : m_statusCode;
    return {domain, code, localizedDescription(defaults)};
}

std::optional<int> SupabaseAuthError::unexpectedResponseStatus(const Error& error) {
    if (error.domain != domain || error.code == missingAuthorizationCodeCode)
        return std::nullopt;
    return error.code;
}
