// Triangles, boxes and meshes seen from outside: statement messages,
// hostile mesh statements, and the same picture from the grid, both
// hierarchy rules and the flat list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Runs the renderer as a child process on scene texts built here, then compares its exit status,
// console output and image bytes with expected values. Render does one such run in a temporary
// directory and returns the three results as a SceneRun. The statement tests put their expected
// console text together from kReading, Error and Failed and match it as a whole, so an additional,
// absent or reordered message counts as a failure. The picture tests take one run as the reference
// and require the same bytes from the other ways of finding ray hits.
struct SceneRun {
    int status = -1;
    std::string plain;  // console output, timing masked, percentage lines dropped
    std::string picture;
};

// Renders text as scene.scn at size x size into a PPM, from inside the
// scene's directory, with extra options after the defaults.
SceneRun Render(const std::string& text, std::vector<std::string> extra = {}, int size = 2) {
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    // Relative names, together with running inside the directory, keep the temporary path out of
    // the console output. The expected texts can then spell out "scene.scn" and "out.ppm"
    // literally.
    std::vector<std::string> args = {"scene.scn", "-o", "out.ppm", "-w", std::to_string(size), "-h",
                                     std::to_string(size)};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunProgram(VELT_BIN, args, dir.Path());
    SceneRun s;
    s.status = r.status;
    s.plain = StripProgress(MaskTimes(r.err));
    s.picture = ReadFile(dir.File("out.ppm"));
    return s;
}

// Printed ahead of everything else whether the load succeeds or fails, so both kinds of expected
// text start with it.
const std::string kReading = "Reading scene file \"scene.scn\".\n";

// Adds the line break itself. The "Required key" messages passed in already end in one, so those
// expect an empty line after them.
std::string Error(int line, const std::string& message) {
    return "qmParser::ReadToken(): parse error, line " + std::to_string(line) + ": " + message + "\n";
}

// The console output of a load that failed with these messages.
std::string Failed(const std::string& messages) { return kReading + messages; }

// Four vertices, indices 0 to 3, at the corners of a unit square. The closing line break matters:
// whatever a test appends starts on the next line, which the expected line numbers count on.
const std::string kSquare = "v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > v < 1 1 0 >\n";

TEST(GeometryStatements, MessagesInOrder) {
    struct Case {
        // An error doesn't end the parse, and a token of the wrong kind is used up. In the last
        // case color is an unknown key, the < after it is consumed where } was expected, and the 1
        // that follows is then reported where the end of the file should be.
        std::string text, messages;
    } cases[] = {
        {"mesh { }\n", Error(1, "Required key \"material\" missing.\n") + Error(2, "malformed mesh key.")},
        {"triangle { a { p < 0 0 0 > } c { p < 0 1 0 > } color < 1 1 1 > }\n",
         Error(1, "Required key \"b\" missing.\n") + Error(2, "malformed triangle key.")},
        // The order rule holds even when a material follows.
        {"mesh { " + kSquare + "t < 0 1 2 >\nmaterial { } }\n",
         Error(2, "material key must be before triangle key.") + Error(4, "malformed mesh key.")},
        {"mesh { material { } v < 0 0 0 > v < 1 0 0 > v < 0 1 0 >\nt < 0 1 3 > t < 0 1 -1 >\nt < 2 1 0 > }\n",
         Error(2, "triangle indices out of range.") + Error(3, "triangle indices out of range.") +
             Error(4, "malformed mesh key.")},
        {"mesh { material { } " + kSquare + "t < 0 1 2 > color < 1 0 0 > }\n",
         Error(2, "unknown key.") + Error(2, "expected `} (end aggregate)', encountered `< (begin list)'.") +
             Error(2, "malformed mesh key.") + Error(2, "expected `eof', encountered `int' (\"1\").")},
    };
    for (const Case& c : cases) {
        SceneRun r = Render(c.text);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.plain, Failed(c.messages)) << c.text;
    }
}

TEST(GeometryStatements, MeshesCountTheirTriangles) {
    // A named mesh of 12 triangles with two materials, an empty mesh and a
    // triangle statement.
    std::string cube = "mesh \"cube\" { material { diffuse < 1 0 0 > }\n";
    // The bits of i are the corner's coordinates: x is bit 0, y bit 1 and z bit 2. Corner 6 is
    // therefore 0 1 1. The last shift needs no mask because i stays below 8.
    for (int i = 0; i < 8; ++i)
        cube += "v < " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + " >\n";
    // Six triangles follow each material. The rule that a material comes before the triangles
    // concerns the first one; a further material between triangles is accepted.
    cube +=
        "t < 0 2 1 > t < 1 2 3 > t < 4 5 6 > t < 5 7 6 > t < 0 1 4 > t < 1 5 4 >\n"
        "material { diffuse < 0 1 0 > }\n"
        "t < 2 6 3 > t < 3 6 7 > t < 0 4 2 > t < 2 4 6 > t < 1 3 5 > t < 3 7 5 > }\n";
    SceneRun r = Render(cube + "mesh { material { } " + kSquare + "}\n" +
                        "triangle { a { p < 0 0 0 > } b { p < 1 0 0 > } c { p < 0 1 0 > } color < 1 1 1 > }\n");
    EXPECT_EQ(r.status, 0);
    // 12 from the cube, 0 from the empty mesh and 1 from the triangle statement make 13. Counts
    // are padded to four columns, and the lights line appears even for zero.
    EXPECT_EQ(r.plain, kReading + "  13 triangles.\n   0 lights.\n<time>.\nBuilding regular grid subdivision.\n" +
                           "<time>.\nRaytracing scene.\n<time>.\nWriting image to \"out.ppm\".\n");

    // A mesh without triangles loads; nothing hits it and no triangle line
    // is printed.
    r = Render("background < 0 0 1 >\nmesh { material { ambient < 1 1 1 > } " + kSquare + "}\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.plain, kReading + "   0 lights.\n<time>.\nBuilding regular grid subdivision.\n" +
                           "<time>.\nRaytracing scene.\n<time>.\nWriting image to \"out.ppm\".\n");
    // With fewer than 12 bytes the subtraction below would wrap around and substr would throw, so
    // the test has to stop here.
    ASSERT_GE(r.picture.size(), 12u);
    // The default size of 2 x 2 at three bytes a pixel gives the last 12 bytes, each pixel the
    // blue background. The explicit length is needed because the bytes contain zeros, at which a
    // plain C string would end.
    EXPECT_EQ(r.picture.substr(r.picture.size() - 12), std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\xff", 12));
}

TEST(GeometryStatements, HostileMeshStatements) {
    std::string manyVertices = "mesh { material { }\n";
    for (int i = 0; i < 2000000; ++i) manyVertices += "v<0 1 2>\n";
    manyVertices += "}\n";
    // What the parser reports for each block still open when the text runs out. The case cut off
    // in the material expects it twice, once for the material and once for the mesh around it.
    const std::string eof = "expected `} (end aggregate)', encountered `eof'.";
    struct Case {
        // Labels the case in failure output in place of the text, which for the two million
        // vertices is 18 MB.
        const char* what;
        std::string text;
        int status;
        std::string messages;
    } cases[] = {
        {"two million vertices and no triangle", manyVertices, 0, "   0 lights.\n"},
        {"indices beyond the int range", "mesh { material { } " + kSquare + "t < 0 1 99999999999 > t < -99999999999 1 2 > }\n",
         1,
         Error(2, "triangle indices out of range.") + Error(2, "triangle indices out of range.") +
             Error(3, "malformed mesh key.")},
        {"cut off in a vertex", "mesh { material { } v < 0 0 0 > v < 1", 1,
         Error(1, "expected `float', encountered `eof'.") + Error(1, "expected `float', encountered `eof'.") +
             Error(1, "expected `> (end list)', encountered `eof'.") + Error(1, eof) +
             Error(1, "malformed mesh key.")},
        {"cut off in a triangle entry", "mesh { material { } " + kSquare + "t < 0 1", 1,
         Error(2, "expected `int', encountered `eof'.") + Error(2, "expected `> (end list)', encountered `eof'.") +
             Error(2, eof) + Error(2, "malformed mesh key.")},
        {"cut off in the material", "mesh { material {", 1,
         Error(1, eof) + Error(1, eof) + Error(1, "malformed mesh key.")},
        {"cut off in the name", "mesh \"cube", 1,
         Error(1, "unterminated string.") + Error(1, "expected `{ (begin aggregate)', encountered `eof'.") +
             Error(1, "Required key \"material\" missing.\n") + Error(1, eof) + Error(1, "malformed mesh key.")},
        {"a block where a vertex belongs", "mesh { material { } v { } }\n", 1,
         Error(1, "expected `< (begin list)', encountered `{ (begin aggregate)'.") +
             Error(1, "expected `float', encountered `} (end aggregate)'.") +
             Error(1, "expected `float', encountered `} (end aggregate)'.") +
             Error(2, "expected `float', encountered `eof'.") +
             Error(2, "expected `> (end list)', encountered `eof'.") + Error(2, eof) +
             Error(2, "malformed mesh key.")},
    };
    for (const Case& c : cases) {
        SceneRun r = Render(c.text);
        EXPECT_EQ(r.status, c.status) << c.what;
        std::string plain = r.plain;
        size_t end = plain.find("<time>");  // what follows a successful load is not of interest here
        // A failed load prints no time, so its text stays uncut and is compared to the end.
        // Resizing to npos would throw.
        if (end != std::string::npos) plain.resize(end);
        EXPECT_EQ(plain, kReading + c.messages) << c.what;
    }
}

// A scene of every primitive seen straight down the z axis: with an odd
// picture size the middle row and column of rays have zero components.
std::string AxisScene() {
    std::string s =
        "background < 0.1 0.1 0.2 >\nambient < 0.2 0.2 0.2 >\n"
        "view { eye < 0 0 30 > lookat < 0 0 0 > up < 0 1 0 > }\n"
        "light { position < 8 10 40 > diffuse < 0.8 0.8 0.8 > specular < 1 1 1 > }\n"
        "light { position < -10 -4 25 > diffuse < 0.3 0.3 0.4 > }\n"
        "material \"m\" { ambient < 0.3 0.3 0.3 > diffuse < 0.7 0.6 0.5 > specular < 0.5 0.5 0.5 > exponent 30 }\n";
    // Rows of spheres along the axes, a column of them along the line of
    // sight, and boxes and triangles between them.
    for (int i = -6; i <= 6; ++i) {
        std::string k = std::to_string(i);
        s += "sphere { center < " + k + " 0 0 > radius 0.45 material \"m\" }\n";
        // The remainder keeps the sign of i, so the depths run from -2 to 2: -5 gives -2, 5 gives
        // 2. At i = 0 this sphere, the one before and the one after share the origin as center,
        // with radii 0.3, 0.45 and 1.6.
        s += "sphere { center < 0 " + k + " " + std::to_string(i % 3) + " > radius 0.3 color < 0.2 0.9 0.3 > }\n";
        // From z 18 with radius 1 back to z -18 with radius 2.2. The central ray passes through
        // all 13, so every mode has to pick the nearest of many candidates, some of which overlap.
        s += "sphere { center < 0 0 " + std::to_string(-3 * i) + " > radius " + std::to_string(1 + (i + 6) * 0.1) +
             " color < 0.9 0.2 0.2 > }\n";
        s += "box { p0 < " + k + " -6 -2 > p1 < " + std::to_string(i + 0.5) + " -5 -1 > material \"m\" }\n";
        // Neighbors share the corner at i + 1, so the row has no gaps between its base edges.
        s += "triangle { a { p < " + k + " 5 0 > } b { p < " + std::to_string(i + 1) + " 5 0 > } c { p < " + k +
             " 6 1 > } color < 0.3 0.4 1 > }\n";
    }
    s += "box { p0 < -8 -8 -20 > p1 < 8 8 -19 > color < 0.8 0.8 0.8 > }\n";
    // A flat pyramid whose four triangles share vertex 4, the tip, which points toward the eye.
    s += "mesh { material \"m\" v < -7 -7 -5 > v < 7 -7 -5 > v < 7 7 -5 > v < -7 7 -5 > v < 0 0 -4 >\n"
         "t < 0 1 4 > t < 1 2 4 > t < 2 3 4 > t < 3 0 4 > }\n";
    return s;
}

TEST(GeometryRender, FourModesGiveTheSamePicture) {
    const std::string scene = AxisScene();
    // The flat list is the reference since it involves neither the grid nor a hierarchy.
    SceneRun list = Render(scene, {"-rgs", "false"}, 65);
    ASSERT_EQ(list.status, 0) << list.plain;
    // Strictly more than the pixel bytes, as the PPM header comes on top. Without this, two empty
    // pictures would count as equal.
    ASSERT_GT(list.picture.size(), 65u * 65u * 3u);
    const std::vector<std::string> modes[] = {{}, {"-bvh", "true"}, {"-bvh", "true", "-sort", "true"}};
    for (const auto& mode : modes) {
        SceneRun r = Render(scene, mode, 65);
        EXPECT_EQ(r.status, 0);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both images into the log.
        EXPECT_TRUE(r.picture == list.picture) << (mode.empty() ? "grid" : mode.back());
    }
}

TEST(GeometryRender, TorusExample) {
    // The bundled example of all three statements, at a small size: the
    // same picture in every mode, and not only background.
    const std::string scene = std::string(VELT_SOURCE_DIR) + "/examples/torus.scn";
    // Filled by the first mode, the flat list; the later modes are compared with it.
    std::string first;
    const std::vector<std::string> modes[] = {
        {"-rgs", "false"}, {}, {"-bvh", "true"}, {"-bvh", "true", "-sort", "true"}};
    for (const auto& mode : modes) {
        TempDir dir;
        std::vector<std::string> args = {scene, "-o", dir.File("out.ppm"), "-w", "48", "-h", "48"};
        args.insert(args.end(), mode.begin(), mode.end());
        RunResult r = RunProgram(VELT_BIN, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(StripProgress(r.err).find("   1 sphere.\n4119 triangles.\n   2 boxes.\n   2 lights.\n"),
                  std::string::npos)
            << r.err;
        std::string picture = ReadFile(dir.File("out.ppm"));
        ASSERT_GT(picture.size(), 48u * 48u * 3u);
        if (first.empty()) {
            first = picture;
            const std::string corner = picture.substr(picture.size() - 3);  // bottom right: the floor
            // Both offsets count back from the end of the file, where the 48 * 48 * 3 = 6912 pixel
            // bytes lie, so the length of the header doesn't matter.
            const std::string top = picture.substr(picture.size() - 48 * 48 * 3, 3);  // top left: background
            EXPECT_NE(corner, top);
        } else {
            EXPECT_TRUE(picture == first) << (mode.empty() ? "grid" : mode.back());
        }
    }
}

}  // namespace
