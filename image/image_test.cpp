/*
 * Exercises qmImage through its public calls: choosing a format by extension, creating, reading
 * and changing pixels, flipping, and writing over existing files. Tests that touch the disk work
 * in their own TempDir, so a count of its entries reveals leftover files. Failures are checked by
 * comparing the captured stderr text in full, so a changed, missing or extra message breaks a
 * test. Where a failed call must leave the picture empty, the test fills the picture first, since
 * a fresh one would be empty anyway.
 */
#include "image/image.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "image/image_test_util.h"

namespace {

// All four channels become one string, so a single comparison covers a pixel and a failure prints
// its values. The longest result, "255,255,255,255", takes 16 bytes with its terminator.
std::string Rgb(const qmPixel& p) {
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", p.r, p.g, p.b, p.a);
    return text;
}

// Names come in whatever order readdir gives, so callers compare the count only. Hidden files are
// included, which lets a leftover temporary show up whatever its name.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// The comparison starts at the last dot anywhere in the path, not in the file name alone.
// "../textures/wood" therefore compares "./textures/wood" and fails at its second character, while
// "wood.tg" and "wood.tgax" fail because one text ends before the other.
TEST(ImageExtension, MatchesLastDotCaseInsensitively) {
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    } cases[] = {
        {"wood.tga", ".tga", true},   {"wood.TGA", ".tga", true},     {"a/b.PpM", ".ppm", true},
        {"wood.tga.bak", ".tga", false}, {"wood", ".tga", false},     {"../textures/wood", ".tga", false},
        {"dir.tga/file", ".tga", false}, {"wood.tgax", ".tga", false}, {"wood.tg", ".tga", false},
        {".pcx", ".pcx", true},        {"x.", ".tga", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qmImage::HasExtension(c.path, c.ext), c.match) << c.path;
}

TEST(ImageExtension, CreateFromFileChoosesReaderByExtension) {
    TempDir dir;
    // A complete file: an 18-byte header and the three bytes of one 24-bit pixel, so reading it
    // gives no truncation message. The same bytes go under every name, leaving the extension as
    // the only difference.
    std::string tga = TgaHeader(1, 1, 24) + Bytes({1, 2, 3});
    for (const char* name : {"wood.tga", "wood.TGA", "wood.tga.bak", "wood"}) WriteFile(dir.File(name), tga);
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(1, 1, 3));
    ASSERT_TRUE(picture.WriteToFile(dir.File("wood.Png").c_str()));

    for (const char* name : {"wood.tga", "wood.TGA", "wood.Png"}) {
        qmImage image;
        std::string err = CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile(dir.File(name).c_str())); });
        EXPECT_EQ(err, "");
        EXPECT_EQ(image.GetWidth(), 1);
    }
    // The last path needs no file behind it, because the extension is looked up before anything is
    // opened.
    for (std::string path : {dir.File("wood.tga.bak"), dir.File("wood"), std::string("../textures/wood")}) {
        qmImage image;
        // CreateFromFile releases the old picture before it looks at the extension, so even an
        // unrecognized name must empty this 2 x 2 one.
        ASSERT_TRUE(image.CreateBlank(2, 2, 3));
        std::string err = CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(path.c_str())); });
        EXPECT_EQ(err, "qmImage::CreateFromFile() : " + path + ": Unrecognized image format.\n");
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetData(), nullptr);
    }
}

TEST(ImageExtension, WriteToFileChoosesWriterAndRefusesOthers) {
    TempDir dir;
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(2, 1, 3));
    EXPECT_TRUE(image.WriteToFile(dir.File("out.PPM").c_str()));
    EXPECT_EQ(ReadFile(dir.File("out.PPM")).substr(0, 3), "P6\n");
    EXPECT_TRUE(image.WriteToFile(dir.File("out.Tga").c_str()));
    // Header plus 2 * 1 * 3 pixel bytes, so the Targa output is uncompressed and nothing follows
    // the pixels.
    EXPECT_EQ(ReadFile(dir.File("out.Tga")).size(), 18u + 6u);
    EXPECT_TRUE(image.WriteToFile(dir.File("out.png").c_str()));
    EXPECT_EQ(ReadFile(dir.File("out.png")).substr(1, 3), "PNG");

    std::string bmp = dir.File("out.bmp");
    std::string err = CaptureStderr([&] { EXPECT_FALSE(image.WriteToFile(bmp.c_str())); });
    EXPECT_EQ(err, "qmImage::WriteToFile() : " + bmp + ": Unsupported output format.\n");
    EXPECT_FALSE(FileExists(bmp));
    // Only the three successful outputs remain; a temporary left by any of the writes would raise
    // the count.
    EXPECT_EQ(DirEntries(dir.Path()).size(), 3u);
}

TEST(ImageBuffer, CreateBlankIsZeroedAndOpaque) {
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(2, 3, 3));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), 18), std::string(18, '\0'));
    // Nonzero start values prove that GetPixel overwrites all four channels, with alpha set to 255
    // because three-byte pixels store none.
    qmPixel p(9, 9, 9, 9);
    image.GetPixel(1, 2, p);
    EXPECT_EQ(Rgb(p), "0,0,0,255");
}

// The large sizes are caught by division: 65536 exceeds INT_MAX / 65536, which is 32767, so the
// product is never formed. Byte counts of 0, 2 and 5 are refused before the size check, and every
// refusal prints the same message.
TEST(ImageBuffer, CreateBlankRefusesBadSizes) {
    struct Case {
        int w, h, n;
    } cases[] = {{0, 1, 3},     {1, 0, 3},          {-1, 5, 3},      {5, -1, 3},         {65536, 65536, 3},
                 {INT_MAX, 2, 3}, {INT_MAX, INT_MAX, 4}, {1, 1, 0}, {1, 1, 2}, {1, 1, 5}};
    for (const Case& c : cases) {
        qmImage image;
        ASSERT_TRUE(image.CreateBlank(1, 1, 3));
        std::string err = CaptureStderr([&] { EXPECT_FALSE(image.CreateBlank(c.w, c.h, c.n)); });
        EXPECT_EQ(err, "qmImage::CreateBlank() : Out of memory.\n") << c.w << "x" << c.h << "x" << c.n;
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetBytesPerPixel(), 0);
        EXPECT_EQ(image.GetData(), nullptr);
    }
}

TEST(ImageBuffer, SetPixelHonoursBytesPerPixelAndBounds) {
    qmImage rgb;
    ASSERT_TRUE(rgb.CreateBlank(2, 5, 3));
    rgb.SetPixel(1, 4, qmPixel(10, 20, 30, 17));
    // Pixel (1, 4) starts at byte (1 + 4 * 2) * 3 = 27, the last three of 30. The alpha of 17 has
    // no place there and reads back as 255.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rgb.GetData()) + 27, 3), Bytes({10, 20, 30}));
    qmPixel p;
    rgb.GetPixel(1, 4, p);
    EXPECT_EQ(Rgb(p), "10,20,30,255");

    // Positions outside the picture change nothing, neither the picture
    // nor the output record.
    for (auto xy : {std::make_pair(-1, 0), std::make_pair(2, 0), std::make_pair(0, 5), std::make_pair(0, -1)}) {
        rgb.SetPixel(xy.first, xy.second, qmPixel(99, 99, 99, 99));
        qmPixel untouched(1, 2, 3, 4);
        rgb.GetPixel(xy.first, xy.second, untouched);
        EXPECT_EQ(Rgb(untouched), "1,2,3,4");
    }
    // Without the column check, x = 2 in row 0 would land on the first pixel of row 1, at byte 6,
    // so staying inside the buffer is not enough.
    for (int i = 0; i < 27; ++i) EXPECT_EQ(rgb.GetData()[i], 0) << i;

    qmImage rgba;
    ASSERT_TRUE(rgba.CreateBlank(1, 1, 4));
    rgba.SetPixel(0, 0, qmPixel(1, 2, 3, 17));
    rgba.GetPixel(0, 0, p);
    EXPECT_EQ(Rgb(p), "1,2,3,17");
}

TEST(ImageBuffer, FlipVerticalReversesRows) {
    qmImage one;
    ASSERT_TRUE(one.CreateBlank(3, 1, 3));
    for (int x = 0; x < 3; ++x) one.SetPixel(x, 0, qmPixel(x, x, x, 0));
    // With one row, top and bottom are both 0 and the swap loop never runs.
    one.FlipVertical();
    qmPixel p;
    for (int x = 0; x < 3; ++x) {
        one.GetPixel(x, 0, p);
        EXPECT_EQ(p.r, x);
    }

    qmImage three;
    ASSERT_TRUE(three.CreateBlank(2, 3, 4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) three.SetPixel(x, y, qmPixel(y, x, 7, 10 * y));
    three.FlipVertical();
    EXPECT_EQ(three.GetHeight(), 3);
    EXPECT_EQ(three.GetBytesPerPixel(), 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            three.GetPixel(x, y, p);
            // Red and alpha encode the original row, so row 0 must now read red 2 and alpha 20.
            // The middle row of an odd height stays where it is, and x in green shows that columns
            // keep their order.
            EXPECT_EQ(Rgb(p), Rgb(qmPixel(2 - y, x, 7, 10 * (2 - y))));
        }

    // A picture never created has no buffer, and flipping it must do nothing.
    qmImage empty;
    empty.FlipVertical();
    EXPECT_EQ(empty.GetData(), nullptr);
}

// A write that fails part-way (here: the file size limit) keeps the file
// that stood at the path and leaves no temporary behind.
TEST(ImageWriters, FailedWriteKeepsExistingFile) {
    TempDir dir;
    qmImage big;
    ASSERT_TRUE(big.CreateBlank(64, 64, 3));
    // Varied bytes, so that a compressed file is large too.
    for (int i = 0; i < 64 * 64 * 3; ++i) big.GetData()[i] = static_cast<unsigned char>(i * i * 7 + i / 5);
    for (const char* name : {"keep.tga", "keep.ppm", "keep.png"}) {
        std::string path = dir.File(name);
        WriteFile(path, "old contents");
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Far below the 12288 pixel bytes, yet above the 12 bytes of the old file. Only the soft
        // limit is lowered, so the process may raise it again afterwards.
        small.rlim_cur = 100;
        // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write
        // fails with an error that the writer can report.
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool ok = true;
        std::string err = CaptureStderr([&] { ok = big.WriteToFile(path.c_str()); });
        // The limit holds for the whole process, so it is restored before the checks, and before
        // the next round writes its own old file.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
        std::string writer = std::strstr(name, "tga") ? "WriteTGA" : std::strstr(name, "ppm") ? "WritePPM" : "WritePNG";
        EXPECT_EQ(err, "qmImage::" + writer + "() : " + path + ": Failed to write image.\n");
        EXPECT_EQ(ReadFile(path), "old contents");
        EXPECT_EQ(DirEntries(dir.Path()).size(), 1u) << name;
        // The next format starts with an empty directory, which keeps its expected count at 1.
        std::remove(path.c_str());
    }
}

// The parent directory does not exist, so opening fails after the format has accepted the picture.
// The message must carry the name of the writer chosen by the extension, not WriteToFile.
TEST(ImageWriters, UnopenablePathFailsWithOpenMessage) {
    TempDir dir;
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(1, 1, 3));
    std::string path = dir.File("missing/out.tga");
    std::string err = CaptureStderr([&] { EXPECT_FALSE(image.WriteToFile(path.c_str())); });
    EXPECT_EQ(err, "qmImage::WriteTGA() : " + path + ": Failed to open file.\n");
    path = dir.File("missing/out.ppm");
    err = CaptureStderr([&] { EXPECT_FALSE(image.WriteToFile(path.c_str())); });
    EXPECT_EQ(err, "qmImage::WritePPM() : " + path + ": Failed to open file.\n");
    path = dir.File("missing/out.png");
    err = CaptureStderr([&] { EXPECT_FALSE(image.WriteToFile(path.c_str())); });
    EXPECT_EQ(err, "qmImage::WritePNG() : " + path + ": Failed to open file.\n");
}

TEST(ImageWriters, ReplacedFileKeepsModeAndNewFileGetsUmaskMode) {
    TempDir dir;
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(1, 1, 3));
    std::string fresh = dir.File("fresh.tga");
    ASSERT_TRUE(image.WriteToFile(fresh.c_str()));
    // The umask can only be read by setting it, so it is cleared for a moment and put back at
    // once.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // With a umask of 022, for example, a new file gets 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    std::string existing = dir.File("existing.ppm");
    WriteFile(existing, "x");
    // chmod ignores the umask, so the file has exactly 0640 before it is replaced. Under a umask
    // of 022 a newly made file would have 0644, which makes a lost mode visible.
    chmod(existing.c_str(), 0640);
    ASSERT_TRUE(image.WriteToFile(existing.c_str()));
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Shows that the contents really were replaced, so the kept mode is not just that of an
    // untouched file.
    EXPECT_EQ(ReadFile(existing).substr(0, 2), "P6");
}

}  // namespace
