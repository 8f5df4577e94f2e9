// The option table: defaults, switches, positional values, the three
// malformed-command-line messages and the usage text.
#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/capture.h"

namespace {
// Runs one Parse over a table with a required positional entry and an int, a bool and a string
// switch, and keeps the results for the test to read. The options point into the object's own
// members, so a copy of a Table would still refer to the original's variables. Both character
// buffers start zeroed, which SetValue needs for a cut string to stay terminated.
struct Table {
    char scene[256] = {};
    char name[8] = {};
    int width = 0;
    bool flag = false;
    qmCmdLineOption options[4] = {
        {nullptr, "<scene_file>", nullptr, "file containing scene description", scene, 256},
        {"-w", "<width>", "256", "width of output image", &width},
        {"-shadows", "<true/false>", "true", "generate shadow rays", &flag},
        {"-n", "<name>", "abc", "a short name", name, 8},
    };
    bool ok = false;
    bool help = false;
    std::string err;
    Table(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        // The pointers are taken only after "prog" is inserted, since the insertion can move the
        // strings. Parse skips element 0, so the caller's arguments begin at index 1.
        for (auto& a : args) argv.push_back(&a[0]);
        qmCmdLine line(options, 4);
        err = CaptureStderr([&] { ok = line.Parse(static_cast<int>(argv.size()), argv.data()); });
        help = line.HelpRequested();
    }
};
// The messages are compared whole, so the newline and the single space after it are part of what
// is expected.
const char* kMissing = "qmCmdLine::Parse(): Malformed command line (required parameter missing).\n ";
const char* kNeedsValue = "qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n ";
const char* kExpected = "qmCmdLine::Parse(): Malformed command line (expected a switch).\n ";
}  // namespace

// In the last two cases the first word fills the only positional entry, even "-x", which is in no
// record. The second word then finds no free entry and is refused.
TEST(CmdLine, MalformedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, kMissing},
        {{"scene.txt", "-w"}, kNeedsValue},
        {{"scene.txt", "extra.txt"}, kExpected},
        {{"-x", "scene.txt"}, kExpected},
    };
    for (auto& c : cases) {
        Table t(c.args);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.err, c.message);
    }
}

TEST(CmdLine, ValuesDefaultsAndOrder) {
    // width goes from 256 to 100 to 200, so the last of two equal switches wins, and the
    // positional value may stand between switches.
    Table twice({"-w", "100", "scene.txt", "-w", "200", "-shadows", "false"});
    EXPECT_TRUE(twice.ok);
    EXPECT_EQ(twice.width, 200);
    EXPECT_FALSE(twice.flag);
    Table defaults({"scene.txt"});
    EXPECT_TRUE(defaults.ok);
    EXPECT_EQ(defaults.width, 256);
    EXPECT_TRUE(defaults.flag);
    Table x({"-x"});
    EXPECT_TRUE(x.ok);
    EXPECT_STREQ(x.scene, "-x");
    // A string keeps at most size - 1 characters; the last byte stays zero.
    Table longName({"s", "-n", "abcdefghijk"});
    EXPECT_STREQ(longName.name, "abcdefg");
    // A value is never taken for a switch.
    Table value({"s", "-n", "-w"});
    EXPECT_STREQ(value.name, "-w");
    EXPECT_EQ(value.width, 256);
    Table signs({"s", "-w", "+7"});
    EXPECT_EQ(signs.width, 7);
    Table negative({"s", "-w", "-2147483648"});
    EXPECT_TRUE(negative.ok);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(negative.width, -2147483647 - 1);
}

// A value that is not wholly one of its kind makes the line malformed,
// naming the switch; the variable keeps its default.
TEST(CmdLine, ValuesNotOfTheirKind) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"s", "-w", "512x512"}, "(-w expects an integer, not \"512x512\")"},
        {{"s", "-w", "abc"}, "(-w expects an integer, not \"abc\")"},
        {{"s", "-w", ""}, "(-w expects an integer, not \"\")"},
        {{"s", "-w", " 5"}, "(-w expects an integer, not \" 5\")"},
        {{"s", "-w", "1.5"}, "(-w expects an integer, not \"1.5\")"},
        {{"s", "-w", "-"}, "(-w expects an integer, not \"-\")"},
        {{"s", "-w", "2147483648"}, "(-w expects an integer, not \"2147483648\")"},
        {{"s", "-w", "99999999999999999999"}, "(-w expects an integer, not \"99999999999999999999\")"},
        {{"s", "-shadows", "yes"}, "(-shadows expects true or false, not \"yes\")"},
        {{"s", "-shadows", "TRUE"}, "(-shadows expects true or false, not \"TRUE\")"},
        {{"s", "-shadows", "1"}, "(-shadows expects true or false, not \"1\")"},
        {{"-w", "-n", "s"}, "(-w expects an integer, not \"-n\")"},
    };
    // The defaults are stored before the arguments are read, and a refused value writes nothing,
    // hence 256 and true in every case. The two large numbers fail at different points: 2147483648
    // at the final range test, the twenty nines already at the tenth digit.
    for (auto& c : cases) {
        Table t(c.args);
        EXPECT_FALSE(t.ok) << c.message;
        EXPECT_EQ(t.err, std::string("qmCmdLine::Parse(): Malformed command line ") + c.message + ".\n ");
        EXPECT_EQ(t.width, 256);
        EXPECT_TRUE(t.flag);
    }
}

// The request is searched for in a pass of its own, so it wins over a bad value or a surplus word
// standing before it, and nothing is printed. The comparison is case-sensitive: "--Help" simply
// fills the scene entry.
TEST(CmdLine, HelpWhereASwitchMayStand) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-help"}, true},
        {{"s", "-w", "abc", "--help"}, true},  // before any value is looked at
        {{"s", "extra", "-help"}, true},
        {{"s", "-n", "--help"}, false},        // a value, not a request
        {{"--Help"}, false},
    };
    for (auto& c : cases) {
        Table t(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(t.help, c.help);
        if (c.help) {
            EXPECT_FALSE(t.ok);
            EXPECT_EQ(t.err, "");
        }
    }
}

TEST(CmdLine, FloatValues) {
    struct Case {
        const char* value;  // null: the default
        bool ok;
        float expected;
    } cases[] = {{nullptr, true, 0.1f}, {"0.25", true, 0.25f}, {"-1", true, -1.0f}, {"2e-3", true, 0.002f},
                 {".5", true, 0.5f},    {"5.", true, 5.0f},     {"+1E+2", true, 100.0f}, {"1e-60", true, 0.0f},
                 {"abc", false, 0.1f},  {"1e", false, 0.1f},    {"1e40", false, 0.1f},   {"inf", false, 0.1f},
                 {"nan", false, 0.1f},  {"0x10", false, 0.1f},  {".", false, 0.1f},      {"1,5", false, 0.1f},
                 {"", false, 0.1f}};
    // t starts at 0, so finding 0.1 after a refused value shows that the default was stored first
    // and then left alone. Tiny values such as 1e-60 count as valid and give 0, unlike those too
    // large for a float.
    for (const Case& c : cases) {
        char scene[8] = {};
        float t = 0;
        qmCmdLineOption options[] = {{nullptr, "<scene>", nullptr, "scene", scene, 8},
                                     {"-t", "<t>", "0.1", "a float", &t}};
        std::vector<std::string> args = {"prog", "s"};
        if (c.value) args.insert(args.end(), {"-t", c.value});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        bool ok = false;
        std::string err = CaptureStderr(
            [&] { ok = qmCmdLine(options, 2).Parse(static_cast<int>(argv.size()), argv.data()); });
        EXPECT_EQ(ok, c.ok) << (c.value ? c.value : "default");
        EXPECT_EQ(t, c.expected) << (c.value ? c.value : "default");
        if (!c.ok) {
            // Appending c.value is valid here because the null case expects success and does not
            // reach this branch.
            EXPECT_EQ(err, std::string("qmCmdLine::Parse(): Malformed command line (-t expects a number, not \"") +
                               c.value + "\").\n ");
        }
        // Passing a float pointer must select the Float constructor, as no kind is named in the
        // table.
        EXPECT_EQ(options[1].kind, qmCmdLineOption::Float);
    }
}

// Positional entries are checked by their kind too, named by their
// placeholder; so are defaults, a broken one failing every run.
TEST(CmdLine, PositionalValuesAndDefaultsAreChecked) {
    int count = 0;
    bool flag = false;
    // With no name to show, the message falls back to the placeholder, "<count>".
    qmCmdLineOption positional[] = {{nullptr, "<count>", nullptr, "a count", &count}};
    std::string arg0 = "prog", arg1 = "seven";
    char* argv[] = {&arg0[0], &arg1[0]};
    std::string err = CaptureStderr([&] { EXPECT_FALSE(qmCmdLine(positional, 1).Parse(2, argv)); });
    EXPECT_EQ(err, "qmCmdLine::Parse(): Malformed command line (<count> expects an integer, not \"seven\").\n ");
    qmCmdLineOption broken[] = {{"-f", "<bool>", "yes", "a flag", &flag}};
    // An argument count of 1 leaves only the program name, so the failure can come from nothing
    // but the default "yes".
    err = CaptureStderr([&] { EXPECT_FALSE(qmCmdLine(broken, 1).Parse(1, argv)); });
    EXPECT_EQ(err, "qmCmdLine::Parse(): Malformed command line (-f expects true or false, not \"yes\").\n ");
}
