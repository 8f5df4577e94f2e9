#include "texture/image_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "tests/test_util.h"

namespace {

qmVector ColorAt(const qmImageTexture& t, float u, float v) {
    qmHitRecord hit;
    hit.point = qmVector(1, 2, 3);
    hit.uv.u = u;
    hit.uv.v = v;
    return t.GetColor(hit);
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
        auto image = std::make_shared<qmImage>();
        ASSERT_TRUE(image->CreateBlank(2, 1, 3));
        image->SetPixel(0, 0, qmPixel(0, 0, 0, 255));
        image->SetPixel(1, 0, qmPixel(255, 255, 255, 255));
        texture.picture = image;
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
    auto image = std::make_shared<qmImage>();
    ASSERT_TRUE(image->CreateBlank(1, 1, 3));
    image->SetPixel(0, 0, qmPixel(255, 0, 51, 255));
    qmImageTexture texture(image);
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
    auto image = std::make_shared<qmImage>();
    ASSERT_TRUE(image->CreateBlank(2, 4, 3));
    for (int x = 0; x < 2; ++x) {
        image->SetPixel(x, 0, qmPixel(0, 0, 0, 255));
        image->SetPixel(x, 1, qmPixel(0, 255, 0, 255));
        image->SetPixel(x, 2, qmPixel(0, 255, 0, 255));
        image->SetPixel(x, 3, qmPixel(255, 255, 255, 255));
    }
    qmImageTexture texture(image);
    qmVector c = ColorAt(texture, 0.0f, 0.9f);
    EXPECT_NEAR(c.x, 0.1f, 1e-6f);  // 0.1 of row 3, 0.9 of row 0
    EXPECT_NEAR(c.y, 0.1f, 1e-6f);
    EXPECT_NEAR(c.z, 0.1f, 1e-6f);
}

// Bilinear filtering of a 2 x 2 picture, black and red in row 0, green and
// blue in row 1: pixel centres at u, v = 0.25 and 0.75, the neighbours
// past an edge taken from the opposite one.
TEST(ImageTextureTest, BilinearBlendsBetweenPixelCentres) {
    auto image = std::make_shared<qmImage>();
    ASSERT_TRUE(image->CreateBlank(2, 2, 3));
    image->SetPixel(0, 0, qmPixel(0, 0, 0, 255));
    image->SetPixel(1, 0, qmPixel(255, 0, 0, 255));
    image->SetPixel(0, 1, qmPixel(0, 255, 0, 255));
    image->SetPixel(1, 1, qmPixel(0, 0, 255, 255));
    qmImageTexture texture(image);
    texture.filter = qmTextureFilter::Bilinear;
    const struct {
        float u, v;
        float rgb[3];
    } cases[] = {
        {0.25f, 0.25f, {0, 0, 0}},                 // on the black pixel's centre
        {0.75f, 0.25f, {1, 0, 0}},                 // on the red one's
        {0.75f, 0.75f, {0, 0, 1}},                 // on the blue one's
        {0.5f, 0.25f, {0.5f, 0, 0}},               // half way from black to red
        {0.375f, 0.25f, {0.25f, 0, 0}},            // a quarter of the way
        {0.25f, 0.625f, {0, 0.75f, 0}},            // three quarters from black to green
        {0.5f, 0.5f, {0.25f, 0.25f, 0.25f}},       // all four alike
        {0.0f, 0.25f, {0.5f, 0, 0}},               // the left edge: red wraps in from the right
        {1.0f, 0.25f, {0.5f, 0, 0}},               // the right edge, the same place
        {0.875f, 0.875f, {0.1875f, 0.1875f, 0.5625f}},  // blue 9/16, green and red 3/16, black 1/16
        {-0.125f, -1.125f, {0.1875f, 0.1875f, 0.5625f}},  // the same point, wrapped
        {0.875f, 0.125f, {0.5625f, 0.0625f, 0.1875f}},   // red 9/16, blue 3/16, green 1/16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        const qmVector got = ColorAt(texture, c.u, c.v);
        EXPECT_NEAR(got.x, c.rgb[0], 1e-6f);
        EXPECT_NEAR(got.y, c.rgb[1], 1e-6f);
        EXPECT_NEAR(got.z, c.rgb[2], 1e-6f);
    }
    // The standard lookup of the same picture, on row 0, still blends by
    // the coordinates: at u = 0.75 a quarter of red and three of black.
    texture.filter = qmTextureFilter::Standard;
    EXPECT_NEAR(ColorAt(texture, 0.75f, 0.0f).x, 0.25f, 1e-6f);
}

TEST(ImageTextureTest, TextureWithoutAPictureShowsMagenta) {
    qmImageTexture texture;
    qmVector c = ColorAt(texture, 0.5f, 0.5f);
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
}

}  // namespace
