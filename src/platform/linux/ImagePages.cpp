/*
 * Gives back to the system those whole pages of an image's pixels that hold nothing but zeros, and
 * returns the number of bytes released. The pixel range is narrowed to full pages, mincore() tells
 * which are resident, and neighbouring blank pages are gathered into runs so that each run costs
 * one madvise() call.
 */
#include "platform/ImagePages.h"

#include <QImage>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ImagePages {

qsizetype releaseBlank(const QImage& image) {
    if (image.isNull())
        return 0;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto bits = reinterpret_cast<std::uintptr_t>(image.constBits());
    // Rounded inwards, since a page at either edge may hold other data: with 4096-byte pages,
    // 0x3000 bytes at 0x1010 give first 0x2000 and last 0x4000, two pages.
    const std::uintptr_t first = (bits + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = (bits + static_cast<std::uintptr_t>(image.sizeInBytes())) & ~(pageSize - 1);
    if (last <= first)
        return 0;
    const std::size_t pages = (last - first) / pageSize;
    // Reading a page given back would bring it back, so only resident pages are looked at.
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return 0;
    const std::vector<char> zeros(pageSize, 0);
    qsizetype released = 0;
    // A value of pages means that no run is open.
    std::size_t runStart = pages;
    const auto releaseRun = [&](std::size_t end) -> bool {
        if (runStart == pages)
            return true;
        void* start = reinterpret_cast<void*>(first + runStart * pageSize);
        const std::size_t length = (end - runStart) * pageSize;
        runStart = pages;
        // Frees the pages of the shared memory itself; private memory refuses, and nothing is given back.
        if (madvise(start, length, MADV_REMOVE) != 0)
            return false;
        released += static_cast<qsizetype>(length);
        return true;
    };
    for (std::size_t page = 0; page < pages; ++page) {
        const void* address = reinterpret_cast<const void*>(first + page * pageSize);
        const bool blank = (resident[page] & 1) && std::memcmp(address, zeros.data(), pageSize) == 0;
        if (blank) {
            if (runStart == pages)
                runStart = page;
        } else if (!releaseRun(page)) {
            return released;
        }
    }
    // Closes a run that reaches the last page.
    releaseRun(pages);
    return released;
}

} // namespace ImagePages
