// The scene reader seen from outside: the loader's summary, its error
// rules, the material table, and light, view, material and texture
// statements, run through the real velt binary on small scene files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Drives the velt binary on small scene files and checks its console text, exit status and pixels.
// Render writes the scene into a temporary directory, runs the program there and returns a
// SceneRun, whose texts are compared with strings built from kReading, kAfterLoad and Error, and
// whose pixels are compared with Fill. Tests that need an existing picture to survive a failed
// load call RunProgram themselves, since they must write that picture before the run.
struct SceneRun {
    int status = -1;
    std::string err;     // the whole console output, timing masked
    std::string plain;   // the same without percentage lines
    std::string pixels;  // the 2 x 2 picture's RGB bytes
};

// Renders scene.scn (holding text) at 2 x 2 without an acceleration
// structure, from inside the scene's directory.
SceneRun Render(const std::string& text, std::vector<std::string> extra = {}) {
    // The directory has to outlive both the run and the reading of the picture, so everything is
    // copied into the result before returning.
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    // The file names are relative because the console output quotes them, and kReading and
    // kAfterLoad expect exactly these names.
    std::vector<std::string> args = {"scene.scn", "-o", "out.ppm", "-w", "2", "-h", "2", "-rgs", "false"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunProgram(VELT_BIN, args, dir.Path());
    SceneRun s;
    s.status = r.status;
    s.err = MaskTimes(r.err);
    s.plain = StripProgress(s.err);
    std::string out = ReadFile(dir.File("out.ppm"));
    // The pixels are the last 2 x 2 x 3 = 12 bytes, so the PPM header need not be parsed. With
    // fewer bytes pixels stays empty, which cannot equal the 12 bytes of a Fill.
    if (out.size() >= 12) s.pixels = out.substr(out.size() - 12);
    return s;
}

// Whether a line is a summary line, a count and then a kind.
bool HasSummaryLine(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // For "   2 boxes." digits is 3 and space is 4, so the kind is compared from position 5.
        const size_t digits = line.find_first_not_of(' ');
        const size_t space = line.find_first_not_of("0123456789", digits);
        // Skips blank lines, lines that do not start with a number and numbers with no space after
        // them. The test for npos must come before line[space] is read.
        if (digits == std::string::npos || space == digits || space == std::string::npos || line[space] != ' ') continue;
        for (const char* kind : {"sphere", "triangle", "box", "light"})
            if (line.compare(space + 1, std::strlen(kind), kind) == 0) return true;
    }
    return false;
}

const std::string kReading = "Reading scene file \"scene.scn\".\n";
// Starts with the masked loading time and fits plain output only, because the progress lines of
// the rendering are left out.
const std::string kAfterLoad = "<time>.\nRaytracing scene.\n<time>.\nWriting image to \"out.ppm\".\n";

// Adds the closing newline itself. The "Required key" messages carry one of their own, so they are
// followed by an empty line in the output.
std::string Error(int line, const std::string& message) {
    return "qmParser::ReadToken(): parse error, line " + std::to_string(line) + ": " + message + "\n";
}

// Four pixels of one colour.
std::string Fill(unsigned char r, unsigned char g, unsigned char b) {
    std::string s;
    // The casts are required: narrowing an unsigned char variable to char inside braces does not
    // compile.
    for (int i = 0; i < 4; ++i) s += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return s;
}

// A sphere that covers the whole view of the default camera.
std::string BigSphere(const std::string& material) {
    // The material argument is spliced in as scene text, so it must be a whole key such as "color
    // < 1 0 0 >" or "material \"m\"".
    return "sphere { center < 0 0 0 > radius 4 " + material + " }\n";
}

// The order of the corners decides the facing: (b - a) x (c - a) is (0, 0, 1) here. kBack swaps b
// and c and gets (0, 0, -1), kEdgeOn gives (0, -1, 0), and kCollinear gives a zero vector.
const char* kFront = "triangle { a { p < 0 0 0 > } b { p < 1 0 0 > } c { p < 0 1 0 > } color < 1 1 1 > }\n";
const char* kBack = "triangle { a { p < 0 0 0 > } b { p < 0 1 0 > } c { p < 1 0 0 > } color < 1 1 1 > }\n";
const char* kEdgeOn = "triangle { a { p < 0 0 0 > } b { p < 1 0 0 > } c { p < 0 0 1 > } color < 1 1 1 > }\n";
const char* kCollinear = "triangle { a { p < 0 0 0 > } b { p < 1 0 0 > } c { p < 2 0 0 > } color < 1 1 1 > }\n";

}  // namespace

TEST(SceneLoad, ExactConsoleOutputWithProgress) {
    // Ten bytes, so every byte read prints a line; the space after the
    // keyword is read, pushed back (50 % again) and read once more.
    SceneRun r = Render("light { }\n");
    EXPECT_EQ(r.status, 0);
    // Compares err, not plain, because the progress lines are the point here. Rendering adds four
    // steps of 25 % for the four pixels.
    EXPECT_EQ(r.err, kReading +
                         "  10%\r  20%\r  30%\r  40%\r  50%\r  60%\r  50%\r  60%\r  70%\r  80%\r  90%\r 100%\r"
                         "   1 light.\n<time>.\nRaytracing scene.\n  25%\r  50%\r  75%\r 100%\r<time>.\n"
                         "Writing image to \"out.ppm\".\n");
}

TEST(SceneLoad, EmptyAndCommentOnlyFiles) {
    // The second text covers both comment styles, a carriage return and trailing blanks. The light
    // count is printed even when it is zero, while kinds of shape that do not occur get no line.
    for (const char* text : {"", "# nothing here\n\n// nor here\r\n   \t\n"}) {
        SceneRun r = Render(text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.plain, kReading + "   0 lights.\n" + kAfterLoad);
    }
}

TEST(SceneLoad, SummaryInFixedOrderWithPlurals) {
    // The light stands first in the file but last in the summary, and the two boxes, separated by
    // a sphere, are counted together.
    SceneRun r = Render(
        "light { position < 0 10 0 > }\n"
        "box { p0 < 0 0 0 > p1 < 1 1 1 > color < 1 1 1 > }\n" +
        BigSphere("color < 1 0 0 >") + "box { p0 < 0 0 0 > p1 < 1 1 1 > color < 1 1 1 > }\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.plain, kReading + "   1 sphere.\n   2 boxes.\n   1 light.\n" + kAfterLoad);

    r = Render(BigSphere("color < 1 0 0 >") + BigSphere("color < 1 0 0 >") +
               "box { p0 < 0 0 0 > p1 < 1 1 1 > color < 1 1 1 > }\nlight { }\nlight { }\n" + kFront);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.plain, kReading + "   2 spheres.\n   1 triangle.\n   1 box.\n   2 lights.\n" + kAfterLoad);
}

TEST(SceneLoad, CullingAgainstTheCameraInForce) {
    // Two triangles face the default camera and one faces away, so exactly one is culled.
    std::string three = std::string(kFront) + kBack + kFront;
    SceneRun r = Render(three, {"-cull", "true"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.plain, kReading + "   3 triangles (1 culled).\n   0 lights.\n" + kAfterLoad);
    r = Render(three);
    // Without -cull the summary has no culled count at all, whereas with it even a count of zero
    // is printed.
    EXPECT_EQ(r.plain, kReading + "   3 triangles.\n   0 lights.\n" + kAfterLoad);

    // Edge-on (dot product 0) and degenerate triangles are culled.
    r = Render(std::string(kEdgeOn) + kCollinear, {"-cull", "true"});
    EXPECT_EQ(r.plain, kReading + "   2 triangles (2 culled).\n   0 lights.\n" + kAfterLoad);

    // A later view does not revisit triangles already loaded; an earlier
    // one decides for those after it.
    r = Render(std::string(kFront) + "view { eye < 0 0 -5 > }\n", {"-cull", "true"});
    EXPECT_EQ(r.plain, kReading + "   1 triangle (0 culled).\n   0 lights.\n" + kAfterLoad);
    // Seen from z = -5, kFront shows its back, so the triangle that the default camera keeps is
    // culled here.
    r = Render(std::string("view { eye < 0 0 -5 > }\n") + kFront, {"-cull", "true"});
    EXPECT_EQ(r.plain, kReading + "   1 triangle (1 culled).\n   0 lights.\n" + kAfterLoad);
}

TEST(SceneLoad, MeshTrianglesCountButAreNeverCulled) {
    // The vertices have the winding of kBack, so culling would drop each of these triangles if it
    // applied to meshes.
    std::string mesh = "mesh \"m\" { material { } v < 0 0 0 > v < 0 1 0 > v < 1 0 0 >\n";
    for (int i = 0; i < 12; ++i) mesh += " t < 0 1 2 >";  // all facing away
    mesh += "\n}\n";
    SceneRun r = Render(mesh + kFront + kBack, {"-cull", "true"});
    EXPECT_EQ(r.status, 0);
    // 12 mesh triangles and 2 single ones make 14; the one culled is kBack.
    EXPECT_EQ(r.plain, kReading + "  14 triangles (1 culled).\n   0 lights.\n" + kAfterLoad);
}

TEST(SceneLoad, AmbientBackgroundAndViewStatements) {
    // The second ambient statement wins; nothing is hit from the second
    // view, so the background shows.
    SceneRun r = Render("ambient < 0 0 1 >\nambient < 1 1 1 >\n" + BigSphere("color < 1 0 0 >"));
    EXPECT_EQ(r.status, 0);
    // Under the first, blue ambient light alone a red sphere would come out black, so red shows
    // that the second statement replaced it.
    EXPECT_EQ(r.pixels, Fill(255, 0, 0));
    r = Render("background < 0 1 0.5 >\n" + BigSphere("color < 1 0 0 >") +
               "view { eye < 0 100 0 > lookat < 0 200 0 > up < 1 0 0 > }\nview { eye < 0 0 100 > lookat < 0 0 200 > }\n");
    EXPECT_EQ(r.status, 0);
    // 0.5 x 255 is 127.5 and is written as 127: components are cut off, not rounded.
    EXPECT_EQ(r.pixels, Fill(0, 255, 127));
}

TEST(SceneLoad, UnknownKeywordDoesNotSkipItsBody) {
    SceneRun r = Render("Sphere { center < 0 0 0 > radius 1 color < 1 0 0 > }\nlight { }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(1, "unknown key.") +
                           Error(1, "expected `eof', encountered `{ (begin aggregate)'."));
}

TEST(SceneLoad, BareNumberAtTopLevel) {
    SceneRun r = Render("light { }\n42 light { }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(2, "expected `eof', encountered `int' (\"42\")."));
}

TEST(SceneLoad, MalformedStatementMakesLaterOnesFail) {
    SceneRun r = Render(BigSphere("color < 1 0 0 >") +
                        "sphere { center < 0 0 0 > color < 1 0 0 > }\n"
                        "light { }\n"
                        "box { p0 < 0 0 0 > p1 < 1 1 1 > color < 1 1 1 > }\n"
                        "view { }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(2, "Required key \"radius\" missing.\n") + Error(3, "malformed sphere key.") +
                           Error(4, "malformed light key.") + Error(5, "malformed box key.") +
                           Error(6, "malformed view key."));
}

// A scene with any parse error is not rendered, whichever reader took the
// error flag afterwards: status 1, no summary, the previous picture kept.
TEST(SceneLoad, AnyPrintedErrorFailsTheLoad) {
    // A valid sphere follows many of the faulty statements, so there would be something to count
    // and render if the error were dropped.
    const std::string sphere = "sphere { center < 1 1 0 > radius 0.5 color < 1 0 0 > }\n";
    const std::string corners = "a { p < 0 0 0 > } b { p < 1 0 0 > } c { p < 0 1 0 > }";
    // Only the first error is listed for each case; what the parser prints after it is not
    // compared.
    struct Case {
        const char* what;
        std::string scene;
        std::string firstError;
    } cases[] = {
        {"unknown material in a sphere", "sphere { center < 0 0 0 > radius 1 material \"nosuch\" }\n" + sphere,
         Error(1, "material not found.")},
        {"unknown material in a box", "box { p0 < 0 0 0 > p1 < 1 1 1 > material \"nosuch\" }\n" + sphere,
         Error(1, "material not found.")},
        {"unknown material in a triangle", "triangle { " + corners + " material \"nosuch\" }\n" + sphere,
         Error(1, "material not found.")},
        {"unknown material in a mesh",
         "mesh { v < 0 0 0 > v < 1 0 0 > v < 0 1 0 > material \"nosuch\" t < 0 1 2 > }\n" + sphere,
         Error(1, "material not found.")},
        // The nested texture block used to take the mesh's error and let a
        // triangle without a material reach shading.
        {"triangle before the mesh's material",
         "mesh { v < -1 -1 0 > v < 1 -1 0 > v < 0 1 0 > t < 0 1 2 > material { diffuse { } } }\n",
         Error(1, "material key must be before triangle key.")},
        {"texture error inside a sphere's material",
         "sphere { center < 0 0 0 > radius 1 material { diffuse { shiny < 1 0 0 > } } }\n",
         Error(1, "unknown key.")},
        // A top-level material statement used to clear what went before.
        {"malformed sphere, then a material", "sphere { radius 1 }\nmaterial { diffuse { } }\n" + sphere,
         Error(1, "Required key \"center\" missing.\n")},
        {"malformed box, then a named material",
         "box { p0 < 0 0 0 > }\nmaterial \"m\" { ambient < 1 0 0 > }\n" + BigSphere("material \"m\""),
         Error(1, "Required key \"p1\" missing.\n")},
        {"errors inside a material alone", "material \"m\" { shiny diffuse < 1 0 0 > }\nmaterial { }\n",
         Error(1, "unknown key.")},
        {"light error, then a material", "light { glow 1 }\nmaterial { }\n", Error(1, "unknown key.")},
        {"view error, then a material", "view { eye < 0 0 5 > tilt 3 }\nmaterial { }\n",
         Error(1, "unknown key.")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.File("scene.scn"), c.scene);
        // Stands in for an earlier result, so that a run which opens or truncates the output file
        // before failing is noticed.
        WriteFile(dir.File("out.ppm"), "the previous picture");
        // Runs with the default acceleration structure, unlike Render, which turns it off with
        // -rgs false.
        RunResult r = RunProgram(VELT_BIN, {"scene.scn", "-o", "out.ppm", "-w", "2", "-h", "2"}, dir.Path());
        const std::string plain = StripProgress(r.err);
        EXPECT_EQ(r.status, 1) << c.what;
        // Position 0 means that the output begins with the reading line and the expected error,
        // with nothing printed between them.
        EXPECT_EQ(plain.find(kReading + c.firstError), 0u) << c.what << "\n" << plain;
        EXPECT_FALSE(HasSummaryLine(plain)) << c.what << ": the summary was printed\n" << plain;
        EXPECT_EQ(plain.find("Raytracing"), std::string::npos) << c.what;
        EXPECT_EQ(ReadFile(dir.File("out.ppm")), "the previous picture") << c.what;
    }
}

TEST(SceneLoad, MissingKeyMessagesInOrder) {
    // The missing keys are all reported, in a fixed order, before the statement is called
    // malformed. The last one is named "material" although a "color" key would satisfy it too.
    SceneRun r = Render("sphere { }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(1, "Required key \"center\" missing.\n") +
                           Error(1, "Required key \"radius\" missing.\n") +
                           Error(1, "Required key \"material\" missing.\n") + Error(2, "malformed sphere key."));
    r = Render("triangle { }\n");
    EXPECT_EQ(r.plain, kReading + Error(1, "Required key \"a\" missing.\n") + Error(1, "Required key \"b\" missing.\n") +
                           Error(1, "Required key \"c\" missing.\n") +
                           Error(1, "Required key \"material\" missing.\n") + Error(2, "malformed triangle key."));
    r = Render("box { }\n");
    EXPECT_EQ(r.plain, kReading + Error(1, "Required key \"p0\" missing.\n") +
                           Error(1, "Required key \"p1\" missing.\n") +
                           Error(1, "Required key \"material\" missing.\n") + Error(2, "malformed box key."));
}

TEST(SceneMaterials, ReferenceByNameAndCase) {
    // Two names that differ only in case get different colours, so a lookup that ignored case
    // would show the wrong one. White ambient light makes the pixels equal to the material's
    // ambient colour.
    std::string defs =
        "material \"red\" { ambient < 1 0 0 > }\nmaterial \"Red\" { ambient < 0 0 1 > }\nambient < 1 1 1 >\n";
    SceneRun r = Render(defs + BigSphere("material \"red\""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pixels, Fill(255, 0, 0));
    r = Render(defs + BigSphere("material \"Red\""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pixels, Fill(0, 0, 255));
    // A name defined later is not found; its definition then meets the
    // registered empty material and leaves its body to the top level.
    r = Render(BigSphere("material \"later\"") + "material \"later\" { ambient < 1 0 0 > }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(1, "material not found.") +
                           Error(1, "expected `{ (begin aggregate)', encountered `} (end aggregate)'.") +
                           Error(2, "unknown key.") +
                           Error(2, "expected `} (end aggregate)', encountered `string' (\"later\").") +
                           Error(2, "expected `} (end aggregate)', encountered `{ (begin aggregate)'.") +
                           Error(2, "malformed sphere key.") +
                           Error(2, "expected `eof', encountered `} (end aggregate)'."));
}

TEST(SceneMaterials, SecondDefinitionLeavesItsBody) {
    // The name is already known the second time, so it is taken as a reference and the body is
    // left unread. Its brace then meets the top level, which expects the end of the file.
    SceneRun r = Render("material \"m\" { ambient < 1 0 0 > }\nmaterial \"m\" { ambient < 0 1 0 > }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(2, "expected `eof', encountered `{ (begin aggregate)'."));
}

TEST(SceneMaterials, InlineMaterialsAndTextures) {
    // With white ambient light each picture is the sphere's ambient colour. A repeated key or
    // colour replaces the earlier one, components are clamped to 0 and 1 (2 gives 255, -1 gives 0,
    // 0.5 gives 127), and an empty ambient block is black.
    struct Case {
        std::string material;
        std::string pixels;
    } cases[] = {
        {"material { ambient { color < 1 0 0 > color < 0 1 0 > } }", Fill(0, 255, 0)},
        {"material { ambient { color < 2 -1 0.5 > } }", Fill(255, 0, 127)},
        {"material { ambient { } }", Fill(0, 0, 0)},
        {"material { ambient < 1 0 0 > ambient < 0 0 1 > }", Fill(0, 0, 255)},
        {"color < 0 1 1 >", Fill(0, 255, 255)},
    };
    for (const Case& c : cases) {
        SceneRun r = Render("ambient < 1 1 1 >\n" + BigSphere(c.material));
        EXPECT_EQ(r.status, 0) << c.material;
        EXPECT_EQ(r.pixels, c.pixels) << c.material;
    }
}

TEST(SceneMaterials, TextureKeysAreCaseSensitive) {
    SceneRun r = Render("material \"m\" { ambient { Color < 1 0 0 > } }\n");
    EXPECT_EQ(r.status, 1);
    // After the unknown key each enclosing level takes one token while looking for its own end:
    // the texture block meets "<", the material meets 1, and the top level meets 0 and stops.
    EXPECT_EQ(r.plain, kReading + Error(1, "unknown key.") +
                           Error(1, "expected `} (end aggregate)', encountered `< (begin list)'.") +
                           Error(1, "expected `} (end aggregate)', encountered `int' (\"1\").") +
                           Error(1, "expected `eof', encountered `int' (\"0\")."));
}

TEST(SceneLights, Statements) {
    // A white light straight in front: full diffuse colour.
    SceneRun r = Render("light \"key\" { position < 0 0 100 > color < 1 0 0 > diffuse < 0 1 0 > }\n" +
                        BigSphere("color < 1 1 1 >"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.plain, kReading + "   1 sphere.\n   1 light.\n" + kAfterLoad);
    // Has to be an ASSERT, since the loop below indexes all 12 bytes.
    ASSERT_EQ(r.pixels.size(), 12u);
    // Only green may appear: the later "diffuse" key overrides the red given by "color". The bound
    // is 200 and not 255 because the surface curves away from the light. The cast matters where
    // char is signed, as bytes above 127 would otherwise compare as negative.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.pixels[3 * i], 0);
        EXPECT_GT(static_cast<unsigned char>(r.pixels[3 * i + 1]), 200);
        EXPECT_EQ(r.pixels[3 * i + 2], 0);
    }

    // The unknown key leaves its value behind: the light meets 2 where it wants its closing brace,
    // and that brace is then left over for the top level.
    r = Render("light { intensity 2 }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(1, "unknown key.") +
                           Error(1, "expected `} (end aggregate)', encountered `int' (\"2\").") +
                           Error(1, "malformed light key.") +
                           Error(1, "expected `eof', encountered `} (end aggregate)'."));
}

TEST(SceneView, UnknownKeyAndDefaults) {
    // Recovers in the same way as an unknown key in a light: 60 is met in place of the closing
    // brace, which then ends the file early.
    SceneRun r = Render("view { zoom 60 }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.plain, kReading + Error(1, "unknown key.") +
                           Error(1, "expected `} (end aggregate)', encountered `int' (\"60\").") +
                           Error(1, "malformed view key.") +
                           Error(1, "expected `eof', encountered `} (end aggregate)'."));

    // Only the eye given: it still looks at the origin with y up, so the
    // sphere there fills the view.
    r = Render("view { eye < 0 0 6 > }\nambient < 1 1 1 >\n" + BigSphere("color < 1 0 1 >"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pixels, Fill(255, 0, 255));
}

namespace {

// GCC announces the sanitizer with a macro and Clang through __has_feature. The feature test is
// nested because a preprocessor without __has_feature could not parse the call within the same
// condition.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// A scene that does not fit in the memory the process may use fails with a
// message and status 1, and leaves the previous picture alone.
TEST(SceneLoad, SceneTooBigForMemoryFailsWithAMessage) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
    TempDir dir;
    // The material comes first because a mesh triangle read before its material is an error, which
    // would end the load for another reason than memory.
    std::string scene = "mesh { material { }\n";
    for (int i = 0; i < 1000000; ++i) scene += "v < 0 0 0 >\n";
    scene += "t < 0 1 2 >\n}\n";
    WriteFile(dir.File("big.scn"), scene);
    WriteFile(dir.File("out.tga"), "the previous picture");
    // 20 MB of address space: enough to start, not for a million vertices.
    RunResult r = RunProgram("/bin/sh", {"-c", std::string("ulimit -v 20000 && exec '") + VELT_BIN +
                                                   "' big.scn -o out.tga -w 4 -h 4"},
                             dir.Path());
    const std::string plain = StripProgress(r.err);
    // The exec makes velt replace the shell, so this is velt's own status. The && keeps velt from
    // running at all if the limit could not be set. The limit is given in kilobytes, hence 20000.
    EXPECT_EQ(r.status, 1) << plain;
    // Searches for the end of the message only, so what is printed in front of the colon is left
    // open.
    EXPECT_NE(plain.find(": out of memory.\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Raytracing"), std::string::npos) << plain;
    // The picture must be untouched, which holds only if the output file is not opened before the
    // scene has been loaded.
    EXPECT_EQ(ReadFile(dir.File("out.tga")), "the previous picture");
}

}  // namespace
