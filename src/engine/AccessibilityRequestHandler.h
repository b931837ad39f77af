#pragma once

#include "platform/AccessibilityReader.h"
#include "shared/Clock.h"
#include "shared/RootPointMapping.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>

#include <functional>
#include <optional>

// The accessibility helper's side of the line protocol: runs each requested operation against the
// reader and answers with its result.
class AccessibilityRequestHandler {
public:
    // requestStarted receives each request's mapping between root pixels and points, and its
    // operation, before it runs.
    using RequestStarted = std::function<void(const RootPointMapping&, const QString& operation)>;
    // Reads ahead run on aheadClock (clock when none), whose time may run out early.
    AccessibilityRequestHandler(AccessibilityReader& reader, const Clock& clock,
                                RequestStarted requestStarted = {}, const Clock* aheadClock = nullptr);

    // The answer line (without its line break); empty for a line that is not a request.
    QByteArray handleLine(const QByteArray& line);

private:
    std::optional<QJsonValue> run(const QString& operation, const QJsonObject& arguments);

    AccessibilityReader& m_reader;
    const Clock& m_clock;
    const Clock& m_aheadClock;
    RequestStarted m_requestStarted;
};
