#pragma once
// The allocator of the field grids. The field computation writes every cell of a grid, so a
// grid that grows is not zero-filled first (a 4K grid is 123 MB: filling it cost as much as the
// pixel loop). Large grids are aligned to 2 MiB and, on Linux, offered huge pages, so first use
// costs a page fault per 2 MiB instead of per 4 KiB.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <malloc.h>
#endif

template <typename T> struct TGridAllocator {
    using value_type = T;
    // Below this a grid is small enough for the plain heap.
    static constexpr std::size_t kLargeBytes = std::size_t{4} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    TGridAllocator() = default;
    template <typename U> TGridAllocator(const TGridAllocator<U>&) {}

    T* allocate(std::size_t N) {
        const std::size_t bytes = N * sizeof(T);
        if (bytes < kLargeBytes)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
#ifdef _WIN32
        void* p = _aligned_malloc(rounded, kHugePage);
#else
        void* p = std::aligned_alloc(kHugePage, rounded);
#endif
        if (!p)
            throw std::bad_alloc();
#ifdef __linux__
        ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* P, std::size_t N) {
        if (N * sizeof(T) < kLargeBytes) {
            ::operator delete(P);
            return;
        }
#ifdef _WIN32
        _aligned_free(P);
#else
        std::free(P);
#endif
    }
    // A new cell is left as it is (default-initialised); a value given is stored.
    template <typename U, typename... Args> void construct(U* P, Args&&... Values) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(P)) U;
        else
            ::new (static_cast<void*>(P)) U(std::forward<Args>(Values)...);
    }

    template <typename U> bool operator==(const TGridAllocator<U>&) const {
        return true;
    }
    template <typename U> bool operator!=(const TGridAllocator<U>&) const {
        return false;
    }
};
