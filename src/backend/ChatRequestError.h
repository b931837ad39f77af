#pragma once

#include "shared/Error.h"

#include <optional>

// Why the chat client could not send for the user: nobody is signed in, the backend no longer takes the
// session, the keyring that holds it does not answer, or renewing it failed (the cause's description is
// carried). It carries no text for the user: the engine says what happened and what to do.
class ChatRequestError {
public:
    static inline const QString domain = QStringLiteral("ChatRequestError");

    enum class Case { notSignedIn, sessionExpired, keychainNotAnswering, renewalFailed };

    static Error notSignedIn();
    static Error sessionExpired();
    static Error keychainNotAnswering();
    static Error renewalFailed(const Error& cause);

    static std::optional<Case> caseOf(const Error& error);
    static bool isNotSignedIn(const Error& error) { return caseOf(error) == Case::notSignedIn; }
};
