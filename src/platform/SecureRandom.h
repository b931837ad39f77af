#pragma once

#include <QByteArray>

#include <optional>

namespace SecureRandom {
// Bytes from the system's cryptographically secure generator; none when it cannot deliver them.
std::optional<QByteArray> bytes(qsizetype count);
} // namespace SecureRandom
