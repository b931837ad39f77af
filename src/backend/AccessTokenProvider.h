#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The source of the bearer token for backend requests.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;

    // A usable access token, refreshed when needed; none when signed out or when refreshing failed.
    virtual QCoro::Task<std::optional<QString>> validAccessToken() = 0;
    // A replacement for a token the backend refused before its expiry: the current one when it is
    // newer already, else a refreshed one; none when signed out or when refreshing failed.
    virtual QCoro::Task<std::optional<QString>> renewRejectedAccessToken(QString rejectedToken) = 0;
};
