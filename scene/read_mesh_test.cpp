// The mesh statement: its private hierarchy (a single triangle is its own
// root; the partition counter runs on), materials per triangle, the mesh
// without triangles, vertex normals and texture coordinates, and its
// error messages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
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
    const std::optional<qmTriangle> tri = qmShadingTriangle(*mesh->root.get());
    ASSERT_TRUE(tri);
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
    const qmBVH* tree = dynamic_cast<const qmBVH*>(mesh->root.get());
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

// A mesh large enough that its v and t entries are taken in runs: an error
// in the middle of a run, a comment or a line break inside an entry, and a
// triangle out of range are met where reading entry by entry meets them,
// with the same line numbers.
TEST(ReadMesh, EntriesInLongRunsFailWhereTheyWould) {
    auto mesh = [](bool broken) {
        std::string text = "{ material { }\n";  // line 1
        for (int i = 0; i < 3000; ++i) {        // lines 2 to 3001
            if (broken && i == 1499)
                text += "v < 1 x 0 >\n";  // line 1504, after three notes
            else if (i % 700 == 0)
                text += "v < " + std::to_string(i) + " # note\n 0 0 >\r\n";
            else
                text += "v < " + std::to_string(i) + ".25 -0.5 1e1 >\n";
        }
        for (int i = 0; i < 2998; ++i) {  // lines 3002 + count of note lines on
            const int k = broken && i == 2000 ? 3000 : i + 2;
            text += "t < " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(k) + " >\n";
        }
        return text + "}\n";
    };
    std::unique_ptr<qmMesh> out;
    EXPECT_EQ(Read(mesh(false), out), "");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetTriangleCount(), 2998);
    // Five entries hold a comment's line end: the t of index 2000 is on
    // line 3002 + 5 + 2000, its error named at the next line.
    EXPECT_EQ(Read(mesh(true), out),
              "qmParser::ReadToken(): parse error, line 1504: expected `float', encountered `key' (\"x\").\n"
              "qmParser::ReadToken(): parse error, line 5008: triangle indices out of range.\n");
    EXPECT_FALSE(out);
}

// Normals and texture coordinates reach the corners of the triangle that
// names their vertex, interleaved or grouped alike.
TEST(ReadMesh, NormalsAndTextureCoordinatesFollowTheirVertices) {
    const std::string interleaved =
        "v < 0 0 0 > n < 0 0 1 > uv < 0 0 > v < 1 0 0 > n < 0 1 1 > uv < 1 0 > "
        "v < 0 1 0 > n < 1 0 1 > uv < 0 1 > v < 1 1 0 > n < 1 1 1 > uv < 1 1 > ";
    const std::string grouped = kSquare + "uv < 0 0 > uv < 1 0 > uv < 0 1 > uv < 1 1 > " +
                                "n < 0 0 1 > n < 0 1 1 > n < 1 0 1 > n < 1 1 1 > ";
    for (const std::string& entries : {interleaved, grouped}) {
        std::unique_ptr<qmMesh> mesh;
        // Two triangles so that the mesh has a tree over its triangles.
        EXPECT_EQ(Read("{ material { } " + entries + "t < 1 3 2 > t < 0 1 2 > }", mesh), "") << entries;
        ASSERT_TRUE(mesh) << entries;
        EXPECT_EQ(mesh->GetTriangleCount(), 2);
        qmRange range = {0.0f, 2e30f};
        qmHit hit;
        ASSERT_TRUE(mesh->Intersect(MakeRay({0.75f, 0.75f, 1}, {0, 0, -1}), range, hit));
        const std::optional<qmTriangle> tri = qmShadingTriangle(*hit.surface);
        ASSERT_TRUE(tri);
        EXPECT_EQ(tri->a.normal.y, 1.0f);  // vertex 1
        EXPECT_EQ(tri->b.normal.x, 1.0f);  // vertex 3
        EXPECT_EQ(tri->b.normal.y, 1.0f);
        EXPECT_EQ(tri->c.normal.x, 1.0f);  // vertex 2
        EXPECT_EQ(tri->c.normal.y, 0.0f);
        EXPECT_EQ(tri->b.texcoord.u, 1.0f);
        EXPECT_EQ(tri->c.texcoord.v, 1.0f);
        EXPECT_EQ(tri->c.texcoord.u, 0.0f);
        // The picture is mapped through them: the point (0.75, 0.75).
        qmTexCoord tc = tri->GetTexCoords(qmVector(0.75f, 0.75f, 0));
        EXPECT_FLOAT_EQ(tc.u, 0.75f);
        EXPECT_FLOAT_EQ(tc.v, 0.75f);
    }

    // Only uv entries: normals stay zero (so the face normal is used), and
    // a single triangle is still its own root.
    std::unique_ptr<qmMesh> mesh;
    EXPECT_EQ(Read("{ material { } v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > uv < 0 0 > uv < 2 0 > uv < 0 2 >"
                   " t < 0 1 2 > }",
                   mesh),
              "");
    ASSERT_TRUE(mesh);
    const std::optional<qmTriangle> tri = qmShadingTriangle(*mesh->root.get());
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->b.texcoord.u, 2.0f);
    EXPECT_EQ(tri->b.normal.x, 0.0f);
    const qmVector n = tri->GetSmoothNormal(qmVector(0.25f, 0.25f, 0));
    EXPECT_EQ(n.z, 1.0f);

    // Zero normals are allowed.
    EXPECT_EQ(Read("{ material { } v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > n < 0 0 0 > n < 0 0 0 > n < 0 0 1 >"
                   " t < 0 1 2 > }",
                   mesh),
              "");
    EXPECT_TRUE(mesh);
}

// The same triangles with and without normals make the same tree, and the
// split axes run on alike.
TEST(ReadMesh, NormalsLeaveTheTreeAsItWas) {
    std::string entries = kSquare + "v < 2 0 0 > v < 2 1 0 > ";
    std::string normals;
    for (int i = 0; i < 6; ++i) normals += "n < 0 0 1 > ";
    const std::string triangles = "t < 0 1 2 > t < 2 1 3 > t < 1 4 3 > t < 3 4 5 > }";
    Load plain, smooth;
    std::unique_ptr<qmMesh> a, b;
    EXPECT_EQ(Read("{ material { } " + entries + triangles, a, plain), "");
    EXPECT_EQ(Read("{ material { } " + entries + normals + triangles, b, smooth), "");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(plain.axes.partition, smooth.axes.partition);
    const qmBVH* ta = dynamic_cast<const qmBVH*>(a->root.get());
    const qmBVH* tb = dynamic_cast<const qmBVH*>(b->root.get());
    ASSERT_TRUE(ta && tb);
    ASSERT_EQ(ta->NodeCount(), tb->NodeCount());
    ASSERT_EQ(ta->LeafCount(), tb->LeafCount());
    for (int i = 0; i < ta->LeafCount(); ++i) {
        const std::optional<qmTriangle> la = qmShadingTriangle(*ta->Leaf(i));
        const std::optional<qmTriangle> lb = qmShadingTriangle(*tb->Leaf(i));
        ASSERT_TRUE(la && lb) << i;
        EXPECT_EQ(la->a.position.x, lb->a.position.x) << i;
        EXPECT_EQ(la->b.position.y, lb->b.position.y) << i;
        EXPECT_EQ(la->c.position.x, lb->c.position.x) << i;
        EXPECT_EQ(lb->a.normal.z, 1.0f) << i;
    }
}

TEST(ReadMesh, NormalAndTextureCoordinateErrors) {
    const std::string v3 = "v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > ";
    const std::string t = "t < 0 1 2 > }";
    struct Case {
        std::string text, messages;
    } cases[] = {
        {"{ material { } " + kSquare + "n < 0 0 1 > n < 0 0 1 > n < 0 0 1 > " + t,
         kError + "mesh has 4 v entries but 3 n entries.\n"},
        {"{ material { } " + v3 + "uv < 0 0 > uv < 1 0 > uv < 0 1 > uv < 1 1 > " + t,
         kError + "mesh has 3 v entries but 4 uv entries.\n"},
        // A uv without any v.
        {"{ material { } uv < 0 0 > }", kError + "mesh has 0 v entries but 1 uv entries.\n"},
        {"{ material { } " + v3 + "n < 0 0 1 > uv < 0 0 > " + t,
         kError + "mesh has 3 v entries but 1 n entries.\n" + kError + "mesh has 3 v entries but 1 uv entries.\n"},
        // Numbers beyond single precision become infinite.
        {"{ material { } " + v3 + "n < 1e39 0 1 > n < 0 0 1 > n < 0 0 -1e40 > " + t,
         kError + "n entry is not a finite vector.\n" + kError + "n entry is not a finite vector.\n"},
        {"{ material { } " + v3 + "uv < 0 1e39 > uv < 0 0 > uv < 0 0 > " + t, kError + "uv entry is not a finite pair.\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<qmMesh> mesh;
        EXPECT_EQ(Read(c.text, mesh), c.messages) << c.text;
        EXPECT_FALSE(mesh) << c.text;
    }
}

// Arrays that do not line up are refused by the builder itself, for readers
// that do not check them first.
TEST(MeshArrays, CountsThatDoNotMatchBuildNothing) {
    static const int unused = 0;
    const qmMaterial* material = reinterpret_cast<const qmMaterial*>(&unused);
    qmMeshArrays arrays;
    arrays.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    arrays.triangles = {{0, 1, 2, material}};
    arrays.normals = {{0, 0, 1}};
    qmSplitAxes axes;
    EXPECT_FALSE(qmMesh::Build(qmMeshArrays(arrays), axes));
    arrays.normals.clear();
    arrays.uvs = {{}, {}, {}, {}};
    EXPECT_FALSE(qmMesh::Build(qmMeshArrays(arrays), axes));
    arrays.uvs.pop_back();
    EXPECT_TRUE(qmMesh::Build(qmMeshArrays(arrays), axes));
}

}  // namespace
