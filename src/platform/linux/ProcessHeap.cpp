#include "platform/ProcessHeap.h"

#include <malloc.h>

namespace ProcessHeap {

void returnLargeBlocksWhenFreed() {
    // glibc raises these thresholds after the first large block is freed, after which freed frames stay
    // in the heap; and the heap of a thread other than the first is never trimmed, not even when asked.
    // Kept at glibc's starting value, a large block is mapped on its own and unmapped when freed.
    constexpr int largeBlock = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    mallopt(M_TRIM_THRESHOLD, largeBlock);
}

void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace ProcessHeap
