#pragma once

#include "shared/Clock.h"

#include <QPointer>

#include <memory>
#include <optional>

class QNetworkReply;

// Aborts a reply when it runs past its overall limit, or, with an idle limit, when nothing goes out or
// comes in for that long. Both run on the clock; they stop with this object. hasFired() tells an abort
// of its own from any other.
class NetworkReplyTimeouts {
public:
    NetworkReplyTimeouts(Clock& clock, QNetworkReply* reply, Clock::Duration overall,
                         std::optional<Clock::Duration> idle = std::nullopt);
    ~NetworkReplyTimeouts();
    NetworkReplyTimeouts(const NetworkReplyTimeouts&) = delete;
    NetworkReplyTimeouts& operator=(const NetworkReplyTimeouts&) = delete;

    bool hasFired() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
