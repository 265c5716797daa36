#pragma once
// Memory for the large buffers of a drawing (field grids, pictures, a PNG's rows), which are
// written whole right after they are made: nothing fills them first, and from 4 MiB on they are
// aligned to 2 MiB and, on Linux, offered huge pages, so first use costs a page fault per 2 MiB
// instead of per 4 KiB (at 4K the faults took as long as the pixel loop).

#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <malloc.h>
#endif

// Below this a block is small enough for the plain heap.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Bytes of memory, unfilled; raises std::bad_alloc. Freed with FreeLargeBlock(P, Bytes).
inline void* AllocateLargeBlock(std::size_t Bytes) {
    if (Bytes < kLargeBlockBytes)
        return ::operator new(Bytes);
    const std::size_t rounded = (Bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
#ifdef _WIN32
    void* p = _aligned_malloc(rounded, kHugePageBytes);
#else
    void* p = std::aligned_alloc(kHugePageBytes, rounded);
#endif
    if (!p)
        throw std::bad_alloc();
#ifdef __linux__
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

inline void FreeLargeBlock(void* P, std::size_t Bytes) {
    if (!P)
        return;
    if (Bytes < kLargeBlockBytes) {
        ::operator delete(P);
        return;
    }
#ifdef _WIN32
    _aligned_free(P);
#else
    std::free(P);
#endif
}
