// The manual pages against the programs: every switch of a program's usage
// text is described on its page, the pages render without warnings, and
// an install puts programs and pages in place.
#include <libgen.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

const std::string kSource = VELT_SOURCE_DIR;

struct Program {
    const char* name;
    const char* binary;
    const char* lastSwitch;  // given without its value, for the usage text
};
const Program kPrograms[] = {{"velt", VELT_BIN, "-w"},
                             {"rampgen", RAMPGEN_BIN, "-size"},
                             {"meshconv", MESHCONV_BIN, "-scale"},
                             {"veltjoin", VELTJOIN_BIN, "-o"}};

// Whether a line of the page that starts with .BI (a switch and its value)
// or .BR (a switch alone, then a comma) names the switch; the page
// escapes its hyphens (-aa-thresh is written \-aa\-thresh).
bool Describes(const std::string& page, const std::string& name) {
    std::string escaped;
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if ((line.compare(0, 4, ".BI ") == 0 || line.compare(0, 4, ".BR ") == 0) &&
            line.find(escaped + " ") != std::string::npos)
            return true;
    return false;
}

TEST(ManPages, DescribeEverySwitchOfTheUsageText) {
    for (const Program& p : kPrograms) {
        RunResult usage = RunProgram(p.binary, {p.lastSwitch});
        EXPECT_EQ(usage.status, 1) << p.name;
        std::string page = ReadFile(kSource + "/man/" + p.name + ".1");
        ASSERT_FALSE(page.empty()) << p.name;
        std::istringstream lines(usage.out);
        int switches = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 3, "  -") != 0) continue;
            std::string name = line.substr(3, line.find(' ', 3) - 3);
            ++switches;
            EXPECT_TRUE(Describes(page, name)) << p.name << ": -" << name;
        }
        EXPECT_GE(switches, 1) << p.name << usage.out;
    }
}

TEST(ManPages, RenderWithoutWarnings) {
    if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man not installed";
    for (const Program& p : kPrograms) {
        std::string page = kSource + "/man/" + p.name + ".1";
        RunResult r = RunProgram("/bin/sh", {"-c", "MANWIDTH=80 /usr/bin/man --warnings -l \"$0\" 2>&1 >/dev/null", page});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out, "") << p.name;
    }
}

TEST(Install, PutsTheProgramsManPagesAndGuideInPlace) {
    std::string velt = VELT_BIN;
    std::string build = dirname(&velt[0]);
    TempDir prefix;
    RunResult r = RunProgram(VELT_CMAKE, {"--install", build, "--prefix", prefix.Path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const Program& p : kPrograms) {
        EXPECT_EQ(access((prefix.File("bin/") + p.name).c_str(), X_OK), 0) << p.name;
        EXPECT_EQ(ReadFile(prefix.File("share/man/man1/") + p.name + ".1"),
                  ReadFile(kSource + "/man/" + p.name + ".1"))
            << p.name;
    }
    // The guide the pages name, and every picture it shows, beside it.
    const std::string guide = ReadFile(prefix.File("share/doc/velt/scene-language.md"));
    EXPECT_EQ(guide, ReadFile(kSource + "/docs/scene-language.md"));
    for (size_t at = guide.find("](pictures/"); at != std::string::npos; at = guide.find("](pictures/", at + 1)) {
        const size_t begin = at + 2, end = guide.find(')', begin);
        const std::string picture = guide.substr(begin, end - begin);
        EXPECT_EQ(access(prefix.File("share/doc/velt/" + picture).c_str(), R_OK), 0) << picture;
    }
    EXPECT_NE(ReadFile(prefix.File("share/man/man1/velt.1")).find("share/doc/velt/scene\\-language.md"),
              std::string::npos);
}

}  // namespace
