// The option table: defaults, switches, positional values, the three
// malformed-command-line messages and the usage text.
#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/capture.h"

namespace {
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
    std::string err;
    Table(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        qmCmdLine line(options, 4);
        err = CaptureStderr([&] { ok = line.Parse(static_cast<int>(argv.size()), argv.data()); });
    }
};
const char* kMissing = "qmCmdLine::Parse(): Malformed command line (required parameter missing).\n ";
const char* kNeedsValue = "qmCmdLine::Parse(): Malformed command line (switch requires a parameter).\n ";
const char* kExpected = "qmCmdLine::Parse(): Malformed command line (expected a switch).\n ";
}  // namespace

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
    Table bad({"scene.txt", "-w", "abc", "-shadows", "yes"});
    EXPECT_TRUE(bad.ok);
    EXPECT_EQ(bad.width, 256);
    EXPECT_FALSE(bad.flag);
    EXPECT_STREQ(bad.scene, "scene.txt");
    Table twice({"-w", "100", "scene.txt", "-w", "200", "-shadows", "TRUE"});
    EXPECT_TRUE(twice.ok);
    EXPECT_EQ(twice.width, 200);
    EXPECT_FALSE(twice.flag);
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
}

TEST(CmdLine, FloatValues) {
    struct Case {
        const char* value;  // null: the default
        float expected;
    } cases[] = {{nullptr, 0.1f}, {"0.25", 0.25f}, {"-1", -1.0f}, {"2e-3", 0.002f}, {"abc", 0.1f}};
    for (const Case& c : cases) {
        char scene[8] = {};
        float t = 0;
        qmCmdLineOption options[] = {{nullptr, "<scene>", nullptr, "scene", scene, 8},
                                     {"-t", "<t>", "0.1", "a float", &t}};
        std::vector<std::string> args = {"prog", "s"};
        if (c.value) args.insert(args.end(), {"-t", c.value});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        EXPECT_TRUE(qmCmdLine(options, 2).Parse(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(t, c.expected) << (c.value ? c.value : "default");
        EXPECT_EQ(options[1].kind, qmCmdLineOption::Float);
    }
}
