// qmAllocateLarge: storage for the big arrays of large scenes (a mesh's
// triangles, its hierarchy). Blocks of 2 MiB and more are mapped from the
// system directly, aligned to 2 MiB and, where the system can, backed by
// large pages: touching fresh memory a page at a time is what dominates
// building such arrays otherwise, and a block released goes back to the
// system at once, so that the temporaries of one build step leave no holes
// in the heap for the next to grow past. Release with qmReleaseLarge and
// the same size. qmLargeAllocator puts a std::vector on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

constexpr size_t kLargePage = size_t{2} << 20;

inline void* qmAllocateLarge(size_t bytes) {
    if (bytes < kLargePage) return std::malloc(bytes ? bytes : 1);
    if (bytes > std::numeric_limits<size_t>::max() - 2 * kLargePage) return nullptr;
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
#if defined(__linux__)
    // One page more than asked, and the ends beyond the aligned block given back.
    void* mapped = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t tail = aligned + rounded, end = start + rounded + kLargePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(block, rounded, MADV_HUGEPAGE);  // a hint; nothing depends on it
#endif
    return block;
#else
    return std::aligned_alloc(kLargePage, rounded);
#endif
}

inline void qmReleaseLarge(void* block, size_t bytes) {
    if (!block) return;
    if (bytes < kLargePage) {
        std::free(block);
        return;
    }
#if defined(__linux__)
    munmap(block, (bytes + kLargePage - 1) / kLargePage * kLargePage);
#else
    std::free(block);
#endif
}

// Gives the pages wholly inside [p, p + bytes), part of a block no longer
// read, back to the system where it can take them (elsewhere nothing
// happens): for arrays whose parts die one by one before the whole. The
// block stays valid; what those pages held is lost.
inline void qmReleasePages(void* p, size_t bytes) {
#if defined(MADV_DONTNEED)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);  // a hint too
#else
    (void)p;
    (void)bytes;
#endif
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
    void deallocate(T* p, size_t n) { qmReleaseLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const qmLargeAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const qmLargeAllocator<U>&) const { return false; }
};

// The same storage for arrays that are written in full before they are
// read: growing one leaves the new elements uninitialised (value-giving
// calls such as assign(n, 0) still store their value), which saves a pass
// over hundreds of MB and lets the first touch of the pages happen in the
// threads that fill them.
template <typename T>
struct qmLargeBufferAllocator : qmLargeAllocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = qmLargeBufferAllocator<U>;
    };
    qmLargeBufferAllocator() = default;
    template <typename U>
    qmLargeBufferAllocator(const qmLargeBufferAllocator<U>&) {}
    // A type that is copied and dropped as plain bytes (a record of points,
    // say) is not constructed either: its default constructor's zeros
    // would touch every page before the filling threads do.
    template <typename U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
        if constexpr (!(std::is_trivially_copyable<U>::value && std::is_trivially_destructible<U>::value))
            ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
