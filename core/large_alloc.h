// qmAllocateLarge: storage for the big arrays of large scenes (a mesh's
// triangles, its hierarchy). Where the system can back memory with large
// pages, blocks of 2 MiB and more ask for them: touching fresh memory a
// page at a time is what dominates building such arrays otherwise. Release
// with std::free. qmLargeAllocator puts a std::vector on it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

inline void* qmAllocateLarge(size_t bytes) {
    const size_t page = size_t{2} << 20;
    if (bytes < page) return std::malloc(bytes ? bytes : 1);
    if (bytes > std::numeric_limits<size_t>::max() - page) return nullptr;
    const size_t rounded = (bytes + page - 1) / page * page;
    void* block = std::aligned_alloc(page, rounded);
#if defined(MADV_HUGEPAGE)
    if (block) madvise(block, rounded, MADV_HUGEPAGE);  // a hint; nothing depends on it
#endif
    return block;
}

template <typename T>
struct qmLargeAllocator {
    using value_type = T;
    qmLargeAllocator() = default;
    template <typename U>
    qmLargeAllocator(const qmLargeAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* p = qmAllocateLarge(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U>
    bool operator==(const qmLargeAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const qmLargeAllocator<U>&) const { return false; }
};
