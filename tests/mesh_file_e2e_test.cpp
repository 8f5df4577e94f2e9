// Models named by a mesh statement's file key: the picture and console text
// are those of meshconv's block for the same model and placement pasted in,
// for OBJ, ASCII PLY, binary PLY and PLY strips; every bad key value or
// model file fails the load with its line and status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Checks that a model loaded through the file key gives the same result as the mesh text meshconv
// writes for it. Velt writes a scene into the caller's directory, where the model files already
// are, runs the renderer there and returns its output and picture. Scenes start with kSetting,
// which supplies the view, the light and the material "clay" that the mesh statements name. The
// remaining tests cover computed normals, where a model is looked up, and refused keys and models.
const std::string kSource = VELT_SOURCE_DIR;

const std::string kSetting =
    "background < 0.1 0.1 0.2 >\nambient < 0.2 0.2 0.2 >\n"
    "view { eye < 0 3 6 > lookat < 0 0.3 0 > up < 0 1 0 > }\n"
    "light { position < 5 8 5 > diffuse < 0.9 0.9 0.9 > specular < 1 1 1 > }\n"
    "material \"clay\" { diffuse < 0.8 0.5 0.3 > specular < 0.4 0.4 0.4 > exponent 20 }\n";

// A tetrahedron as two PLY strips (the -1 restarts), with normals.
const std::string kStripPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\n"
    "element tristrips 1\nproperty list int int vertex_indices\nend_header\n"
    "0 0 1 0 0 1\n1 0 -0.5 1 0 -0.5\n-1 0 -0.5 -1 0 -0.5\n0 1.5 0 0 1 0\n"
    "9 0 1 3 2 -1 3 2 0 1\n";

// An octahedron of radius 1 without normals.
const std::string kOctahedronObj =
    "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
    "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";

struct Rendered {
    RunResult result;
    std::string picture;
};

// One directory can serve several calls; each overwrites scene.scn and, when it renders, out.ppm.
// If a run writes no picture, the one already there is returned. The failure test uses this to see
// that its "previous" survived, and the comparison test checks the status before it trusts a
// picture.
Rendered Velt(const TempDir& dir, const std::string& scene, const std::vector<std::string>& extra) {
    WriteFile(dir.File("scene.scn"), scene);
    std::vector<std::string> args = {"scene.scn", "-o", "out.ppm", "-w", "64", "-h", "64"};
    args.insert(args.end(), extra.begin(), extra.end());
    Rendered run{RunProgram(VELT_BIN, args, dir.Path()), ""};
    // Without the check a run that left no picture would still be read from; now the picture stays
    // empty.
    if (FileExists(dir.File("out.ppm"))) run.picture = ReadFile(dir.File("out.ppm"));
    return run;
}

TEST(MeshFile, RendersLikeMeshconvsBlockPastedIn) {
    struct Case {
        const char* model;     // in examples/models, or "strips.ply" or "oct.obj" (above)
        const char* keys;      // placement keys of the mesh statement
        // The same placement written as switches. The three numbers of translate become one switch
        // per axis with zeros left out, so < 0.5 0 -1 > turns into -tx 0.5 and -tz -1. The angles
        // of rotate stay in one argument, separated by commas or spaces.
        std::vector<std::string> meshconvOptions;
    };
    // Between them the cases use every placement key, alone and combined. A scale of -1 negates
    // all three coordinates, which mirrors the model and so reverses its orientation, a case in
    // which triangle order and normals could easily come to differ between the two programs.
    const Case cases[] = {
        {"torus.obj", "", {}},
        {"torus.obj", "up \"z\" scale 1.5 translate < 0 0.2 0 >", {"-up", "z", "-scale", "1.5", "-ty", "0.2"}},
        {"icosphere.ply", "fit 2", {"-fit", "2"}},
        {"icosphere-binary.ply", "up \"x\" fit 2.5 translate < 0.5 0 -1 >",
         {"-up", "x", "-fit", "2.5", "-tx", "0.5", "-tz", "-1"}},
        {"strips.ply", "scale -1", {"-scale", "-1"}},
        {"oct.obj", "normals true", {"-normals", "true"}},
        {"torus.obj", "rotate < 30 -45 200 >", {"-rotate", "30,-45,200"}},
        {"icosphere.ply", "up \"z\" rotate < 0 90 0 > fit 2 normals true",
         {"-up", "z", "-rotate", "0 90 0", "-fit", "2", "-normals", "true"}},
        {"strips.ply", "scale -1 rotate < 10 20 30 > normals true", {"-scale", "-1", "-rotate", "10,20,30", "-normals", "true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.keys);
        TempDir dir;
        const std::string model = c.model;
        if (model == "strips.ply")
            WriteFile(dir.File(model), kStripPly);
        else if (model == "oct.obj")
            WriteFile(dir.File(model), kOctahedronObj);
        else
            WriteFile(dir.File(model), ReadFile(kSource + "/examples/models/" + model));
        // Naming the material makes the block refer to "clay" from kSetting, just as the statement
        // with the file key does.
        std::vector<std::string> args = {dir.File(model), "-material", "clay"};
        args.insert(args.end(), c.meshconvOptions.begin(), c.meshconvOptions.end());
        const RunResult block = RunProgram(MESHCONV_BIN, args);
        ASSERT_EQ(block.status, 0) << block.err;

        // Smooth shading brings the normals into the comparison, which flat shading could not show
        // to differ. The hierarchy run repeats it with another way of finding hits.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"-smooth", "true"}, {"-bvh", "true"}}) {
            const Rendered byFile =
                Velt(dir, kSetting + "mesh { file \"" + model + "\" " + c.keys + " material \"clay\" }\n", options);
            const Rendered pasted = Velt(dir, kSetting + block.out, options);
            ASSERT_EQ(byFile.result.status, 0) << byFile.result.err;
            ASSERT_EQ(pasted.result.status, 0) << pasted.result.err;
            // The console text holds the object counts, so this also catches a triangle lost or
            // added by one of the two routes. Times differ from run to run and have to be masked.
            EXPECT_EQ(MaskTimes(byFile.result.err), MaskTimes(pasted.result.err));
            EXPECT_TRUE(byFile.picture == pasted.picture);
        }
    }
}

// Computed normals make a model without any smooth, and change nothing
// without -smooth true.
TEST(MeshFile, ComputedNormalsSmoothAModelWithoutAny) {
    TempDir dir;
    WriteFile(dir.File("oct.obj"), kOctahedronObj);
    // The octahedron's faces name positions only, so smooth shading finds no normals to work with
    // unless they are computed.
    const std::string flat = kSetting + "mesh { file \"oct.obj\" material \"clay\" }\n";
    const std::string computed = kSetting + "mesh { file \"oct.obj\" normals true material \"clay\" }\n";
    const std::string off = kSetting + "mesh { file \"oct.obj\" normals false material \"clay\" }\n";
    const Rendered smoothFlat = Velt(dir, flat, {"-smooth", "true"});
    const Rendered smoothComputed = Velt(dir, computed, {"-smooth", "true"});
    const Rendered smoothOff = Velt(dir, off, {"-smooth", "true"});
    ASSERT_EQ(smoothComputed.result.status, 0) << smoothComputed.result.err;
    EXPECT_FALSE(smoothFlat.picture == smoothComputed.picture);
    // Writing false is the same as leaving the key out.
    EXPECT_TRUE(smoothFlat.picture == smoothOff.picture);
    EXPECT_TRUE(Velt(dir, flat, {}).picture == Velt(dir, computed, {}).picture);
}

TEST(MeshFile, FindsTheModelBesideTheScene) {
    TempDir dir;
    // The parent directory has to come first, since mkdir creates its arguments in order and is
    // not told to make missing parents.
    RunProgram("/bin/mkdir", {dir.File("scenes"), dir.File("scenes/models")});
    WriteFile(dir.File("scenes/models/strips.ply"), kStripPly);
    WriteFile(dir.File("scenes/s.scn"), kSetting + "mesh { file \"models/strips.ply\" material \"clay\" }\n");
    // Run from the directory above scenes, where models/strips.ply doesn't exist. The load can
    // succeed only if the name is taken relative to the scene file and not to the working
    // directory.
    const RunResult r = RunProgram(VELT_BIN, {"scenes/s.scn", "-o", "out.ppm", "-w", "16", "-h", "16"}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The strip 0 1 3 2 gives two triangles and 3 2 0 1 after the restart gives two more. Joining
    // across the -1 or dropping a strip would change the count.
    EXPECT_NE(r.err.find("   4 triangles."), std::string::npos) << r.err;
    // An absolute name is not joined to the scene's directory.
    WriteFile(dir.File("scenes/a.scn"),
              kSetting + "mesh { file \"" + dir.File("scenes/models/strips.ply") + "\" material \"clay\" }\n");
    const RunResult a = RunProgram(VELT_BIN, {"scenes/a.scn", "-o", "out.ppm", "-w", "16", "-h", "16"}, dir.Path());
    EXPECT_EQ(a.status, 0) << a.err;
}

TEST(MeshFile, BadKeysAndModelsFailTheLoad) {
    struct Case {
        const char* statement;  // the mesh statement, on line 6 of the scene
        const char* message;    // the first parse error, after the line
    };
    // Some values pass the check of their key and fail later. A scale of 3e38 is still a finite
    // float, but the vertex at height 1.5 would land at 4.5e38, past the float limit of about
    // 3.4e38, so the error is reported for the model. With "normals }" the closing brace is taken
    // as the value and refused like any other word.
    const Case cases[] = {
        {"mesh { file \"none.obj\" material \"clay\" }", "cannot read model "},
        {"mesh { file \"broken.obj\" material \"clay\" }", "cannot read model broken.obj:2: "},
        {"mesh { file \"strips.ply\" material \"clay\" v < 0 0 0 > }",
         "a mesh with a file key takes no v, n, uv or t entries."},
        {"mesh { material \"clay\" scale 2 v < 0 0 0 > }",
         "scale, translate, fit, up, rotate and normals need a file key."},
        {"mesh { material \"clay\" rotate < 0 90 0 > v < 0 0 0 > }",
         "scale, translate, fit, up, rotate and normals need a file key."},
        {"mesh { material \"clay\" normals true v < 0 0 0 > }",
         "scale, translate, fit, up, rotate and normals need a file key."},
        {"mesh { file \"strips.ply\" rotate < 0 1e39 0 > material \"clay\" }", "rotate must be a finite vector."},
        {"mesh { file \"strips.ply\" rotate < 0 90 > material \"clay\" }", "expected `float'"},
        {"mesh { file \"strips.ply\" normals yes material \"clay\" }", "normals must be true or false."},
        {"mesh { file \"strips.ply\" normals \"true\" material \"clay\" }", "normals must be true or false."},
        {"mesh { file \"strips.ply\" normals 1 material \"clay\" }", "normals must be true or false."},
        {"mesh { file \"strips.ply\" material \"clay\" normals }", "normals must be true or false."},
        {"mesh { file \"strips.ply\" scale 3e38 rotate < 0 0 90 > material \"clay\" }",
         "cannot read model strips.ply: vertex "},
        {"mesh { file \"strips.ply\" file \"strips.ply\" material \"clay\" }", "file key given twice."},
        {"mesh { file \"\" material \"clay\" }", "file name is empty."},
        {"mesh { file \"strips.ply\" up \"w\" material \"clay\" }", "up must be \"x\", \"y\" or \"z\"."},
        {"mesh { file \"strips.ply\" scale 0 material \"clay\" }", "scale must be a finite number other than 0."},
        {"mesh { file \"strips.ply\" fit -1 material \"clay\" }", "fit must be a finite number above 0."},
        {"mesh { file \"strips.ply\" translate < 1 1e39 0 > material \"clay\" }",
         "translate must be a finite vector."},
        {"mesh { file \"strips.ply\" }", "Required key \"material\" missing."},
        {"mesh { file \"strips.ply\" scale 3e38 material \"clay\" }", "cannot read model "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        TempDir dir;
        WriteFile(dir.File("strips.ply"), kStripPly);
        WriteFile(dir.File("broken.obj"), "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n");
        WriteFile(dir.File("out.ppm"), "previous");
        const Rendered run = Velt(dir, kSetting + c.statement + "\n", {});
        EXPECT_EQ(run.result.status, 1);
        // Only the start of the message is matched, as several cases leave out the detail that
        // follows, such as the reason a model can't be read.
        const std::string expected = std::string("parse error, line 6: ") + c.message;
        EXPECT_NE(run.result.err.find(expected), std::string::npos) << run.result.err;
        // The run has to end at the load; a bad mesh must not be skipped and the rest of the scene
        // rendered.
        EXPECT_EQ(run.result.err.find("Raytracing"), std::string::npos);
        EXPECT_EQ(run.picture, "previous");
    }
}

}  // namespace
