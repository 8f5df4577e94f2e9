#include "texture/image_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "geometry/surface.h"
#include "scene/parser.h"
#include "tests/test_util.h"

namespace {

// A surface whose texture coordinates are whatever the test sets.
class FakeSurface : public qmSurface {
public:
    FakeSurface(float u, float v) { tc.u = u, tc.v = v; }
    bool Intersect(const qmRay&, qmRange&, qmHit&) const override { return false; }
    qmBBox GetBounds() const override { return qmBBox(); }
    qmVector GetNormal(const qmVector&) const override { return qmVector(); }
    qmTexCoord GetTexCoords(const qmVector&) const override { return tc; }
    const qmMaterial* GetMaterial() const override { return nullptr; }
    qmTexCoord tc;
};

qmVector ColorAt(const qmImageTexture& t, float u, float v) {
    FakeSurface s(u, v);
    return t.GetColor(&s, qmVector(1, 2, 3));
}

void ExpectGrey(const qmVector& c, float g, float tolerance = 1e-6f) {
    EXPECT_NEAR(c.x, g, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, g, tolerance);
}

// Black in column 0, white in column 1.
class BlackWhiteTexture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(texture.image.CreateBlank(2, 1, 3));
        texture.image.SetPixel(0, 0, qmPixel(0, 0, 0, 255));
        texture.image.SetPixel(1, 0, qmPixel(255, 255, 255, 255));
    }
    qmImageTexture texture;
};

TEST_F(BlackWhiteTexture, BlendsWithTheWrappedCoordinates) {
    const struct {
        float u, grey;
    } cases[] = {
        {0.0f, 0.0f},
        {0.25f, 0.25f},  // x0 = 0: 0.75 black + 0.25 white
        {0.5f, 0.5f},    // x0 = 1: half white, half black from column 0
        {0.75f, 0.25f},  // x0 = 1: 0.25 white + 0.75 black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        ExpectGrey(ColorAt(texture, c.u, 0.0f), c.grey);
    }
}

TEST_F(BlackWhiteTexture, WrapsCoordinatesOutsideTheUnitSquare) {
    const float pairs[][2] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {7.5f, 0.5f}, {-3.75f, 0.25f}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        qmVector a = ColorAt(texture, p[0], 0.0f), b = ColorAt(texture, p[1], 0.0f);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    // v wraps as well; with one row every row index is row 0.
    ExpectGrey(ColorAt(texture, 0.25f, -2.6f), 0.25f);
}

TEST_F(BlackWhiteTexture, TinyNegativeCoordinateBecomesOne) {
    // -1e-9 wraps to exactly 1: x0 = W wraps to column 0 and the full
    // weight goes to its right neighbour, column 1.
    ExpectGrey(ColorAt(texture, -1e-9f, 0.0f), 1.0f, 0.0f);
    ExpectGrey(ColorAt(texture, 0.0f, -1e-9f), 0.0f, 0.0f);
}

TEST_F(BlackWhiteTexture, CoordinatesWithoutRemainderReadAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ExpectGrey(ColorAt(texture, nan, 0.0f), 0.0f, 0.0f);
    ExpectGrey(ColorAt(texture, inf, -inf), 0.0f, 0.0f);
}

TEST(ImageTextureTest, OnePixelPictureIsUniform) {
    qmImageTexture texture;
    ASSERT_TRUE(texture.image.CreateBlank(1, 1, 3));
    texture.image.SetPixel(0, 0, qmPixel(255, 0, 51, 255));
    const float k = 0.003921569f;
    // At the origin only c00 counts: the bytes convert exactly.
    qmVector c = ColorAt(texture, 0.0f, 0.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 51 * k);
    for (float u : {0.1f, 0.5f, 0.93f})
        for (float v : {0.0f, 0.37f, 0.99f}) {
            qmVector d = ColorAt(texture, u, v);
            EXPECT_NEAR(d.x, 1.0f, 1e-6f);
            EXPECT_NEAR(d.y, 0.0f, 1e-6f);
            EXPECT_NEAR(d.z, 0.2f, 1e-6f);
        }
}

TEST(ImageTextureTest, RowsWrapToRowZero) {
    // 2 x 4: row 3 white, row 0 black, rows 1 and 2 green, which must not
    // show up.
    qmImageTexture texture;
    ASSERT_TRUE(texture.image.CreateBlank(2, 4, 3));
    for (int x = 0; x < 2; ++x) {
        texture.image.SetPixel(x, 0, qmPixel(0, 0, 0, 255));
        texture.image.SetPixel(x, 1, qmPixel(0, 255, 0, 255));
        texture.image.SetPixel(x, 2, qmPixel(0, 255, 0, 255));
        texture.image.SetPixel(x, 3, qmPixel(255, 255, 255, 255));
    }
    qmVector c = ColorAt(texture, 0.0f, 0.9f);
    EXPECT_NEAR(c.x, 0.1f, 1e-6f);  // 0.1 of row 3, 0.9 of row 0
    EXPECT_NEAR(c.y, 0.1f, 1e-6f);
    EXPECT_NEAR(c.z, 0.1f, 1e-6f);
}

TEST(ImageTextureTest, PictureThatFailedToLoadShowsMagenta) {
    qmImageTexture texture;
    FakeSurface s(0.5f, 0.5f);
    qmVector c = texture.GetColor(&s, qmVector());
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
}

TEST(ImageTextureTest, JoinsTheSceneDirectoryAndTheFileName) {
    const struct {
        const char* scene;
        const char* name;
        const char* path;
    } cases[] = {
        {"scenes/room.scn", "wood.tga", "scenes/wood.tga"},
        {"room.scn", "wood.tga", "wood.tga"},
        {"/a/b/room.scn", "../wood.tga", "/a/b/../wood.tga"},
        {"a\\b\\room.scn", "wood.tga", "a\\b\\wood.tga"},
        {"C:\\scenes\\room.scn", "wood.tga", "\\scenes\\wood.tga"},
        {"c:room.scn", "wood.tga", "wood.tga"},
        {"scenes/room.scn", "/tex/wood.tga", "scenes//tex/wood.tga"},
        {"scenes/", "wood.tga", "scenes/wood.tga"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinScenePath(c.scene, c.name), c.path) << c.scene << " + " << c.name;

    // No length limit: a long directory and name are joined whole.
    std::string dir(200, 'd'), name(150, 'n');
    EXPECT_EQ(JoinScenePath((dir + "/room.scn").c_str(), name.c_str()), dir + "/" + name);
}

// Reads `image "<name>"` style values from a scene file in dir.
qmImageTexture* ReadFrom(const std::string& scenePath, const std::string& text, std::string* messages) {
    WriteFile(scenePath, text);
    qmParser parser;
    if (!parser.Open(scenePath.c_str())) {
        ADD_FAILURE() << "cannot open " << scenePath;
        return nullptr;
    }
    testing::internal::CaptureStderr();
    qmImageTexture* t = ReadImageTexture(parser);
    *messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parser.TakeError());
    parser.Close();
    return t;
}

TEST(ReadImageTextureTest, LoadsThePictureBesideTheSceneFile) {
    TempDir dir;
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(3, 2, 3));
    picture.SetPixel(0, 0, qmPixel(255, 0, 0, 255));
    ASSERT_TRUE(picture.WriteToFile(dir.File("wood.tga").c_str()));

    std::string messages;
    qmImageTexture* t = ReadFrom(dir.File("room.scn"), "\"wood.tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 3);
    EXPECT_EQ(t->image.GetHeight(), 2);
    qmVector c = ColorAt(*t, 0.0f, 0.0f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    delete t;
}

TEST(ReadImageTextureTest, JoinedPathLongerThan255CharactersIsLoadedWhole) {
    TempDir dir;
    std::string deep = dir.Path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(70, static_cast<char>('a' + i));
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    std::string name = std::string(60, 'p') + ".tga";
    ASSERT_GT(deep.size() + 1 + name.size(), 255u);
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(2, 1, 3));
    ASSERT_TRUE(picture.WriteToFile((deep + "/" + name).c_str()));

    std::string messages;
    qmImageTexture* t = ReadFrom(deep + "/room.scn", "\"" + name + "\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 2) << messages;
    delete t;

    // A missing picture on such a path is reported with the whole path.
    t = ReadFrom(deep + "/room.scn", "\"" + std::string(60, 'q') + ".tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 0);
    EXPECT_NE(messages.find(deep + "/" + std::string(60, 'q') + ".tga: Failed to open file."), std::string::npos)
        << messages;
    delete t;
}

TEST(ReadImageTextureTest, MissingPictureKeepsAnEmptyTexture) {
    TempDir dir;
    std::string messages;
    qmImageTexture* t = ReadFrom(dir.File("room.scn"), "\"missing.tga\"", &messages);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->image.GetWidth(), 0);
    EXPECT_NE(messages.find(dir.File("missing.tga")), std::string::npos) << messages;
    qmVector c = ColorAt(*t, 0.5f, 0.5f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    delete t;
}

}  // namespace
