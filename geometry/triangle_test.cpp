// The triangle: Cramer's-rule intersection with edges and corners inside,
// its right-hand normal, barycentric texture coordinates, and the triangle
// statement's vertex blocks; the smooth normal; a mesh's face, which
// answers as the triangle of its corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "geometry/triangle.h"
#include "tests/capture.h"
#include "geometry/test_ray.h"

namespace {

qmVertex V(float x, float y, float z, float u = 0, float v = 0) {
    qmVertex vertex;
    vertex.position = qmVector(x, y, z);
    vertex.texcoord.u = u;
    vertex.texcoord.v = v;
    return vertex;
}

// The right triangle (0,0,0), (1,0,0), (0,1,0) with texture coordinates
// equal to its x and y.
qmTriangle Unit() { return qmTriangle(V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), nullptr); }

bool Hits(const qmTriangle& tri, const qmRay& ray, float* t = nullptr, float tmin = 0.0f, float tmax = 2e30f) {
    qmRange range = {tmin, tmax};
    qmHit hit;
    if (!tri.Intersect(ray, range, hit)) return false;
    EXPECT_EQ(hit.surface, &tri);
    if (t) *t = hit.t;
    return true;
}

TEST(TriangleIntersect, InsideEdgesCornersAndMisses) {
    const qmTriangle tri = Unit();
    struct Case {
        const char* what;
        float x, y;
        bool hit;
    } cases[] = {
        {"inside", 0.25f, 0.25f, true},    {"corner a", 0, 0, true},
        {"corner b", 1, 0, true},          {"corner c", 0, 1, true},
        {"edge ab", 0.5f, 0, true},        {"edge ac", 0, 0.5f, true},
        {"edge bc", 0.5f, 0.5f, true},     {"beyond bc", 0.5f, 0.5001f, false},
        {"left of ac", -0.0001f, 0.5f, false}, {"below ab", 0.5f, -0.0001f, false},
    };
    for (const Case& c : cases) {
        // Straight down the z axis (zero x and y components), from either side.
        float t = 0;
        EXPECT_EQ(Hits(tri, MakeRay({c.x, c.y, 2}, {0, 0, -1}), &t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(t, 2.0f) << c.what;
        }
        EXPECT_EQ(Hits(tri, MakeRay({c.x, c.y, -4}, {0, 0, 2}), &t), c.hit) << c.what << " from behind";
        if (c.hit) {
            EXPECT_EQ(t, 2.0f) << c.what;
        }
    }
}

TEST(TriangleIntersect, ParallelRaysRangeAndDegenerateTriangles) {
    const qmTriangle tri = Unit();
    EXPECT_FALSE(Hits(tri, MakeRay({-1, 0.25f, 1}, {1, 0, 0})));  // parallel, above the plane
    EXPECT_FALSE(Hits(tri, MakeRay({-1, 0.25f, 0}, {1, 0, 0})));  // parallel, in the plane
    EXPECT_FALSE(Hits(tri, MakeRay({0.25f, 0.25f, 2}, {0, 0, 1})));  // pointing away
    // The range is strict on both ends.
    EXPECT_FALSE(Hits(tri, MakeRay({0.25f, 0.25f, 2}, {0, 0, -1}), nullptr, 2.0f, 3.0f));
    EXPECT_FALSE(Hits(tri, MakeRay({0.25f, 0.25f, 2}, {0, 0, -1}), nullptr, 1.0f, 2.0f));
    float t = 0;
    EXPECT_TRUE(Hits(tri, MakeRay({0.25f, 0.25f, 2}, {0, 0, -1}), &t, 1.999f, 2.001f));

    const qmTriangle collinear(V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), nullptr);
    for (qmVector d : {qmVector(0, 0, -1), qmVector(0, -1, 0), qmVector(0.1f, -1, -1)})
        EXPECT_FALSE(Hits(collinear, MakeRay({0.5f, 1, 1}, d)));
    qmVector n = collinear.GetNormal(qmVector());
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

TEST(Triangle, NormalBoundsAndTextureCoordinates) {
    qmTriangle tri = Unit();
    tri.a.normal = qmVector(1, 0, 0);  // vertex normals make no difference
    tri.b.normal = qmVector(0, 1, 0);
    for (qmVector p : {qmVector(0, 0, 0), qmVector(0.25f, 0.5f, 0), qmVector(9, 9, 9)}) {
        qmVector n = tri.GetNormal(p);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 1.0f);
    }
    const qmTriangle flipped(V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), nullptr);
    EXPECT_EQ(flipped.GetNormal(qmVector()).z, -1.0f);
    // The cross product (0, -3, 14) divided by its length, not multiplied
    // by the reciprocal (which is one unit in the last place off here).
    const qmTriangle slanted(V(0, 0, 0), V(1, 0, 0), V(0, 14, 3), nullptr);
    EXPECT_EQ(slanted.GetNormal(qmVector()).y, -3.0f / std::sqrt(205.0f));

    qmBBox b = tri.GetBounds();
    EXPECT_EQ(b.min.x, 0.0f);
    EXPECT_EQ(b.max.y, 1.0f);
    EXPECT_EQ(b.min.z, -0.00005f);
    EXPECT_EQ(b.max.z, 0.00005f);

    qmTexCoord tc = tri.GetTexCoords(qmVector(0.25f, 0.5f, 0));
    EXPECT_FLOAT_EQ(tc.u, 0.25f);
    EXPECT_FLOAT_EQ(tc.v, 0.5f);
    // The corners' own pairs, with coordinates unrelated to the positions.
    const qmTriangle mapped(V(0, 0, 0, 0.5f, 0.5f), V(2, 0, 0, 1, 0.5f), V(0, 2, 0, 0.5f, 0), nullptr);
    tc = mapped.GetTexCoords(qmVector(2, 0, 0));
    EXPECT_FLOAT_EQ(tc.u, 1.0f);
    EXPECT_FLOAT_EQ(tc.v, 0.5f);
    tc = mapped.GetTexCoords(qmVector(0.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(tc.u, 0.625f);
    EXPECT_FLOAT_EQ(tc.v, 0.375f);
}

}  // namespace

// Smooth shading: the vertex normals blended by where the point lies,
// normalised; the face normal wherever a corner has no normal.
namespace {

void ExpectDirection(const qmVector& n, const qmVector& expected, const char* what) {
    const qmVector e = expected.Normalized();
    // The centroid's weights are a third each only up to rounding.
    EXPECT_NEAR(n.x, e.x, 1e-6f) << what;
    EXPECT_NEAR(n.y, e.y, 1e-6f) << what;
    EXPECT_NEAR(n.z, e.z, 1e-6f) << what;
}

TEST(Triangle, SmoothNormalBlendsTheCornersNormals) {
    qmTriangle tri = Unit();
    // Deliberately not of unit length, and of different lengths.
    tri.a.normal = qmVector(-1, -1, 2);
    tri.b.normal = qmVector(3, 0, 3);
    tri.c.normal = qmVector(0, 0.5f, 0.5f);
    ExpectDirection(tri.GetSmoothNormal(qmVector(0, 0, 0)), tri.a.normal, "corner a");
    ExpectDirection(tri.GetSmoothNormal(qmVector(1, 0, 0)), tri.b.normal, "corner b");
    ExpectDirection(tri.GetSmoothNormal(qmVector(0, 1, 0)), tri.c.normal, "corner c");
    const qmVector centroid(1.0f / 3, 1.0f / 3, 0);
    ExpectDirection(tri.GetSmoothNormal(centroid), tri.a.normal.Add(tri.b.normal).Add(tri.c.normal), "centroid");
    // Halfway along ab: a and b count half each, c not at all.
    ExpectDirection(tri.GetSmoothNormal(qmVector(0.5f, 0, 0)), tri.a.normal.Add(tri.b.normal), "edge ab");
    // The face normal stays as it was.
    EXPECT_EQ(tri.GetNormal(centroid).z, 1.0f);
}

TEST(Triangle, SmoothNormalFallsBackToTheFaceNormal) {
    const qmVector face(0, 0, 1);
    struct Case {
        const char* what;
        qmVector na, nb, nc;
    } cases[] = {
        {"no normals", {}, {}, {}},
        {"one corner without", {1, 0, 1}, {0, 1, 1}, {}},
        {"cancelling at the point", {1, 0, 0}, {-1, 0, 0}, {0, 1, 1}},
        {"not a number", {NAN, 0, 1}, {0, 1, 1}, {1, 0, 1}},
        {"infinite", {INFINITY, 0, 1}, {0, 1, 1}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        qmTriangle tri = Unit();
        tri.a.normal = c.na;
        tri.b.normal = c.nb;
        tri.c.normal = c.nc;
        // The cancelling pair meets halfway along ab, where c counts nothing.
        const qmVector n = tri.GetSmoothNormal(qmVector(0.5f, 0, 0));
        EXPECT_EQ(n.x, face.x) << c.what;
        EXPECT_EQ(n.y, face.y) << c.what;
        EXPECT_EQ(n.z, face.z) << c.what;
    }
}

}  // namespace

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const qmVector& a, const qmVector& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

}  // namespace

// A mesh's face answers bit for bit as the triangle its corners make, with
// and without normals and texture coordinates in the arrays, on ordinary,
// slanted and degenerate triangles (where the texture coordinates of a
// triangle without any are not numbers: zero corners times a weight that
// is not one).
TEST(MeshFace, AnswersAsTheTriangleOfItsCorners) {
    static const int materials[2] = {};
    qmMeshVertices full, bare;
    full.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3f, 14, 3}, {2, 0, 0}, {-1.5f, 0.25f, 7}};
    full.normals = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 0}, {1, 1, 1}, {-1, 2, 0.5f}};
    full.uvs = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {2, 1}, {0.25f, 3}};
    bare.positions = full.positions;
    for (qmMeshVertices* arrays : {&full, &bare}) {
        arrays->materials = {reinterpret_cast<const qmMaterial*>(&materials[0]),
                             reinterpret_cast<const qmMaterial*>(&materials[1])};
    }
    const int corners[][3] = {{0, 1, 2}, {2, 3, 5}, {1, 4, 5}, {0, 1, 4}, {3, 3, 3}};
    const qmVector points[] = {{0.25f, 0.25f, 0}, {0.1f, 5, 2}, {1, 0, 0}, {0.7f, 0.1f, 3}};
    for (const qmMeshVertices* arrays : {&full, &bare}) {
        for (const auto& c : corners) {
            const qmMeshFace face(arrays, c[0], c[1], c[2], 1);
            qmVertex v[3];
            for (int k = 0; k < 3; ++k) {
                v[k].position = arrays->positions[static_cast<size_t>(c[k])];
                if (!arrays->normals.empty()) v[k].normal = arrays->normals[static_cast<size_t>(c[k])];
                if (!arrays->uvs.empty()) v[k].texcoord = arrays->uvs[static_cast<size_t>(c[k])];
            }
            const qmTriangle tri(v[0], v[1], v[2], arrays->materials[1]);
            SCOPED_TRACE(std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]));
            EXPECT_EQ(face.GetMaterial(), tri.GetMaterial());
            const qmPackedTriangle a = face.Record(), b = tri.Record();
            EXPECT_TRUE(SameBits(a.pa, b.pa) && SameBits(a.e1, b.e1) && SameBits(a.e2, b.e2));
            const qmBBox fb = face.GetBounds(), tb = tri.GetBounds();
            EXPECT_TRUE(SameBits(fb.min, tb.min) && SameBits(fb.max, tb.max));
            const std::optional<qmTriangle> made = qmShadingTriangle(face);
            ASSERT_TRUE(made);
            for (const qmVector& p : points) {
                EXPECT_TRUE(SameBits(face.GetNormal(p), tri.GetNormal(p)));
                const qmTexCoord fu = face.GetTexCoords(p), tu = tri.GetTexCoords(p);
                EXPECT_TRUE(SameBits(fu.u, tu.u) && SameBits(fu.v, tu.v));
                EXPECT_TRUE(SameBits(made->GetSmoothNormal(p), tri.GetSmoothNormal(p)));
                EXPECT_TRUE(SameBits(made->LiftedPoint(p, true), tri.LiftedPoint(p, true)));
                EXPECT_EQ(made->HasCornerNormals(), tri.HasCornerNormals());
            }
            const qmRay ray = MakeRay({0.2f, 0.2f, 5}, {0.01f, 0.02f, -1});
            qmRange fr = {0.0f, 2e30f}, tr = fr;
            qmHit fh, th;
            const bool fhit = face.Intersect(ray, fr, fh), thit = tri.Intersect(ray, tr, th);
            ASSERT_EQ(fhit, thit);
            if (fhit) {
                EXPECT_TRUE(SameBits(fh.t, th.t));
                EXPECT_EQ(fh.surface, &face);
            }
        }
    }
    // A triangle shades as itself; other surfaces have no triangle.
    struct Nothing : qmCompositeSurface {
        bool Intersect(const qmRay&, qmRange&, qmHit&) const override { return false; }
        qmBBox GetBounds() const override { return qmBBox::Empty(); }
    };
    const qmTriangle tri = Unit();
    const std::optional<qmTriangle> same = qmShadingTriangle(tri);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->b.texcoord.u, 1.0f);
    EXPECT_FALSE(qmShadingTriangle(Nothing()));
}
