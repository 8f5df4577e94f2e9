/*
 * Checks RampColor at the stops, between them, outside the range and for unknown scheme numbers.
 * Exact comparison is used where the arithmetic comes out exact, and a tolerance where rounding
 * may show.
 */
#include "rampgen/schemes.h"

#include <gtest/gtest.h>

namespace {

// Compares without tolerance, so it suits only colours that a float holds exactly or that come
// straight from a stop.
void ExpectColor(const qmVector& c, float r, float g, float b) {
    EXPECT_EQ(c.x, r);
    EXPECT_EQ(c.y, g);
    EXPECT_EQ(c.z, b);
}

TEST(RampColorTest, StopsGiveTheirExactColours) {
    ExpectColor(RampColor(0.0f, 0, 1, 15), 0, 0, 1);
    ExpectColor(RampColor(0.25f, 0, 1, 15), 0, 1, 1);
    ExpectColor(RampColor(1.0f, 0, 1, 15), 1, 1, 1);
    ExpectColor(RampColor(0.5f, 0, 1, 8), 1, 1, 1);
    ExpectColor(RampColor(1.0f, 0, 1, 8), 0, 0, 0);
    // 0.3 as a float position equals the stop: the segment above it starts
    // there with its own colour.
    ExpectColor(RampColor(0.3f, 0, 1, 13), 1, 150.0f / 255.0f, 0);
    ExpectColor(RampColor(1.0f / 6.0f, 0, 1, 4), 1, 1, 0);
    ExpectColor(RampColor(5.0f / 6.0f, 0, 1, 4), 1, 0, 1);
}

TEST(RampColorTest, InterpolatesLinearlyBetweenStops) {
    // Half way from 0 to 0.25, so w is exactly 0.5.
    ExpectColor(RampColor(0.125f, 0, 1, 15), 0, 0.5f, 1);
    ExpectColor(RampColor(0.25f, 0, 1, 2), 0.25f, 0, 0.75f);
    ExpectColor(RampColor(0.75f, 0, 1, 3), 0.75f, 0.75f, 0.75f);
    qmVector mars = RampColor(0.5f, 0, 1, 11);
    // The mean of the two stops in 255ths: (200 + 250) / 2 = 225, and likewise 110 and 55.
    EXPECT_FLOAT_EQ(mars.x, 225.0f / 255.0f);
    EXPECT_FLOAT_EQ(mars.y, 110.0f / 255.0f);
    EXPECT_FLOAT_EQ(mars.z, 55.0f / 255.0f);
    // Half way between 0.4 and 1 of scheme 12.
    qmVector three = RampColor(0.7f, 0, 1, 12);
    // Neither 0.7 nor 0.4 is exact in binary, so w is only close to 0.5.
    EXPECT_NEAR(three.x, 242.5f / 255.0f, 1e-6);
    EXPECT_NEAR(three.y, 125.0f / 255.0f, 1e-6);
    EXPECT_NEAR(three.z, 70.0f / 255.0f, 1e-6);
}

TEST(RampColorTest, ClampsToTheRangeAndPlacesXOnIt) {
    ExpectColor(RampColor(-3.0f, 0, 1, 2), 0, 0, 1);
    ExpectColor(RampColor(7.0f, 0, 1, 2), 1, 0, 0);
    // (15 - 10) / (20 - 10) = 0.5, the middle of blue and red.
    ExpectColor(RampColor(15.0f, 10, 20, 2), 0.5f, 0, 0.5f);
    // A range without width does not divide by zero.
    ExpectColor(RampColor(5.0f, 5, 5, 2), 0, 0, 1);
}

TEST(RampColorTest, UnknownSchemesAreWhite) {
    for (int type : {0, -1, 16, 99})
        for (float x : {0.0f, 0.5f, 1.0f}) ExpectColor(RampColor(x, 0, 1, type), 1, 1, 1);
}

}  // namespace
