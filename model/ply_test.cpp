// The PLY reader: text and packed little-endian data, skipped properties and
// elements of every type, and the message for each kind of broken file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <unistd.h>
#include <utility>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/model_test_util.h"

namespace {

// Runs ParsePly through ReadError under the fixed name m.ply, so the expected messages below begin
// with that name. Errors in the header or in text data add a line number, as in "m.ply:3:", while
// errors in binary data name the element and its zero-based entry, as in "m.ply: vertex 4:".
std::string PlyError(const std::string& text) { return ReadError(ParsePly, "m.ply", text); }

// Little-endian packing for the binary cases.
struct Packer {
    explicit Packer(bool big = false) : big(big) {}
    bool big;
    std::string bytes;
    // Appends the raw bytes of v and returns the packer, so that calls chain in the order the
    // header declares its properties. The argument's type alone decides the width: Put(1.0) adds
    // eight bytes, Put(0.0f) four. Callers therefore cast each integer to the declared type, since
    // a wrong cast shifts all the data behind it. With big set the bytes go out reversed:
    // uint16_t(2) becomes 00 02 instead of 02 00.
    template <typename T>
    Packer& Put(T v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        // The build host is little-endian.
        for (size_t i = 0; i < sizeof(T); ++i) bytes += static_cast<char>(b[big ? sizeof(T) - 1 - i : i]);
        return *this;
    }
};

// The lists make the number of values per line vary. The face line "7 4 0 1 2 3 0" is flags 7,
// four corners 0 1 2 3 and an empty texture list; "0 3 3 2 1 2 9 9" is flags 0, three corners 3 2
// 1 and two texture values. The blank line among the vertices does not count as an entry, and the
// edge line at the end has to be passed over.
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
    // The four-cornered face is split as a fan around its first corner: 0 1 2 3 gives (0 1 2) and
    // (0 2 3). The triangle 3 2 1 keeps its corner order.
    EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {3, 2, 1}}));
}

// Data follows the order of the elements in the header, so the face line comes first and refers to
// vertices not yet read. Coordinates are matched by property name, not position: with z y x
// declared, the line "1 2 3" gives z = 1 and x = 3. The last line has no line end and must still
// count.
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

std::string BinaryHeader(int vertices, int faces, bool big = false) {
    return std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") + " 1.0\n"
           "element vertex " + std::to_string(vertices) + "\n"
           "property double x\nproperty float y\nproperty short z\n"
           "property float nx\nproperty list ushort int16 junk\nproperty uchar alpha\n"
           "element face " + std::to_string(faces) + "\n"
           "property int32 tag\nproperty list uchar uint vertex_indices\n"
           "element material 1\nproperty double shine\n"
           "end_header\n";
}

// Packs one vertex in the property order of BinaryHeader: x, y, z, nx, the junk list with count 2
// and values 7 and 8, then alpha. That makes 8 + 4 + 2 + 4 + 2 + 4 + 1 = 25 bytes; the truncation
// test depends on this size.
Packer Vertex(double x, float y, int16_t z, bool big = false) {
    Packer p(big);
    p.Put(x).Put(y).Put(z).Put(0.0f).Put(uint16_t(2)).Put(int16_t(7)).Put(int16_t(8)).Put(uint8_t(255));
    return p;
}

// A complete file with one five-cornered face. After the header come 5 * 25 = 125 bytes of
// vertices, 25 bytes of face (tag 4, count 1, five indices of 4) and 8 bytes of material, 158 in
// all. Changing any of these sizes moves the cut points in the truncation test.
std::string BinaryPentagon(bool big = false) {
    std::string s = BinaryHeader(5, 1, big);
    s += Vertex(0, 0, 0, big).bytes + Vertex(1, 0, 0, big).bytes + Vertex(1.25, 1, 0, big).bytes +
         Vertex(0.5, 2, 0, big).bytes + Vertex(-0.25, 1, -3, big).bytes;
    s += Packer(big).Put(int32_t(-1)).Put(uint8_t(5)).Put(uint32_t(0)).Put(uint32_t(1)).Put(uint32_t(2))
             .Put(uint32_t(3)).Put(uint32_t(4)).bytes;
    s += Packer(big).Put(1.0).bytes;
    return s;
}

TEST(PlyReader, BinaryWithSkippedPropertiesOfEveryWidthInBothByteOrders) {
    for (bool big : {false, true}) {
        qmModel mesh;
        std::string error;
        ASSERT_TRUE(ParsePly("m.ply", BinaryPentagon(big), mesh, error)) << error;
        ASSERT_EQ(mesh.vertices.size(), 5u);
        // The coordinates compared here have exact float values, so plain equality works although
        // x is stored as a double and z as a short. The -3 also shows that the short is read with
        // its sign.
        EXPECT_EQ(mesh.vertices[2].x, 1.25f);
        EXPECT_EQ(mesh.vertices[3].y, 2.0f);
        EXPECT_EQ(mesh.vertices[4].z, -3.0f);
        EXPECT_EQ(Triangles(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
        EXPECT_TRUE(mesh.normals.empty()) << "nx alone is no normal";
        EXPECT_TRUE(mesh.uvs.empty());
    }
}

TEST(PlyReader, BinaryTruncatedAnywhereIsRefusedWithItsEntry) {
    // A cut is refused either by the size check of the header's counts or,
    // when the declared entries could still fit, at the entry being read.
    std::string full = BinaryPentagon();
    size_t body = BinaryHeader(5, 1).size();
    // The last 8 bytes are the material's double, so the condition cut + 8 < full.size() makes
    // each cut remove at least the final byte of the face. The longest piece tried keeps 149 of
    // the 158 data bytes.
    for (size_t cut = body; cut + 8 < full.size(); ++cut) {
        std::string error = PlyError(full.substr(0, cut));
        EXPECT_TRUE(error.find("unexpected end of file (binary data truncated)") != std::string::npos ||
                    error.find("more than the file can hold") != std::string::npos)
            << cut << error;
    }
    // Even with an empty junk list a vertex takes 21 bytes, so five need at least 105 and 60 bytes
    // cannot hold them: the count itself is refused, at its header line.
    EXPECT_EQ(PlyError(full.substr(0, body + 60)),
              "m.ply:3: element 'vertex' declares 5 entries, more than the file can hold");
    // Here 120 bytes are enough for the smallest possible entries, 105 for the vertices, 5 for the
    // face and 8 for the material, so reading starts. Four real vertices use 100 bytes and the
    // fifth, vertex 4, finds only 20 of its 25.
    EXPECT_EQ(PlyError(full.substr(0, body + 120)), "m.ply: vertex 4: unexpected end of file (binary data truncated)");
    EXPECT_EQ(PlyError(full.substr(0, full.size() - 9)), "m.ply: face 0: unexpected end of file (binary data truncated)");
}

TEST(PlyReader, BinaryBadValuesNameTheirEntry) {
    // Builds a file of three good vertices and one face with the given corners. The corner count
    // is written from the list's size, so count and data agree and the error comes from the
    // indices or from having too few corners.
    auto withFace = [](std::initializer_list<uint32_t> corners) {
        std::string s = BinaryHeader(3, 1);
        s += Vertex(0, 0, 0).bytes + Vertex(1, 0, 0).bytes + Vertex(0, 1, 0).bytes;
        Packer face;
        face.Put(int32_t(0)).Put(uint8_t(corners.size()));
        for (uint32_t c : corners) face.Put(c);
        return s + face.bytes + Packer().Put(1.0).bytes;
    };
    EXPECT_EQ(PlyError(withFace({0, 1, 3})), "m.ply: face 0: vertex index 3 out of range (3 vertices)");
    // 4000000000 does not fit a signed 32-bit integer. The message must show it as it was written,
    // not as a negative number.
    EXPECT_EQ(PlyError(withFace({0, 1, 4000000000u})),
              "m.ply: face 0: vertex index 4000000000 out of range (3 vertices)");
    EXPECT_EQ(PlyError(withFace({0, 1})), "m.ply: face 0: face has 2 corners (at least 3 needed)");

    std::string nanVertex = BinaryHeader(2, 0) + Vertex(0, 0, 0).bytes + Vertex(0, std::nanf(""), 0).bytes;
    EXPECT_EQ(PlyError(nanVertex + Packer().Put(1.0).bytes), "m.ply: vertex 1: coordinate y is not a finite number");
    // 1e300 is finite as a double but far beyond the largest float, about 3.4e38, so it gets a
    // message of its own, apart from the one for values that are not finite.
    std::string hugeVertex = BinaryHeader(1, 0) + Vertex(1e300, 0, 0).bytes + Packer().Put(1.0).bytes;
    EXPECT_EQ(PlyError(hugeVertex), "m.ply: vertex 0: coordinate x (1e+300) is out of range");

    // A negative list count in a signed count type.
    std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty uchar x\nproperty uchar y\n"
                    "property uchar z\nelement face 1\nproperty list char int vertex_indices\nend_header\n";
    // Nine zero bytes are the three vertices of three uchar each. The count -3 is stored as the
    // byte 253, so reading it as unsigned would give a different message. The 12 bytes behind it
    // leave room for three int indices.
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
    // This count fits a 64-bit integer but not a 32-bit one, and is refused at its own line,
    // before the lack of properties is reported.
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement vertex 99999999999\nend_header\n"),
              "m.ply:3: element count '99999999999' out of range");
    // More digits than a 64-bit integer holds.
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nelement vertex 10000000000000000000\nend_header\n"),
              "m.ply:3: element count '10000000000000000000' out of range");
    // An entry without properties has no data of its own, so the file's size could not limit such
    // a count.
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
        {"ply\nformat binary_middle_endian 1.0\n",
         "m.ply:2: unsupported format 'binary_middle_endian' (ascii, binary_little_endian and binary_big_endian are read)"},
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
        // The end-of-file case gets no padding, since it is about where the text stops. Its longer
        // numerals such as 0.000 supply the room instead: two lines of 18 characters, where the
        // short form would have only 12 for a file declaring three vertices and a face.
        std::string tail = c.error.find("end of file") == std::string::npos ? padding : "";
        EXPECT_EQ(PlyError(header + c.body + tail), c.error) << c.body;
    }
}

}  // namespace

namespace {

const char kAsciiVertices[] =
    "element vertex 5\nproperty float x\nproperty float y\nproperty float z\n";
const char kFiveVertices[] = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n2 0 0\n";

// Each index after the second adds a triangle with the two before it, and every other one has its
// first two corners swapped to keep the same facing: 1 2 3 becomes (2 1 3). After -1 the
// alternation starts anew, so 3 1 4 is not swapped. The final 4 would give (1 4 4), which has no
// area and is dropped. The list count 10 includes the -1 and the repeated index.
TEST(PlyReader, StripsKeepTheirOrientationAndRestartAtMinusOne) {
    // Strip 0 1 2 3 4: (0 1 2), (2 1 3), (2 3 4); after -1, 3 1 4 and a
    // repeated index that only joins strips.
    const std::string ascii = std::string("ply\nformat ascii 1.0\n") + kAsciiVertices +
                              "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" +
                              kFiveVertices + "10 0 1 2 3 4 -1 3 1 4 4\n";
    qmModel mesh;
    std::string error;
    ASSERT_TRUE(ParsePly("m.ply", ascii, mesh, error)) << error;
    const std::vector<std::vector<int>> expected = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {3, 1, 4}};
    EXPECT_EQ(Triangles(mesh), expected);

    // The same strip in binary, with the unsigned restart value, beside faces.
    for (bool big : {false, true}) {
        std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                        " 1.0\nelement vertex 5\nproperty uchar x\nproperty uchar y\nproperty uchar z\n"
                        "element face 1\nproperty list uchar ushort vertex_indices\n"
                        "element tristrips 1\nproperty list uint uint vertex_indices\nend_header\n";
        // The length must be given because the literal contains zero bytes, and a string built
        // from the pointer alone would end at the first. The 15 single bytes hold the same
        // positions as kFiveVertices and read alike in both byte orders.
        s += std::string("\0\0\0\1\0\0\0\1\0\1\1\0\2\0\0", 15);
        s += Packer(big).Put(uint8_t(3)).Put(uint16_t(4)).Put(uint16_t(3)).Put(uint16_t(2)).bytes;
        Packer strip(big);
        strip.Put(uint32_t(10));
        // 0xffffffff has the same 32 bits as -1, so the restart must be recognised before the
        // index is checked against the five vertices.
        for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 0xffffffffu, 3u, 1u, 4u, 4u}) strip.Put(i);
        // The mesh still holds the triangles of the previous parse, so the exact comparison below
        // also requires ParsePly to replace old contents rather than add to them.
        ASSERT_TRUE(ParsePly("m.ply", s + strip.bytes, mesh, error)) << error;
        std::vector<std::vector<int>> withFace = {{4, 3, 2}};
        withFace.insert(withFace.end(), expected.begin(), expected.end());
        EXPECT_EQ(Triangles(mesh), withFace);
    }

    EXPECT_EQ(PlyError(std::string("ply\nformat ascii 1.0\n") + kAsciiVertices +
                       "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" + kFiveVertices +
                       "4 0 1 2 5\n"),
              "m.ply:15: vertex index 5 out of range (5 vertices)");
    EXPECT_EQ(PlyError(std::string("ply\nformat ascii 1.0\n") + kAsciiVertices +
                       "element tristrips 1\nproperty list int float vertex_indices\nend_header\n"),
              "m.ply:7: tristrips property 'vertex_indices' must be a list of integers");
}

// The properties are declared as v, x, y, z, nz, ny, nx, u, so only matching by name gives the
// right result. The first line, "0.5 0 0 0 1 0 0 0.25", means v = 0.5, a position at the origin,
// nz = 1 and u = 0.25.
TEST(PlyReader, NormalsAndTextureCoordinatesOfEverySpelling) {
    for (const char* uv : {"u v", "s t", "texture_u texture_v"}) {
        std::string names = uv;
        std::string u = names.substr(0, names.find(' ')), v = names.substr(names.find(' ') + 1);
        const std::string text = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float " + v +
                                 "\nproperty float x\nproperty float y\nproperty float z\nproperty float nz\n"
                                 "property float ny\nproperty float nx\nproperty float " + u +
                                 "\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                                 "0.5 0 0 0 1 0 0 0.25\n1 1 0 0 0 1 0 1\n0 0 1 0 0 0 1 0\n3 0 1 2\n";
        qmModel mesh;
        std::string error;
        ASSERT_TRUE(ParsePly("m.ply", text, mesh, error)) << uv << error;
        ASSERT_EQ(mesh.normals.size(), 3u) << uv;
        ASSERT_EQ(mesh.uvs.size(), 3u) << uv;
        EXPECT_EQ(mesh.normals[0].z, 1.0f);
        EXPECT_EQ(mesh.normals[1].y, 1.0f);
        EXPECT_EQ(mesh.normals[2].x, 1.0f);
        EXPECT_EQ(mesh.uvs[0].u, 0.25f);
        EXPECT_EQ(mesh.uvs[0].v, 0.5f);
        EXPECT_EQ(mesh.uvs[1].u, 1.0f);
    }
    // A bad normal is named like a bad coordinate.
    std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                    "property float z\nproperty float nx\nproperty float ny\nproperty float nz\nproperty double u\n"
                    "property double v\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n";
    // Values follow the header: three float coordinates, three float normal components, then u and
    // v as doubles. The fifth value is ny. The file declares no face entries, yet the bad vertex
    // is what gets reported.
    Packer nanNormal;
    nanNormal.Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(std::nanf("")).Put(0.0f).Put(0.0).Put(0.0);
    EXPECT_EQ(PlyError(s + nanNormal.bytes), "m.ply: vertex 0: normal ny is not a finite number");
    Packer hugeUV;
    hugeUV.Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0).Put(1e300);
    EXPECT_EQ(PlyError(s + hugeUV.bytes), "m.ply: vertex 0: texture coordinate v (1e+300) is out of range");
}

// The message lists the elements in header order with their counts, and has separate wording for a
// header that declares none. Both files are otherwise readable, so the lack of faces is the only
// complaint.
TEST(PlyReader, WithoutFacesOrStripsSaysWhatTheFileHas) {
    EXPECT_EQ(PlyError(std::string("ply\nformat ascii 1.0\n") + kAsciiVertices +
                       "element edge 2\nproperty int vertex1\nproperty int vertex2\nend_header\n" + kFiveVertices +
                       "0 1\n1 2\n"),
              "m.ply: no faces: the file has the elements 'vertex' (5), 'edge' (2); triangles are read from the "
              "vertex_indices list of a 'face' element (polygons) or a 'tristrips' element (triangle strips, -1 "
              "restarts)");
    EXPECT_EQ(PlyError("ply\nformat ascii 1.0\nend_header\n"),
              "m.ply: no faces: the file has no elements; triangles are read from the vertex_indices list of a "
              "'face' element (polygons) or a 'tristrips' element (triangle strips, -1 restarts)");
}

// A model file on disk, removed at the end.
struct TempModel {
    explicit TempModel(const std::string& bytes, const char* extension) {
        char pattern[] = "/tmp/model_test_XXXXXX";
        int fd = mkstemp(pattern);
        path = std::string(pattern) + extension;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (fd >= 0) {
            close(fd);
            std::remove(pattern);
        }
    }
    // Runs also when a failed ASSERT leaves the test early, so the file does not stay behind. The
    // object must outlive every read of its path.
    ~TempModel() { std::remove(path.c_str()); }
    std::string path;
};

TEST(ModelFile, ReadInBlocksGivesWhatTheFileImageGives) {
    // Larger than the reading block, so lines and binary values straddle
    // block ends; one comment line is longer than a block by itself.
    std::string obj = "# " + std::string(3 << 20, 'c') + "\n";
    std::string ply = "ply\nformat binary_big_endian 1.0\nelement vertex 200000\nproperty float x\nproperty float y\n"
                      "property double z\nelement face 199998\nproperty list uchar int vertex_indices\nend_header\n";
    // A vertex takes 16 bytes (two floats and a double) and a face 13, which gives about 3.2 MB
    // and 2.6 MB of data. The odd face size keeps moving the values relative to any even block
    // size.
    Packer vertices(true), faces(true);
    for (int i = 0; i < 200000; ++i) {
        obj += "v " + std::to_string(i) + " " + std::to_string(i % 7) + ".5 -" + std::to_string(i % 3) + "\n";
        vertices.Put(float(i)).Put(float(i % 7) + 0.5f).Put(-double(i % 3));
    }
    for (int i = 0; i + 2 < 200000; ++i) {
        // OBJ counts vertices from 1 and PLY from 0, so the same triangle is written with i + 1
        // here and with i in the packed faces. That lets both formats share the checks below.
        obj += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
        faces.Put(uint8_t(3)).Put(int32_t(i)).Put(int32_t(i + 1)).Put(int32_t(i + 2));
    }
    ply += vertices.bytes + faces.bytes;
    // The PLY data gets the extension .model, so its format cannot be taken from a .ply ending.
    // The second letter of the extension, 'o' or 'm', selects the parser for the comparison.
    for (const auto& [bytes, extension] : {std::pair<std::string, const char*>{obj, ".obj"}, {ply, ".model"}}) {
        TempModel file(bytes, extension);
        qmModel fromFile, fromMemory;
        std::string error;
        ASSERT_TRUE(ReadModelFile(file.path, fromFile, error)) << error;
        ASSERT_TRUE(extension[1] == 'o' ? ParseObj("m", bytes, fromMemory, error) : ParsePly("m", bytes, fromMemory, error));
        ASSERT_EQ(fromFile.vertices.size(), 200000u);
        // The last vertex has i = 199999, which leaves 2 when divided by 7 and 1 when divided by
        // 3, hence y = 2.5 and z = -1.
        EXPECT_EQ(fromFile.vertices.back().y, 2.5f);
        EXPECT_EQ(fromFile.vertices.back().z, -1.0f);
        EXPECT_EQ(Triangles(fromFile), Triangles(fromMemory));
        EXPECT_EQ(fromFile.triangles.size(), 199998u);
    }

    // Cut short, the file gives the message the image gives.
    TempModel cut(ply.substr(0, ply.size() - 5), ".ply");
    qmModel mesh;
    std::string error;
    EXPECT_FALSE(ReadModelFile(cut.path, mesh, error));
    EXPECT_EQ(error, cut.path + ": face 199997: unexpected end of file (binary data truncated)");
}

TEST(ModelFile, OpenAndReadFailuresNameTheFile) {
    qmModel mesh;
    std::string error;
    EXPECT_FALSE(ReadModelFile("/nonexistent/m.obj", mesh, error));
    EXPECT_EQ(error, "/nonexistent/m.obj: cannot open file (No such file or directory)");
    // On Linux a directory can be opened for reading, and only the read itself fails. The message
    // therefore says "cannot read" where the missing file above says "cannot open".
    EXPECT_FALSE(ReadModelFile("/tmp", mesh, error));
    EXPECT_EQ(error, "/tmp: cannot read file (Is a directory)");
    // The file has one valid vertex but no face, so reading succeeds and the refusal concerns the
    // finished mesh. The message carries the path but no line number.
    TempModel empty("v 0 0 0\n", ".obj");
    EXPECT_FALSE(ReadModelFile(empty.path, mesh, error));
    EXPECT_EQ(error, empty.path + ": no faces (a mesh needs at least one triangle)");
}

}  // namespace
