/*
 * Converts a JSON double to qint64, or gives nullopt.
 */
#include "backend/JsonNumbers.h"

#include <cmath>

namespace JsonNumbers {

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bound lies just under 2^53, about 9.007e15; 2.5 truncates to 2 and is refused.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace JsonNumbers
