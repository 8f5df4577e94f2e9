// The view statement's field of view and the window it gives a picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/camera.h"
#include "scene/scene_test_util.h"
#include "scene/statements.h"
#include "tests/capture.h"

namespace {

std::unique_ptr<qmCamera> View(const std::string& text, std::string* messages = nullptr) {
    std::unique_ptr<qmCamera> camera;
    std::string out = NoProgress(CaptureStderr([&] {
        ParserFile f(text);
        ASSERT_TRUE(f.opened);
        camera = ReadView(f.parser);
    }));
    if (messages) *messages = out;
    return camera;
}

void ExpectWindow(const qmViewWindow& w, float umin, float vmin, float umax, float vmax, float du, float dv) {
    EXPECT_FLOAT_EQ(w.umin, umin);
    EXPECT_FLOAT_EQ(w.vmin, vmin);
    EXPECT_FLOAT_EQ(w.umax, umax);
    EXPECT_FLOAT_EQ(w.vmax, vmax);
    EXPECT_FLOAT_EQ(w.du, du);
    EXPECT_FLOAT_EQ(w.dv, dv);
}

TEST(ReadView, WithoutFovTheSquareWindowIsStretched) {
    std::unique_ptr<qmCamera> c = View("{ eye < 0 0 3 > }");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fov, 0.0f);
    ExpectWindow(c->Window(3, 5), -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.25f);
    // The same fields the driver always read, exactly.
    const qmViewWindow w = c->Window(64, 32);
    EXPECT_EQ(w.umin, c->umin);
    EXPECT_EQ(w.vmax, c->vmax);
    // A single pixel's cell is the whole window.
    ExpectWindow(c->Window(1, 1), -0.5f, -0.5f, 0.5f, 0.5f, 1.0f, 1.0f);
}

TEST(ReadView, FovGivesSquarePixelsAcrossTheShorterSide) {
    // 90 degrees at distance 1: the shorter side spans 2 units, so the
    // pixels of a 4 x 2 picture are 1 unit and their centres run from
    // -1.5 to 1.5 across and -0.5 to 0.5 up.
    std::unique_ptr<qmCamera> c = View("{ fov 90 eye < 1 2 3 > }");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fov, 90.0f);
    ExpectWindow(c->Window(4, 2), -1.5f, -0.5f, 1.5f, 0.5f, 1.0f, 1.0f);
    ExpectWindow(c->Window(2, 4), -0.5f, -1.5f, 0.5f, 1.5f, 1.0f, 1.0f);
    ExpectWindow(c->Window(1, 1), 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f);
    // The last value counts, as for the other keys.
    c = View("{ fov 10 fov 90 }");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fov, 90.0f);
}

TEST(ReadView, FovOutOfRange) {
    const std::string range = "fov must be between 0 and 180 degrees.\n";
    struct Case {
        const char* text;
        std::string messages;
    } cases[] = {
        {"{ fov 0 }", "line 1: " + range},
        {"{ fov 180 }", "line 1: " + range},
        {"{ fov -30 }", "line 1: " + range},
        {"{ fov 1e99 }", "line 1: " + range},
        // The value's own line, not the next token's.
        {"{\n  fov 200\n  eye < 0 0 1 >\n}", "line 2: " + range},
        {"{ fov abc }", "line 1: expected `float', encountered `key' (\"abc\").\n"},
    };
    for (const Case& c : cases) {
        std::string messages;
        EXPECT_EQ(View(c.text, &messages), nullptr) << c.text;
        EXPECT_EQ(messages, "qmParser::ReadToken(): parse error, " + c.messages) << c.text;
    }
}

}  // namespace
