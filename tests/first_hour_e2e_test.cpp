// What a new user meets first, seen from outside: switch values that are
// not what the switch takes, --help, output names refused before the
// scene is read, scene files with a byte-order mark or split by include,
// and the guide's examples rendering from where cmake --install put them.
#include <dirent.h>
#include <libgen.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kLight = "light { position < 0 0 10 > }\n";
const std::string kRed = "material \"red\" { diffuse < 1 0 0 > }\n";
const std::string kBall = "sphere { center < 0 0 0 > radius 1 material \"red\" }\n";

std::string Malformed(const std::string& reason) {
    return "qmCmdLine::Parse(): Malformed command line (" + reason + ").\n ";
}

std::string Error(const std::string& where, const std::string& message) {
    return "qmParser::ReadToken(): parse error, " + where + ": " + message + "\n";
}

std::string Unsupported(const std::string& name) {
    return "qmImage::WriteToFile() : " + name + ": Unsupported output format.\n";
}

// The usage text: what velt prints for a malformed line and for --help.
std::string Usage() {
    static const std::string usage = RunProgram(VELT_BIN, {}).out;
    return usage;
}

const std::string kLoaded = "<time>.\nBuilding regular grid subdivision.\n<time>.\nRaytracing scene.\n<time>.\n";

struct Row {
    const char* what;
    std::map<std::string, std::string> files;  // written in a fresh directory first
    std::vector<std::string> args;
    int status;
    std::string err;  // times masked, percentages left out
    bool usage;       // the usage text on standard output, else nothing
};

// The scene file scene.scn (when written) and every switch's value are
// checked in this order: the command line, the output name, the scene.
// A refused run writes nothing; out.tga is the only name a run may write.
const Row kRows[] = {
    {"a size that is two numbers", {}, {"missing.scn", "-w", "512x512"}, 1,
     Malformed("-w expects an integer, not \"512x512\""), true},
    {"a size that is a word", {}, {"missing.scn", "-h", "abc"}, 1, Malformed("-h expects an integer, not \"abc\""),
     true},
    {"a count that is a fraction", {}, {"missing.scn", "-aa", "2.5"}, 1,
     Malformed("-aa expects an integer, not \"2.5\""), true},
    {"a threshold with a tail", {}, {"missing.scn", "-aa-thresh", "0.3x"}, 1,
     Malformed("-aa-thresh expects a number, not \"0.3x\""), true},
    {"yes for true", {}, {"missing.scn", "-smooth", "yes"}, 1, Malformed("-smooth expects true or false, not \"yes\""),
     true},
    {"True for true", {}, {"missing.scn", "-shadows", "True"}, 1,
     Malformed("-shadows expects true or false, not \"True\""), true},
    {"--help", {}, {"--help"}, 0, "", true},
    {"-help among other switches", {}, {"-w", "abc", "scene.scn", "-help"}, 0, "", true},
    {"a JPEG name, the scene missing", {}, {"missing.scn", "-o", "poster.jpg"}, 1, Unsupported("poster.jpg"), false},
    {"- for standard output", {{"scene.scn", "sphere {"}}, {"scene.scn", "-o", "-"}, 1, Unsupported("-"), false},
    {"a name without an ending", {{"scene.scn", "sphere {"}}, {"scene.scn", "-o", "poster"}, 1, Unsupported("poster"),
     false},
    {"a picture too wide for Targa", {{"scene.scn", "sphere {"}},
     {"scene.scn", "-o", "out.tga", "-w", "70000", "-h", "1"},
     1, "qmImage::WriteTGA() : out.tga: Image too large for TGA (at most 65535 x 65535).\n", false},
    {"a byte-order mark, then an error on line 2", {{"scene.scn", kBom + kLight + "sphere { radius 1 }\n"}},
     {"scene.scn", "-o", "out.tga"}, 1,
     "Reading scene file \"scene.scn\".\n" + Error("line 2", "Required key \"center\" missing.") + "\n" +
         Error("line 2", "Required key \"material\" missing.") + "\n" + Error("line 3", "malformed sphere key."),
     false},
    {"include: the whole scene counted",
     {{"scene.scn", "include \"parts/setting.scn\"\n" + kBall + "include \"parts/box.scn\"\n"},
      {"parts/setting.scn", kLight + kRed + "include \"box.scn\"\n"},
      {"parts/box.scn", "box { p0 < -1 -1 -1 > p1 < 1 1 1 > material \"red\" }\n"}},
     {"scene.scn", "-o", "out.tga", "-w", "2", "-h", "2"}, 0,
     "Reading scene file \"scene.scn\".\n   1 sphere.\n   2 boxes.\n   1 light.\n" + kLoaded +
         "Writing image to \"out.tga\".\n",
     false},
    {"#include is a comment", {{"scene.scn", "#include \"missing.scn\"\n"}},
     {"scene.scn", "-o", "out.tga", "-w", "2", "-h", "2"},
     0, "Reading scene file \"scene.scn\".\n   0 lights.\n" + kLoaded + "Writing image to \"out.tga\".\n", false},
    {"include: an error names the file and its line",
     {{"scene.scn", "\n\ninclude \"parts/a.scn\"\n"}, {"parts/a.scn", kRed + "sphere { centre < 0 0 0 > }\n"}},
     {"scene.scn", "-o", "out.tga"}, 1,
     "Reading scene file \"scene.scn\".\n" + Error("parts/a.scn line 2", "unknown key.") +
         Error("parts/a.scn line 2", "Required key \"center\" missing.") + "\n" +
         Error("parts/a.scn line 2", "Required key \"radius\" missing.") + "\n" +
         Error("parts/a.scn line 2", "Required key \"material\" missing.") + "\n" +
         Error("parts/a.scn line 2", "expected `} (end aggregate)', encountered `< (begin list)'.") +
         Error("parts/a.scn line 2", "malformed sphere key.") +
         Error("parts/a.scn line 2", "expected `eof', encountered `int' (\"0\")."),
     false},
    {"include: a missing file", {{"scene.scn", kLight + "include \"walls.scn\"\n"}}, {"scene.scn", "-o", "out.tga"}, 1,
     "Reading scene file \"scene.scn\".\n" + Error("line 2", "unable to open included file \"walls.scn\"."), false},
    {"include: a name that is no string", {{"scene.scn", "include walls\n"}}, {"scene.scn", "-o", "out.tga"}, 1,
     "Reading scene file \"scene.scn\".\n" + Error("line 1", "expected `string', encountered `key' (\"walls\")."),
     false},
    {"include: a file that includes itself", {{"scene.scn", "include \"scene.scn\"\n"}}, {"scene.scn", "-o", "out.tga"},
     1, "Reading scene file \"scene.scn\".\n" + Error("line 1", "a file includes itself: scene.scn -> scene.scn."),
     false},
    {"include: a cycle through another name",
     {{"scene.scn", "include \"sub/b.scn\"\n"}, {"sub/b.scn", "\ninclude \"../scene.scn\"\n"}},
     {"scene.scn", "-o", "out.tga"}, 1,
     "Reading scene file \"scene.scn\".\n" +
         Error("sub/b.scn line 2", "a file includes itself: scene.scn -> sub/b.scn -> sub/../scene.scn."),
     false},
};

TEST(FirstHour, TableOfCommandLinesAndScenes) {
    ASSERT_NE(Usage().find("usage: velt"), std::string::npos);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        for (const auto& file : row.files) {
            std::string path = dir.File(file.first);
            WriteFile(path, file.second);
            if (!FileExists(path)) {
                RunProgram("/bin/mkdir", {"-p", dirname(&path[0])});
                WriteFile(dir.File(file.first), file.second);
            }
        }
        RunResult r = RunProgram(VELT_BIN, row.args, dir.Path());
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(StripProgress(MaskTimes(r.err)), row.err);
        EXPECT_EQ(r.out, row.usage ? Usage() : "");
        EXPECT_EQ(FileExists(dir.File("out.tga")), row.status == 0 && row.err.find("Writing") != std::string::npos);
        EXPECT_FALSE(FileExists(dir.File("output.tga")));
    }
}

std::string Picture(const std::string& dir, const std::string& scene) {
    RunResult r = RunProgram(VELT_BIN, {scene, "-o", "pic.ppm", "-w", "24", "-h", "24"}, dir);
    EXPECT_EQ(r.status, 0) << scene << ": " << r.err;
    return ReadFile(dir + "/pic.ppm");
}

// Included statements count as if written in place: the camera and the
// materials they set hold from there on, and a later view replaces an
// included one.
TEST(FirstHour, IncludedStatementsRenderAsIfWrittenInPlace) {
    TempDir dir;
    const std::string view = "view { eye < 0 1 6 > lookat < 0 0 0 > up < 0 1 0 > }\n";
    const std::string head = "background < 0 0 0.3 >\n" + kLight;
    const std::string parts = view + kRed + "box { p0 < -2 -2 -2 > p1 < -1 -1 -1 > material \"red\" }\n";
    const std::string tail = kBall + "view { eye < 1 2 7 > lookat < 0 0 0 > up < 0 1 0 > }\n";
    WriteFile(dir.File("whole.scn"), head + parts + tail);
    WriteFile(dir.File("parts.scn"), parts);
    WriteFile(dir.File("split.scn"), head + "include \"parts.scn\"\n" + tail);
    const std::string whole = Picture(dir.Path(), "whole.scn");
    EXPECT_EQ(Picture(dir.Path(), "split.scn"), whole);
    // A byte-order mark changes nothing either, in an included file too.
    WriteFile(dir.File("parts.scn"), kBom + parts);
    WriteFile(dir.File("split.scn"), kBom + head + "include \"parts.scn\"\n" + tail);
    EXPECT_EQ(Picture(dir.Path(), "split.scn"), whole);
}

// One meter for the whole scene: it never goes back and ends at 100,
// however the bytes are split between the files; a scene file too large
// to be looked over first learns the size of what it includes on the way.
TEST(FirstHour, OneMeterOverTheIncludedFiles) {
    TempDir dir;
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "sphere { center < " + std::to_string(i) + " 0 -20 > radius 0.5 color < 1 1 1 > }\n";
    WriteFile(dir.File("many.scn"), many);
    WriteFile(dir.File("few.scn"), kLight);
    const std::string large = "# " + std::string(1 << 20, '-') + "\n";
    for (const std::string& scene :
         {kLight + "include \"many.scn\"\n", "include \"few.scn\"\n" + many, many + "include \"many.scn\"\n# end\n",
          "include \"many.scn\"\n" + large + many}) {
        WriteFile(dir.File("scene.scn"), scene);
        RunResult r =
            RunProgram(VELT_BIN, {"scene.scn", "-o", "out.tga", "-w", "1", "-h", "1", "-rgs", "false"}, dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int> shown = ProgressPercentages(r.err.substr(0, r.err.find("sphere")));
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << i;
        ASSERT_GE(shown.size(), 100u);
        EXPECT_EQ(shown.back(), 100);
    }
}

// Nesting stops at 16 included files below the scene file.
TEST(FirstHour, IncludesNestAtMostSixteenDeep) {
    TempDir dir;
    for (int depth = 16; depth <= 17; ++depth) {
        for (int i = 0; i < depth; ++i)
            WriteFile(dir.File("d" + std::to_string(i) + ".scn"), "include \"d" + std::to_string(i + 1) + ".scn\"\n");
        WriteFile(dir.File("d" + std::to_string(depth) + ".scn"), kLight);
        RunResult r = RunProgram(VELT_BIN, {"d0.scn", "-o", "out.tga", "-w", "1", "-h", "1"}, dir.Path());
        if (depth == 16) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        std::string chain = "d0.scn";
        for (int i = 1; i <= 17; ++i) chain += " -> d" + std::to_string(i) + ".scn";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(StripProgress(r.err),
                  "Reading scene file \"d0.scn\".\n" +
                      Error("d16.scn line 1", "included files nest deeper than 16: " + chain + "."));
    }
}

// What cmake --install puts in share/doc/velt renders from there with the
// installed velt, every picture and model it names found beside it.
TEST(Install, GuideExamplesRenderFromWhereTheyAreInstalled) {
    std::string velt = VELT_BIN;
    std::string build = dirname(&velt[0]);
    TempDir prefix;
    RunResult r = RunProgram(VELT_CMAKE, {"--install", build, "--prefix", prefix.Path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string examples = prefix.File("share/doc/velt/examples");
    DIR* d = opendir(examples.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> scenes;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0) scenes.push_back(name);
    }
    closedir(d);
    EXPECT_GE(scenes.size(), 12u);
    TempDir out;
    for (const std::string& scene : scenes) {
        RunResult run = RunProgram(prefix.File("bin/velt"), {scene, "-o", out.File("pic.png"), "-w", "24", "-h", "24"},
                                   examples);
        EXPECT_EQ(run.status, 0) << scene << ": " << run.err;
        // A picture that cannot be read is reported, whatever the status.
        EXPECT_EQ(run.err.find("qmImage"), std::string::npos) << scene << ": " << run.err;
        EXPECT_EQ(run.err.find("parse error"), std::string::npos) << scene << ": " << run.err;
    }
}

}  // namespace
