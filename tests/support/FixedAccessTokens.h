#pragma once

#include "backend/AccessTokenProvider.h"
#include "backend/ChatRequestError.h"

#include <optional>

// A bearer token that the test sets; none means signed out, or, with a reason, why there is none.
class FixedAccessTokens final : public AccessTokenProvider {
public:
    std::optional<QString> token;
    std::optional<Error> unavailable;
    QCoro::Task<Result<QString>> accessToken() override { co_return current(); }
    QCoro::Task<Result<QString>> renewRejectedAccessToken(QString) override { co_return current(); }
    void renewedAccessTokenRefused(QString) override {}

private:
    Result<QString> current() const {
        if (token)
            return *token;
        return unavailable.value_or(ChatRequestError::notSignedIn());
    }
};
