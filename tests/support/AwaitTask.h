#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace TestSupport {

namespace Detail {
template <typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* result) {
    result->emplace(co_await std::move(task));
}
} // namespace Detail

// Runs the event loop until the task ends and returns its result; unlike QCoro::waitFor it takes
// results without a default constructor (Result<T>).
template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::optional<T> result;
    QCoro::waitFor(Detail::storeResult(std::move(task), &result));
    return std::move(*result);
}

// The same for a task without a result.
inline void awaitTask(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

} // namespace TestSupport
