#include "app/SharedThreadPool.h"

#include <QThreadPool>

#include <algorithm>

namespace {
// Besides the thread that asks. Painting splits every fill or blend taller than about a hundred rows
// across the pool and waits for the pieces: for the panel's and the overlay's frames, tens of times a
// second, waking a thread per processor cost more than the pieces saved (about a sixth of the CPU of a
// question). Two keep most of the gain where it counts, the scaling of a capture.
constexpr int sharedThreads = 2;
} // namespace

void SharedThreadPool::keepSmall() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::min(pool->maxThreadCount(), sharedThreads));
}
