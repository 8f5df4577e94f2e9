// The PLY reader: text and packed little-endian data, skipped properties and
// elements of every type, and the message for each kind of broken file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/model.h"

namespace {

std::vector<std::vector<int>> Triangles(const qmModel& mesh) {
    std::vector<std::vector<int>> out;
    for (const auto& t : mesh.triangles) out.push_back({t.a, t.b, t.c});
    return out;
}

std::string PlyError(const std::string& text) {
    qmModel mesh;
    std::string error;
    EXPECT_FALSE(ParsePly("m.ply", text, mesh, error)) << text;
    return error;
}

// Little-endian packing for the binary cases.
struct Packer {
    std::string bytes;
    template <typename T>
    Packer& Put(T v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) bytes += static_cast<char>(b[i]);  // the build host is little-endian
        return *this;
    }
};

const char kAsciiSquare[] =
    "ply\n"
    "format ascii 1.0\n"
    "comment made by hand\n"
    "obj_info nothing\n"
    "element vertex 4\n"
    "property float x\n"
    "property double y\n"
    "property int z\n"
    "property uchar red\n"
    "property list uchar float extra\n"
    "element face 2\n"
    "property uchar flags\n"
    "property list uchar int vertex_indices\n"
    "property list int uint8 texture\n"
    "element edge 1\n"
    "property int vertex1\n"
    "property int vertex2\n"
    "end_header\n"
    "0 0 0 255 0\n"
    "1.5 0 0 255 2 0.5 0.5\n"
    "\n"
    "1 1e0 -2 255 1 nan\n"  // skipped values are not looked at
    "0 1 0 255 0\n"
    "7 4 0 1 2 3 0\n"
    "0 3 3 2 1 2 9 9\n"
    "0 1\n";

TEST(PlyReader, AsciiWithExtraPropertiesAndElements) {
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParsePly("m.ply", kAsciiSquare, mesh, error)) << error;
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[1].x, 1.5f);
    EXPECT_EQ(mesh.vertices[2].z, -2.0f);
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {3, 2, 1}}));
}

TEST(PlyReader, AsciiWithCarriageReturnsAndFacesBeforeVertices) {
    const std::string text =
        "ply\r\nformat ascii 1.0\r\n"
        "element face 1\r\nproperty list uint8 uint vertex_index\r\n"
        "element vertex 3\r\nproperty float z\r\nproperty float y\r\nproperty float x\r\n"
        "end_header\r\n"
        "3 2 1 0\r\n"
        "1 2 3\r\n4 5 6\r\n7 8 9";
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParsePly("m.ply", text, mesh, error)) << error;
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.vertices[0].x, 3.0f);
    EXPECT_EQ(mesh.vertices[0].z, 1.0f);
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{2, 1, 0}}));
}

std::string BinaryHeader(int vertices, int faces) {
    return "ply\nformat binary_little_endian 1.0\n"
           "element vertex " + std::to_string(vertices) + "\n"
           "property double x\nproperty float y\nproperty short z\n"
           "property float nx\nproperty list ushort int16 junk\nproperty uchar alpha\n"
           "element face " + std::to_string(faces) + "\n"
           "property int32 tag\nproperty list uchar uint vertex_indices\n"
           "element material 1\nproperty double shine\n"
           "end_header\n";
}

Packer Vertex(double x, float y, int16_t z) {
    Packer p;
    p.Put(x).Put(y).Put(z).Put(0.0f).Put(uint16_t(2)).Put(int16_t(7)).Put(int16_t(8)).Put(uint8_t(255));
    return p;
}

std::string BinaryPentagon() {
    std::string s = BinaryHeader(5, 1);
    s += Vertex(0, 0, 0).bytes + Vertex(1, 0, 0).bytes + Vertex(1.25, 1, 0).bytes + Vertex(0.5, 2, 0).bytes +
         Vertex(-0.25, 1, -3).bytes;
    s += Packer().Put(int32_t(-1)).Put(uint8_t(5)).Put(uint32_t(0)).Put(uint32_t(1)).Put(uint32_t(2))
             .Put(uint32_t(3)).Put(uint32_t(4)).bytes;
    s += Packer().Put(1.0).bytes;
    return s;
}

TEST(PlyReader, BinaryWithSkippedPropertiesOfEveryWidth) {
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParsePly("m.ply", BinaryPentagon(), mesh, error)) << error;
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.vertices[2].x, 1.25f);
    EXPECT_EQ(mesh.vertices[3].y, 2.0f);
    EXPECT_EQ(mesh.vertices[4].z, -3.0f);
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
}

TEST(PlyReader, BinaryTruncatedAnywhereIsRefusedWithItsEntry) {
    // A cut is refused either by the size check of the header's counts or,
    // when the declared entries could still fit, at the entry being read.
    std::string full = BinaryPentagon();
    size_t body = BinaryHeader(5, 1).size();
    for (size_t cut = body; cut + 8 < full.size(); ++cut) {
        std::string error = PlyError(full.substr(0, cut));
        EXPECT_TRUE(error.find("unexpected end of file (binary data truncated)") != std::string::npos ||
                    error.find("more than the file can hold") != std::string::npos)
            << cut << error;
    }
    EXPECT_EQ(PlyError(full.substr(0, body + 60)),
              "m.ply:3: element 'vertex' declares 5 entries, more than the file can hold");
    EXPECT_EQ(PlyError(full.substr(0, body + 120)), "m.ply: vertex 4: unexpected end of file (binary data truncated)");
    EXPECT_EQ(PlyError(full.substr(0, full.size() - 9)), "m.ply: face 0: unexpected end of file (binary data truncated)");
}

TEST(PlyReader, BinaryBadValuesNameTheirEntry) {
    auto withFace = [](std::initializer_list<uint32_t> corners) {
        std::string s = BinaryHeader(3, 1);
        s += Vertex(0, 0, 0).bytes + Vertex(1, 0, 0).bytes + Vertex(0, 1, 0).bytes;
        Packer face;
        face.Put(int32_t(0)).Put(uint8_t(corners.size()));
        for (uint32_t c : corners) face.Put(c);
        return s + face.bytes + Packer().Put(1.0).bytes;
    };
    EXPECT_EQ(PlyError(withFace({0, 1, 3})), "m.ply: face 0: vertex index 3 out of range (3 vertices)");
    EXPECT_EQ(PlyError(withFace({0, 1, 4000000000u})),
              "m.ply: face 0: vertex index 4000000000 out of range (3 vertices)");
    EXPECT_EQ(PlyError(withFace({0, 1})), "m.ply: face 0: face has 2 corners (at least 3 needed)");

    std::string nanVertex = BinaryHeader(2, 0) + Vertex(0, 0, 0).bytes + Vertex(0, std::nanf(""), 0).bytes;
    EXPECT_EQ(PlyError(nanVertex + Packer().Put(1.0).bytes), "m.ply: vertex 1: coordinate y is not a finite number");
    std::string hugeVertex = BinaryHeader(1, 0) + Vertex(1e300, 0, 0).bytes + Packer().Put(1.0).bytes;
    EXPECT_EQ(PlyError(hugeVertex), "m.ply: vertex 0: coordinate x (1e+300) is out of range");

    // A negative list count in a signed count type.
    std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty uchar x\nproperty uchar y\n"
                    "property uchar z\nelement face 1\nproperty list char int vertex_indices\nend_header\n";
    s += std::string(9, '\0') + Packer().Put(int8_t(-3)).bytes + std::string(12, '\0');
    EXPECT_EQ(PlyError(s), "m.ply: face 0: negative list count -3");
}

TEST(PlyReader, HugeDeclaredCountsAreRefusedBeforeAllocating) {
    EXPECT_EQ(PlyError("ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
                       "property float y\nproperty float z\nend_header\n" + std::string(100, '\0')),
              "m.ply:3: element 'vertex' declares 2000000000 entries, more than the file can hold");
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 100\nproperty list uchar int vertex_indices\nend_header\n"
                       "0 0 0\n0 0 0\n0 0 0\n3 0 1 2\n"),
              "m.ply:7: element 'face' declares 100 entries, more than the file can hold");
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement vertex 99999999999\nend_header\n"),
              "m.ply:3: element count '99999999999' out of range");
    // More digits than a 64-bit integer holds.
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement vertex 10000000000000000000\nend_header\n"),
              "m.ply:3: element count '10000000000000000000' out of range");
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement thing 5\nend_header\n"),
              "m.ply:3: element 'thing' has entries but no properties");
}

TEST(PlyReader, BrokenHeadersNameTheirLine) {
    const std::string start = "ply\nformat ascii 1.0\n";
    const std::string vertex = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "m.ply:1: empty file (not a PLY file)"},
        {"plyx\n", "m.ply:1: not a PLY file (the first line must be 'ply')"},
        {"ply\nelement vertex 0\nend_header\n", "m.ply:3: header has no format line"},
        {start + vertex, "m.ply:6: header has no end_header line"},
        {"ply\nformat binary_big_endian 1.0\n",
         "m.ply:2: unsupported format 'binary_big_endian' (ascii and binary_little_endian are read)"},
        {"ply\nformat ascii 2.0\n", "m.ply:2: unsupported format version '2.0'"},
        {start + "property float x\n", "m.ply:3: property line before any element line"},
        {start + "element vertex 1\nproperty half x\n", "m.ply:4: unknown property type 'half'"},
        {start + "element vertex 1\nproperty list float int x\n", "m.ply:4: list count type must be an integer type"},
        {start + "element vertex x\n", "m.ply:3: malformed element count 'x'"},
        {start + "element vertex -1\n", "m.ply:3: element count '-1' out of range"},
        {start + "elephant\n", "m.ply:3: unknown header line 'elephant'"},
        {start + "element vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
         "m.ply:3: element 'vertex' has no property 'z'"},
        {start + vertex + "element face 1\nproperty list uchar int corners\nend_header\n",
         "m.ply:7: element 'face' has no vertex_indices list"},
        {start + vertex + "element face 1\nproperty list uchar float vertex_indices\nend_header\n",
         "m.ply:7: face property 'vertex_indices' must be a list of integers"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlyError(c.text), c.error) << c.text;
}

TEST(PlyReader, BrokenAsciiDataNamesTheLine) {
    const std::string header =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"0.000 0.000 0.000\n1.000 0.000 0.000\n", "m.ply:11: unexpected end of file in element 'vertex' (2 of 3 read)"},
        {"0 0 0\n1 0\n0 1 0\n3 0 1 2\n", "m.ply:11: too few values for element 'vertex'"},
        {"0 0 0 0\n", "m.ply:10: 1 extra value for element 'vertex'"},
        {"0 0 0\n1 inf 0\n", "m.ply:11: coordinate 'inf' is not a finite number"},
        {"0 0 0\n1 0,5 0\n", "m.ply:11: malformed number '0,5'"},
        {vertices + "3 0 1 3\n", "m.ply:13: vertex index 3 out of range (3 vertices)"},
        {vertices + "3 0 -1 2\n", "m.ply:13: vertex index -1 is negative"},
        {vertices + "3 0 1 2.0\n", "m.ply:13: malformed vertex index '2.0'"},
        {vertices + "2 0 1\n", "m.ply:13: face has 2 corners (at least 3 needed)"},
        {vertices + "4 0 1 2\n", "m.ply:13: list of 4 values, but only 3 on the line"},
        {vertices + "x 0 1 2\n", "m.ply:13: malformed list count 'x'"},
        {vertices + "3 0 1 2 0\n", "m.ply:13: 1 extra value for element 'face'"},
    };
    // Room after the broken spot, so that the check of the declared counts
    // against the file size lets the data be read up to it.
    const std::string padding = std::string(40, ' ') + "\n";
    for (const Case& c : cases) {
        std::string tail = c.error.find("end of file") == std::string::npos ? padding : "";
        EXPECT_EQ(PlyError(header + c.body + tail), c.error) << c.body;
    }
}

}  // namespace
