// The mesh statement: its private hierarchy (a single triangle is its own
// root; the partition counter runs on), materials per triangle, the mesh
// without triangles, and its error messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geometry/bvh.h"
#include "geometry/mesh.h"
#include "geometry/triangle.h"
#include "scene/material.h"
#include "scene/scene_test_util.h"
#include "scene/statements.h"
#include "tests/capture.h"
#include "geometry/test_ray.h"

namespace {

// The materials and split axes of one scene's load.
struct Load {
    qmMaterialTable materials;
    qmSplitAxes axes;
};

// Runs ReadMesh on text; returns the console output without percentages
// and hands over the mesh, if any.
std::string Read(const std::string& text, std::unique_ptr<qmMesh>& out, Load& load) {
    return NoProgress(CaptureStderr([&] {
        ParserFile f(text);
        ASSERT_TRUE(f.opened);
        out = ReadMesh(f.parser, load.materials, load.axes);
    }));
}

std::string Read(const std::string& text, std::unique_ptr<qmMesh>& out) {
    static Load load;  // outlives every mesh of the tests
    return Read(text, out, load);
}

const std::string kError = "qmParser::ReadToken(): parse error, line 1: ";
const std::string kSquare = "v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > v < 1 1 0 > ";

TEST(ReadMesh, OneTriangleIsItsOwnRoot) {
    std::unique_ptr<qmMesh> mesh;
    EXPECT_EQ(Read("\"one\" { material { } " + kSquare + "t < 1 3 2 > }", mesh), "");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetTriangleCount(), 1);
    const qmTriangle* tri = dynamic_cast<const qmTriangle*>(mesh->root);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->a.position.x, 1.0f);
    EXPECT_EQ(tri->b.position.y, 1.0f);
    EXPECT_EQ(tri->c.position.x, 0.0f);
    EXPECT_EQ(tri->c.position.y, 1.0f);
    // Only positions are given: normals and texture coordinates are zero.
    EXPECT_EQ(tri->a.normal.z, 0.0f);
    EXPECT_EQ(tri->b.texcoord.u, 0.0f);
    EXPECT_NE(tri->GetMaterial(), nullptr);
    EXPECT_EQ(mesh->GetMaterial(), nullptr);
}

TEST(ReadMesh, HierarchyContinuesThePartitionCounter) {
    Load load;
    load.axes.partition = 1;
    std::unique_ptr<qmMesh> mesh;
    EXPECT_EQ(Read("{ material { } " + kSquare + "t < 0 1 2 > t < 2 1 3 > t < 0 1 3 > }", mesh, load), "");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetTriangleCount(), 3);
    const qmBVH* tree = dynamic_cast<const qmBVH*>(mesh->root);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->NodeCount(), 2);
    EXPECT_EQ(load.axes.partition, 0);  // two splits after y: y, z
    qmBBox b = mesh->GetBounds();
    EXPECT_EQ(b.min.x, 0.0f);
    EXPECT_EQ(b.max.y, 1.0f);
    EXPECT_EQ(b.min.z, -0.00005f);
}

TEST(ReadMesh, MaterialsApplyToTheTrianglesAfterThem) {
    Load load;
    std::unique_ptr<qmMesh> mesh;
    EXPECT_EQ(Read("{ material \"mesh-first\" { } " + kSquare +
                       "t < 0 1 2 > material \"mesh-second\" { } t < 2 1 3 > }",
                   mesh, load),
              "");
    ASSERT_TRUE(mesh);
    const qmMaterial* first = load.materials.Find("mesh-first");
    const qmMaterial* second = load.materials.Find("mesh-second");
    ASSERT_TRUE(first && second);
    // Two hits, one on each half of the unit square; the second faces +z
    // like the first (vertices 2 -> 1 -> 3).
    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    ASSERT_TRUE(mesh->Intersect(MakeRay({0.25f, 0.25f, 1}, {0, 0, -1}), range, hit));
    EXPECT_EQ(hit.surface->GetMaterial(), first);
    ASSERT_TRUE(mesh->Intersect(MakeRay({0.75f, 0.75f, 1}, {0, 0, -1}), range, hit));
    EXPECT_EQ(hit.surface->GetMaterial(), second);
    EXPECT_EQ(hit.surface->GetNormal(qmVector()).z, 1.0f);
}

TEST(ReadMesh, WithoutTrianglesNothingHitsIt) {
    std::unique_ptr<qmMesh> mesh;
    EXPECT_EQ(Read("{ material { } " + kSquare + "}", mesh), "");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetTriangleCount(), 0);
    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    EXPECT_FALSE(mesh->Intersect(MakeRay({0.25f, 0.25f, 1}, {0, 0, -1}), range, hit));
    // An empty box, which widens no union it is part of.
    qmBBox b = mesh->GetBounds();
    EXPECT_GT(b.min.x, b.max.x);
    EXPECT_GT(b.min.z, b.max.z);
}

TEST(ReadMesh, Errors) {
    const std::string missing = kError + "Required key \"material\" missing.\n\n";
    const std::string order = kError + "material key must be before triangle key.\n";
    const std::string range = kError + "triangle indices out of range.\n";
    struct Case {
        std::string text, messages;
    } cases[] = {
        {"{ }", missing},
        {"{ " + kSquare + "t < 0 1 2 > material { } }", order},
        {"{ " + kSquare + "t < 0 1 9 > t < 1 2 3 > }", order + range + order + missing},
        {"{ material { } v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > t < 0 1 3 > }", range},
        {"{ material { } v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > t < 0 1 -1 > }", range},
        {"{ material { } " + kSquare + "t < 0 1 99999999999 > t < -2147483648 0 1 > }", range + range},
        // A triangle may only name vertices read before it.
        {"{ material { } v < 0 0 0 > v < 1 0 0 > t < 0 1 2 > v < 0 1 0 > }", range},
        {"{ material { } color < 1 0 0 > }",
         kError + "unknown key.\n" + kError + "expected `} (end aggregate)', encountered `< (begin list)'.\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<qmMesh> mesh;
        EXPECT_EQ(Read(c.text, mesh), c.messages) << c.text;
        EXPECT_FALSE(mesh) << c.text;
    }
}

}  // namespace
