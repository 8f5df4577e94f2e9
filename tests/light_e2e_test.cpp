// Mirrors, glass and soft shadows seen from outside: -depth and what it
// changes, and every bad value of the new keys and switch refused with its
// line or option, status 1 and the previous picture kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Runs the renderer on small scenes and checks which settings alter the picture and which inputs
// are refused. Render plants a known text in the output file before the run, so the picture it
// returns is either a new image or proof that nothing was written. The depth test compares
// pictures with each other, while the refusal tests look at status, message and the planted text.
struct Rendered {
    RunResult result;
    std::string picture;  // what out.ppm holds afterwards
};

// Renders text as scene.scn into out.ppm (which holds "previous" before)
// at 24 x 24.
Rendered Render(const std::string& text, const std::vector<std::string>& extra = {}) {
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    WriteFile(dir.File("out.ppm"), "previous");
    std::vector<std::string> args = {"scene.scn", "-o", "out.ppm", "-w", "24", "-h", "24"};
    args.insert(args.end(), extra.begin(), extra.end());
    Rendered run;
    run.result = RunProgram(VELT_BIN, args, dir.Path());
    run.picture = ReadFile(dir.File("out.ppm"));
    return run;
}

// The ball's lowest point is 0.3 - 0.8 = -0.5, exactly the top of the box, so it rests on the
// mirror and its reflection adjoins it.
const std::string kMirrorAndBall =
    "background < 0.2 0.3 0.5 >\nambient < 0.3 0.3 0.3 >\nview { eye < 0 1 5 > lookat < 0 0 0 > }\n"
    "light { position < 2 5 3 > }\n"
    "box { p0 < -5 -1 -5 > p1 < 5 -0.5 5 > material { diffuse < 0.2 0.2 0.2 > reflect < 0.7 0.7 0.7 > } }\n"
    "sphere { center < 0 0.3 0 > radius 0.8 color < 0.9 0.3 0.1 > }\n";

TEST(Light, DepthOneIsThePrimaryRayAlone) {
    const Rendered deep = Render(kMirrorAndBall), shallow = Render(kMirrorAndBall, {"-depth", "1"});
    ASSERT_EQ(deep.result.status, 0) << deep.result.err;
    ASSERT_EQ(shallow.result.status, 0) << shallow.result.err;
    EXPECT_NE(deep.picture, shallow.picture);  // the floor mirrors the ball
    // With the mirror taken away the depth changes nothing.
    std::string plain = kMirrorAndBall;
    // 24 is the length of the searched text including its leading space, and has to change with
    // it. If the text were not found, replace would throw.
    plain.replace(plain.find(" reflect < 0.7 0.7 0.7 >"), 24, "");
    EXPECT_EQ(Render(plain).picture, Render(plain, {"-depth", "1"}).picture);
    // The only mirror is a convex box, so a reflected ray can't meet it again and goes on to the
    // ball or the background. One reflection is all the scene needs, and the highest depth
    // accepted adds nothing to the default.
    EXPECT_EQ(Render(kMirrorAndBall, {"-depth", "64"}).picture, deep.picture);  // nothing left to reflect
}

TEST(Light, BadDepthIsRefusedBeforeTheScene) {
    // 0 and 65 lie just outside the range, 5x has a valid start, and 2147483648 is one more than a
    // 32-bit int holds.
    for (const std::string value : {"0", "65", "-1", "abc", "5x", "", "2147483648"}) {
        TempDir dir;
        WriteFile(dir.File("out.tga"), "previous");
        // The scene named here doesn't exist. Since the exact error text below speaks only of the
        // depth, the switch must have been checked before the scene was opened.
        RunResult r = RunProgram(VELT_BIN, {"missing.scn", "-o", "out.tga", "-depth", value}, dir.Path());
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(r.err, "velt: invalid depth -depth " + value + " (a whole number from 1 to 64).\n");
        EXPECT_EQ(ReadFile(dir.File("out.tga")), "previous");
    }
}

TEST(Light, BadValuesOfTheNewKeysFailTheLoadWithTheirLine) {
    const std::string ball = "sphere { center < 0 0 0 > radius 1\n  material {\n    ";
    // 1e39 is above the largest float, about 3.4e38, and so counts as not finite. A value of the
    // wrong kind gets the parser's type message instead of the range message: 2.5 for samples is
    // refused as a float before its size matters. The radius is refused only together with samples
    // above 1.
    struct Case {
        std::string scene, message;
    } cases[] = {
        {ball + "ior 0 } }\n", "line 3: ior must be a finite number above 0."},
        {ball + "ior -1.5 } }\n", "line 3: ior must be a finite number above 0."},
        {ball + "ior 1e39 } }\n", "line 3: ior must be a finite number above 0."},
        {ball + "ior glass } }\n", "line 3: expected `float', encountered `key' (\"glass\")."},
        {ball + "fresnel yes } }\n", "line 3: fresnel must be true or false."},
        {ball + "fresnel 1 } }\n", "line 3: fresnel must be true or false."},
        {ball + "fresnel \"true\" } }\n", "line 3: fresnel must be true or false."},
        {ball + "reflect 0.5 } }\n", "line 3: expected `< (begin list)', encountered `float' (\"0.5\")."},
        {"light {\n  samples 0 }\n", "line 2: samples must be a whole number from 1 to 1024."},
        {"light {\n  samples 1025 }\n", "line 2: samples must be a whole number from 1 to 1024."},
        {"light {\n  samples -4 }\n", "line 2: samples must be a whole number from 1 to 1024."},
        {"light {\n  samples 99999999999 }\n", "line 2: samples must be a whole number from 1 to 1024."},
        {"light {\n  samples 2.5 }\n", "line 2: expected `int', encountered `float' (\"2.5\")."},
        {"light { samples 4\n  radius 1e39 }\n", "line 2: radius must be a finite number when samples is above 1."},
    };
    for (const Case& c : cases) {
        const Rendered run = Render(c.scene);
        EXPECT_EQ(run.result.status, 1) << c.scene;
        // A search, not a comparison of the whole output, because other lines may surround the
        // message. The line break at the end makes sure the message is complete.
        EXPECT_NE(run.result.err.find("qmParser::ReadToken(): parse error, " + c.message + "\n"), std::string::npos)
            << c.scene << run.result.err;
        EXPECT_EQ(run.picture, "previous") << c.scene;
    }
    // The limits themselves are fine, and so is a huge radius of a point light.
    for (const std::string& good : std::vector<std::string>{"light { samples 1 }\n", "light { samples 1024 }\n",
                                                           "light { radius 1e39 }\n",
                                                           ball + "ior 0.5 fresnel false reflect { color < 1 1 1 > } } }\n"}) {
        const Rendered run = Render(good);
        EXPECT_EQ(run.result.status, 0) << good << run.result.err;
    }
}

}  // namespace
