#pragma once

#include "shared/Clock.h"
#include "shared/Error.h"

#include <QPointer>

#include <memory>
#include <optional>

class HttpExchange;

// Ends an exchange with the given failure when it runs past its overall limit, or, with an idle limit,
// when nothing goes out or comes in for that long. Both run on the clock; they stop with this object.
class HttpExchangeTimeouts {
public:
    HttpExchangeTimeouts(Clock& clock, HttpExchange& exchange, Error failure, Clock::Duration overall,
                         std::optional<Clock::Duration> idle = std::nullopt);
    ~HttpExchangeTimeouts();
    HttpExchangeTimeouts(const HttpExchangeTimeouts&) = delete;
    HttpExchangeTimeouts& operator=(const HttpExchangeTimeouts&) = delete;

    bool hasFired() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
