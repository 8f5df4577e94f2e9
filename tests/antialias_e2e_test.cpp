// Antialiasing and the view's field of view from outside: defaults stay
// byte for byte, -aa reaches the picture, fov keeps spheres round, and bad
// values are refused before anything is read.
#include <dirent.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

const std::string kSource = VELT_SOURCE_DIR;

// Renders scene as a w x h PPM picture; the pixels, or the messages when
// the run failed.
struct Picture {
    int status = -1;
    std::string pixels, err;
};
Picture Render(const std::string& scene, int w, int h, const std::vector<std::string>& extra = {}) {
    TempDir dir;
    std::vector<std::string> args = {scene, "-o", dir.File("out.ppm"), "-w", std::to_string(w), "-h",
                                     std::to_string(h)};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunProgram(VELT_BIN, args);
    Picture p{r.status, "", r.err};
    const std::string ppm = ReadFile(dir.File("out.ppm"));
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    if (r.status == 0 && ppm.size() >= bytes) p.pixels = ppm.substr(ppm.size() - bytes);
    return p;
}

std::vector<std::string> Scenes(const std::string& dir) {
    std::vector<std::string> scenes;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0) scenes.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return scenes;
}

TEST(Antialias, OneRayIsTheDefaultPictureForEveryExample) {
    std::vector<std::string> scenes = Scenes(kSource + "/examples");
    for (const std::string& s : Scenes(kSource + "/docs/examples")) scenes.push_back(s);
    ASSERT_GE(scenes.size(), 10u);
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        const Picture plain = Render(scene, 40, 30);
        ASSERT_EQ(plain.status, 0) << plain.err;
        // The threshold matters only with more than one ray.
        for (auto extra : std::vector<std::vector<std::string>>{{"-aa", "1"}, {"-aa", "1", "-aa-thresh", "0"}}) {
            EXPECT_TRUE(Render(scene, 40, 30, extra).pixels == plain.pixels) << extra.size();
        }
    }
}

// A white ball on black filling about half the picture's height, under a
// view with a field of view.
const char* const kBall =
    "ambient < 1 1 1 >\nview { eye < 0 0 5 > lookat < 0 0 0 > fov 30 }\n"
    "sphere { center < 0 0 0 > radius 0.6 color < 1 1 1 > }\n";

// The columns and rows that hold a pixel that is not black.
void Extent(const std::string& pixels, int w, int h, int& across, int& up) {
    std::set<int> columns, rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels.substr(3 * (static_cast<size_t>(y) * w + x), 3) != std::string(3, '\0')) {
                columns.insert(x);
                rows.insert(y);
            }
    across = static_cast<int>(columns.size());
    up = static_cast<int>(rows.size());
}

TEST(FieldOfView, KeepsSpheresRoundOnAWidePicture) {
    TempDir dir;
    WriteFile(dir.File("ball.scn"), kBall);
    int across = 0, up = 0;
    const Picture wide = Render(dir.File("ball.scn"), 64, 32);
    ASSERT_EQ(wide.status, 0) << wide.err;
    Extent(wide.pixels, 64, 32, across, up);
    EXPECT_GT(up, 10);
    EXPECT_EQ(across, up);
    // The same picture upright, and without fov, which stretches it.
    const Picture tall = Render(dir.File("ball.scn"), 32, 64);
    ASSERT_EQ(tall.status, 0) << tall.err;
    int across2 = 0, up2 = 0;
    Extent(tall.pixels, 32, 64, across2, up2);
    EXPECT_EQ(across2, across);
    EXPECT_EQ(up2, up);
    std::string plain = kBall;
    plain.replace(plain.find(" fov 30"), 7, "");
    WriteFile(dir.File("plain.scn"), plain);
    Extent(Render(dir.File("plain.scn"), 64, 32).pixels, 64, 32, across, up);
    EXPECT_GT(across, up * 3 / 2);
}

TEST(Antialias, SwitchesReachThePicture) {
    TempDir dir;
    WriteFile(dir.File("ball.scn"), kBall);
    const Picture plain = Render(dir.File("ball.scn"), 32, 32);
    const Picture aa = Render(dir.File("ball.scn"), 32, 32, {"-aa", "3"});
    ASSERT_EQ(aa.status, 0) << aa.err;
    // Greys appear along the rim only with more rays.
    auto greys = [](const std::string& p) {
        std::set<char> levels(p.begin(), p.end());
        return levels.size() - levels.count('\0') - levels.count('\xff');
    };
    EXPECT_EQ(greys(plain.pixels), 0u);
    EXPECT_GT(greys(aa.pixels), 2u);
    // A threshold above every colour step refines nothing.
    EXPECT_TRUE(Render(dir.File("ball.scn"), 32, 32, {"-aa", "3", "-aa-thresh", "1.5"}).pixels == plain.pixels);
}

TEST(Antialias, BadValuesAreRefusedBeforeTheScene) {
    const std::string count = "velt: invalid antialiasing -aa %s (at least 1, at most 16).\n";
    const std::string threshold =
        "velt: invalid antialiasing threshold -aa-thresh %s (a colour difference of at least 0).\n";
    const std::string notNumber = "qmCmdLine::Parse(): Malformed command line (-aa-thresh expects a number, not \"%s\").\n ";
    struct Case {
        std::vector<std::string> args;
        std::string message, value;
    } cases[] = {
        {{"-aa", "0"}, count, "0"},
        {{"-aa", "-3"}, count, "-3"},
        {{"-aa", "17"}, count, "17"},
        {{"-aa", "2147483647"}, count, "2147483647"},
        {{"-aa-thresh", "-0.5"}, threshold, "-0.5"},
        // Not numbers at all: the command line is malformed.
        {{"-aa-thresh", "nan"}, notNumber, "nan"},
        {{"-aa-thresh", "inf"}, notNumber, "inf"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"missing.scn"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunProgram(VELT_BIN, args, dir.Path());
        std::string message = c.message;
        message.replace(message.find("%s"), 2, c.value);
        EXPECT_EQ(r.status, 1) << c.value;
        EXPECT_EQ(r.err, message);
        EXPECT_FALSE(FileExists(dir.File("output.tga")));
    }
}

TEST(FieldOfView, OutOfRangeFailsTheLoadWithItsLine) {
    TempDir dir;
    WriteFile(dir.File("bad.scn"), "view {\n  eye < 0 0 5 >\n  fov 180\n}\n");
    RunResult r = RunProgram(VELT_BIN, {"bad.scn"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("parse error, line 3: fov must be between 0 and 180 degrees.\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(dir.File("output.tga")));
}

}  // namespace
