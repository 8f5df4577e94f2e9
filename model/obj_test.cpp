// The OBJ reader: corner forms, fanning, relative indices, skipped
// statements, and the line-numbered message for each kind of broken file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_test_util.h"

namespace {

const char kSquare[] =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n";

// The file name given here is the prefix of the expected messages, so the two have to change
// together.
std::string ObjError(const std::string& text) { return ReadError(ParseObj, "m.obj", text); }

TEST(ObjReader, EveryCornerFormGivesTheSameTriangle) {
    // With four vertices, -4 -3 -2 are the indices 0, 1 and 2. In the mixed face the last corner,
    // -2/-1/-3, counts back in three separate lists: vertex 4 - 2 = 2, texture coordinate 3 - 1 =
    // 2 and normal 3 - 3 = 0.
    const char* faces[] = {"f 1 2 3\n",         "f 1/1 2/2 3/3\n",       "f 1//1 2//2 3//3\n",
                           "f 1/1/1 2/2/2 3/3/3\n", "f -4 -3 -2\n",       "f 1/1 2//3 -2/-1/-3\n"};
    for (const char* face : faces) {
        qmModel mesh;
        std::string error;
        // Three entries of each kind are the fewest that let the indices 1 to 3 and -1 to -3 above
        // resolve.
        const std::string attributes = "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
        ASSERT_TRUE(ParseObj("m.obj", kSquare + attributes + face, mesh, error)) << face << error;
        // No vertex is used with two different attribute combinations within one face, so none is
        // duplicated and the indices stay 0, 1, 2.
        EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}})) << face;
    }
}

TEST(ObjReader, PolygonsAreFannedFromTheirFirstCorner) {
    qmModel mesh;
    std::string error;
    // A face of n corners gives n - 2 triangles, here 2 + 3. The second face runs backwards from
    // vertex 5, so each of its triangles starts with index 4 and the reversed winding has to
    // survive.
    ASSERT_TRUE(ParseObj("m.obj", std::string(kSquare) + "v 2 2 0\nf 1 2 3 4\nf 5 4 3 2 1\n", mesh, error)) << error;
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{
                                   {0, 1, 2}, {0, 2, 3}, {4, 3, 2}, {4, 2, 1}, {4, 1, 0}}));
}

TEST(ObjReader, RelativeIndicesCountBackFromTheLatestVertex) {
    // -1 is the vertex read last at the time of the face, not in the file.
    qmModel mesh;
    std::string error;
    // At the first face three vertices are known, so -3 is 3 - 3 = 0. At the second there are
    // four, so -1 is 3 and -3 is 1.
    ASSERT_TRUE(ParseObj("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 -3\n", mesh, error))
        << error;
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 2, 1}}));
}

TEST(ObjReader, OtherStatementsAndCommentsAreSkipped) {
    // The lines end in CR LF, so a carriage return must not stick to the last value of a line, and
    // the final face has to be taken although no line end follows it.
    const std::string text =
        "# exported\r\n"
        "mtllib scene.mtl\r\n"
        "o thing\r\n"
        "g group\r\n"
        "s off\r\n"
        "usemtl red\r\n"
        "v 1.5 -2e-3 +3 # trailing comment\r\n"
        "v\t0 0 0 1\r\n"       // homogeneous w
        "v 0 1 0 0.5 0.5 0.5\r\n"  // vertex colour
        "vt 0 0\r\nvn 0 0 1\r\nvp 0.5\r\nl 1 2\r\np 1\r\n"
        "\r\n"
        "   \t\r\n"
        "f 1 2 3";  // no line feed at the end
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParseObj("m.obj", text, mesh, error)) << error;
    // This has to be an ASSERT, because the checks below index the vertices. The vp line must not
    // be counted as a vertex.
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.vertices[0].x, 1.5f);
    // The comparison is exact, so the parsed number must round to the same float as the literal.
    EXPECT_EQ(mesh.vertices[0].y, -2e-3f);
    EXPECT_EQ(mesh.vertices[0].z, 3.0f);
    EXPECT_EQ(mesh.triangles.size(), 1u);
}

TEST(ObjReader, FacesMayNameVerticesDefinedLater) {
    qmModel mesh;
    std::string error;
    // When the face is read there are no vertices yet, so a positive index can't be judged against
    // the count until the rest of the file is known.
    ASSERT_TRUE(ParseObj("m.obj", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", mesh, error)) << error;
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}}));
}

// The whole message is compared, wording and line number included. Where two faces are out of
// range, the one on the earlier line must be reported. 1e39 fits a double but not a float, whose
// largest value is about 3.4e38, while 1e999 exceeds both, and each gets the same message. With
// four vertices -5 would land on 4 - 5 = -1, so -4 is the lowest valid relative index.
TEST(ObjReader, BrokenFilesNameTheLineAndTheProblem) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {std::string(kSquare) + "f 1 0 2\n", "m.obj:5: vertex index 0 is invalid (indices start at 1)"},
        {std::string(kSquare) + "f 1 2 3\nf 1 2 9\nf 1 2 7\n",
         "m.obj:6: vertex index 9 out of range (the file has 4 vertices)"},
        {std::string(kSquare) + "f 1 2 99999999999\n", "m.obj:5: vertex index '99999999999' out of range"},
        // More digits than a 64-bit integer holds, in the index and in its tail.
        {std::string(kSquare) + "f 1 2 10000000000000000000\n",
         "m.obj:5: vertex index '10000000000000000000' out of range"},
        {std::string(kSquare) + "f -1 -2 -5\n",
         "m.obj:5: relative vertex index -5 reaches before the first vertex (4 vertices so far)"},
        {std::string(kSquare) + "f 1 2\n", "m.obj:5: face has 2 corners (at least 3 needed)"},
        {std::string(kSquare) + "f\n", "m.obj:5: face has 0 corners (at least 3 needed)"},
        {std::string(kSquare) + "f 1 2 3x\n",
         "m.obj:5: malformed face corner '3x' (expected v, v/vt, v//vn or v/vt/vn)"},
        {std::string(kSquare) + "f 1 2 3/\n",
         "m.obj:5: malformed face corner '3/' (expected v, v/vt, v//vn or v/vt/vn)"},
        {std::string(kSquare) + "f 1 2 3/1/2/3\n",
         "m.obj:5: malformed face corner '3/1/2/3' (expected v, v/vt, v//vn or v/vt/vn)"},
        {"v 0 0\n", "m.obj:1: vertex needs three coordinates"},
        {"v 0 0 0 1 2 3 4 5\n", "m.obj:1: too many values for a vertex"},
        {"\n\nv 0 1.2.3 0\n", "m.obj:3: malformed number '1.2.3'"},
        {"v . 0 0\n", "m.obj:1: malformed number '.'"},
        {"v 0 0 0 w\n", "m.obj:1: malformed number 'w'"},
        {"v 1e999 0 0\n", "m.obj:1: coordinate '1e999' is out of range"},
        {"v 1e39 0 0\n", "m.obj:1: coordinate '1e39' is out of range"},
        {"v nan 0 0\n", "m.obj:1: coordinate 'nan' is not a finite number"},
        {"v 0 -inf 0\n", "m.obj:1: coordinate '-inf' is not a finite number"},
        {"v 0 0 0x10\n", "m.obj:1: malformed number '0x10'"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the printed text tells which case
    // it was.
    for (const Case& c : cases) EXPECT_EQ(ObjError(c.text), c.error) << c.text;
}

TEST(ObjReader, LongGarbageIsShownShortAndPrintable) {
    // Only the first 32 characters are quoted, followed by three dots, so the control character at
    // the end never reaches the message.
    std::string text = "v 0 0 " + std::string(100, 'a') + "\x01\n";
    EXPECT_EQ(ObjError(text), "m.obj:1: malformed number '" + std::string(32, 'a') + "...'");
    // Each unprintable byte is shown as one question mark. The expected literal is split in two
    // because two question marks followed by a quote would form a trigraph.
    EXPECT_EQ(ObjError("v 0 0 \x7f\xff\n"), "m.obj:1: malformed number '?" "?'");
}

TEST(ObjReader, EmptyFileHasNoFaces) {
    qmModel mesh;
    std::string error;
    // Unlike the PLY reader, which rejects empty input, this one succeeds with no triangles, so a
    // caller that needs faces has to check for them.
    EXPECT_TRUE(ParseObj("m.obj", "", mesh, error));
    EXPECT_TRUE(mesh.triangles.empty());
}

}  // namespace

namespace {

// Vertex i as "x y z | nx ny nz | u v" (normal and uv only when present).
std::vector<std::string> Vertices(const qmModel& m) {
    // Normals and texture coordinates are looked up by vertex index, so an array that isn't empty
    // must be as long as the vertex array.
    std::vector<std::string> out;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        // A %g value takes at most 13 characters, so eight of them with their separators stay
        // below 160 and n never passes the end of the buffer.
        char text[160];
        const qmModelPoint& p = m.vertices[i];
        int n = std::snprintf(text, sizeof text, "%g %g %g", p.x, p.y, p.z);
        if (!m.normals.empty())
            n += std::snprintf(text + n, sizeof text - n, " | %g %g %g", m.normals[i].x, m.normals[i].y, m.normals[i].z);
        if (!m.uvs.empty()) std::snprintf(text + n, sizeof text - n, " | %g %g", m.uvs[i].u, m.uvs[i].v);
        out.push_back(text);
    }
    return out;
}

// The file's vertices keep their places, and a further combination of attributes is appended when
// a corner first needs it. Face 2 wants vertices 0 and 2 with another normal, which become 5 and
// 6, but vertex 3 had no corner before and takes its attributes in place. Face 3 has no normals,
// so its three corners become 7, 8 and 9. A missing second texture value reads as 0 and a third
// one is dropped.
TEST(ObjReader, CornersWithOtherNormalsOrUVsBecomeVerticesOfTheirOwn) {
    // Two faces of a folded square share the edge 1-3 with different
    // normals; vertex 4 has no corner at all; the last face gives no normal.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 9 9 9\n"
        "vt 0 0\nvt 1 0\nvt 1 1 0.5\nvt 0.25\n"
        "vn 0 0 1\nvn 0 1 0\n"
        "f 1/1/1 2/2/1 3/3/1\n"
        "f 1/1/2 3/3/2 4/4/2\n"
        "f 4/4 3/3 2/2\n";
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParseObj("m.obj", text, mesh, error)) << error;
    EXPECT_EQ(Vertices(mesh), (std::vector<std::string>{
                                  "0 0 0 | 0 0 1 | 0 0", "1 0 0 | 0 0 1 | 1 0", "1 1 0 | 0 0 1 | 1 1",
                                  "0 1 0 | 0 1 0 | 0.25 0", "9 9 9 | 0 0 0 | 0 0",
                                  "0 0 0 | 0 1 0 | 0 0", "1 1 0 | 0 1 0 | 1 1",  // face 2's own corners
                                  // face 3 has no normals
                                  "0 1 0 | 0 0 0 | 0.25 0", "1 1 0 | 0 0 0 | 1 1", "1 0 0 | 0 0 0 | 1 0",
                              }));
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {5, 6, 3}, {7, 8, 9}}));
}

TEST(ObjReader, AttributesMayStartLateAndNameEntriesAfterTheFace) {
    // The first face has no normals; its corners keep the file's numbering.
    // The others reuse its vertices with a normal defined further down, and
    // the third names a vertex defined after it.
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParseObj("m.obj", std::string(kSquare) + "f 1 2 3\nf 1//1 3//1 4//1\nf 5//1 1//1 2//1\nv 2 2 2\nvn 0 0 1\n",
                         mesh, error))
        << error;
    EXPECT_EQ(Vertices(mesh), (std::vector<std::string>{"0 0 0 | 0 0 0", "1 0 0 | 0 0 0", "1 1 0 | 0 0 0",
                                                        "0 1 0 | 0 0 1", "2 2 2 | 0 0 1", "0 0 0 | 0 0 1",
                                                        "1 1 0 | 0 0 1", "1 0 0 | 0 0 1"}));
    // The third face reuses vertex 5, made by the second face for the same position and normal,
    // and only vertex 1 needs a new copy, number 7.
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {5, 6, 3}, {4, 5, 7}}));
    // Without any vt statement the array stays empty instead of being filled with zeros.
    EXPECT_TRUE(mesh.uvs.empty());
}

TEST(ObjReader, AttributesStartingInsideAFaceLeaveItsEarlierCornersBare) {
    // The first face's first corner has no texture coordinate, its second
    // has one: the first keeps its position without one, and the second
    // face, giving vt 2 to vertex 1, makes a vertex of its own for it.
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParseObj("m.obj", std::string(kSquare) + "vt 0.5 0.5\nvt 0.9 0.9\nf 1 2/1 3\nf 1/2 3/2 4/2\n", mesh,
                         error))
        << error;
    // Vertices 0 and 2 were taken bare by the first face, so the second face appends 4 and 5 for
    // them, while the unused vertex 3 gets its coordinate in place.
    EXPECT_EQ(Vertices(mesh), (std::vector<std::string>{"0 0 0 | 0 0", "1 0 0 | 0.5 0.5", "1 1 0 | 0 0",
                                                        "0 1 0 | 0.9 0.9", "0 0 0 | 0.9 0.9", "1 1 0 | 0.9 0.9"}));
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {4, 5, 3}}));
}

TEST(ObjReader, BrokenNormalsAndTextureCoordinatesNameTheLine) {
    const std::string v = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {v + "f 1/2 2/1 3/1\n", "m.obj:6: texture coordinate index 2 out of range (the file has 1 texture coordinates)"},
        {v + "f 1//1 2//1 3//0\n", "m.obj:6: normal index 0 is invalid (indices start at 1)"},
        {v + "f 1/0 2/1 3/1\n", "m.obj:6: texture coordinate index 0 is invalid (indices start at 1)"},
        {v + "f 1/0/1 2/1/1 3/1/1\n", "m.obj:6: texture coordinate index 0 is invalid (indices start at 1)"},
        {v + "f 1//1 2//1 3//-2\n",
         "m.obj:6: relative normal index -2 reaches before the first normal (1 normals so far)"},
        {v + "f 1/1 2/1 3/3000000000\n", "m.obj:6: texture coordinate index '3/3000000000' out of range"},
        {"vn 0 1\n", "m.obj:1: normal needs three coordinates"},
        {"vn 0 nan 1\n", "m.obj:1: coordinate 'nan' is not a finite number"},
        {"vt\n", "m.obj:1: texture coordinate needs at least one value"},
        {"vt 1 2 3 4\n", "m.obj:1: too many values for a texture coordinate"},
        {"vt 1 inf\n", "m.obj:1: coordinate 'inf' is not a finite number"},
    };
    for (const Case& c : cases) EXPECT_EQ(ObjError(c.text), c.error) << c.text;
}

}  // namespace
