// The marble statement: its keys, ramp blocks and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/parser.h"
#include "scene/statements.h"
#include "tests/test_util.h"
#include "texture/marble.h"
#include "texture/texture_test_util.h"

namespace {

// Reads one marble statement body from a scene file holding `text`.
struct MarbleRead {
    std::unique_ptr<qmMarbleTexture> texture;
    bool error = false;
    // Kind of the token after the statement, which shows whether the reader stopped right behind
    // its closing brace.
    qmTokenKind next = TokenUnknown;
    std::string messages;
};

// Runs the reader over a scene file and parser of its own, so no error flag or line count carries
// over from one call to the next. If the file can't be opened, the result holds a null texture,
// which callers must check before using it.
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
    // The capture spans the reader call alone; whatever the later peek prints is not part of the
    // messages.
    testing::internal::CaptureStderr();
    r.texture = ReadMarbleTexture(parser);
    r.messages = testing::internal::GetCapturedStderr();
    // Taken before the peek, so the flag tells of the statement and not of the token behind it.
    r.error = parser.TakeError();
    r.next = parser.PeekKind();
    parser.Close();
    return r;
}

// Messages other than parse errors (the reading percentage) are not
// checked here.
bool HasParseError(const std::string& messages, const std::string& part) {
    // The two pieces are searched for separately because a line number stands between them.
    return messages.find("qmParser::ReadToken(): parse error, line ") != std::string::npos &&
           messages.find(part) != std::string::npos;
}

TEST(ReadMarbleTextureTest, ReadsEveryKey) {
    // The trailing x is a key outside the braces. A reader that ran past its own closing brace
    // would take it as an unknown key.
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

    // With an empty body the key loop never runs, so these values are the texture's own defaults,
    // and the ramp stays null.
    MarbleRead d = ReadMarble("{ }");
    ASSERT_NE(d.texture, nullptr);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.texture->scale, 1.0f);
    EXPECT_EQ(d.texture->period, 1.0f);
    EXPECT_EQ(d.texture->distortion, 1.0f);
    EXPECT_EQ(d.texture->octaves, 8);
    EXPECT_FALSE(d.texture->ramp);
}

TEST(ReadMarbleTextureTest, AcceptsThePrintedRampBlockAndKeepsTheLastRamp) {
    // Each ramp key assigns a new ramp, so the second block replaces the first: 3 entries, not 1 +
    // 3 = 4. The # text runs to the line's end and adds no entry.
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
}

TEST(ReadMarbleTextureTest, EmptyRampIsAcceptedAndShowsGrey) {
    // An empty block still makes a ramp object with count 0, unlike a missing ramp key, which
    // leaves the pointer null.
    MarbleRead r = ReadMarble("{ octaves 0 ramp { } }");
    ASSERT_NE(r.texture, nullptr);
    EXPECT_FALSE(r.error);
    ASSERT_TRUE(r.texture->ramp);
    EXPECT_EQ(r.texture->ramp->count, 0);
    ExpectColor(r.texture->GetColor(At(qmVector(0.5f, 0, 0))), 1, 1, 1, 1e-7f);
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
    // One mistake can print several messages, so each case looks only for its own. After the
    // unknown key Scale, for example, the 2 is still unread, ends the key loop and is also
    // reported where the closing brace is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MarbleRead r = ReadMarble(c.text);
        EXPECT_TRUE(r.error);
        EXPECT_TRUE(HasParseError(r.messages, c.message)) << r.messages;
        }

    // A wrong number kind sets the error flag but still yields a value, here 2.5 cut to 2. The
    // reader returns its texture regardless, so callers learn of the failure from TakeError.
    MarbleRead octaves = ReadMarble("{ octaves 2.5 }");
    ASSERT_NE(octaves.texture, nullptr);
    EXPECT_EQ(octaves.texture->octaves, 2);
}

}  // namespace
