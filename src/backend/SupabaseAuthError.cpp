/*
 * Keeps a sign-in failure as a case, a detail in two languages and a status, and turns it into
 * text or an Error on request. The factories fill in the fields each case needs, and
 * unexpectedResponseStatus() reads the status back out of an Error that toError() made.
 */
#include "backend/SupabaseAuthError.h"

#include "shared/Language.h"

namespace {
// Marks the missing code in an Error; it is neither an HTTP status nor the 0 of a reply that was
// not HTTP.
constexpr int missingAuthorizationCodeCode = -1;
}

SupabaseAuthError::SupabaseAuthError(Case kind, HttpErrorDetail::Text detail, int statusCode)
    : m_case(kind)
    , m_detail(std::move(detail))
    , m_statusCode(statusCode) {}

SupabaseAuthError SupabaseAuthError::missingAuthorizationCode(QString message) {
    return {Case::missingAuthorizationCode, HttpErrorDetail::readable(message), 0};
}

SupabaseAuthError SupabaseAuthError::unexpectedResponse(int statusCode, HttpErrorDetail::Text detail) {
    return {Case::unexpectedResponse, std::move(detail), statusCode};
}

QString SupabaseAuthError::localizedDescription(const UserDefaults& defaults) const {
    const QString& detail = isInterfaceKorean(defaults) ? m_detail.korean : m_detail.english;
    switch (m_case) {
    case Case::missingAuthorizationCode:
        return localized(defaults, QStringLiteral("로그인 응답에 코드가 없어요"),
                         QStringLiteral("The sign-in response had no code")) +
               QStringLiteral(": ") + detail;
    case Case::unexpectedResponse:
        return localized(defaults, QStringLiteral("로그인 서버 오류"),
                         QStringLiteral("Sign-in server error")) +
               QStringLiteral(" (") + QString::number(m_statusCode) + QStringLiteral("): ") + detail;
    }
    return {};
}

// The Error carries finished text, so a later change of language does not reach it.
Error SupabaseAuthError::toError(const UserDefaults& defaults) const {
    const int code = m_case == Case::missingAuthorizationCode ? missingAuthorizationCodeCode : m_statusCode;
    return {domain, code, localizedDescription(defaults)};
}

// A reply that was not HTTP gives 0 here, which is different from no value.
std::optional<int> SupabaseAuthError::unexpectedResponseStatus(const Error& error) {
    if (error.domain != domain || error.code == missingAuthorizationCodeCode)
        return std::nullopt;
    return error.code;
}
