// qmRunSlices: runs the slices of a job that write disjoint data on the
// hardware threads, for builds whose output must not depend on how many
// threads there were.
#pragma once

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// How many slices a build should cut its work into: one per hardware
// thread, at most limit.
inline int qmSliceCount(int limit) {
    const int threads = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min(threads, limit));
}

// Runs fn(0) .. fn(count - 1), fn(0) on the calling thread and the others
// on threads of their own; a slice no thread could be started for runs on
// the calling thread afterwards. Returns when all are done; the first
// exception a slice threw is rethrown then.
template <typename Fn>
void qmRunSlices(int count, Fn&& fn) {
    std::vector<std::exception_ptr> failed(static_cast<size_t>(std::max(count, 1)));
    auto run = [&](int k) {
        try {
            fn(k);
        } catch (...) {
            failed[static_cast<size_t>(k)] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    int started = 1;
    try {
        pool.reserve(static_cast<size_t>(std::max(count - 1, 0)));
        for (; started < count; ++started) pool.emplace_back(run, started);
    } catch (const std::exception&) {
        // Fewer threads: the rest run here.
    }
    run(0);
    for (auto& t : pool) t.join();
    for (int k = started; k < count; ++k) run(k);
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
}

// Runs fn(lo, hi) over count items cut into contiguous ranges, one per
// hardware thread (at most limit) once there are at least minimum items,
// else all on the calling thread: for passes whose items are independent
// and written in place, so the result does not depend on the cut.
template <typename Fn>
void qmRunRanges(size_t count, Fn&& fn, size_t minimum = 50000, int limit = 8) {
    const int slices = count < minimum ? 1 : qmSliceCount(limit);
    qmRunSlices(slices, [&](int k) {
        const size_t n = static_cast<size_t>(slices);
        fn(count * static_cast<size_t>(k) / n, count * static_cast<size_t>(k + 1) / n);
    });
}
