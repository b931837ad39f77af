/*
 * Writes text to standard output as UTF-8 with a newline, then hands the same text, without the
 * newline, to an optional sink.
 */
#include "shared/Log.h"

#include <cstdio>

namespace {
// Built on first use, so it exists even for lines logged during static initialisation.
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> instance;
    return instance;
}
} // namespace

namespace Log {

void line(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    if (sink())
        sink()(text);
}

void makeOutputUnbuffered() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void setSinkForTesting(std::function<void(const QString&)> newSink) {
    sink() = std::move(newSink);
}

} // namespace Log
