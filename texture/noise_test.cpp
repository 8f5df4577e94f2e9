/*
 * Pins the noise tables and Noise3 to known values, then holds Noise3x4 to Noise3 bit for bit. The
 * table tests check what the lookups rely on: a true permutation, unit gradients and a repeated
 * tail. The Noise3 tests add properties that follow from the lattice, such as zeros at integer
 * points and a period of 256 cells.
 */
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(NoiseTablesTest, PermutationFromTheFixedSequence) {
    // The shuffle draws after 1280 discarded values and 768 for the gradients, so a change in the
    // number of draws before it shows here.
    const int start[] = {221, 110, 52, 237, 163, 99, 96, 153};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(NoiseTables().perm[i], start[i]) << i;

    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        ASSERT_GE(NoiseTables().perm[i], 0);
        ASSERT_LE(NoiseTables().perm[i], 255);
        EXPECT_FALSE(seen[NoiseTables().perm[i]]) << "repeated " << NoiseTables().perm[i];
        seen[NoiseTables().perm[i]] = true;
    }
    // Corner lookups add without masking: a permutation value of 255 plus a cell index of 255 plus
    // 1 reaches entry 511, so the first entries must repeat from 256 on.
    for (int i = 0; i < 258; ++i) EXPECT_EQ(NoiseTables().perm[256 + i], NoiseTables().perm[i]) << i;
}

TEST(NoiseTablesTest, GradientsAreUnitVectorsRepeatedAtTheEnd) {
    EXPECT_NEAR(NoiseTables().grad[0].x, -0.315f, 0.0005f);
    EXPECT_NEAR(NoiseTables().grad[0].y, 0.647f, 0.0005f);
    EXPECT_NEAR(NoiseTables().grad[0].z, 0.694f, 0.0005f);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(NoiseTables().grad[i].Length(), 1.0f, 1e-6f) << i;
    for (int i = 0; i < 258; ++i) {
        EXPECT_EQ(NoiseTables().grad[256 + i].x, NoiseTables().grad[i].x);
        EXPECT_EQ(NoiseTables().grad[256 + i].y, NoiseTables().grad[i].y);
        EXPECT_EQ(NoiseTables().grad[256 + i].z, NoiseTables().grad[i].z);
    }
}

TEST(Noise3Test, CheckValues) {
    // At offset 0.5 the fade weight is 0.25 * (3 - 1) = 0.5 on each axis, so this is the plain
    // mean of the eight corners.
    EXPECT_NEAR(Noise3(qmVector(0.5f, 0.5f, 0.5f)), 0.118f, 0.0005f);
    EXPECT_NEAR(Noise3(qmVector(0.25f, 0.25f, 0.25f)), 0.219f, 0.0005f);
    EXPECT_NEAR(Noise3(qmVector(1.25f, 2.5f, 3.75f)), -0.160f, 0.0005f);
}

TEST(Noise3Test, ValuesAreFixedToTheLastBit) {
    // Every marble picture depends on these bits; rounding the fade weight
    // or the offsets differently changes them.
    const struct {
        qmVector p;
        float value;
    } cases[] = {
        {{0.1f, 0.1f, 0.4f}, 0x1.172638p-4f},
        {{0.1f, 0.1f, 0.6f}, -0x1.43eb3cp-5f},
        {{0.1f, 0.1f, -1.4f}, 0x1.2fe81p-3f},
    };
    for (const auto& c : cases) EXPECT_EQ(Noise3(c.p), c.value) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(Noise3Test, ZeroAtIntegerPoints) {
    // Offsets and fade weights are 0 here, which leaves only the cell's own corner, whose dot
    // product is 0. The coordinates of magnitude 3e9 and above lie outside int and take cell 0.
    const qmVector points[] = {{0, 0, 0},     {2, 3, -4},          {-1, -1, -1},       {255, 256, 257},
                               {-300, 7, 12}, {1e6f, -1e6f, 3e9f}, {-3e9f, 5e20f, 1}};
    for (const qmVector& p : points) EXPECT_EQ(Noise3(p), 0.0f) << p.x << " " << p.y << " " << p.z;
}

TEST(Noise3Test, RepeatsEvery256Cells) {
    // The lattice index keeps the low eight bits, so -1 and 255 are one cell.
    EXPECT_EQ(Noise3(qmVector(-0.75f, 0.5f, 0.25f)), Noise3(qmVector(255.25f, 0.5f, 0.25f)));
    EXPECT_EQ(Noise3(qmVector(0.3f, 1.5f, 2.5f)), Noise3(qmVector(0.3f, 257.5f, 258.5f)));
}

TEST(Noise3Test, StaysBoundedAndSurvivesUnusualInput) {
    for (int i = 0; i < 1000; ++i) {
        qmVector p(i * 0.137f - 50.0f, i * 0.071f, -i * 0.213f);
        float n = Noise3(p);
        EXPECT_TRUE(std::fabs(n) <= 1.5f) << i;
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the absence of undefined conversions matters here.
    (void)Noise3(qmVector(inf, 0.5f, 0.5f));
    (void)Noise3(qmVector(nan, -inf, 0.5f));
    EXPECT_TRUE(std::isfinite(Noise3(qmVector(3e38f, -3e38f, 0.5f))));
}

// Four at a time must be Noise3 lane for lane, bit for bit (NaN for NaN),
// on ordinary points and on the ones that take other roads through floor
// and the lattice index: signed zeros, near-integers, 2^23 and 2^31 edges,
// huge values, infinities and NaN.
TEST(Noise3Test, FourAtATimeIsNoise3BitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -1e-30 has floor -1 and an offset that rounds to 1, so an offset can reach the top of its
    // range. 8388607.5 is the largest float with a fraction, and 2147483520 the largest below
    // 2^31.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1e-30f, -1e-30f, 1e-45f, -1e-45f,
                                 std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f), 255.999f, -256.001f,
                                 8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f, 2147483520.0f, -2147483648.0f,
                                 2147483648.0f, 4294967296.0f, 3e38f, -3e38f, inf, -inf, nan};
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> near(-300.0f, 300.0f), wide(-1e9f, 1e9f);
    for (int k = 0; k < 3000; ++k) values.push_back(k % 3 == 0 ? wide(random) : near(random));
    // Octave points as the marble makes them: the same point times 2^i.
    for (int k = 0; k < 200; ++k) {
        const float x = near(random);
        for (int i = 0; i < 31; ++i) values.push_back(static_cast<float>(1 << i) * x);
    }
    // Comparing bits tells -0 from 0, which float equality does not; NaNs are folded into one
    // pattern because their sign and payload may differ.
    auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return std::isnan(v) ? 0x7fc00000u : b;
    };
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    const qmNoiseTables& tables = NoiseTables();
    for (int round = 0; round < 20000; ++round) {
        qmVector p[4];
        // Coordinates are drawn separately, so a NaN or huge lane can sit beside ordinary ones and
        // must not disturb them.
        for (qmVector& v : p) v = qmVector(values[pick(random)], values[pick(random)], values[pick(random)]);
        float out[4];
        Noise3x4(tables, p, out);
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(bits(out[l]), bits(Noise3(tables, p[l]))) << p[l].x << " " << p[l].y << " " << p[l].z;
    }
}

}  // namespace
