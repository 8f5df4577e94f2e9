/*
 * Checks the colour ramp's interpolation and the marble's stripe formula, first each alone and
 * then joined through the ramp pointer. With octaves or distortion at zero the noise drops out and
 * stripe values can be worked out by hand; with noise on, the tests rely on a stored bit pattern
 * and on comparing textures. ExpectColor's tolerance is 0 by default, so the direct Lookup results
 * must match exactly.
 */
#include "texture/marble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "texture/texture_test_util.h"

namespace {

// The constructor copies the entries, so the ramp outlives the initializer list's temporary array.
qmColorRamp MakeRamp(std::initializer_list<qmVector> colours) {
    return qmColorRamp(colours.begin(), static_cast<int>(colours.size()));
}

TEST(ColorRampTest, Lookups) {
    qmColorRamp one = MakeRamp({{0.2f, 0.4f, 0.6f}});
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 5.0f}) ExpectColor(one.Lookup(x), 0.2f, 0.4f, 0.6f);

    qmColorRamp bw = MakeRamp({{0, 0, 0}, {1, 1, 1}});
    ExpectColor(bw.Lookup(0.25f), 0.25f, 0.25f, 0.25f);

    qmColorRamp rgb = MakeRamp({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ExpectColor(rgb.Lookup(0.5f), 0, 1, 0);
    // 0.75 * 2 gives position 1.5: half of entry 1 plus half of entry 2.
    ExpectColor(rgb.Lookup(0.75f), 0, 0.5f, 0.5f);
    ExpectColor(rgb.Lookup(-1.0f), 1, 0, 0);
    ExpectColor(rgb.Lookup(1.7f), 0, 0, 1);
    // NaN fails the x >= 0 test and is taken as 0, which selects the first entry.
    ExpectColor(rgb.Lookup(std::numeric_limits<float>::quiet_NaN()), 1, 0, 0);
    ExpectColor(rgb.Lookup(std::numeric_limits<float>::infinity()), 0, 0, 1);
}

TEST(ColorRampTest, EmptyRampShowsTheValueAsGrey) {
    qmColorRamp empty(nullptr, 0);
    EXPECT_EQ(empty.count, 0);
    ExpectColor(empty.Lookup(0.25f), 0.25f, 0.25f, 0.25f);
    // Clamping comes before the check for an empty ramp, so the grey also stays within 0 to 1.
    ExpectColor(empty.Lookup(-3.0f), 0, 0, 0);
    ExpectColor(empty.Lookup(2.0f), 1, 1, 1);
}

TEST(MarbleTextureTest, WithoutNoiseTheStripesFollowX) {
    // Octaves 0 or distortion 0 leave |sin(pi * period * scale * x)|.
    qmMarbleTexture noOctaves;
    noOctaves.octaves = 0;
    qmMarbleTexture noDistortion;
    noDistortion.distortion = 0.0f;
    qmMarbleTexture negative;
    negative.octaves = -5;
    for (const qmMarbleTexture* t : {&noOctaves, &noDistortion, &negative}) {
        ExpectColor(t->GetColor(At(qmVector(0, 0.3f, 0.7f))), 0, 0, 0, 1e-7f);
        ExpectColor(t->GetColor(At(qmVector(0.5f, -2, 9))), 1, 1, 1, 1e-7f);
        float g = t->GetColor(At(qmVector(0.2f, 0, 0))).x;
        EXPECT_NEAR(g, std::sin(0.2 * M_PI), 1e-6);
        // Independent of y and z.
        EXPECT_EQ(t->GetColor(At(qmVector(0.2f, 5, -7))).x, g);
    }

    qmMarbleTexture scaled;
    scaled.octaves = 0;
    scaled.scale = 2.0f;
    scaled.period = 0.5f;
    // The stripe position is 0.5 * (2 * 0.25) = 0.25, which makes the angle a quarter of pi.
    EXPECT_NEAR(scaled.GetColor(At(qmVector(0.25f, 0, 0))).x, std::sin(0.25 * M_PI), 1e-6);
}

TEST(MarbleTextureTest, DefaultsAndNoise) {
    qmMarbleTexture marble;
    qmVector c = marble.GetColor(At(qmVector(0.3f, 0.7f, 0.2f)));
    ExpectColor(c, 1, 1, 1, 1e-5f);
    EXPECT_EQ(c.x, c.y);
    EXPECT_EQ(c.x, c.z);

    // Fixed to the last bit: the same marble in every run and build.
    EXPECT_EQ(marble.GetColor(At(qmVector(0.1f, 0.1f, 0.3f))).x, 0x1.1bf5aap-1f);

    // The noise moves the stripes: away from the lattice the value differs
    // from the undisturbed one.
    qmMarbleTexture plain;
    plain.octaves = 0;
    qmVector p(0.37f, 0.61f, 0.23f);
    EXPECT_GT(std::fabs(marble.GetColor(At(p)).x - plain.GetColor(At(p)).x), 1e-3f);

    // Thousands of octaves stop where further ones add nothing and stay
    // defined.
    qmMarbleTexture many;
    // 31 is the cap in GetColor: seven groups of four and three single octaves, with 2^30 as the
    // largest factor.
    many.octaves = 31;
    qmMarbleTexture huge;
    huge.octaves = 1000000;
    for (const qmVector& q : {qmVector(0.37f, 0.61f, 0.23f), qmVector(-12.5f, 3.25f, 7.0f)}) {
        float a = many.GetColor(At(q)).x;
        EXPECT_EQ(huge.GetColor(At(q)).x, a);
        EXPECT_TRUE(a >= 0.0f && a <= 1.0f);
    }
}

TEST(MarbleTextureTest, RampColoursTheValue) {
    qmMarbleTexture marble;
    marble.octaves = 0;
    qmVector entries[] = {{1, 0, 0}, {0, 0, 1}};
    marble.ramp.reset(new qmColorRamp(entries, 2));
    ExpectColor(marble.GetColor(At(qmVector(0, 0, 0))), 1, 0, 0, 1e-7f);
    ExpectColor(marble.GetColor(At(qmVector(0.5f, 0, 0))), 0, 0, 1, 1e-7f);

    // The ramp pointer is set but has no entries, so the grey comes from Lookup and not from
    // GetColor's own fallback.
    marble.ramp.reset(new qmColorRamp(nullptr, 0));
    ExpectColor(marble.GetColor(At(qmVector(0.5f, 0, 0))), 1, 1, 1, 1e-7f);
}

}  // namespace
