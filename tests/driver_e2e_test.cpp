// The velt driver seen from outside: command line, usage text, phase
// messages, progress lines, output checks and the written picture bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Runs velt as a separate process through Velt and judges it by exit status, the two output
// streams and the files it leaves. Where the console text is compared whole, a missing, extra or
// misplaced message fails the test, which is how the order of the driver's phases is pinned.
// MaskTimes replaces the timings, which differ from run to run, and Progress supplies the meter
// lines expected while tracing. Tests that write files do so in their own temporary directory, so
// they can run in any order.
const std::string kUsage =
    "\n"
    "usage: velt [options] <scene_file>\n"
    "\n"
    " required:\n"
    "\n"
    "             <scene_file>    file containing scene description\n"
    "\n"
    " options:\n"
    "\n"
    "  -o         <output_file>   output image filename (output.tga)\n"
    "  -w         <width>         width of output image (256)\n"
    "  -h         <height>        height of output image (256)\n"
    "  -shadows   <true/false>    generate shadow rays (true)\n"
    "  -rgs       <true/false>    generate regular grid subdivision (true)\n"
    "  -bvh       <true/false>    generate bounding volume hierarchy (false)\n"
    "  -sort      <true/false>    sort (not split) surfaces (bvh) (false)\n"
    "  -cull      <true/false>    cull backfacing triangles (false)\n"
    "  -smooth    <true/false>    blend triangles' vertex normals (false)\n"
    "  -aa        <n>             antialias with n x n rays per pixel (1)\n"
    "  -aa-thresh <difference>    antialias where colours differ by (0.3)\n"
    "  -depth     <n>             trace depth, 1 for no reflections (5)\n"
    "  -part      <k/n>           render band k of n bands of rows, 0 at the top (whole)\n"
    "  -region    <x,y,w,h>       render this rectangle (x, y from top left) (whole)\n"
    "  --help                     print this text and stop\n"
    "\n\n";

// With cwd set, tests can use bare file names, and the expected messages then hold no temporary
// path.
RunResult Velt(const std::vector<std::string>& args, const std::string& cwd = "") {
    return RunProgram(VELT_BIN, args, cwd);
}

// Builds the meter text for total pixels, one carriage-return line per printed step.
std::string Progress(int total) {
    // The meter's rule, restated for the picture sizes used here.
    std::string s;
    // The first pixel prints at once, since next starts at 1.
    int next = 1, printed = 0;
    for (int done = 1; done <= total; ++done) {
        // The last pixel prints even when it is short of the next step, so the text ends at 100%.
        if (done >= next || done == total) {
            char line[16];
            // Adding a half before the cast rounds to the nearest percent: 1 of 9 gives 11.6, cut
            // to 11.
            std::snprintf(line, sizeof line, "% 4d%%\r",
                          static_cast<int>(done * static_cast<double>(100.0f) / total + static_cast<double>(0.5f)));
            s += line;
            ++printed;
            // The next step comes from the number of lines printed, not from the percentage. For 9
            // pixels it is 0 after the first line, so each pixel prints; for 65536 it is 655, then
            // 1310, about one line per percent.
            next = static_cast<int>(total * static_cast<double>(0.01f) * printed);
        }
    }
    return s;
}

}  // namespace

TEST(Driver, MalformedCommandLinesPrintUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "qmCmdLine::Parse(): Malformed command line (required parameter missing).\n "},
        {{"scene.txt", "-w"}, "qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n "},
        {{"scene.txt", "extra.txt"}, "qmCmdLine::Parse(): Malformed command line (expected a switch).\n "},
        {{"-x", "scene.txt"}, "qmCmdLine::Parse(): Malformed command line (expected a switch).\n "},
    };
    // The named scenes are not created: the command line is refused before they matter. The reason
    // goes to standard error and the usage text to standard output.
    for (auto& c : cases) {
        RunResult r = Velt(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, kUsage);
    }
}

TEST(Driver, ConflictAndOutputChecksComeBeforeTheScene) {
    TempDir dir;
    RunResult r = Velt({"missing.scn", "-bvh", "true", "-o", dir.File("no/such/dir/out.tga")});
    EXPECT_EQ(r.status, 1);
    // The switch conflict is only a warning, so the run goes on to the output check. No "Reading
    // scene file" line follows, which shows the scene was not reached.
    EXPECT_EQ(r.err, "velt: both -rgs and -bvh specified, using -bvh.\nUnable to open output file for writing \"" +
                         dir.File("no/such/dir/out.tga") + "\".\n");
    EXPECT_EQ(r.out, "");
    // A directory is no output file either.
    r = Velt({"missing.scn", "-o", dir.Path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unable to open output file for writing \"" + dir.Path() + "\".\n");
}

TEST(Driver, FailedRunKeepsThePreviousPicture) {
    TempDir dir;
    // The old content is plain text, so even a partly written picture would show as a difference.
    WriteFile(dir.File("out.tga"), "previous picture");
    RunResult r = Velt({"missing.scn", "-o", "out.tga"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Reading scene file \"missing.scn\".\nUnable to open scene file \"missing.scn\".\n");
    EXPECT_EQ(ReadFile(dir.File("out.tga")), "previous picture");
    // Nothing else is left behind in the directory.
    RunResult ls = RunProgram("/bin/ls", {"-A", dir.Path()});
    // The listing includes hidden names, so a leftover temporary file would show up here.
    EXPECT_EQ(ls.out, "out.tga\n");
}

TEST(Driver, RejectsPictureSizesThatCannotBeMade) {
    // The last two sizes need 715827883 x 3 = 2147483649 bytes, just above the largest 32-bit
    // signed value, 2147483647, once as a width and once as a height.
    for (auto size : std::vector<std::vector<std::string>>{
             {"-w", "0"}, {"-h", "-5"}, {"-w", "100000", "-h", "100000"}, {"-w", "2147483647", "-h", "2"},
             // width x height x 3 overflows 64 bits when multiplied out
             {"-w", "2000000000", "-h", "2000000000"}, {"-w", "2147483647", "-h", "2147483647"},
             {"-w", "715827883", "-h", "1"}, {"-w", "1", "-h", "715827883"}}) {
        // A fresh directory for each size, so the check for output.tga concerns this run alone.
        TempDir dir;
        std::vector<std::string> args = {"scene.scn"};
        args.insert(args.end(), size.begin(), size.end());
        RunResult r = Velt(args, dir.Path());
        EXPECT_EQ(r.status, 1) << size[1];
        EXPECT_NE(r.err.find("invalid image size"), std::string::npos) << r.err;
        // The scene is not created either; the size must be refused before velt tries to read it.
        EXPECT_EQ(r.err.find("Reading scene file"), std::string::npos);
        EXPECT_FALSE(FileExists(dir.File("output.tga")));
    }
}

TEST(Driver, EmptySceneRendersBackgroundWithPhasesAndProgress) {
    TempDir dir;
    WriteFile(dir.File("empty.scn"), "# nothing but a comment\nbackground < 0.5 1 2 >\n");
    RunResult r = Velt({"empty.scn", "-w", "3", "-h", "3"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    // 47 bytes: every byte pushed back after a comment, key or number is taken off the count and the
    // meter prints the smaller figure, since for small totals every step prints.
    const std::string reading =
        "   2%\r   4%\r   6%\r   9%\r  11%\r  13%\r  15%\r  17%\r  19%\r  21%\r  23%\r  26%\r  28%\r  30%\r"
        "  32%\r  34%\r  36%\r  38%\r  40%\r  43%\r  45%\r  47%\r  49%\r  51%\r  49%\r  51%\r  53%\r  55%\r"
        "  57%\r  60%\r  62%\r  64%\r  66%\r  68%\r  70%\r  72%\r  74%\r  72%\r  74%\r  77%\r  79%\r  81%\r"
        "  83%\r  85%\r  87%\r  85%\r  87%\r  89%\r  91%\r  89%\r  91%\r  94%\r  96%\r  94%\r  96%\r  98%\r"
        " 100%\r";
    // Progress(9) stands for the 3 x 3 pixels, and the grid phase appears because -rgs is on by
    // default.
    EXPECT_EQ(MaskTimes(r.err), "Reading scene file \"empty.scn\".\n" + reading +
                                    "   0 lights.\n<time>.\nBuilding regular grid subdivision.\n<time>.\n"
                                    "Raytracing scene.\n" +
                                    Progress(9) + "<time>.\nWriting image to \"output.tga\".\n");
    std::string tga = ReadFile(dir.File("output.tga"));
    // An 18-byte header, then 3 x 3 pixels of 3 bytes with no padding between rows.
    ASSERT_EQ(tga.size(), 18u + 27u);
    // The length is given because the header holds zero bytes, which would otherwise end the
    // string. Width and height are stored low byte first, here 3 and 3, followed by 24 bits per
    // pixel.
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\3\0\3\0\x18\0", 18));
    // Blue, green, red; 0.5 becomes 127 and components above 1 are clamped.
    EXPECT_EQ(tga.substr(18, 3), "\xff\xff\x7f");
}

TEST(Driver, ProgressOfA256PictureAndTheTargaHeader) {
    TempDir dir;
    WriteFile(dir.File("empty.scn"), "");
    // Turning the grid off removes its phase line and its time from the expected text.
    RunResult r = Velt({"empty.scn", "-rgs", "false"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty file prints no reading percentages, so the light count follows the first line
    // directly.
    EXPECT_EQ(MaskTimes(r.err), "Reading scene file \"empty.scn\".\n   0 lights.\n<time>.\nRaytracing scene.\n" +
                                    Progress(65536) + "<time>.\nWriting image to \"output.tga\".\n");
    std::string tga = ReadFile(dir.File("output.tga"));
    ASSERT_EQ(tga.size(), 18u + 256u * 256u * 3u);
    // 256 is stored as the bytes 0 and 1, low byte first, so swapped bytes would show here but
    // could not with a size of 1 x 1 in both bytes.
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\0\1\0\1\x18\0", 18));
}

TEST(Driver, PpmOutputIsFlippedTargaIsNot) {
    TempDir dir;
    // A red sphere filling the upper half of the view over a black background.
    WriteFile(dir.File("s.scn"),
              "light { position < 0 0 10 > }\n"
              "sphere { center < 0 1.5 0 > radius 1.2 color < 1 0 0 > }\n");
    // The same scene is written under each name, so the files may differ only by format.
    for (const char* name : {"out.ppm", "out.PPM", "out.tga"}) {
        RunResult r = Velt({"s.scn", "-o", name, "-w", "4", "-h", "4"}, dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string ppm = ReadFile(dir.File("out.ppm"));
    std::string header = "P6\n# Created by qmImage tools.\n4 4\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 48);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The ending is matched without regard to case.
    EXPECT_EQ(ReadFile(dir.File("out.PPM")), ppm);
    std::string tga = ReadFile(dir.File("out.tga"));
    ASSERT_EQ(tga.size(), 18u + 48u);
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 12; i += 3) {
            // Targa row 0 is the bottom; PPM row 0 the top; bytes BGR vs RGB.
            std::string t = tga.substr(18 + row * 12 + i, 3);
            // Targa row 0 is compared with PPM row 3, and row 3 with row 0; i steps through the
            // four 3-byte pixels of a row.
            std::string p = ppm.substr(header.size() + (3 - row) * 12 + i, 3);
            EXPECT_EQ(t[0], p[2]);
            EXPECT_EQ(t[1], p[1]);
            EXPECT_EQ(t[2], p[0]);
        }
    // The top rows of the view hit the red sphere, the bottom ones miss it.
    EXPECT_NE(ppm[header.size() + 0 * 12 + 6], '\0');
    // Offset 6 is the red byte of the third pixel in a row. Checking the top and bottom rows by
    // colour fixes which way up the picture is, which comparing the two files alone could not do.
    EXPECT_EQ(ppm[header.size() + 3 * 12 + 6], '\0');
}
