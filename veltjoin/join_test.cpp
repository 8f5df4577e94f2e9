// The rectangle veltjoin names when parts leave a gap.
#include "veltjoin/join.h"

#include <gtest/gtest.h>

namespace {

struct GapCase {
    const char* what;
    std::vector<qmJoinRect> rects;
    bool found;
    qmJoinRect gap;
};

TEST(FindUncovered, NamesTheFirstGapAsFarDownAsItReaches) {
    const int W = 10, H = 8;
    const GapCase cases[] = {
        {"nothing", {}, true, {0, 0, 10, 8}},
        {"all", {{0, 0, 10, 8}}, false, {}},
        {"a missing middle band", {{0, 0, 10, 3}, {0, 5, 10, 3}}, true, {0, 3, 10, 2}},
        {"a missing last band", {{0, 0, 10, 7}}, true, {0, 7, 10, 1}},
        {"a hole in a row of tiles", {{0, 0, 4, 8}, {6, 0, 4, 8}}, true, {4, 0, 2, 8}},
        // The gap is as wide as its first row's, and goes down while those
        // columns stay uncovered.
        {"an L-shaped gap", {{0, 0, 6, 4}, {0, 4, 3, 4}}, true, {6, 0, 4, 8}},
        {"a gap that narrows", {{0, 0, 5, 4}, {0, 4, 8, 4}}, true, {5, 0, 5, 4}},
        {"a single pixel", {{0, 0, 10, 5}, {0, 5, 9, 3}, {9, 5, 1, 2}}, true, {9, 7, 1, 1}},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.what);
        qmJoinRect gap = {-1, -1, -1, -1};
        ASSERT_EQ(FindUncovered(c.rects, W, H, gap), c.found);
        if (!c.found) continue;
        EXPECT_EQ(gap.left, c.gap.left);
        EXPECT_EQ(gap.top, c.gap.top);
        EXPECT_EQ(gap.width, c.gap.width);
        EXPECT_EQ(gap.height, c.gap.height);
        // Whatever it names is really uncovered.
        for (const qmJoinRect& r : c.rects) {
            const bool apart = r.left >= gap.left + gap.width || gap.left >= r.left + r.width ||
                               r.top >= gap.top + gap.height || gap.top >= r.top + r.height;
            EXPECT_TRUE(apart);
        }
    }
}

}  // namespace
