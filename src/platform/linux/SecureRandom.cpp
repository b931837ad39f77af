#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace SecureRandom {

std::optional<QByteArray> bytes(qsizetype count) {
    QByteArray buffer(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(buffer.data() + filled, static_cast<size_t>(count - filled), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += got;
    }
    return buffer;
}

} // namespace SecureRandom
