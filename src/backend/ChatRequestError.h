#pragma once

#include "shared/Error.h"

// The chat client's own failure: no access token could be obtained, or the endpoint answered 401.
// It carries no text for the user; the engine shows its sign-in message instead.
class ChatRequestError {
public:
    static inline const QString domain = QStringLiteral("ChatRequestError");

    enum class Case { notSignedIn };

    static Error notSignedIn();
    static bool isNotSignedIn(const Error& error);
};
