// Records, growable array, console buffer, progress meter and stopwatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/large_alloc.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/stopwatch.h"
#include "core/vector.h"
#include "tests/capture.h"

TEST(Vector, NormalizedAndClamp) {
    qmVector z = qmVector(0, 0, 0).Normalized();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    qmVector n = qmVector(3, 0, 4).Normalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    qmVector c = qmVector(-0.5f, 0.25f, 7.0f).Clamp();
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.25f);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(qmVector(std::nanf(""), 0.5f, 1.0f).Clamp().x, 0.0f);
}

// (3, 0, 14) is a vector whose x differs in the last place between the
// multiplication by the reciprocal and the division.
TEST(Vector, DividedByLengthDividesEachComponent) {
    const float len = std::sqrt(205.0f);
    EXPECT_EQ(qmVector(3, 0, 14).DividedByLength().x, 3.0f / len);
    EXPECT_NE(qmVector(3, 0, 14).Normalized().x, 3.0f / len);
    const qmVector z = qmVector().DividedByLength();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
}

TEST(Console, GrowsForLongMessagesAndKeepsPercentSigns) {
    qmConsole console(stderr);
    EXPECT_EQ(console.BufferCapacity(), 128);
    std::string longText(300, 'x');
    std::string err = CaptureStderr([&] { console.Print("%s", longText.c_str()); });
    EXPECT_EQ(err, longText);
    EXPECT_EQ(console.BufferCapacity(), 512);
    err = CaptureStderr([&] { console.Print("100%% done %s", "%d"); });
    EXPECT_EQ(err, "100% done %d");
}

namespace {
std::string ProgressLines(int total) {
    return CaptureStderr([&] {
        qmProgress p(total);
        for (int i = 0; i < total; ++i) p.Advance(+1);
    });
}
int CountLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\r';
    return n;
}
}  // namespace

TEST(Progress, PrintsEachHundredth) {
    EXPECT_EQ(ProgressLines(3), "  33%\r  67%\r 100%\r");
    EXPECT_EQ(ProgressLines(9).substr(0, 6), "  11%\r");
    std::string thousand = ProgressLines(1000);
    EXPECT_EQ(CountLines(thousand), 102);
    EXPECT_EQ(thousand.substr(0, 12), "   0%\r   1%\r");
    EXPECT_EQ(thousand.substr(thousand.size() - 12), " 100%\r 100%\r");
    std::string picture = ProgressLines(256 * 256);
    EXPECT_EQ(CountLines(picture), 102);
}

TEST(Progress, ThresholdsOfAThousand) {
    // 0 % at 1, 1 % at 9, 2 % at 19, ..., 99 % at 989, 100 % at 999 and 1000.
    std::string out = CaptureStderr([] {
        qmProgress p(1000);
        for (int i = 1; i <= 1000; ++i) {
            p.Advance(+1);
            if (i == 1 || i == 9 || i == 19 || i == 989 || i == 999 || i == 1000) std::fprintf(stderr, "@%d|", i);
        }
    });
    EXPECT_NE(out.find("   0%\r@1|"), std::string::npos);
    EXPECT_NE(out.find("   1%\r@9|"), std::string::npos);
    EXPECT_NE(out.find("   2%\r@19|"), std::string::npos);
    EXPECT_NE(out.find("  99%\r@989|"), std::string::npos);
    EXPECT_NE(out.find(" 100%\r@999|"), std::string::npos);
    EXPECT_NE(out.find(" 100%\r@1000|"), std::string::npos);
}

// A total that grows on the way: the percentages left after the last
// line are spread over the units left, a line each, up to 100 at the new
// total; before any line the meter is simply that of the new total.
TEST(Progress, RetotalNeverGoesBack) {
    std::vector<int> shown;
    std::string out = CaptureStderr([] {
        qmProgress p(1000);
        for (int i = 0; i < 500; ++i) p.Advance(+1);
        p.Retotal(3000, 500);
        for (int i = 500; i < 3000; ++i) p.Advance(+1);
    });
    int last = -1, lines = 0, after = 0;
    for (size_t at = 0; at < out.size(); at = out.find('\r', at) + 1) {
        const int percent = std::atoi(out.c_str() + at);
        EXPECT_GE(percent, last) << lines;
        after += last == 49 && percent > 49;
        last = percent;
        ++lines;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(lines, 50 + 51) << out;  // 0..49 % and, after the growth, 50..100 %
    EXPECT_EQ(CaptureStderr([] {
                  qmProgress p(10);
                  p.Retotal(3, 0);
                  for (int i = 0; i < 3; ++i) p.Advance(+1);
              }),
              "  33%\r  67%\r 100%\r");
}

TEST(Stopwatch, FormatsHoursMinutesSecondsTenths) {
    EXPECT_EQ(qmStopwatch::FormatSeconds(61.2f), "00:01:01.2");
    EXPECT_EQ(qmStopwatch::FormatSeconds(3725.5f), "01:02:05.5");
    EXPECT_EQ(qmStopwatch::FormatSeconds(0.05f), "00:00:00.0");
}

TEST(Stopwatch, AccumulatesAndResets) {
    qmStopwatch w;
    EXPECT_EQ(w.Seconds(), 0.0f);
    w.Start();
    w.Stop();
    EXPECT_GE(w.Seconds(), 0.0f);
    w.Reset();
    EXPECT_EQ(w.Seconds(), 0.0f);
}

// Arrays grown across the size from which blocks are mapped keep their
// values; mapped blocks start on a 2 MiB boundary and are given back
// whole (a block unmapped short would fault when mapped again over).
TEST(LargeAlloc, GrowsAcrossTheMappedSizeAndGivesBlocksBack) {
    for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t, qmLargeAllocator<uint32_t>> values;
        for (uint32_t i = 0; i < 3u * 1024 * 1024; ++i) values.push_back(i * 7u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % kLargePage, 0u);
        for (uint32_t i = 0; i < values.size(); i += 4093) ASSERT_EQ(values[i], i * 7u);
        values.resize(10);
        values.shrink_to_fit();
        EXPECT_EQ(values[9], 63u);
    }
}

// Every item is visited once, whatever the number of threads.
TEST(RunRanges, CoversEveryItemOnce) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{100003}}) {
        std::vector<int> seen(count, 0);
        qmRunRanges(count, [&](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) ++seen[i];
        }, 10);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], 1) << count << " " << i;
    }
}
