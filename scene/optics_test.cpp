// Mirror and refraction directions and the dielectric Fresnel term against
// known values.
#include "scene/optics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A unit direction arriving at the plane z = 0 from above at angle deg from
// its normal (0, 0, 1), leaning towards +x.
qmVector Arriving(double deg) {
    const double a = deg * 3.14159265358979 / 180.0;
    return qmVector(static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(-std::cos(a)));
}

const qmVector kUp(0, 0, 1);

TEST(Optics, FresnelKnownValues) {
    const float glass = 1.5f;
    struct Case {
        const char* what;
        float cosi, cost, eta, expected, tolerance;
    };
    // Brewster's angle for glass, atan(1.5): the parallel polarisation is
    // not reflected, so F is half the perpendicular share,
    // ((cos i - 1.5 cos t) / (cos i + 1.5 cos t))^2 = 0.1479 there.
    const double brewster = std::atan(1.5);
    const float cb = static_cast<float>(std::cos(brewster));
    const float ct = static_cast<float>(std::cos(std::asin(std::sin(brewster) / 1.5)));
    const Case cases[] = {
        {"normal incidence into glass, (n-1)^2/(n+1)^2", 1, 1, 1 / glass, 0.04f, 1e-6f},
        {"normal incidence out of glass", 1, 1, glass, 0.04f, 1e-6f},
        {"water, 1.33", 1, 1, 1 / 1.33f, 0.0200593f, 1e-6f},
        {"Brewster's angle", cb, ct, 1 / glass, 0.5f * 0.14793f, 1e-4f},
        {"the same index on both sides", 0.3f, 0.3f, 1, 0.0f, 0.0f},
        {"grazing", 0, 0.745356f, 1 / glass, 1.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(qmFresnel(c.cosi, c.cost, c.eta), c.expected, c.tolerance) << c.what;
}

TEST(Optics, RefractionFollowsSnellUntilTotalInternalReflection) {
    for (double deg : {0.0, 20.0, 41.0, 42.0, 60.0, 89.0}) {
        const qmVector d = Arriving(deg);
        const float cosi = -d.Dot(kUp);
        qmVector out;
        float cost = 0;
        // Into glass: always refracted, towards the normal.
        ASSERT_TRUE(qmRefract(d, kUp, cosi, 1 / 1.5f, out, cost)) << deg;
        EXPECT_NEAR(out.x, d.x / 1.5f, 1e-6f) << deg;  // sin t = sin i / 1.5
        EXPECT_NEAR(out.Length(), 1.0f, 1e-6f) << deg;
        EXPECT_NEAR(cost, -out.z, 1e-6f) << deg;
        // Out of glass: beyond the critical angle asin(1 / 1.5) = 41.81
        // degrees nothing passes.
        const bool passes = qmRefract(d, kUp, cosi, 1.5f, out, cost);
        EXPECT_EQ(passes, deg < 41.81) << deg;
        if (passes) EXPECT_NEAR(out.x, d.x * 1.5f, 1e-6f) << deg;
    }
    const qmVector d = Arriving(30);
    const qmVector r = qmReflect(d, kUp, -d.Dot(kUp));
    EXPECT_FLOAT_EQ(r.x, d.x);
    EXPECT_FLOAT_EQ(r.z, -d.z);
}

}  // namespace
