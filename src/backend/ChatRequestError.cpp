/*
 * Packs the reasons a chat request could not be sent into general Error values and recovers them
 * again. The enumerator's number serves as the error code, so caseOf can reverse what make wrote.
 */
#include "backend/ChatRequestError.h"

namespace {

Error make(ChatRequestError::Case kind, QString description, QString koreanDescription = {}) {
    return {ChatRequestError::domain, static_cast<int>(kind), std::move(description),
            std::move(koreanDescription)};
}

QString platformDescription(ChatRequestError::Case kind) {
    return QStringLiteral("The operation couldn’t be completed. (ChatRequestError error %1.)")
        .arg(static_cast<int>(kind));
}

} // namespace

Error ChatRequestError::notSignedIn() {
    return make(Case::notSignedIn, platformDescription(Case::notSignedIn));
}

Error ChatRequestError::sessionExpired() {
    return make(Case::sessionExpired, platformDescription(Case::sessionExpired));
}

Error ChatRequestError::keychainNotAnswering() {
    return make(Case::keychainNotAnswering, platformDescription(Case::keychainNotAnswering));
}

Error ChatRequestError::renewalFailed(const Error& cause) {
    // Both descriptions come from the cause, but its domain and code are replaced, so caseOf
    // reports renewalFailed.
    return make(Case::renewalFailed, cause.description, cause.koreanDescription);
}

std::optional<ChatRequestError::Case> ChatRequestError::caseOf(const Error& error) {
    // The upper bound names the last enumerator: a case added after renewalFailed must take its
    // place here, or caseOf returns nothing for it.
    if (error.domain != domain || error.code < 0 || error.code > static_cast<int>(Case::renewalFailed))
        return std::nullopt;
    return static_cast<Case>(error.code);
}
