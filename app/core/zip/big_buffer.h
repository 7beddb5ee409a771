#pragma once

#include <QByteArray>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Entries and their fetched data can be hundreds of MiB. Touching such a buffer page by
// page costs one fault per 4 KiB, which dominates inflate and download time on virtual
// machines; on Linux the kernel is asked to back it with huge pages instead.
inline void preferHugePages(QByteArray& buffer) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (buffer.capacity() < static_cast<qsizetype>(2 * kHuge)) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last =
        (begin + static_cast<std::uintptr_t>(buffer.capacity())) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}
