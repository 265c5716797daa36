#pragma once
// The allocator of the field grids. The field computation writes every cell of a grid, so a
// grid that grows is not zero-filled first (a 4K grid is 123 MB: filling it cost as much as the
// pixel loop); its memory is a large block (support/large_block.h).

#include "support/large_block.h"

#include <cstddef>
#include <new>
#include <utility>

template <typename T> struct TGridAllocator {
    using value_type = T;
    TGridAllocator() = default;
    template <typename U> TGridAllocator(const TGridAllocator<U>&) {}

    T* allocate(std::size_t N) { return static_cast<T*>(AllocateLargeBlock(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) { FreeLargeBlock(P, N * sizeof(T)); }
    // A new cell is left as it is (default-initialised); a value given is stored.
    template <typename U, typename... Args> void construct(U* P, Args&&... Values) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(P)) U;
        else
            ::new (static_cast<void*>(P)) U(std::forward<Args>(Values)...);
    }

    template <typename U> bool operator==(const TGridAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const TGridAllocator<U>&) const { return false; }
};
