#pragma once

#include "shared/Result.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The source of the bearer token for backend requests. Where there is none, the error (a
// ChatRequestError) says why.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;

    // A usable access token, refreshed when needed.
    virtual QCoro::Task<Result<QString>> accessToken() = 0;
    // A replacement for a token the backend refused before its expiry: the current one when it is
    // newer already, else a refreshed one.
    virtual QCoro::Task<Result<QString>> renewRejectedAccessToken(QString rejectedToken) = 0;
    // The backend refused a token that was just renewed: the session is no longer good.
    virtual void renewedAccessTokenRefused(QString token) = 0;
};
