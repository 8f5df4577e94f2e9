// Runs the real rampgen and compares its output byte for byte with texts
// worked out by hand from the colour-scheme stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Runs the rampgen binary as a child process and compares its exit status, standard output and
// standard error with text assembled here. Head, Entry and kTail put together an expected ramp
// block, while kUsage and kSchemeList hold the help text. The two help parts stay separate because
// a bad command line splits them over two streams and a help request joins them on one. Expected
// colours are literals, so the checks share no arithmetic with the program.
const std::string kTail = "     }\n";

std::string Head(int type) { return "     ramp { # \"type=" + std::to_string(type) + "\"\n"; }

// Components are passed as text, so the comparison is on printed digits: 200/255 has to appear as
// 0.784314, rounded to six decimals.
std::string Entry(const char* r, const char* g, const char* b) {
    return std::string("       < ") + r + " " + g + " " + b + " >\n";
}

const std::string kUsage =
    "\n"
    "usage: rampgen [options]\n"
    "\n"
    " required:\n"
    "\n"
    "\n"
    " options:\n"
    "\n"
    "  -type      <type>          type of colormap (15)\n"
    "  -size      <args>          size of colormap (8)\n"
    "  --help                     print this text and stop\n"
    "\n"
    "\n";

const std::string kSchemeList =
    " type == 1  blue -> cyan -> green -> magenta -> red\n"
    "         2  blue -> red\n"
    "         3  grey scale\n"
    "         4  red -> yellow -> green -> cyan -> blue -> magenta -> red\n"
    "         5  green -> yellow\n"
    "         6  green -> magenta\n"
    "         7  blue -> green -> red -> green -> blue\n"
    "         8  white -> black -> white\n"
    "         9  red -> blue -> cyan -> magenta\n"
    "        10  blue -> cyan -> green -> yellow -> red -> white\n"
    "        11  dark brown -> lighter brown (Mars colours, 2 colour transition)\n"
    "        12  3 colour transition mars colours\n"
    "        13  landscape colours, green -> brown -> yellow\n"
    "        14  yellow -> red\n"
    "        15  blue -> cyan -> green -> yellow -> brown -> white\n"
    "\n\n";

// Only the arguments and the standard output differ between cases; status 0 and an empty error
// stream are expected of them all.
struct RampCase {
    std::vector<std::string> args;
    std::string out;
};

TEST(RampgenTest, PrintsRampBlocks) {
    // Entry i of a ramp of size n shows the colour at i/n, not i/(n-1), so the end colour itself
    // is not printed: type 2 at size 4 has red at 0, 0.25, 0.5 and 0.75. An unknown type such as
    // 99 still prints its number in the head and gives white, and a size of zero or less leaves
    // just head and tail.
    const RampCase cases[] = {
        {{},
         Head(15) + Entry("0.000000", "0.000000", "1.000000") + Entry("0.000000", "0.500000", "1.000000") +
             Entry("0.000000", "1.000000", "1.000000") + Entry("0.000000", "1.000000", "0.500000") +
             Entry("0.000000", "1.000000", "0.000000") + Entry("0.500000", "1.000000", "0.000000") +
             Entry("1.000000", "1.000000", "0.000000") + Entry("1.000000", "1.000000", "0.500000") + kTail},
        {{"-type", "2", "-size", "4"},
         Head(2) + Entry("0.000000", "0.000000", "1.000000") + Entry("0.250000", "0.000000", "0.750000") +
             Entry("0.500000", "0.000000", "0.500000") + Entry("0.750000", "0.000000", "0.250000") + kTail},
        // 200/255, 60/255, 0, then half way to 250/255, 160/255, 110/255.
        {{"-type", "11", "-size", "2"},
         Head(11) + Entry("0.784314", "0.235294", "0.000000") + Entry("0.882353", "0.431373", "0.215686") + kTail},
        // Green to (1, 150/255, 0) over [0, 0.3], then on to
        // (1, 250/255, 240/255) in sevenths of [0.3, 1].
        {{"-type", "13", "-size", "10"},
         Head(13) + Entry("0.000000", "1.000000", "0.000000") + Entry("0.333333", "0.862745", "0.000000") +
             Entry("0.666667", "0.725490", "0.000000") + Entry("1.000000", "0.588235", "0.000000") +
             Entry("1.000000", "0.644258", "0.134454") + Entry("1.000000", "0.700280", "0.268908") +
             Entry("1.000000", "0.756303", "0.403361") + Entry("1.000000", "0.812325", "0.537815") +
             Entry("1.000000", "0.868347", "0.672269") + Entry("1.000000", "0.924370", "0.806723") + kTail},
        {{"-type", "99", "-size", "1"}, Head(99) + Entry("1.000000", "1.000000", "1.000000") + kTail},
        {{"-size", "0"}, Head(15) + kTail},
        {{"-size", "-5", "-type", "3"}, Head(3) + kTail},
        // A later switch wins.
        {{"-size", "5", "-type", "4", "-type", "3", "-size", "2"},
         Head(3) + Entry("0.000000", "0.000000", "0.000000") + Entry("0.500000", "0.500000", "0.500000") + kTail},
    };
    for (const RampCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        // Names the arguments of a failing case; the trace is blank for the first case, which runs
        // on the defaults.
        SCOPED_TRACE(joined);
        RunResult r = RunProgram(RAMPGEN_BIN, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(RampgenTest, MalformedCommandLinePrintsUsageAndSchemes) {
    // Each message ends in a newline and one space because the scheme list follows directly on the
    // same stream, so the list's first line is indented by one more space.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"extra"}, "qmCmdLine::Parse(): Malformed command line (expected a switch).\n "},
        {{"-type", "2", "-size"}, "qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n "},
        {{"-size", "abc"}, "qmCmdLine::Parse(): Malformed command line (-size expects an integer, not \"abc\").\n "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        RunResult r = RunProgram(RAMPGEN_BIN, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kUsage);
        // The message and the schemes go to standard error, apart from the usage text on standard
        // output.
        EXPECT_EQ(r.err, std::string(c.message) + kSchemeList);
    }
    // Asked for, the same text is the answer, all on standard output.
    for (const char* ask : {"--help", "-help"}) {
        // A valid switch comes first to show that a help request replaces the ramp instead of
        // following it.
        RunResult r = RunProgram(RAMPGEN_BIN, {"-size", "4", ask});
        EXPECT_EQ(r.status, 0) << ask;
        EXPECT_EQ(r.out, kUsage + kSchemeList) << ask;
        EXPECT_EQ(r.err, "") << ask;
    }
}

}  // namespace

namespace {

// A ramp that could not be written is not reported as printed.
TEST(RampgenTest, FailedWriteGivesStatusOne) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The shell is needed for the redirection, and its status is that of rampgen, its last
    // command. The single quotes keep a program path with spaces in one piece.
    RunResult r = RunProgram("/bin/sh", {"-c", std::string("'") + RAMPGEN_BIN + "' -size 4 > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rampgen: cannot write to standard output.\n");
}

}  // namespace
