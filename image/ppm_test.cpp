/*
 * Runs the PPM reader and writer through qmImage's file calls. Load writes the given bytes to a
 * temporary file, loads it into the fixture's image and returns the text caught from stderr, so a
 * test can compare both the pixels and the exact message. An empty string from Load means the
 * reader had nothing to report. The writer tests go the other way: they save a picture and compare
 * the file's bytes with a header and rows worked out by hand.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

class Ppm : public ::testing::Test {
protected:
    // The result is checked in here with EXPECT, so a wrong result marks the test as failed but
    // the caller still gets the text to compare.
    std::string Load(const std::string& bytes, bool expect) {
        WriteFile(path, bytes);
        return CaptureStderr([&] { EXPECT_EQ(image.CreateFromFile(path.c_str()), expect); });
    }
    std::string Message(const std::string& text) { return "qmImage::ReadPPM() : " + path + ": " + text + "\n"; }

    // dir has to be declared before path, because members are initialised in declaration order and
    // path asks dir for its name.
    TempDir dir;
    std::string path = dir.File("p.ppm");
    qmImage image;
};

// The picture keeps its bottom row first and PPM stores the top row
// first, so the writer turns the rows over; the reader takes them as
// stored.
TEST_F(Ppm, WriterStoresTopRowFirst) {
    qmImage out;
    ASSERT_TRUE(out.CreateBlank(4, 3, 3));
    // Column, row and 10 * x + y make each pixel different, so swapped rows, columns or colour
    // bytes would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) out.SetPixel(x, y, qmPixel(x, y, 10 * x + y, 0));
    ASSERT_TRUE(out.WriteToFile(path.c_str()));
    std::string file = ReadFile(path);
    const std::string header = "P6\n# Created by qmImage tools.\n4 3\n255\n";
    // 3 bytes of magic line, 28 of comment, 4 of size and 4 of maximum value.
    ASSERT_EQ(header.size(), 39u);
    EXPECT_EQ(file.substr(0, 39), header);
    const std::string rows = Pixels(out);
    // A row is 4 x 3 = 12 bytes, so the file must hold the rows found at offsets 24, 12 and 0, in
    // that order.
    EXPECT_EQ(file.substr(39), rows.substr(24, 12) + rows.substr(12, 12) + rows.substr(0, 12));

    EXPECT_EQ(CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile(path.c_str())); }), "");
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    // The loaded picture has the top row at the start of its data; one flip brings back the row
    // order of out.
    image.FlipVertical();
    EXPECT_EQ(Pixels(image), rows);
}

TEST_F(Ppm, WriterDropsAlpha) {
    qmImage out;
    ASSERT_TRUE(out.CreateBlank(2, 2, 4));
    out.SetPixel(0, 0, qmPixel(1, 2, 3, 4));
    out.SetPixel(1, 0, qmPixel(5, 6, 7, 8));
    out.SetPixel(0, 1, qmPixel(9, 10, 11, 12));
    out.SetPixel(1, 1, qmPixel(13, 14, 15, 16));
    ASSERT_TRUE(out.WriteToFile(path.c_str()));
    // Row 1 comes first, as the top one, then row 0. The fourth values 4, 8, 12 and 16 are gone.
    EXPECT_EQ(ReadFile(path),
              "P6\n# Created by qmImage tools.\n2 2\n255\n" + Bytes({9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7}));
}

TEST_F(Ppm, HeaderLayouts) {
    const std::string pixels = "abcdefghijklmnopqrstuvwx";  // 4 x 2 x 3
    // 386 characters with the line feed: 2024 1 5 lies within the 255 that are kept, 9 9 9 beyond
    // them. Neither group may reach the header numbers.
    std::string longComment = "#" + std::string(68, 'c') + " 2024 1 5 " + std::string(300, 'c') + " 9 9 9\n";
    const char* headers[] = {
        "P6\n4 2 255\n",
        "P6\n# made by hand\n4 2\n# another comment\n255\n",
        "P6\n4\n2\n255\n",
        "P6\n4\n# between\n2 255\n",
        "P6 9 9 9\n4 2 255\n",          // numbers on the magic line are not seen
        "P6\n\n  \n4 2\n\n255\n",        // lines without numbers change nothing
        "P6\r\n4 2 255\n",
        "P6\n  +4\t2  255 junk\n",
    };
    // The scan accepts blanks, tabs and a plus sign before a number, and it ends at the third
    // number, so the text after 255 in the last layout is not looked at.
    for (const char* h : headers) {
        EXPECT_EQ(Load(h + pixels, true), "") << h;
        EXPECT_EQ(image.GetWidth(), 4) << h;
        EXPECT_EQ(image.GetHeight(), 2) << h;
        EXPECT_EQ(Pixels(image), pixels) << h;
    }
    // The numbers at the end of a long comment are part of the comment.
    EXPECT_EQ(Load("P6\n" + longComment + "4 2 255\n" + pixels, true), "");
    EXPECT_EQ(Pixels(image), pixels);
    // Numbers beyond a line's first 255 characters are not read, and a
    // zero byte does not end a line.
    const std::string cut[] = {"P6\n4 2" + std::string(300, ' ') + "7\n255\n",
                               std::string("P6\n4 2") + '\0' + " 9\n255\n"};
    // Were the 7 or the 9 taken as the maximum value, the header would end one line early and the
    // pixels would begin with the text 255 and its line feed.
    for (const std::string& h : cut) {
        EXPECT_EQ(Load(h + pixels, true), "");
        EXPECT_EQ(image.GetWidth(), 4);
        EXPECT_EQ(Pixels(image), pixels);
    }
}

TEST_F(Ppm, LargeDeclaredSizeAfterComments) {
    std::string header = "P6\n# made by hand\n640 480\n# another comment\n255\n";
    std::string pixels(640 * 480 * 3, '\0');
    // Marks on the first and last of the 921600 bytes show a start of the pixels that is off by
    // even one byte.
    pixels[0] = 'R';
    pixels[pixels.size() - 1] = 'b';
    EXPECT_EQ(Load(header + pixels, true), "");
    EXPECT_EQ(image.GetWidth(), 640);
    EXPECT_EQ(image.GetHeight(), 480);
    EXPECT_EQ(image.GetData()[0], 'R');
    EXPECT_EQ(image.GetData()[pixels.size() - 1], 'b');
}

TEST_F(Ppm, TruncatedPixelsWarnAndFillWithZero) {
    EXPECT_EQ(Load("P6\n2 2\n255\nabcde", true), Message("File may be truncated."));
    EXPECT_EQ(image.GetWidth(), 2);
    // 2 x 2 x 3 = 12 bytes are declared and 5 supplied, which leaves 7 zeros.
    EXPECT_EQ(Pixels(image), "abcde" + std::string(7, '\0'));
}

TEST_F(Ppm, RefusedFiles) {
    const std::string notRaw = Message("Not a raw PPM file.");
    const std::string header = Message("Not a valid PPM header.");
    // The magic test looks at two characters, so a first line starting with P632 passes it and
    // fails later for want of numbers. Sizes beyond int are clamped, not wrapped: 4294967297 is
    // 2^32 + 1 and would otherwise become a width of 1. The last width times 3 is 2147483649, two
    // more than the largest int.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"plain P3", "P3\n1 1\n255\n1 2 3\n", notRaw},
        {"empty file", "", notRaw},
        {"magic cut", "P", notRaw},
        {"lower case", "p6\n1 1 255\nabc", notRaw},
        {"nothing after magic", "P6\n", header},
        {"no maximum", "P6\n4 2\n", header},
        {"only comments", "P6\n# a\n# b\n", header},
        {"numbers on magic line only", "P632 358888888632!\n", header},
        {"negative width", "P6\n-4 2 255\nabc", Message("Invalid image size -4 x 2.")},
        {"negative height", "P6\n4\n-2\n255\nabc", Message("Invalid image size 4 x -2.")},
        {"zero width", "P6\n0 2 255\n", Message("Invalid image size 0 x 2.")},
        {"beyond int", "P6\n99999999999999999999 -99999999999999999999 255\n",
         Message("Invalid image size 2147483647 x -2147483648.")},
        {"product overflows", "P6\n65536 65536 255\nabc", "qmImage::ReadPPM() : Out of memory.\n"},
        {"huge width", "P6\n4294967297 1 255\nabc", "qmImage::ReadPPM() : Out of memory.\n"},
        {"just too large", "P6\n715827883 1 255\n", "qmImage::ReadPPM() : Out of memory.\n"},
    };
    for (const Case& c : cases) {
        // Starting from a filled picture proves that a refused file also empties what the image
        // held before.
        ASSERT_TRUE(image.CreateBlank(1, 1, 3));
        EXPECT_EQ(Load(c.bytes, false), c.message) << c.what;
        EXPECT_EQ(image.GetData(), nullptr) << c.what;
        EXPECT_EQ(image.GetWidth(), 0) << c.what;
    }
    std::string missing = dir.File("none.ppm");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(missing.c_str())); }),
              "qmImage::ReadPPM() : " + missing + ": Failed to open file.\n");
}

}  // namespace
