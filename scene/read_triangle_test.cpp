// The triangle statement: corner blocks, fields left out, and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geometry/triangle.h"
#include "scene/material.h"
#include "scene/scene_test_util.h"
#include "scene/statements.h"
#include "tests/capture.h"

namespace {

// Runs ReadTriangle on text; returns the console output without
// percentages and hands over the triangle, if any.
std::string Read(const std::string& text, std::unique_ptr<qmTriangle>& out) {
    return NoProgress(CaptureStderr([&] {
        ParserFile f(text);
        ASSERT_TRUE(f.opened);
        static qmMaterialTable materials;  // outlives every triangle of the tests
        out = ReadTriangle(f.parser, materials);
    }));
}

const std::string kError = "qmParser::ReadToken(): parse error, line 1: ";

TEST(ReadTriangle, VertexBlocks) {
    std::unique_ptr<qmTriangle> tri;
    // Fields left out are zero; unknown keys in a vertex block are dropped
    // silently; a second block for a corner overwrites only what it names.
    EXPECT_EQ(Read("{ a { p < 1 2 3 > } b { n < 0 0 1 > t < 0.5 0.25 > bogus }"
                   " c { p < 7 8 9 > } c { t < 1 1 > } color < 1 0 0 > }",
                   tri),
              "");
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->a.position.z, 3.0f);
    EXPECT_EQ(tri->a.normal.z, 0.0f);
    EXPECT_EQ(tri->a.texcoord.u, 0.0f);
    EXPECT_EQ(tri->b.position.x, 0.0f);
    EXPECT_EQ(tri->b.normal.z, 1.0f);
    EXPECT_EQ(tri->b.texcoord.v, 0.25f);
    EXPECT_EQ(tri->c.position.y, 8.0f);
    EXPECT_EQ(tri->c.texcoord.u, 1.0f);
    EXPECT_NE(tri->GetMaterial(), nullptr);

    // Corners a and c without b.
    EXPECT_EQ(Read("{ a { p < 0 0 0 > } c { p < 0 1 0 > } color < 1 1 1 > }", tri),
              kError + "Required key \"b\" missing.\n\n");
    EXPECT_FALSE(tri);

    // A value after an unknown vertex key is read as misplaced keys.
    EXPECT_EQ(Read("{ a { q 1 } b { } c { } color < 1 1 1 > }", tri),
              kError + "expected `key', encountered `int' (\"1\").\n");
    EXPECT_FALSE(tri);

    // The end of the file inside a vertex block.
    EXPECT_EQ(Read("{ a { p < 0 0 0 >", tri), kError + "expected `} (end aggregate)', encountered `eof'.\n" + kError +
                                                  "Required key \"b\" missing.\n\n" + kError +
                                                  "Required key \"c\" missing.\n\n" + kError +
                                                  "Required key \"material\" missing.\n\n" + kError +
                                                  "expected `} (end aggregate)', encountered `eof'.\n");
    EXPECT_FALSE(tri);
}

}  // namespace
