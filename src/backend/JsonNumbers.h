#pragma once

#include <QJsonValue>

#include <optional>

namespace JsonNumbers {

// A JSON number with no fractional part, small enough for a double to hold exactly; absent for anything
// else.
std::optional<qint64> wholeNumber(const QJsonValue& value);

} // namespace JsonNumbers
