// Placement, computed normals and the box: what velt's mesh statement and
// meshconv both rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "model/model.h"

namespace {

// A right triangle in the plane y = 0 and a point no face uses.
qmModel Corner() {
    qmModel m;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 0, 4}, {5, 5, 5}};
    m.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    m.triangles = {{0, 2, 1}};
    return m;
}

void ExpectPoint(const qmModelPoint& p, float x, float y, float z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

TEST(ModelPlacement, UpAxisTurnsPositionsAndNormalsToY) {
    struct Case {
        char up;
        float p[3], n[3];  // where (2, 0, 0)... vertex 1 and normal 0 (0, 0, 1) go
    } cases[] = {
        {'y', {2, 0, 0}, {0, 0, 1}},
        {'z', {2, 0, 0}, {0, 1, 0}},   // z up becomes y up
        {'x', {0, 2, 0}, {0, 0, 1}},   // x up becomes y up
    };
    for (const Case& c : cases) {
        qmModel m = Corner();
        qmPlacement placement;
        placement.up = c.up;
        std::string error;
        ASSERT_TRUE(PlaceModel(m, placement, error)) << error;
        ExpectPoint(m.vertices[1], c.p[0], c.p[1], c.p[2]);
        ExpectPoint(m.normals[0], c.n[0], c.n[1], c.n[2]);
        EXPECT_EQ(m.triangles[0].b, 2) << "a turn keeps the winding";
    }
    qmModel m = Corner();
    qmPlacement bad;
    bad.up = 'w';
    std::string error;
    EXPECT_FALSE(PlaceModel(m, bad, error));
}

TEST(ModelPlacement, TurnThenFitThenScaleThenMove) {
    // Box after the z-up turn: x 0..5, y 0..5, z -5..0; largest extent 5.
    qmModel m = Corner();
    qmPlacement placement;
    placement.up = 'z';
    placement.fit = 2;
    placement.scale = 3;
    placement.move[0] = 10;
    std::string error;
    ASSERT_TRUE(PlaceModel(m, placement, error)) << error;
    // (5, 5, 5) turns to (5, 5, -5), is centred to (2.5, 2.5, -2.5), fit to
    // (1, 1, -1), scaled to (3, 3, -3) and moved.
    ExpectPoint(m.vertices[3], 13, 3, -3);
    qmModelPoint min, max;
    ModelBounds(m, min, max);
    ExpectPoint(min, 7, -3, -3);
    ExpectPoint(max, 13, 3, 3);
}

TEST(ModelPlacement, MirrorSwapsCornersAndTurnsNormals) {
    qmModel m = Corner();
    qmPlacement placement;
    placement.scale = -1;
    std::string error;
    ASSERT_TRUE(PlaceModel(m, placement, error)) << error;
    ExpectPoint(m.vertices[1], -2, 0, 0);
    EXPECT_EQ(m.triangles[0].a, 0);
    EXPECT_EQ(m.triangles[0].b, 1);
    EXPECT_EQ(m.triangles[0].c, 2);
    ExpectPoint(m.normals[1], 0, -1, 0);
}

TEST(ModelPlacement, DefaultIsTheIdentityBitForBit) {
    qmModel m = Corner();
    m.vertices[1] = {0.1f, -3.4e38f, 1e-38f};
    const qmModel before = m;
    std::string error;
    ASSERT_TRUE(PlaceModel(m, qmPlacement(), error)) << error;
    ExpectPoint(m.vertices[1], before.vertices[1].x, before.vertices[1].y, before.vertices[1].z);
}

TEST(ModelPlacement, Failures) {
    qmModel m = Corner();
    m.vertices[2].y = 3e38f;
    qmPlacement scaled;
    scaled.scale = 10;
    std::string error;
    EXPECT_FALSE(PlaceModel(m, scaled, error));
    EXPECT_EQ(error, "vertex 3: coordinate out of range after scaling and moving");

    qmModel point;
    point.vertices = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    point.triangles = {{0, 1, 2}};
    qmPlacement fit;
    fit.fit = 1;
    EXPECT_FALSE(PlaceModel(point, fit, error));
    EXPECT_EQ(error, "a model without extent cannot be fit");

    qmModel huge = Corner();
    huge.vertices[0].x = -3e38f;
    huge.vertices[1].x = 3e38f;
    ASSERT_TRUE(PlaceModel(huge, fit, error)) << "extent and centre are taken in halves";
    EXPECT_FLOAT_EQ(huge.vertices[1].x, 0.5f);
}

TEST(ModelPlacement, RotationAboutXThenYThenZExactAtQuarterTurns) {
    struct Case {
        float degrees[3];
        float p[3], n[3];  // where vertex 1 (2, 0, 0) and normal 0 (0, 0, 1) go
    } cases[] = {
        {{90, 0, 0}, {2, 0, 0}, {0, -1, 0}},
        {{0, 90, 0}, {0, 0, -2}, {1, 0, 0}},
        {{0, 0, 90}, {0, 2, 0}, {0, 0, 1}},
        {{0, 0, -270}, {0, 2, 0}, {0, 0, 1}},
        {{0, 180, 0}, {-2, 0, 0}, {0, 0, -1}},
        {{90, 90, 0}, {0, 0, -2}, {0, -1, 0}},  // x first: (0, 0, 1) -> (0, -1, 0), which y keeps
        {{0, 90, 90}, {0, 0, -2}, {0, 1, 0}},   // y first: (0, 0, 1) -> (1, 0, 0) -> (0, 1, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees[0] << " " << c.degrees[1] << " " << c.degrees[2]);
        qmModel m = Corner();
        qmPlacement placement;
        for (int k = 0; k < 3; ++k) placement.rotate[k] = c.degrees[k];
        std::string error;
        ASSERT_TRUE(PlaceModel(m, placement, error)) << error;
        ExpectPoint(m.vertices[1], c.p[0], c.p[1], c.p[2]);
        ExpectPoint(m.normals[0], c.n[0], c.n[1], c.n[2]);
        // No coordinate becomes a negative zero.
        for (const qmModelPoint& p : m.vertices)
            EXPECT_FALSE(std::signbit(p.x) && p.x == 0.0f) << "x of " << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(m.triangles[0].b, 2) << "a turn keeps the winding";
    }
}

// The turn comes after the up axis and before the fit: a unit square
// turned by 45 degrees is as wide as its diagonal when it is fit.
TEST(ModelPlacement, TurnBeforeFit) {
    qmModel m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    qmPlacement placement;
    placement.up = 'z';  // the square stands in x = 0..1, z = -1..0
    placement.rotate[1] = 45;
    placement.fit = 1;
    std::string error;
    ASSERT_TRUE(PlaceModel(m, placement, error)) << error;
    qmModelPoint min, max;
    ModelBounds(m, min, max);
    EXPECT_NEAR(max.x - min.x, 1.0f, 1e-6f);
    EXPECT_NEAR(max.z - min.z, 1.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[1].x, 0.5f, 1e-6f);  // (1, 0, 0) lies on the diagonal
    EXPECT_NEAR(m.vertices[1].z, 0.0f, 1e-6f);
}

TEST(ModelPlacement, RotationFailures) {
    qmModel m = Corner();
    qmPlacement nan;
    nan.rotate[2] = std::numeric_limits<float>::quiet_NaN();
    std::string error;
    EXPECT_FALSE(PlaceModel(m, nan, error));
    EXPECT_EQ(error, "the rotation angles must be finite");
    m.vertices[1] = {3e38f, 3e38f, 0};
    qmPlacement turned;
    turned.rotate[2] = 45;
    EXPECT_FALSE(PlaceModel(m, turned, error));
    EXPECT_EQ(error, "vertex 2: coordinate out of range after rotating");
}

TEST(ModelNormals, AreaWeightedAndZeroWhereNothingAdds) {
    // A unit square in z = 0 (two triangles) and a large triangle standing
    // in x = 0 sharing vertex 0: the shared vertex leans towards the larger.
    qmModel m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 10}, {7, 7, 7}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 4, 3}};
    m.normals = {{9, 9, 9}};  // replaced
    ComputeNormals(m);
    ASSERT_EQ(m.normals.size(), m.vertices.size());
    ExpectPoint(m.normals[1], 0, 0, 1);
    ExpectPoint(m.normals[4], -1, 0, 0);
    ExpectPoint(m.normals[5], 0, 0, 0);  // used by no triangle
    // Vertex 0: (0, 0, 1) + (0, 0, 1) from the square halves, (-10, 0, 0)
    // from the standing triangle.
    EXPECT_LT(m.normals[0].x, -0.98f);
    EXPECT_GT(m.normals[0].z, 0.19f);

    // Two triangles that cancel, and one whose normal's length overflows a
    // float when squared.
    qmModel opposite;
    opposite.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e10f, 0, 0}, {0, 1e10f, 0}};
    opposite.triangles = {{0, 1, 2}, {0, 2, 1}, {0, 3, 4}};
    ComputeNormals(opposite);
    ExpectPoint(opposite.normals[1], 0, 0, 0);
    ExpectPoint(opposite.normals[3], 0, 0, 1);
}

}  // namespace
