#include "backend/ChatRequestError.h"

Error ChatRequestError::notSignedIn() {
    return {domain, static_cast<int>(Case::notSignedIn),
            QStringLiteral("The operation couldn’t be completed. (ChatRequestError error 0.)")};
}

bool ChatRequestError::isNotSignedIn(const Error& error) {
    return error.domain == domain && error.code == static_cast<int>(Case::notSignedIn);
}
