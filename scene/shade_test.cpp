// Shading: ambient, diffuse and specular terms, shadow rays and clamping,
// on a scene of horizontal test planes.
#include "scene/shade.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/surface.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "texture/texture.h"

namespace {

// The plane y = height, facing +y.
class Plane : public qmSurface {
public:
    Plane(float height, const qmMaterial* material) : height(height), material(material) {}
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override {
        // A ray parallel to the plane would divide by zero below.
        if (ray.direction.y == 0.0f) return false;
        float t = (height - ray.origin.y) / ray.direction.y;
        // Both ends are excluded: a shadow ray starting on the plane has t = 0 and does not hit it
        // again.
        if (!(t > range.tmin && t < range.tmax)) return false;
        hit.t = t;
        hit.surface = this;
        return true;
    }
    // An empty answer is enough because these tests search the flat list and build no hierarchy or
    // grid.
    qmBBox GetBounds() const override { return qmBBox(); }
    qmVector GetNormal(const qmVector&) const override { return qmVector(0, 1, 0); }
    qmTexCoord GetTexCoords(const qmVector&) const override { return qmTexCoord(); }
    const qmMaterial* GetMaterial() const override { return material; }
    float height;
    const qmMaterial* material;
};

// Holds a floor at y = 0, its material and a camera above it. Tests adjust the material and add
// lights or planes, then compare the shaded colour.
class ShadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        floor = Add(0.0f, &material);
        // Look straight down at the origin, so the mirrored light direction
        // points at the eye.
        scene.camera = std::make_unique<qmCamera>(qmVector(0, 5, 0), qmVector(0, 0, 0), qmVector(0, 0, 1));
    }

    // The scene owns the plane. The returned pointer stays valid because AddSurface keeps this
    // kind as the object itself, while spheres, boxes and triangles are copied; tests can
    // therefore compare it with hit.surface.
    Plane* Add(float height, const qmMaterial* m) {
        Plane* plane = new Plane(height, m);
        scene.AddSurface(std::unique_ptr<qmSurface>(plane));
        return plane;
    }

    void AddLight(const qmVector& position, const qmVector& ambient, const qmVector& diffuse,
                  const qmVector& specular) {
        scene.lights.push_back(std::make_unique<qmLight>(position, 1.0f, ambient, diffuse, specular));
    }

    // The colour seen at the origin from above.
    qmVector ShadeOrigin() {
        qmRay ray;
        ray.origin = qmVector(0, 5, 0);
        ray.direction = qmVector(0, -1, 0);
        qmRange range = {0.0f, 1e30f};
        qmHit hit;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(scene.NearestHit(ray, range, hit));
        return Shade(scene, ray, hit, qmShadeOptions{shadows, false});
    }

    bool shadows = true;
    // The floor refers to this by address, so a change made in a test shows in the next shading.
    // Declared before the scene, it also outlives the floor.
    qmMaterial material;
    qmScene scene;
    Plane* floor = nullptr;
};

// The colour is evaluated once into c_, so a call such as ShadeOrigin() shades once and not once
// per channel.
#define EXPECT_COLOR(c, R, G, B)      \
    do {                              \
        qmVector c_ = (c);            \
        EXPECT_FLOAT_EQ(c_.x, (R));   \
        EXPECT_FLOAT_EQ(c_.y, (G));   \
        EXPECT_FLOAT_EQ(c_.z, (B));   \
    } while (0)

// With no light only the ambient product is left: 0.5 x 0.4 and 1.0 x 0.2 both give 0.2.
TEST_F(ShadeTest, NoLightsGivesSceneAmbientTimesMaterial) {
    material.ambient = std::make_unique<qmColorTexture>(qmVector(0.5f, 1.0f, 2.0f));
    scene.ambient = qmVector(0.4f, 0.2f, 1.0f);
    EXPECT_COLOR(ShadeOrigin(), 0.2f, 0.2f, 1.0f);  // 2.0 clamped
}

// N . L = 1 and the light has no ambient or specular part, so the white comes from the diffuse
// term with the material's default diffuse colour.
TEST_F(ShadeTest, WhiteLightAboveGivesWhite) {
    AddLight(qmVector(0, 10, 0), qmVector(), qmVector(1, 1, 1), qmVector());
    EXPECT_COLOR(ShadeOrigin(), 1, 1, 1);
}

TEST_F(ShadeTest, LightBelowDarkensWithoutShadows) {
    shadows = false;
    material.ambient = std::make_unique<qmColorTexture>(qmVector(1, 1, 1));
    scene.ambient = qmVector(0.5f, 0.5f, 0.5f);
    // Red ends at 0.75 - 0.5 = 0.25; green and blue reach 0.75 - 1 = -0.25, which the final clamp
    // lifts to 0.
    AddLight(qmVector(0, -10, 0), qmVector(0.25f, 0.25f, 0.25f), qmVector(0.5f, 1, 1), qmVector());
    // 0.5 + 0.25 - diffuse (N . L = -1), unclamped until the end.
    EXPECT_COLOR(ShadeOrigin(), 0.25f, 0, 0);
}

TEST_F(ShadeTest, ShadowKeepsOnlyAmbient) {
    material.ambient = std::make_unique<qmColorTexture>(qmVector(1, 1, 1));
    qmMaterial other;
    // Half way to the light, t = 0.5 on the shadow ray. Shade adds the light's ambient before it
    // tests for shadow, so that part survives.
    Add(5.0f, &other);  // between the floor and the light
    AddLight(qmVector(0, 10, 0), qmVector(0.1f, 0.2f, 0.3f), qmVector(1, 1, 1), qmVector(1, 1, 1));
    qmRay ray;
    // Starts beneath the plane at 5, so the nearest hit is the floor at t = 1.
    ray.origin = qmVector(0, 1, 0);
    ray.direction = qmVector(0, -1, 0);
    qmRange range = {0.0f, 1e30f};
    qmHit hit;
    ASSERT_TRUE(scene.NearestHit(ray, range, hit));
    EXPECT_COLOR(Shade(scene, ray, hit, qmShadeOptions{shadows, false}), 0.1f, 0.2f, 0.3f);
    shadows = false;
    EXPECT_COLOR(Shade(scene, ray, hit, qmShadeOptions{shadows, false}), 1, 1, 1);
}

TEST_F(ShadeTest, OccludersOutsideTheShadowRangeDoNotShadow) {
    qmMaterial other;
    AddLight(qmVector(0, 10, 0), qmVector(), qmVector(0.5f, 0.5f, 0.5f), qmVector());
    // Beyond the light (t = 2) and within a ten-thousandth of the distance.
    Add(20.0f, &other);
    // On the shadow ray this is t = 0.0005 / 10 = 0.00005, below the lower limit of 0.0001.
    Add(0.0005f, &other);
    qmRay ray;
    // Seen from below, the floor comes first at t = 1; from above, the plane just over it would be
    // hit instead.
    ray.origin = qmVector(0, -1, 0);
    ray.direction = qmVector(0, 1, 0);
    qmRange range = {0.0f, 1e30f};
    qmHit hit;
    ASSERT_TRUE(scene.NearestHit(ray, range, hit));
    ASSERT_EQ(hit.surface, floor);
    EXPECT_COLOR(Shade(scene, ray, hit, qmShadeOptions{shadows, false}), 0.5f, 0.5f, 0.5f);
}

// The black diffuse leaves the specular products alone: 0.5 x 1, 0.25 x 0.5 and 1 x 0.5.
TEST_F(ShadeTest, ExponentZeroAddsFullSpecular) {
    material.diffuse = std::make_unique<qmColorTexture>(qmVector(0, 0, 0));
    material.specular = std::make_unique<qmColorTexture>(qmVector(0.5f, 0.25f, 1));
    // The light off to the side: the reflection misses the eye, s = 0,
    // yet 0^0 = 1.
    AddLight(qmVector(10, 0.001f, 0), qmVector(), qmVector(1, 1, 1), qmVector(1, 0.5f, 0.5f));
    EXPECT_COLOR(ShadeOrigin(), 0.5f, 0.125f, 0.5f);
    // The tiny R . V now counts: its tenth power all but vanishes, hence the comparison with a
    // tolerance.
    material.exponent = 10.0f;
    qmVector c = ShadeOrigin();
    EXPECT_NEAR(c.x, 0.0f, 1e-6f);
}

TEST_F(ShadeTest, SpecularHighlightTowardsTheEye) {
    material.diffuse = std::make_unique<qmColorTexture>(qmVector(0, 0, 0));
    material.specular = std::make_unique<qmColorTexture>(qmVector(1, 1, 1));
    // An exponent this high makes the test sensitive to direction: at R . V = 0.99 the result
    // would already fall from 0.5 to about 0.3.
    material.exponent = 50.0f;
    AddLight(qmVector(0, 10, 0), qmVector(), qmVector(1, 1, 1), qmVector(0.5f, 0.5f, 0.5f));
    // The eye is straight above: R . V = 1.
    EXPECT_COLOR(ShadeOrigin(), 0.5f, 0.5f, 0.5f);
}

}  // namespace
