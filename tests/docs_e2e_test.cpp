// The scene-language guide against the programs: its pictures are what
// the scenes render today, its scene excerpts are lines of the example
// files, and every picture it or the README shows exists; the README's
// first command builds only the programs.
#include <dirent.h>
#include <libgen.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

// Finds the guide, the README and the scenes through the source directory built into the test
// program, and checks them as text or by running the script or CMake itself. Lines and Trim turn
// files and program output into lines that compare equal whatever their indentation. The tests
// share no changing state, and only the README test writes, into a temporary build directory.
const std::string kSource = VELT_SOURCE_DIR;

// A newline at the end adds no empty last line, and empty text gives no lines. A carriage return
// stays on its line until Trim takes it off.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// For "\t fov 30 \r" the first kept index is 2 and the last is 7, so 6 characters remain: "fov
// 30".
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

TEST(Guide, PicturesMatchWhatTheProgramsRenderToday) {
    std::string velt = VELT_BIN;
    // dirname may write into its argument, so it gets a copy it can change.
    std::string build = dirname(&velt[0]);
    RunResult r = RunProgram("/bin/sh", {kSource + "/docs/make-pictures.sh", "--check", build});
    // Status 2 skips the test with the script's message instead of failing it.
    if (r.status == 2) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err << "\nRun docs/make-pictures.sh to render the pictures again.";
}

TEST(Guide, SceneExcerptsAreLinesOfTheExampleFiles) {
    // Lines are matched one at a time, so an excerpt may leave lines out or gather them from
    // several scenes.
    std::set<std::string> known;
    for (const std::string& dir : {kSource + "/docs/examples", kSource + "/examples"}) {
        DIR* d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0)
                for (const std::string& line : Lines(ReadFile(dir + "/" + name))) known.insert(Trim(line));
        }
        closedir(d);
    }
    // Blocks marked scn are excerpts; other blocks are free text.
    bool inExcerpt = false;
    int excerpts = 0, lineNumber = 0;
    for (const std::string& line : Lines(ReadFile(kSource + "/docs/scene-language.md"))) {
        ++lineNumber;
        if (line.compare(0, 3, "```") == 0) {
            // A closing fence finds inExcerpt true and clears it. For "```sh" and its closing
            // fence it stays false, so that block is passed over.
            inExcerpt = !inExcerpt && line == "```scn";
            excerpts += inExcerpt;
            continue;
        }
        if (inExcerpt && !Trim(line).empty()) {
            EXPECT_EQ(known.count(Trim(line)), 1u) << "scene-language.md:" << lineNumber << ": " << line;
        }
    }
    // Without this, a guide whose fences are no longer marked scn would pass unchecked.
    EXPECT_GE(excerpts, 10);
}

TEST(Guide, PicturesShownExist) {
    for (const std::string& doc : {std::string("docs/scene-language.md"), std::string("README.md")}) {
        std::string text = ReadFile(kSource + "/" + doc);
        // Links are relative to the document that holds them.
        std::string base = doc == "README.md" ? kSource + "/" : kSource + "/docs/";
        int shown = 0;
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            size_t end = text.find(')', at);
            // In "![a](b.png)" at is 3 and end is 10, which leaves 10 - 3 - 2 = 5 characters:
            // "b.png".
            std::string target = text.substr(at + 2, end - at - 2);
            if (target.size() < 4 || target.compare(target.size() - 4, 4, ".png") != 0) continue;
            ++shown;
            EXPECT_TRUE(FileExists(base + target)) << doc << " shows " << target;
        }
        EXPECT_GE(shown, 1) << doc;
    }
}

// A newcomer's first build makes the programs, not the tests and tools.
TEST(Readme, FirstCommandConfiguresOnlyThePrograms) {
    const std::string text = ReadFile(kSource + "/README.md");
    const size_t block = text.find("```sh\n");
    ASSERT_NE(block, std::string::npos);
    // Skips the 6 characters of the fence and its newline, to the start of the command.
    const size_t begin = block + 6;
    const std::string command = text.substr(begin, text.find('\n', begin) - begin);
    const std::string configure = command.substr(0, command.find(" && "));
    ASSERT_EQ(configure.rfind("cmake -S . -B build", 0), 0u) << command;
    EXPECT_NE(command.find(" && cmake --build build "), std::string::npos) << command;
    EXPECT_NE(command.find(" && ./build/velt examples/"), std::string::npos) << command;

    TempDir build;
    std::vector<std::string> args;
    std::istringstream words(configure);
    // Only whole words are replaced: "." becomes the source directory and "build" the temporary
    // one, so the README's own switches are kept but the source tree gets no build directory.
    for (std::string word; words >> word;) args.push_back(word == "." ? kSource : word == "build" ? build.Path() : word);
    args.erase(args.begin());  // the cmake of this build runs it
    RunResult r = RunProgram(VELT_CMAKE, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Asks the configured build for its target names without building anything.
    r = RunProgram(VELT_CMAKE, {"--build", build.Path(), "--target", "help"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::set<std::string> targets;
    std::istringstream listing(r.out);
    for (std::string line; std::getline(listing, line);) {
        // "... velt" gives the name "velt"; heading lines lack the dots and are left out.
        if (line.rfind("... ", 0) == 0) targets.insert(Trim(line.substr(4)));
    }
    for (const char* program : {"velt", "rampgen", "meshconv", "veltjoin"}) EXPECT_EQ(targets.count(program), 1u) << program;
    for (const char* extra : {"unit_tests", "e2e_tests", "scenegen", "ppmhits"}) EXPECT_EQ(targets.count(extra), 0u) << extra;
}

}  // namespace
