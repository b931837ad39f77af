#pragma once

// How the process's heap gives memory back to the system.
namespace ProcessHeap {
// Called once at start, before any thread: every large block (frames, screenshots, images) is given
// back as soon as it is freed, whichever thread allocated it.
void returnLargeBlocksWhenFreed();
// Gives back what the heap still holds of freed memory.
void releaseFreedMemory();
} // namespace ProcessHeap
