// The sampler: a pure function of its keys, each of which matters, and
// stratified points that fill their cells.
#include "core/sampler.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(Sampler, APureFunctionOfEveryKey) {
    const qmSampleKey key{12, 34, 5};
    const float base = qmSampleNumber(key, 1, 2, 3, qmSampleAxis::First);
    EXPECT_EQ(base, qmSampleNumber(qmSampleKey{12, 34, 5}, 1, 2, 3, qmSampleAxis::First));
    // Changing any one key gives another number.
    std::set<float> seen = {base};
    seen.insert(qmSampleNumber(qmSampleKey{13, 34, 5}, 1, 2, 3, qmSampleAxis::First));
    seen.insert(qmSampleNumber(qmSampleKey{12, 35, 5}, 1, 2, 3, qmSampleAxis::First));
    seen.insert(qmSampleNumber(qmSampleKey{12, 34, 6}, 1, 2, 3, qmSampleAxis::First));
    seen.insert(qmSampleNumber(key, 2, 2, 3, qmSampleAxis::First));
    seen.insert(qmSampleNumber(key, 1, 3, 3, qmSampleAxis::First));
    seen.insert(qmSampleNumber(key, 1, 2, 4, qmSampleAxis::First));
    seen.insert(qmSampleNumber(key, 1, 2, 3, qmSampleAxis::Second));
    // Swapped keys too: column and row are not interchangeable.
    seen.insert(qmSampleNumber(qmSampleKey{34, 12, 5}, 1, 2, 3, qmSampleAxis::First));
    EXPECT_EQ(seen.size(), 9u);

    // Over a picture's worth of keys the numbers stay in [0, 1) and spread
    // evenly over ten bins.
    std::vector<int> bins(10, 0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const float u = qmSampleNumber(qmSampleKey{x, y, 0}, 0, 0, 0, qmSampleAxis::First);
            ASSERT_GE(u, 0.0f);
            ASSERT_LT(u, 1.0f);
            ++bins[static_cast<size_t>(u * 10)];
        }
    }
    for (int b : bins) EXPECT_NEAR(b, 1000, 150);
}

TEST(Sampler, StratifiedPointsFillTheirCells) {
    const qmSampleKey key{7, 9, 0};
    for (int count : {1, 4, 16, 5, 17}) {
        const int m = qmStrataPerSide(count);
        EXPECT_EQ(m * m <= count && (m + 1) * (m + 1) > count, true) << count;
        std::set<int> cells;
        for (int i = 0; i < count; ++i) {
            const qmSquarePoint p = qmStratifiedPoint(key, 0, 0, i, count);
            ASSERT_GE(p.s, 0.0f);
            ASSERT_LE(p.s, 1.0f);
            ASSERT_GE(p.t, 0.0f);
            ASSERT_LE(p.t, 1.0f);
            if (i < m * m) {
                const int cx = static_cast<int>(p.s * m), cy = static_cast<int>(p.t * m);
                EXPECT_EQ(cy * m + cx, i) << count << " " << i;  // row by row from the bottom left
                cells.insert(cy * m + cx);
            }
        }
        EXPECT_EQ(static_cast<int>(cells.size()), m * m) << count;
    }
}

}  // namespace
