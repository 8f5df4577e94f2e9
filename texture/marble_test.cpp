#include "texture/marble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "scene/parser.h"
#include "tests/test_util.h"

namespace {

void ExpectColor(const qmVector& c, float r, float g, float b, float tolerance = 0.0f) {
    EXPECT_NEAR(c.x, r, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, b, tolerance);
}

qmColorRamp MakeRamp(std::initializer_list<qmVector> colours) {
    return qmColorRamp(colours.begin(), static_cast<int>(colours.size()));
}

TEST(ColorRampTest, Lookups) {
    qmColorRamp one = MakeRamp({{0.2f, 0.4f, 0.6f}});
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 5.0f}) ExpectColor(one.Lookup(x), 0.2f, 0.4f, 0.6f);

    qmColorRamp bw = MakeRamp({{0, 0, 0}, {1, 1, 1}});
    ExpectColor(bw.Lookup(0.25f), 0.25f, 0.25f, 0.25f);

    qmColorRamp rgb = MakeRamp({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ExpectColor(rgb.Lookup(0.5f), 0, 1, 0);
    ExpectColor(rgb.Lookup(0.75f), 0, 0.5f, 0.5f);
    ExpectColor(rgb.Lookup(-1.0f), 1, 0, 0);
    ExpectColor(rgb.Lookup(1.7f), 0, 0, 1);
    ExpectColor(rgb.Lookup(std::numeric_limits<float>::quiet_NaN()), 1, 0, 0);
    ExpectColor(rgb.Lookup(std::numeric_limits<float>::infinity()), 0, 0, 1);
}

TEST(ColorRampTest, EmptyRampShowsTheValueAsGrey) {
    qmColorRamp empty(nullptr, 0);
    EXPECT_EQ(empty.count, 0);
    ExpectColor(empty.Lookup(0.25f), 0.25f, 0.25f, 0.25f);
    ExpectColor(empty.Lookup(-3.0f), 0, 0, 0);
    ExpectColor(empty.Lookup(2.0f), 1, 1, 1);
}

TEST(MarbleTextureTest, WithoutNoiseTheStripesFollowX) {
    // Octaves 0 or distortion 0 leave |sin(pi * period * scale * x)|.
    qmMarbleTexture noOctaves;
    noOctaves.octaves = 0;
    qmMarbleTexture noDistortion;
    noDistortion.distortion = 0.0f;
    qmMarbleTexture negative;
    negative.octaves = -5;
    for (const qmMarbleTexture* t : {&noOctaves, &noDistortion, &negative}) {
        ExpectColor(t->GetColor(nullptr, qmVector(0, 0.3f, 0.7f)), 0, 0, 0, 1e-7f);
        ExpectColor(t->GetColor(nullptr, qmVector(0.5f, -2, 9)), 1, 1, 1, 1e-7f);
        float g = t->GetColor(nullptr, qmVector(0.2f, 0, 0)).x;
        EXPECT_NEAR(g, std::sin(0.2 * M_PI), 1e-6);
        // Independent of y and z.
        EXPECT_EQ(t->GetColor(nullptr, qmVector(0.2f, 5, -7)).x, g);
    }

    qmMarbleTexture scaled;
    scaled.octaves = 0;
    scaled.scale = 2.0f;
    scaled.period = 0.5f;
    EXPECT_NEAR(scaled.GetColor(nullptr, qmVector(0.25f, 0, 0)).x, std::sin(0.25 * M_PI), 1e-6);
}

TEST(MarbleTextureTest, DefaultsAndNoise) {
    qmMarbleTexture marble;
    qmVector c = marble.GetColor(nullptr, qmVector(0.3f, 0.7f, 0.2f));
    ExpectColor(c, 1, 1, 1, 1e-5f);
    EXPECT_EQ(c.x, c.y);
    EXPECT_EQ(c.x, c.z);

    // Fixed to the last bit: the same marble in every run and build.
    EXPECT_EQ(marble.GetColor(nullptr, qmVector(0.1f, 0.1f, 0.3f)).x, 0x1.1bf5aap-1f);

    // The noise moves the stripes: away from the lattice the value differs
    // from the undisturbed one.
    qmMarbleTexture plain;
    plain.octaves = 0;
    qmVector p(0.37f, 0.61f, 0.23f);
    EXPECT_GT(std::fabs(marble.GetColor(nullptr, p).x - plain.GetColor(nullptr, p).x), 1e-3f);

    // Thousands of octaves stop where further ones add nothing and stay
    // defined.
    qmMarbleTexture many;
    many.octaves = 31;
    qmMarbleTexture huge;
    huge.octaves = 1000000;
    for (const qmVector& q : {qmVector(0.37f, 0.61f, 0.23f), qmVector(-12.5f, 3.25f, 7.0f)}) {
        float a = many.GetColor(nullptr, q).x;
        EXPECT_EQ(huge.GetColor(nullptr, q).x, a);
        EXPECT_TRUE(a >= 0.0f && a <= 1.0f);
    }
}

TEST(MarbleTextureTest, RampColoursTheValue) {
    qmMarbleTexture marble;
    marble.octaves = 0;
    qmVector entries[] = {{1, 0, 0}, {0, 0, 1}};
    marble.ramp.reset(new qmColorRamp(entries, 2));
    ExpectColor(marble.GetColor(nullptr, qmVector(0, 0, 0)), 1, 0, 0, 1e-7f);
    ExpectColor(marble.GetColor(nullptr, qmVector(0.5f, 0, 0)), 0, 0, 1, 1e-7f);

    marble.ramp.reset(new qmColorRamp(nullptr, 0));
    ExpectColor(marble.GetColor(nullptr, qmVector(0.5f, 0, 0)), 1, 1, 1, 1e-7f);
}

// Reads one marble statement body from a scene file holding `text`.
struct MarbleRead {
    qmMarbleTexture* texture = nullptr;
    bool error = false;
    qmTokenKind next = TokenUnknown;
    std::string messages;
};

MarbleRead ReadMarble(const std::string& text) {
    TempDir dir;
    std::string path = dir.File("marble.scn");
    WriteFile(path, text);
    qmParser parser;
    MarbleRead r;
    if (!parser.Open(path.c_str())) {
        ADD_FAILURE() << "cannot open " << path;
        return r;
    }
    testing::internal::CaptureStderr();
    r.texture = ReadMarbleTexture(parser);
    r.messages = testing::internal::GetCapturedStderr();
    r.error = parser.TakeError();
    r.next = parser.PeekKind();
    parser.Close();
    return r;
}

// Messages other than parse errors (the reading percentage) are not
// checked here.
bool HasParseError(const std::string& messages, const std::string& part) {
    return messages.find("qmParser::ReadToken(): parse error, line ") != std::string::npos &&
           messages.find(part) != std::string::npos;
}

TEST(ReadMarbleTextureTest, ReadsEveryKey) {
    MarbleRead r = ReadMarble("{ scale 2 period 0.5 distortion 3 octaves 4 ramp { < 1 1 1 > < 0.2 0.2 0.3 > } } x");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.next, TokenKey);
    EXPECT_EQ(r.texture->scale, 2.0f);
    EXPECT_EQ(r.texture->period, 0.5f);
    EXPECT_EQ(r.texture->distortion, 3.0f);
    EXPECT_EQ(r.texture->octaves, 4);
    ASSERT_TRUE(r.texture->ramp);
    ASSERT_EQ(r.texture->ramp->count, 2);
    ExpectColor(r.texture->ramp->entries[1], 0.2f, 0.2f, 0.3f);
    delete r.texture;

    MarbleRead d = ReadMarble("{ }");
    ASSERT_NE(d.texture, nullptr);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.texture->scale, 1.0f);
    EXPECT_EQ(d.texture->period, 1.0f);
    EXPECT_EQ(d.texture->distortion, 1.0f);
    EXPECT_EQ(d.texture->octaves, 8);
    EXPECT_FALSE(d.texture->ramp);
    delete d.texture;
}

TEST(ReadMarbleTextureTest, AcceptsThePrintedRampBlockAndKeepsTheLastRamp) {
    MarbleRead r = ReadMarble(
        "{ ramp { < 1 0 0 > }\n"
        "     ramp { # \"type=2\"\n"
        "       < 0.000000 0.000000 1.000000 >\n"
        "       < 0.250000 0.000000 0.750000 >\n"
        "       < 0.500000 0.000000 0.500000 >\n"
        "     }\n"
        "}\n");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.next, TokenEof);
    ASSERT_TRUE(r.texture->ramp);
    ASSERT_EQ(r.texture->ramp->count, 3);
    ExpectColor(r.texture->ramp->entries[0], 0, 0, 1);
    ExpectColor(r.texture->ramp->entries[2], 0.5f, 0, 0.5f);
    delete r.texture;
}

TEST(ReadMarbleTextureTest, EmptyRampIsAcceptedAndShowsGrey) {
    MarbleRead r = ReadMarble("{ octaves 0 ramp { } }");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_FALSE(r.error);
    ASSERT_TRUE(r.texture->ramp);
    EXPECT_EQ(r.texture->ramp->count, 0);
    ExpectColor(r.texture->GetColor(nullptr, qmVector(0.5f, 0, 0)), 1, 1, 1, 1e-7f);
    delete r.texture;
}

TEST(ReadMarbleTextureTest, Errors) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        // The file ends inside the ramp block: the loop stops there.
        {"{ ramp { < 1 0 0 > < 0 1", "expected `> (end list)', encountered `eof'"},
        {"{ ramp {", "expected `} (end aggregate)', encountered `eof'"},
        {"{ ramp { < 1 0 0 > 5 }", "expected `< (begin list)'"},
        {"{ Scale 2 }", "unknown key."},
        {"{ scale }", "expected `float', encountered `} (end aggregate)'"},
        {"{ octaves 2.5 }", "expected `int', encountered `float' (\"2.5\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MarbleRead r = ReadMarble(c.text);
        EXPECT_TRUE(r.error);
        EXPECT_TRUE(HasParseError(r.messages, c.message)) << r.messages;
        delete r.texture;
    }

    MarbleRead octaves = ReadMarble("{ octaves 2.5 }");
    ASSERT_NE(octaves.texture, nullptr);
    EXPECT_EQ(octaves.texture->octaves, 2);
    delete octaves.texture;
}

}  // namespace
