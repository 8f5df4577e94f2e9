/*
 * Exercises qmImage's uncompressed Targa reader and writer through real files in a temporary
 * directory. Written images are compared with the expected bytes and read back, while files built
 * from TgaHeader plus pixel bytes check conversion, truncation and refusal. Load writes such
 * bytes, reads them through CreateFromFile and returns the stderr text, so a test sees both result
 * and message. Files hold blue first, whereas Pixels lists red, green, blue and, with four bytes
 * per pixel, alpha.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

// Loads bytes written to a file called name; returns what was printed.
std::string Load(qmImage& image, const TempDir& dir, const std::string& bytes, bool expect,
                 const std::string& name = "t.tga") {
    // Each call overwrites the previous file of that name, so a test can load several variants in
    // turn. A wrong result is recorded without ending the test.
    WriteFile(dir.File(name), bytes);
    return CaptureStderr([&] { EXPECT_EQ(image.CreateFromFile(dir.File(name).c_str()), expect); });
}

TEST(Targa, HeaderOf256By256Rgb) {
    TempDir dir;
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(256, 256, 3));
    ASSERT_TRUE(image.WriteToFile(dir.File("h.tga").c_str()));
    std::string file = ReadFile(dir.File("h.tga"));
    EXPECT_EQ(file.size(), 18u + 256u * 256u * 3u);
    // Width and height are stored low byte first, so 256 appears as 0, 1; swapped bytes would show
    // as 1, 0. 0x18 is 24 bits per pixel.
    EXPECT_EQ(file.substr(0, 18), Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0x18, 0}));
}

TEST(Targa, RoundTripsRgbAndRgba) {
    TempDir dir;
    for (int n : {3, 4}) {
        qmImage image;
        ASSERT_TRUE(image.CreateBlank(3, 2, n));
        // The channels follow different formulas, so a mix-up of channels, rows or columns shows:
        // pixel (2, 1) is 80, 90, 3 with alpha 202. Three-byte images drop the alpha.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) image.SetPixel(x, y, qmPixel(x * 40, y * 90, x + y, 200 + x));
        std::string path = dir.File("rt.tga");
        ASSERT_TRUE(image.WriteToFile(path.c_str()));
        std::string file = ReadFile(path);
        EXPECT_EQ(file[16], 8 * n);
        // The descriptor's low bits count the alpha bits of a pixel.
        EXPECT_EQ(file[17], n == 4 ? 8 : 0);
        // File order is blue, green, red (, alpha); row 0 first.
        EXPECT_EQ(file.substr(18, n), n == 4 ? Bytes({0, 0, 0, 200}) : Bytes({0, 0, 0}));
        // Pixel (1, 0) has red 40, green 0 and blue 1, and it starts n bytes after the first, so
        // this checks the pixel stride too.
        EXPECT_EQ(file.substr(18 + n, 3), Bytes({1, 0, 40}));

        qmImage back;
        ASSERT_TRUE(back.CreateFromFile(path.c_str()));
        EXPECT_EQ(back.GetWidth(), 3);
        EXPECT_EQ(back.GetHeight(), 2);
        EXPECT_EQ(back.GetBytesPerPixel(), n);
        EXPECT_EQ(Pixels(back), Pixels(image));
    }
}

TEST(Targa, SixteenBitPixels) {
    TempDir dir;
    qmImage image;
    // Descriptor 0: no alpha, three bytes per pixel.
    std::string file = TgaHeader(2, 1, 16, 0) + Bytes({0xFF, 0x7F, 0x1F, 0x00});
    EXPECT_EQ(Load(image, dir, file, true), "");
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    // The first pixel is 0x7FFF, low byte first: each five-bit channel is 31 and becomes 31 * 8 =
    // 248, not 255. The second, 0x001F, has only the blue bits set.
    EXPECT_EQ(Pixels(image), Bytes({248, 248, 248, 0, 0, 248}));

    // Any of the descriptor's low three bits: alpha from bit 15.
    file = TgaHeader(2, 1, 16, 1) + Bytes({0x00, 0x80, 0xE0, 0x03});
    EXPECT_EQ(Load(image, dir, file, true), "");
    // The same image held three bytes per pixel before, so a load must replace the old format as
    // well as the pixels.
    EXPECT_EQ(image.GetBytesPerPixel(), 4);
    // 0x8000 has only bit 15 set and gives black with alpha 128; 0x03E0 is full green with bit 15
    // clear, hence alpha 0.
    EXPECT_EQ(Pixels(image), Bytes({0, 0, 0, 128, 0, 248, 0, 0}));
}

TEST(Targa, SkipsImageId) {
    TempDir dir;
    qmImage image;
    std::string file = TgaHeader(1, 1, 24, 0, 2, 0, 5) + "IDENT" + Bytes({3, 2, 1});
    // 18 header bytes, 5 of ID and 3 of pixel. Pixels read without skipping the ID would come out
    // as its letters.
    ASSERT_EQ(file.size(), 26u);
    EXPECT_EQ(Load(image, dir, file, true), "");
    EXPECT_EQ(Pixels(image), Bytes({1, 2, 3}));
}

TEST(Targa, TruncatedPixelsWarnAndFillWithZero) {
    TempDir dir;
    qmImage image;
    // Two and a bit of four pixels: the half pixel keeps the bytes it has.
    std::string file = TgaHeader(2, 2, 24) + Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    std::string err = Load(image, dir, file, true);
    EXPECT_EQ(err, "qmImage::ReadTGA() : " + dir.File("t.tga") + ": File may be truncated.\n");
    EXPECT_EQ(image.GetWidth(), 2);
    // Eight of twelve bytes exist. The third pixel has blue 7 and green 8 but no red, which
    // becomes 0; the fourth is all zero.
    EXPECT_EQ(Pixels(image), Bytes({3, 2, 1, 6, 5, 4, 0, 8, 7, 0, 0, 0}));

    file = TgaHeader(2, 1, 16, 1) + Bytes({0xFF});
    Load(image, dir, file, true);
    // The missing high byte counts as 0, so the first pixel is 0x00FF: blue 31 * 8 = 248, green 7
    // * 8 = 56, red and alpha 0.
    EXPECT_EQ(Pixels(image), Bytes({0, 56, 248, 0, 0, 0, 0, 0}));
}

TEST(Targa, RefusedFiles) {
    TempDir dir;
    std::string path = dir.File("t.tga");
    const std::string type = "qmImage::ReadTGA() : " + path + ": Not a type 2 (uncompressed 16/24/32 bit) TGA file.\n";
    const std::string invalid = "qmImage::ReadTGA() : " + path + ": Not a valid TGA.\n";
    const std::string colormap = "qmImage::ReadTGA() : " + path + ": No support for colormaps.\n";
    auto depth = [&](int bits) {
        return "qmImage::ReadTGA() : " + path + ": Unsupported pixel depth of " + std::to_string(bits) +
               " bits (only 16, 24 and 32).\n";
    };
    // Every case must fail with exactly its own message, which also fixes the order of checks: a
    // file with both a wrong type and a colour map is refused for its type.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"run-length type 10", TgaHeader(1, 1, 24, 0, 10) + Bytes({1, 2, 3}), type},
        {"grey type 3", TgaHeader(1, 1, 8, 0, 3) + Bytes({1}), type},
        {"colour map", TgaHeader(1, 1, 24, 0, 2, 1) + Bytes({1, 2, 3}), colormap},
        {"type before colour map", TgaHeader(1, 1, 8, 0, 1, 1) + Bytes({1}), type},
        {"empty file", "", invalid},
        {"header cut short", TgaHeader(1, 1, 24).substr(0, 17), invalid},
        {"image ID cut short", TgaHeader(1, 1, 24, 0, 2, 0, 10) + "abc", invalid},
        {"8 bit", TgaHeader(1, 1, 8) + Bytes({1}), depth(8)},
        {"15 bit", TgaHeader(1, 1, 15) + Bytes({1, 2}), depth(15)},
        {"25 bit", TgaHeader(1, 1, 25) + Bytes({1, 2, 3}), depth(25)},
        {"zero width", TgaHeader(0, 5, 24), "qmImage::ReadTGA() : " + path + ": Invalid image size 0 x 5.\n"},
        {"zero height", TgaHeader(7, 0, 32), "qmImage::ReadTGA() : " + path + ": Invalid image size 7 x 0.\n"},
        {"too large", TgaHeader(65535, 65535, 32), "qmImage::ReadTGA() : Out of memory.\n"},
    };
    for (const Case& c : cases) {
        qmImage image;
        // Starting from a valid image shows that a failed load drops the old pixels and size
        // instead of leaving them in place.
        ASSERT_TRUE(image.CreateBlank(1, 1, 3));
        EXPECT_EQ(Load(image, dir, c.bytes, false), c.message) << c.what;
        EXPECT_EQ(image.GetData(), nullptr) << c.what;
        EXPECT_EQ(image.GetWidth(), 0) << c.what;
    }
    qmImage image;
    // Load cannot serve here, because it would create the file first.
    std::string missing = dir.File("none.tga");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(missing.c_str())); }),
              "qmImage::ReadTGA() : " + missing + ": Failed to open file.\n");
}

TEST(Targa, WriterRefusesWidthBeyondHeaderField) {
    TempDir dir;
    qmImage image;
    // 65536 is one more than a 16-bit field can hold; its low 16 bits are 0. The refusal must also
    // leave no file behind.
    ASSERT_TRUE(image.CreateBlank(65536, 1, 3));
    std::string path = dir.File("wide.tga");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.WriteToFile(path.c_str())); }),
              "qmImage::WriteTGA() : " + path + ": Image too large for TGA (at most 65535 x 65535).\n");
    EXPECT_FALSE(FileExists(path));
}

}  // namespace
