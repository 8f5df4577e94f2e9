// meshconv through the real programs: the example models (and the corpus
// models when present) become mesh blocks that velt loads and renders;
// broken files and bad options end with one message, status 1 and nothing
// on standard output. The readers' own cases, every face form among them,
// are unit tests beside the code (model/*_test.cpp, meshconv/*_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Ends in a slash because the tests append the bare file name. The joined path must stay exactly
// as passed on the command line, since the expected messages begin with it.
const std::string kModels = std::string(VELT_SOURCE_DIR) + "/examples/models/";

// The one way the tests here start meshconv, apart from the pipe test, which needs a shell in
// front of it. The result carries exit status, standard output and standard error apart, so a test
// can demand that one of them is empty.
RunResult Meshconv(const std::vector<std::string>& args) { return RunProgram(MESHCONV_BIN, args); }

// Everything a scene needs except the mesh. It defines "gold" because the converted blocks name
// that material. The background is tied to the bytes RenderShare looks for: 0.1 * 255 = 25.5 is
// cut to 25 (0x19) and 0.15 * 255 = 38.25 to 38 (0x26), so a new background needs new bytes there.
const char kSetting[] =
    "background < 0.1 0.1 0.15 >\n"
    "ambient < 0.2 0.2 0.2 >\n"
    "view { eye < 0 2 4 > lookat < 0 0 0 > up < 0 1 0 > }\n"
    "light { position < 3 5 5 > diffuse < 1 1 1 > specular < 1 1 1 > }\n"
    "material \"gold\" { ambient < 0.8 0.6 0.2 > diffuse < 0.8 0.6 0.2 > specular < 0.5 0.5 0.5 > exponent 30 }\n";

// Renders the setting with block added; returns velt's messages and the
// share of pixels that are not the background.
double RenderShare(const std::string& block, std::string& messages) {
    TempDir dir;
    WriteFile(dir.File("model.scn"), kSetting + block);
    RunResult r = RunProgram(VELT_BIN, {dir.File("model.scn"), "-o", dir.File("out.ppm"), "-w", "40", "-h", "40"});
    messages = r.err;
    // An EXPECT, not an ASSERT, because gtest's fatal assertions can only return from a void
    // function. After a failed run the function goes on and still hands back a share.
    EXPECT_EQ(r.status, 0) << r.err;
    std::string ppm = ReadFile(dir.File("out.ppm"));
    // Without this guard the subtraction on the next line would wrap around for a short file and
    // substr would throw. Returning 0 makes the callers' check for more than 0.1 fail instead.
    if (ppm.size() < 40 * 40 * 3) return 0;
    // The pixels are counted back from the end of the file, so the length of the PPM header does
    // not matter: the last 40 * 40 * 3 = 4800 bytes are the picture.
    std::string pixels = ppm.substr(ppm.size() - 40 * 40 * 3);
    int hit = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        if (pixels.compare(i, 3, std::string("\x19\x19\x26", 3)) != 0) ++hit;
    // 1600 is 40 * 40, the size asked for with -w and -h, and the three must change together. A
    // share of 0.1 therefore stands for 160 pixels that differ from the background.
    return hit / 1600.0;
}

// The block without its first line, which holds the name.
std::string Body(const std::string& block) { return block.substr(block.find('\n') + 1); }

// Each model goes through both programs: meshconv's summary and block are checked first, then the
// block is rendered by velt, whose own triangle count has to agree with the table.
TEST(MeshconvModels, ExampleModelsRenderAndTheReadersAgree) {
    struct Model {
        const char* file;
        const char* summary;    // after "meshconv: <path>: "
        const char* triangles;  // velt's summary line
    } models[] = {
        {"icosphere.obj", "162 vertices, 320 triangles, box < -1 -1 -1 > to < 1 1 1 >\n", " 320 triangles.\n"},
        {"icosphere.ply", "162 vertices, 320 triangles, box < -1 -1 -1 > to < 1 1 1 >\n", " 320 triangles.\n"},
        {"icosphere-binary.ply", "162 vertices, 320 triangles, box < -1 -1 -1 > to < 1 1 1 >\n",
         " 320 triangles.\n"},
        // The OBJ torus has texture coordinates, so its seams have vertices
        // of their own.
        {"torus.obj", "325 vertices, 576 triangles, box < -1.35 -0.35 -1.35 > to < 1.35 0.35 1.35 >\n",
         " 576 triangles.\n"},
        {"torus.ply", "288 vertices, 576 triangles, box < -1.35 -0.35 -1.35 > to < 1.35 0.35 1.35 >\n",
         " 576 triangles.\n"},
    };
    // Body of the first icosphere converted, against which the later ones are held. The OBJ row
    // has to stay ahead of the PLY rows, as the failure text calls this the OBJ file's mesh.
    std::string icosphere;
    for (const Model& m : models) {
        RunResult r = Meshconv({kModels + m.file, "-material", "gold"});
        ASSERT_EQ(r.status, 0) << m.file << r.err;
        // Compares all of standard error, so a successful conversion may print its summary line
        // and nothing more.
        EXPECT_EQ(r.err, "meshconv: " + kModels + m.file + ": " + m.summary);
        // The mesh is named after the file up to its first dot: "icosphere-binary.ply" must give
        // "icosphere-binary".
        std::string name = std::string(m.file).substr(0, std::string(m.file).find('.'));
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "mesh \"" + name + "\" {\n");
        // The first nine characters are the length of "icosphere", so the binary variant is
        // included and the torus files are left out. The two torus files could not be compared
        // this way, having 325 and 288 vertices.
        if (name.compare(0, 9, "icosphere") == 0) {
            // Positions, normals and triangles alike from all three files.
            EXPECT_NE(r.out.find("\n  n < "), std::string::npos) << m.file;
            if (icosphere.empty())
                icosphere = Body(r.out);
            else
                EXPECT_TRUE(Body(r.out) == icosphere) << m.file << " gives another mesh than the OBJ file";
        }

        std::string messages;
        double share = RenderShare(r.out, messages);
        // The blank at the start of m.triangles keeps a longer number from matching: "1320
        // triangles." does not contain " 320 triangles.".
        EXPECT_NE(messages.find(m.triangles), std::string::npos) << m.file << messages;
        EXPECT_EQ(messages.find("parse error"), std::string::npos) << messages;
        EXPECT_GT(share, 0.1) << m.file;
    }
}

// The corpus is optional, so its absence skips the test rather than failing it. No vertex counts
// or boxes are pinned here; the models only have to convert, load and cover part of the picture.
TEST(MeshconvModels, CorpusModelsRender) {
    std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    struct Model {
        const char* file;
        // The scales and the downward move belong to the fixed camera in kSetting, since the share
        // of covered pixels depends on them. "-0.7" also checks that a value starting with a minus
        // is taken as the value of -ty and not as a switch.
        std::vector<std::string> options;
    } models[] = {
        {"spot.obj", {"-color", "0.9,0.9,0.9", "-scale", "1.8"}},
        {"teapot.obj", {"-material", "gold", "-scale", "0.45", "-ty", "-0.7"}},
    };
    for (const Model& m : models) {
        std::vector<std::string> args = {corpus + "/models/" + m.file};
        args.insert(args.end(), m.options.begin(), m.options.end());
        RunResult r = Meshconv(args);
        ASSERT_EQ(r.status, 0) << m.file << r.err;
        std::string messages;
        // Has to come before the check of messages, which RenderShare fills in.
        EXPECT_GT(RenderShare(r.out, messages), 0.1) << m.file;
        EXPECT_NE(messages.find(" triangles.\n"), std::string::npos) << messages;
    }
}

TEST(MeshconvErrors, BrokenFilesGiveOneLineAndNoBlock) {
    const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string plyHeader =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // The cases differ in how the place is given: text errors carry a line number, the binary file
    // names the face instead, and a file without faces has no line to name. In normal.obj the bad
    // number is reported although faces are missing too, so the malformed line comes before that
    // complaint.
    struct Case {
        const char* file;
        // A std::string because binary.ply contains zero bytes, at which a C string would end. Its
        // seven data bytes are one vertex (0, 0, 0), the list length 3 and the indices 0, 0 and 7,
        // given with an explicit length for the same reason.
        std::string text;
        std::string message;  // after "meshconv: <path>"
    } cases[] = {
        {"index.obj", "# comment\n" + vertices + "f 1 2 3\nf 1 2 4\n", ":6: vertex index 4 out of range (the file has 3 vertices)"},
        {"number.obj", "v 0 0 0\nv 1 O 0\n", ":2: malformed number 'O'"},
        {"corner.obj", vertices + "f 1 2 3/x\n", ":4: malformed face corner '3/x' (expected v, v/vt, v//vn or v/vt/vn)"},
        {"nofaces.obj", vertices, ": no faces (a mesh needs at least one triangle)"},
        {"header.ply", "ply\nformat binary_middle_endian 1.0\n",
         ":2: unsupported format 'binary_middle_endian' (ascii, binary_little_endian and binary_big_endian are read)"},
        {"points.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                       "property float z\nend_header\n0 0 0\n",
         ": no faces: the file has the elements 'vertex' (1); triangles are read from the vertex_indices list of a "
         "'face' element (polygons) or a 'tristrips' element (triangle strips, -1 restarts)"},
        {"normal.obj", vertices + "vn 0 0 x\n", ":4: malformed number 'x'"},
        {"index.ply", plyHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", ":13: vertex index 3 out of range (3 vertices)"},
        {"short.ply", plyHeader + "0 0 0\n1 0 0\n", ":3: element 'vertex' declares 3 entries, more than the file can hold"},
        {"binary.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty uchar x\nproperty uchar y\n"
         "property uchar z\nelement face 1\nproperty list uchar uchar vertex_indices\nend_header\n" +
             std::string("\0\0\0\x03\0\0\x07", 7),
         ": face 0: vertex index 7 out of range (1 vertices)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir.File(c.file), c.text);
        RunResult r = Meshconv({dir.File(c.file)});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        // Equality over the whole of standard error proves there is just one line, and that the
        // path is repeated as it was given.
        EXPECT_EQ(r.err, "meshconv: " + dir.File(c.file) + c.message + "\n");
    }
    // A file that cannot be opened follows the same rule as a broken one: status 1, no block and
    // one line, here ending in the system's text for the error.
    RunResult missing = Meshconv({dir.File("none.obj")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "meshconv: " + dir.File("none.obj") + ": cannot open file (No such file or directory)\n");
}

TEST(MeshconvOptions, ColourScaleAndMoveReachTheBlock) {
    TempDir dir;
    WriteFile(dir.File("quad.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    // Options stand on both sides of the file name to show that their order does not matter. The
    // scale is applied before the move: corner (1, 1, 0) becomes (2 * 1 + 1, 2 * 1 - 0.5, 0 + 3) =
    // (3, 1.5, 3).
    RunResult r = Meshconv({"-scale", "2", "-tx", "1", dir.File("quad.obj"), "-ty", "-0.5", "-tz", "3", "-color",
                            "0.5 1 0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The four-cornered face is split as a fan from its first corner, and the OBJ indices, which
    // start at 1, become indices from 0: 1 2 3 4 gives 0 1 2 and 0 2 3.
    EXPECT_EQ(r.out,
              "mesh \"quad\" {\n"
              "  material { ambient < 0.5 1 0 > diffuse < 0.5 1 0 > }\n"
              "  v < 1 -0.5 3 >\n"
              "  v < 3 -0.5 3 >\n"
              "  v < 3 1.5 3 >\n"
              "  v < 1 1.5 3 >\n"
              "  t < 0 1 2 >\n"
              "  t < 0 2 3 >\n"
              "}\n");
    // Without -color (or with "none") the block names a material.
    for (std::vector<std::string> args : {std::vector<std::string>{dir.File("quad.obj")},
                                          std::vector<std::string>{dir.File("quad.obj"), "-color", "none"}}) {
        r = Meshconv(args);
        // Only the beginning is compared, enough to show the material line and that the first
        // vertex is unchanged when no scale or move is given.
        const std::string start = "mesh \"quad\" {\n  material \"default\"\n  v < 0 0 0 >\n";
        EXPECT_EQ(r.out.substr(0, start.size()), start);
    }
}

TEST(MeshconvOptions, UpAxisFitAndComputedNormals) {
    // A quad lying in z = 1 of a Z-up model: turned to y = 1 - 1, its box
    // 2 x 0 x 1 fit to 4 and centred, then moved up by one.
    TempDir dir;
    // The file's normal points along -z while the winding of the corners gives +z. After the turn
    // these are -y and +y, so the output tells a computed normal from one taken from the file.
    WriteFile(dir.File("quad.obj"), "v 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\nvn 0 0 -1\nf 1//1 2//1 3//1 4//1\n");
    // Turning z up maps (x, y, z) to (x, z, -y). The first corner (0, 0, 1) becomes (0, 1, 0),
    // less the box centre (1, 1, -0.5) is (-1, 0, 0.5), times 4 / 2 is (-2, 0, 1), and the move
    // makes it (-2, 1, 1).
    RunResult r = Meshconv({dir.File("quad.obj"), "-up", "z", "-fit", "4", "-ty", "1", "-normals", "true"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "mesh \"quad\" {\n"
              "  material \"default\"\n"
              "  v < -2 1 1 >\n  n < 0 1 0 >\n"
              "  v < 2 1 1 >\n  n < 0 1 0 >\n"
              "  v < 2 1 -1 >\n  n < 0 1 0 >\n"
              "  v < -2 1 -1 >\n  n < 0 1 0 >\n"
              "  t < 0 1 2 >\n"
              "  t < 0 2 3 >\n"
              "}\n");
    // The box in the summary is that of the finished mesh, after turning, fitting and moving, not
    // that of the file.
    EXPECT_EQ(r.err, "meshconv: " + dir.File("quad.obj") + ": 4 vertices, 2 triangles, box < -2 1 -1 > to < 2 1 1 >\n");
    // Without -normals the file's normal is turned with the model; a scale
    // after the fit halves the size.
    r = Meshconv({dir.File("quad.obj"), "-up", "z", "-fit", "4", "-scale", "0.5"});
    // The first corner is (-2, 0, 1) after the fit and half of that here. Its y stays 0 because
    // this run has no -ty.
    EXPECT_NE(r.out.find("  v < -1 0 0.5 >\n  n < 0 -1 0 >\n"), std::string::npos) << r.out;
    // A quarter turn about x, exact, turns the normal too, before the move.
    r = Meshconv({dir.File("quad.obj"), "-rotate", "90 0 0", "-tx", "1"});
    // The turn maps (x, y, z) to (x, -z, y), so corner (2, 1, 1) goes to (2, -1, 1) and then to x
    // = 3. The normal (0, 0, -1) becomes (0, 1, 0) and takes no part in the move.
    EXPECT_NE(r.out.find("  v < 3 -1 1 >\n  n < 0 1 0 >\n"), std::string::npos) << r.out;
}

TEST(MeshconvModels, APipeIsReadWithoutKnowingItsSize) {
    const std::string file = kModels + "icosphere-binary.ply";
    // With sh -c the first argument after the script is $0 and the next $1, so both paths reach
    // the shell as arguments and need no quoting inside the script. The pipeline's status is that
    // of its last command, meshconv.
    RunResult piped = RunProgram("/bin/sh", {"-c", "cat \"$0\" | \"$1\" /dev/stdin", file, MESHCONV_BIN});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Only the bodies can agree, since the mesh name comes from the path and /dev/stdin is another
    // path than the file's.
    EXPECT_EQ(Body(piped.out), Body(Meshconv({file}).out));
}

TEST(MeshconvOptions, BadValuesAreRefused) {
    TempDir dir;
    std::string quad = dir.File("quad.obj");
    WriteFile(quad, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
    std::string dot = dir.File("dot.obj");
    // All three corners are the same vertex, so the largest extent is 0 and -fit has nothing to
    // divide by.
    WriteFile(dot, "v 1 1 1\nf 1 1 1\n");
    // Errors in an option's value name the option, while those that depend on the model name the
    // file. 1e40 is refused at once, being beyond the range of float. 1e38 and 3e38 are each
    // within it, but vertex 2 has x = 1 and lands on 1e38 + 3e38 = 4e38, above the float limit of
    // about 3.4e38.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{quad, "-scale", "0"}, "meshconv: -scale: must not be 0 (every triangle would collapse to a point).\n"},
        {{quad, "-scale", "big"}, "meshconv: -scale: 'big' is not a number.\n"},
        {{quad, "-tz", "1e40"}, "meshconv: -tz: '1e40' is not a number.\n"},
        {{quad, "-color", "1,0"},
         "meshconv: -color: '1,0' is not a colour (expected three numbers, \"r,g,b\" or \"r g b\").\n"},
        {{quad, "-material", "a\"b"},
         "meshconv: -material: the name must be 1 to 254 characters without quotes or line breaks.\n"},
        {{quad, "-scale", "1e38", "-tx", "3e38"}, "meshconv: " + quad + ": vertex 2: coordinate out of range after scaling and moving\n"},
        {{quad, "-up", "w"}, "meshconv: -up: 'w' is not an axis (expected x, y or z).\n"},
        {{quad, "-up", "xy"}, "meshconv: -up: 'xy' is not an axis (expected x, y or z).\n"},
        {{quad, "-fit", "0"}, "meshconv: -fit: the size must be above 0.\n"},
        {{quad, "-fit", "-2"}, "meshconv: -fit: the size must be above 0.\n"},
        {{quad, "-fit", "big"}, "meshconv: -fit: 'big' is not a number.\n"},
        {{quad, "-normals", "yes"}, "meshconv: -normals: 'yes' is not true or false.\n"},
        {{quad, "-rotate", "0,90"},
         "meshconv: -rotate: '0,90' is not three angles (expected \"x,y,z\" or \"x y z\" in degrees).\n"},
        {{quad, "-rotate", "0 inf 0"},
         "meshconv: -rotate: '0 inf 0' is not three angles (expected \"x,y,z\" or \"x y z\" in degrees).\n"},
        {{dot, "-fit", "1"}, "meshconv: " + dot + ": a model without extent cannot be fit\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Meshconv(c.args);
        // Each case starts with the file followed by an option, so args[1] names the option in the
        // failure text. A new case has to keep that shape.
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
    // A malformed command line prints the usage text.
    RunResult usage = Meshconv({});
    EXPECT_EQ(usage.status, 1);
    // Pinned in full, defaults in the last brackets included, so adding an option or changing a
    // default means changing this text.
    EXPECT_EQ(usage.out,
              "\n"
              "usage: meshconv [options] <model_file>\n"
              "\n"
              " required:\n"
              "\n"
              "             <model_file>    OBJ or PLY model to convert\n"
              "\n"
              " options:\n"
              "\n"
              "  -material  <name>          name of a material defined in the scene (default)\n"
              "  -color     <r,g,b>         colour of the mesh, as the color key gives it (replaces -material) (none)\n"
              "  -up        <axis>          the model's up axis (x, y or z), turned to +y first (y)\n"
              "  -rotate    <x,y,z>         degrees about x, then y, then z (after -up, before -fit) (0,0,0)\n"
              "  -fit       <size>          scale to this largest extent, centred at the origin (before -scale) (none)\n"
              "  -scale     <s>             scale factor (1)\n"
              "  -tx        <x>             translation along x (0)\n"
              "  -ty        <y>             translation along y (0)\n"
              "  -tz        <z>             translation along z (0)\n"
              "  -normals   <bool>          compute area-weighted vertex normals (replacing the file's) (false)\n"
              "  --help                     print this text and stop\n"
              "\n\n");
    // Asked for, it is the answer.
    RunResult help = Meshconv({"--help"});
    // The same text as for the empty command line; only the status tells the two apart.
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage.out);
    EXPECT_EQ(help.err, "");
}

}  // namespace
