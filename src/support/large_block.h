#pragma once
// Memory for the large buffers of a drawing (field grids, pictures, a PNG's rows), which are
// written whole right after they are made: nothing fills them first, and from 4 MiB on they are
// aligned to 2 MiB and, on Linux, offered huge pages, so first use costs a page fault per 2 MiB
// instead of per 4 KiB (at 4K the faults took as long as the pixel loop).

#include <cstddef>
#include <cstdint>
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

// Bytes of memory, unfilled; raises std::bad_alloc. Freed with FreeLargeBlock(P, Bytes). On
// Linux a large block is a mapping of its own, so that its memory goes back to the system as
// soon as it is freed instead of lingering in the heap.
inline void* AllocateLargeBlock(std::size_t Bytes) {
    if (Bytes < kLargeBlockBytes)
        return ::operator new(Bytes);
    const std::size_t rounded = (Bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
#if defined(__linux__)
    // Mapped with a huge page to spare, then trimmed to a 2 MiB boundary.
    void* const mapped =
        ::mmap(nullptr, rounded + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (start > base)
        ::munmap(mapped, start - base);
    const std::uintptr_t end = base + rounded + kHugePageBytes;
    if (end > start + rounded)
        ::munmap(reinterpret_cast<void*>(start + rounded), end - (start + rounded));
    void* const p = reinterpret_cast<void*>(start);
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
#else
#ifdef _WIN32
    void* p = _aligned_malloc(rounded, kHugePageBytes);
#else
    void* p = std::aligned_alloc(kHugePageBytes, rounded);
#endif
    if (!p)
        throw std::bad_alloc();
    return p;
#endif
}

inline void FreeLargeBlock(void* P, std::size_t Bytes) {
    if (!P)
        return;
    if (Bytes < kLargeBlockBytes) {
        ::operator delete(P);
        return;
    }
#if defined(__linux__)
    ::munmap(P, (Bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
#elif defined(_WIN32)
    _aligned_free(P);
#else
    std::free(P);
#endif
}
