#pragma once

#include "backend/AccessTokenProvider.h"

// A bearer token that the test sets; none means signed out.
class FixedAccessTokens final : public AccessTokenProvider {
public:
    std::optional<QString> token;
    QCoro::Task<std::optional<QString>> validAccessToken() override {
        co_return std::optional<QString>(token);
    }
    QCoro::Task<std::optional<QString>> renewRejectedAccessToken(QString) override {
        co_return std::optional<QString>(token);
    }
};
