// The block text and the option parsers of meshconv.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meshconv/mesh.h"

namespace {

// A unit square in the z = 0 plane, cut along the diagonal from vertex 0 to 2. It has no normals
// or texture coordinates, so its block has no n or uv lines unless a test adds them.
qmModel Square() {
    qmModel mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    return mesh;
}

TEST(MeshBlock, NamedMaterialComesBeforeTheFirstTriangle) {
    qmMeshOptions options;
    options.name = "square";
    EXPECT_EQ(FormatMesh(Square(), options),
              "mesh \"square\" {\n"
              "  material \"default\"\n"
              "  v < 0 0 0 >\n"
              "  v < 1 0 0 >\n"
              "  v < 1 1 0 >\n"
              "  v < 0 1 0 >\n"
              "  t < 0 1 2 >\n"
              "  t < 0 2 3 >\n"
              "}\n");
}

TEST(MeshBlock, InlineColour) {
    qmMeshOptions options;
    options.name = "s";
    options.inlineColor = true;
    options.color[0] = 1.0f;
    options.color[1] = 0.5f;
    options.color[2] = 0.25f;
    const std::string text = FormatMesh(Square(), options);
    // Cutting at the first vertex line leaves only the head, where the inline material must stand
    // in place of the named one.
    EXPECT_EQ(text.substr(0, text.find("  v ")),
              "mesh \"s\" {\n"
              "  material { ambient < 1 0.5 0.25 > diffuse < 1 0.5 0.25 > }\n");
}

TEST(MeshBlock, NormalsAndTextureCoordinatesFollowTheirVertex) {
    qmModel mesh = Square();
    // EmitMesh indexes normals and uvs by vertex, so each filled array needs four entries here.
    // The zero normal is still written, as leaving it out would break the pattern.
    mesh.normals = {{0, 0, 1}, {0, 0, 0}, {0.1f, -0.5f, 1e-7f}, {0, 0, -1}};
    mesh.uvs = {{0, 0}, {1, 0}, {1, 0.1f}, {0, 1}};
    const std::string text = FormatMesh(mesh, qmMeshOptions());
    EXPECT_EQ(text.substr(text.find("  v ")),
              "  v < 0 0 0 >\n  n < 0 0 1 >\n  uv < 0 0 >\n"
              "  v < 1 0 0 >\n  n < 0 0 0 >\n  uv < 1 0 >\n"
              "  v < 1 1 0 >\n  n < 0.1 -0.5 1e-07 >\n  uv < 1 0.1 >\n"
              "  v < 0 1 0 >\n  n < 0 0 -1 >\n  uv < 0 1 >\n"
              "  t < 0 1 2 >\n  t < 0 2 3 >\n}\n");
    mesh.uvs.clear();
    EXPECT_EQ(FormatMesh(mesh, qmMeshOptions()).find("uv"), std::string::npos);
}

TEST(MeshBlock, SummaryGivesCountsAndBox) {
    qmModel mesh = Square();
    // The moved vertex sets the lowest y and the highest x and z, while the highest y, 1, now
    // comes from vertex 3 alone.
    mesh.vertices[2] = {1.5f, -2, 0.25f};
    EXPECT_EQ(DescribeModel(mesh), "4 vertices, 2 triangles, box < 0 -2 0 > to < 1.5 1 0.25 >");
}

TEST(MeshBlock, NumbersReadBackExactlyAndNeverStartWithAPoint) {
    // Six digits would turn 123456.789f into 123457, so the writer has to add digits. The list
    // also holds the largest float and the smallest normal one, whose half is subnormal.
    const float values[] = {0.1f, -0.5f, 1e-7f, 3.40282347e38f, -1.17549435e-38f, 1.0f / 3.0f, 123456.789f, 0.348799f};
    qmModel mesh;
    for (float v : values) mesh.vertices.push_back({v, -v, v * 0.5f});
    mesh.triangles = {{0, 1, 2}};
    const std::string text = FormatMesh(mesh, qmMeshOptions());
    size_t at = 0;
    for (float v : values) {
        at = text.find("  v < ", at);
        ASSERT_NE(at, std::string::npos);
        // The searched text is six characters long, so this lands on the first number.
        at += 6;
        float read[3];
        for (float& r : read) {
            ASSERT_NE(text[at], '.') << text.substr(at, 20);
            char* end = nullptr;
            r = std::strtof(text.c_str() + at, &end);
            // One more step passes the space after the number; the next search carries on from
            // there, so the vertices are checked in order.
            at = static_cast<size_t>(end - text.c_str()) + 1;
        }
        EXPECT_EQ(read[0], v);
        EXPECT_EQ(read[1], -v);
        EXPECT_EQ(read[2], v * 0.5f);
    }
    // Exact reading back would also accept 0.100000001; these two lines demand the short form.
    EXPECT_NE(text.find("  v < 0.1 -0.1 0.05 >\n"), std::string::npos);
    EXPECT_NE(text.find("  v < 0.348799 "), std::string::npos);
}

TEST(MeshOptions, ColourTexts) {
    struct Case {
        const char* text;
        bool ok;
        float r, g, b;
    } cases[] = {
        {"1,0.5,0", true, 1, 0.5f, 0},  {"1, 0.5 , 0", true, 1, 0.5f, 0}, {"1 0.5 0", true, 1, 0.5f, 0},
        {" 0.2\t0.3  0.4 ", true, 0.2f, 0.3f, 0.4f},
        {"1,0.5", false, 0, 0, 0},      {"1,0.5,0,1", false, 0, 0, 0},    {"1,,0.5", false, 0, 0, 0},
        {"1 0.5", false, 0, 0, 0},      {"1 2 3 4", false, 0, 0, 0},      {"1,0.5 0", false, 0, 0, 0},
        {"red", false, 0, 0, 0},        {"1,nan,0", false, 0, 0, 0},      {"1,1e99,0", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Results are compared only on success, because a failed parse may already have stored
        // earlier numbers: "1,nan,0" sets the first one. A single comma selects splitting at
        // commas, so "1,0.5 0" has two parts and fails.
        float rgb[3] = {-1, -1, -1};
        EXPECT_EQ(ParseColorText(c.text, rgb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rgb[0], c.r) << c.text;
            EXPECT_EQ(rgb[1], c.g) << c.text;
            EXPECT_EQ(rgb[2], c.b) << c.text;
        }
    }
}

TEST(MeshOptions, NameFromPath) {
    // Only the last extension goes, a leading dot is kept, and a path ending in a slash falls back
    // to "mesh".
    EXPECT_EQ(MeshNameFromPath("models/spot.obj"), "spot");
    EXPECT_EQ(MeshNameFromPath("C:\\m\\teapot.v2.ply"), "teapot.v2");
    EXPECT_EQ(MeshNameFromPath("dir.d/noext"), "noext");
    EXPECT_EQ(MeshNameFromPath(".hidden"), ".hidden");
    EXPECT_EQ(MeshNameFromPath("a\"b\n.obj"), "a_b_");
    EXPECT_EQ(MeshNameFromPath("dir/"), "mesh");
}

}  // namespace
