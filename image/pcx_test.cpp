/*
 * Builds small PCX files byte by byte, loads them through a temporary file, and compares the exact
 * pixels and the exact text captured from stderr. The fixture keeps one image that each load
 * overwrites, so checks on the picture belong right after the load they concern. Accepted files
 * exercise run decoding, line padding and the corner arithmetic; the refused ones also show that a
 * failed load leaves the image empty.
 */
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

// The red, green and blue expected for palette index i; index 5 gives 5, 250, 80. The paletted
// tests rely on PcxPalette holding the same colours.
std::string Entry(int i) { return Bytes({i, 255 - i, i ^ 0x55}); }

class Pcx : public ::testing::Test {
protected:
    // Loads bytes from p.pcx; returns what was printed.
    std::string Load(const std::string& bytes, bool expect) {
        WriteFile(path, bytes);
        return CaptureStderr([&] { EXPECT_EQ(image.CreateFromFile(path.c_str()), expect); });
    }
    // For messages that name the file. The out of memory text does not, so the table below spells
    // it out.
    std::string Message(const std::string& text) { return "qmImage::ReadPCX() : " + path + ": " + text + "\n"; }

    // Must stay declared before path, whose initializer calls dir.File.
    TempDir dir;
    std::string path = dir.File("p.pcx");
    qmImage image;
};

// Corners 0,0 and 3,1 with 4 bytes per line need eight decoded bytes, exactly what C8 supplies, so
// decoding stops before C3.
TEST_F(Pcx, OneRunFillsWholePalettedPicture) {
    // 4 x 2 with one run of eight 5s; the bytes after the run are never
    // decoded.
    EXPECT_EQ(Load(PcxHeader(0, 0, 3, 1, 1, 4) + Bytes({0xC8, 0x05, 0xC3}) + PcxPalette(), true), "");
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    std::string five;
    for (int i = 0; i < 8; ++i) five += Entry(5);
    EXPECT_EQ(Pixels(image), five);
}

TEST_F(Pcx, LiteralsRunsAndEmptyRuns) {
    // C0 is a run of nothing: the byte after it is the next code.
    std::string data = Bytes({0xC0, 0x05, 0xC2, 0x07, 0x01, 0x02, 0xC0, 0xC3, 0x09});
    // Decodes as one 5, two 7s, a 1, a 2, nothing for the second C0, then three 9s: eight bytes,
    // the whole picture.
    EXPECT_EQ(Load(PcxHeader(0, 0, 3, 1, 1, 4) + data + PcxPalette(), true), "");
    EXPECT_EQ(Pixels(image), Entry(5) + Entry(7) + Entry(7) + Entry(1) + Entry(2) + Entry(9) + Entry(9) + Entry(9));
}

TEST_F(Pcx, RunsCrossLinesAndStopAtTheEnd) {
    // 3 x 2, L = 4: lines of four bytes, the fourth is padding. A run of 63
    // is cut at the end of the picture.
    std::string data = Bytes({0x01, 0x02, 0xC3, 0x03, 0xFF, 0x04});
    // The three 3s land on offsets 2, 3 and 4: the last pixel of line one, its padding, and the
    // first pixel of line two. FF then asks for 63 bytes and gets the remaining three, the last of
    // them padding.
    EXPECT_EQ(Load(PcxHeader(0, 0, 2, 1, 1, 4) + data + PcxPalette(), true), "");
    EXPECT_EQ(Pixels(image), Entry(1) + Entry(2) + Entry(3) + Entry(3) + Entry(4) + Entry(4));
}

TEST_F(Pcx, ThreePlanesWithPaddedLines) {
    // Width 3, L = 4: red at 0, green at 4, blue at 8; line 2 at 12.
    std::string data;
    // Values 0 to 23 are all below 0xC0, so each is a literal and equals its own offset in the
    // decoded data. The padding offsets 3, 7, 11, 15, 19 and 23 must not appear in the result.
    for (int i = 0; i < 24; ++i) data.push_back(static_cast<char>(i));
    EXPECT_EQ(Load(PcxHeader(0, 0, 2, 1, 3, 4) + data, true), "");
    EXPECT_EQ(Pixels(image),
              Bytes({0, 4, 8, 1, 5, 9, 2, 6, 10, 12, 16, 20, 13, 17, 21, 14, 18, 22}));
}

TEST_F(Pcx, OriginIsNotStored) {
    EXPECT_EQ(Load(PcxHeader(10, 3, 19, 3, 1, 10) + Bytes({0xCA, 0x01}) + PcxPalette(), true), "");
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 1);
}

TEST_F(Pcx, RefusedFiles) {
    const std::string truncated = Message("File may be truncated.");
    // Complete data for a 4 x 2 paletted picture, so the cases that use it can fail only because
    // of their header.
    std::string body = Bytes({0xC8, 0x05}) + PcxPalette();
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"version 3", PcxHeader(0, 0, 3, 1, 1, 4, 3) + body,
         Message("Only PCX Version 5 images are supported, this file is version 3.")},
        {"version byte is signed", PcxHeader(0, 0, 3, 1, 1, 4, 200) + body,
         Message("Only PCX Version 5 images are supported, this file is version -56.")},
        {"not a PCX whatever the version", PcxHeader(0, 0, 3, 1, 1, 4, 3, 9) + body,
         Message("Not a valid PCX file.")},
        {"not run-length encoded", PcxHeader(0, 0, 3, 1, 1, 4, 5, 10, 0) + body, Message("Not a valid PCX file.")},
        {"header cut short", PcxHeader(0, 0, 3, 1, 1, 4).substr(0, 127), truncated},
        {"palette marker wrong", PcxHeader(0, 0, 3, 1, 1, 4) + Bytes({0xC8, 0x05, 0x0B}) + PcxPalette().substr(1),
         Message("Missing or corrupt palette.")},
        {"palette missing, short file", PcxHeader(0, 0, 3, 1, 1, 4) + Bytes({0xC8, 0x05}), truncated},
        {"data ends inside a run", PcxHeader(0, 0, 3, 1, 1, 4) + Bytes({0x01, 0xC3}), truncated},
        {"data ends early", PcxHeader(0, 0, 3, 1, 3, 4) + Bytes({0xD0, 0x01}), truncated},
        {"four planes", PcxHeader(0, 0, 3, 1, 4, 4) + body,
         Message("Only 1 or 3 colour planes are supported, this file has 4.")},
        {"two planes", PcxHeader(0, 0, 3, 1, 2, 4) + body,
         Message("Only 1 or 3 colour planes are supported, this file has 2.")},
        {"Xmax before Xmin", PcxHeader(5, 0, 3, 1, 1, 4) + body, Message("Invalid image size -1 x 2.")},
        {"Ymax before Ymin", PcxHeader(0, 1, 3, 0, 1, 4) + body, Message("Invalid image size 4 x 0.")},
        {"line shorter than width", PcxHeader(0, 0, 3, 1, 1, 3) + body,
         Message("Bytes per line (3) is smaller than the width (4).")},
        {"negative line length", PcxHeader(0, 0, 3, 1, 3, -4) + body,
         Message("Bytes per line (-4) is smaller than the width (4).")},
        {"huge", PcxHeader(0, -32768, 32766, 32767, 3, 32767) + body, "qmImage::ReadPCX() : Out of memory.\n"},
    };
    for (const Case& c : cases) {
        // Starts from an image that holds a picture; with an empty one, the checks for null data
        // and zero width would prove nothing.
        ASSERT_TRUE(image.CreateBlank(1, 1, 3));
        EXPECT_EQ(Load(c.bytes, false), c.message) << c.what;
        EXPECT_EQ(image.GetData(), nullptr) << c.what;
        EXPECT_EQ(image.GetWidth(), 0) << c.what;
    }
    // This name is never written to, so opening it fails, and the message still carries the PCX
    // reader's prefix.
    std::string missing = dir.File("none.pcx");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(missing.c_str())); }),
              "qmImage::ReadPCX() : " + missing + ": Failed to open file.\n");
}

}  // namespace
