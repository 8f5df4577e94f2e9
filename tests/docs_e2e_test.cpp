// The scene-language guide against the programs: its pictures are what
// the scenes render today, its scene excerpts are lines of the example
// files, and every picture it or the README shows exists.
#include <dirent.h>
#include <libgen.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

const std::string kSource = VELT_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

TEST(Guide, PicturesMatchWhatTheProgramsRenderToday) {
    std::string velt = VELT_BIN;
    std::string build = dirname(&velt[0]);
    RunResult r = RunProgram("/bin/sh", {kSource + "/docs/make-pictures.sh", "--check", build});
    if (r.status == 2) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err << "\nRun docs/make-pictures.sh to render the pictures again.";
}

TEST(Guide, SceneExcerptsAreLinesOfTheExampleFiles) {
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
            inExcerpt = !inExcerpt && line == "```scn";
            excerpts += inExcerpt;
            continue;
        }
        if (inExcerpt && !Trim(line).empty()) {
            EXPECT_EQ(known.count(Trim(line)), 1u) << "scene-language.md:" << lineNumber << ": " << line;
        }
    }
    EXPECT_GE(excerpts, 10);
}

TEST(Guide, PicturesShownExist) {
    for (const std::string& doc : {std::string("docs/scene-language.md"), std::string("README.md")}) {
        std::string text = ReadFile(kSource + "/" + doc);
        std::string base = doc == "README.md" ? kSource + "/" : kSource + "/docs/";
        int shown = 0;
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            size_t end = text.find(')', at);
            std::string target = text.substr(at + 2, end - at - 2);
            if (target.size() < 4 || target.compare(target.size() - 4, 4, ".png") != 0) continue;
            ++shown;
            EXPECT_TRUE(FileExists(base + target)) << doc << " shows " << target;
        }
        EXPECT_GE(shown, 1) << doc;
    }
}

}  // namespace
