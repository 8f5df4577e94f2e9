// The JPEG reader: colour, grey and progressive files, the EXIF
// orientation, and refused or hostile files. Test files are encoded here
// with libjpeg's compressor, which the reader does not use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/image_test_util.h"
#include "image/jpeg_test_util.h"

namespace {

const unsigned char kRed[3] = {220, 30, 30}, kGreen[3] = {30, 200, 40}, kBlue[3] = {20, 40, 210},
                    kWhite[3] = {250, 250, 250};

// Four flat quarters, top left red, top right green, bottom left blue,
// bottom right white; width and height multiples of 16.
std::vector<unsigned char> Quarters(int width, int height) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* c = y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
            rgb.insert(rgb.end(), c, c + 3);
        }
    return rgb;
}

// The colour at the centre of a quarter of the picture as shown: top
// (true) or bottom, left (true) or right. Row 0 is the bottom row.
std::vector<int> QuarterColour(const qmImage& image, bool top, bool left) {
    const int x = left ? image.GetWidth() / 4 : image.GetWidth() * 3 / 4;
    const int y = top ? image.GetHeight() * 3 / 4 : image.GetHeight() / 4;
    qmPixel p(0, 0, 0, 0);
    image.GetPixel(x, y, p);
    return {p.r, p.g, p.b};
}

void ExpectNear(const std::vector<int>& got, const unsigned char* want, int tolerance = 3) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "channel " << k;
}

bool Read(const std::string& bytes, qmImage& image, std::string* messages = nullptr) {
    bool ok = false;
    std::string err = CaptureStderr([&] {
        ok = qmReadJPEG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "t.jpg", image);
    });
    if (messages)
        *messages = err;
    else
        EXPECT_EQ(err, "");
    return ok;
}

TEST(Jpeg, ColourAndProgressiveFilesBottomRowFirst) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        JpegEncoding e;
        e.progressive = progressive;
        qmImage image;
        ASSERT_TRUE(Read(EncodeJpeg(32, 16, Quarters(32, 16), e), image));
        EXPECT_EQ(image.GetWidth(), 32);
        EXPECT_EQ(image.GetHeight(), 16);
        EXPECT_EQ(image.GetBytesPerPixel(), 3);
        ExpectNear(QuarterColour(image, true, true), kRed);
        ExpectNear(QuarterColour(image, true, false), kGreen);
        ExpectNear(QuarterColour(image, false, true), kBlue);
        ExpectNear(QuarterColour(image, false, false), kWhite);
    }
}

TEST(Jpeg, GreyBecomesRgb) {
    std::vector<unsigned char> grey(16 * 8, 60);
    for (int i = 0; i < 16 * 4; ++i) grey[i] = 200;  // the top half lighter
    JpegEncoding e;
    e.components = 1;
    qmImage image;
    ASSERT_TRUE(Read(EncodeJpeg(16, 8, grey, e), image));
    ASSERT_EQ(image.GetBytesPerPixel(), 3);
    const unsigned char light[3] = {200, 200, 200}, dark[3] = {60, 60, 60};
    ExpectNear(QuarterColour(image, true, true), light, 1);
    ExpectNear(QuarterColour(image, false, false), dark, 1);
}

// Each orientation shows the stored quarters (red green / blue white) as
// the camera meant them; 5 to 8 swap width and height.
TEST(Jpeg, ExifOrientationIsApplied) {
    const struct {
        int orientation;
        const unsigned char *topLeft, *topRight, *bottomLeft, *bottomRight;
    } cases[] = {
        {1, kRed, kGreen, kBlue, kWhite},  {2, kGreen, kRed, kWhite, kBlue}, {3, kWhite, kBlue, kGreen, kRed},
        {4, kBlue, kWhite, kRed, kGreen},  {5, kRed, kBlue, kGreen, kWhite}, {6, kBlue, kRed, kWhite, kGreen},
        {7, kWhite, kGreen, kBlue, kRed},  {8, kGreen, kWhite, kRed, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        JpegEncoding e;
        e.orientation = c.orientation;
        qmImage image;
        ASSERT_TRUE(Read(EncodeJpeg(32, 16, Quarters(32, 16), e), image));
        const bool sideways = c.orientation >= 5;
        EXPECT_EQ(image.GetWidth(), sideways ? 16 : 32);
        EXPECT_EQ(image.GetHeight(), sideways ? 32 : 16);
        ExpectNear(QuarterColour(image, true, true), c.topLeft);
        ExpectNear(QuarterColour(image, true, false), c.topRight);
        ExpectNear(QuarterColour(image, false, true), c.bottomLeft);
        ExpectNear(QuarterColour(image, false, false), c.bottomRight);
    }
    // A tag out of range, or an EXIF block too short for its directory,
    // leaves the picture as stored.
    for (int orientation : {0, 9, 200}) {
        JpegEncoding e;
        e.orientation = orientation ? orientation : 1;
        std::string file = EncodeJpeg(32, 16, Quarters(32, 16), e);
        if (!orientation) {
            const size_t at = file.find("Exif");
            ASSERT_NE(at, std::string::npos);
            file[at - 1] = 18;  // the block's length: its one entry cut off
        }
        qmImage image;
        ASSERT_TRUE(Read(file, image));
        EXPECT_EQ(image.GetWidth(), 32);
        ExpectNear(QuarterColour(image, true, true), kRed);
    }
}

// Where the SOF segment's height and width are, in a file libjpeg wrote.
size_t SizeAt(const std::string& file, int sofMarker) {
    const size_t sof = file.find(std::string("\xff", 1) + static_cast<char>(sofMarker));
    EXPECT_NE(sof, std::string::npos);
    return sof + 5;
}

std::string WithSize(std::string file, int sofMarker, int width, int height) {
    const size_t at = SizeAt(file, sofMarker);
    file[at] = static_cast<char>(height >> 8);
    file[at + 1] = static_cast<char>(height & 255);
    file[at + 2] = static_cast<char>(width >> 8);
    file[at + 3] = static_cast<char>(width & 255);
    return file;
}

TEST(Jpeg, RefusedFiles) {
    const std::string rgb = EncodeJpeg(16, 16, Quarters(16, 16), JpegEncoding());
    JpegEncoding progressive;
    progressive.progressive = true;
    const std::string stepwise = EncodeJpeg(16, 16, Quarters(16, 16), progressive);
    JpegEncoding cmyk;
    cmyk.components = 4;
    const std::string kReader = "qmImage::ReadJPEG() : ";
    const struct {
        const char* what;
        std::string bytes, message;
    } cases[] = {
        {"empty", "", kReader + "t.jpg: Not a JPEG file.\n"},
        {"a PNG", "\x89PNG\r\n\x1a\n", kReader + "t.jpg: Not a JPEG file.\n"},
        {"cut in its header", rgb.substr(0, 40),
         kReader + "t.jpg: Not a readable JPEG (JPEG datastream contains no image).\n"},
        {"CMYK", EncodeJpeg(16, 16, std::vector<unsigned char>(16 * 16 * 4, 100), cmyk),
         kReader + "t.jpg: CMYK JPEG files are not supported; save it as RGB.\n"},
        // Bombs: a picture over the limit of every reader, and a
        // progressive one whose own buffers (two bytes a sample) pass it.
        {"65000 x 65000", WithSize(rgb, 0xC0, 65000, 65000), kReader + "Out of memory.\n"},
        {"progressive 20000 x 20000", WithSize(stepwise, 0xC2, 20000, 20000), kReader + "Out of memory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmImage image;
        std::string messages;
        EXPECT_FALSE(Read(c.bytes, image, &messages));
        EXPECT_EQ(messages, c.message);
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
    }
}

TEST(Jpeg, TruncatedFileKeepsItsPicture) {
    const std::string file = EncodeJpeg(32, 32, Quarters(32, 32), JpegEncoding());
    const size_t scan = file.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    qmImage image;
    std::string messages;
    ASSERT_TRUE(Read(file.substr(0, scan + (file.size() - scan) / 2), image, &messages)) << messages;
    EXPECT_EQ(messages, "qmImage::ReadJPEG() : t.jpg: File may be truncated.\n");
    EXPECT_EQ(image.GetWidth(), 32);
    ExpectNear(QuarterColour(image, true, true), kRed);  // the top rows came first
}

TEST(Jpeg, ChosenByExtension) {
    TempDir dir;
    const std::string file = EncodeJpeg(16, 16, Quarters(16, 16), JpegEncoding());
    for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.JPEG"}) {
        SCOPED_TRACE(name);
        WriteFile(dir.File(name), file);
        qmImage image;
        EXPECT_EQ(CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile(dir.File(name).c_str())); }), "");
        EXPECT_EQ(image.GetWidth(), 16);
    }
}

// Real files: each one loads as the others of the same picture do.
TEST(Jpeg, CorpusFiles) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus in this checkout";
    const std::string dir = corpus + "/pictures/";
    qmImage reference;
    ASSERT_EQ(CaptureStderr([&] { ASSERT_TRUE(reference.CreateFromFile((dir + "hopper.ppm").c_str())); }), "");
    // Mean difference per sample from hopper.ppm, whose rows PPM keeps top
    // first: compared row for turned-over row.
    auto meanDifference = [&](const qmImage& image) {
        long long sum = 0;
        const int w = reference.GetWidth(), h = reference.GetHeight();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                qmPixel a(0, 0, 0, 0), b(0, 0, 0, 0);
                reference.GetPixel(x, h - 1 - y, a);
                image.GetPixel(x, y, b);
                sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        return static_cast<double>(sum) / (3.0 * w * h);
    };
    for (const char* name : {"hopper.jpg", "hopper_progressive.jpg", "hopper_orientation_6.jpg",
                             "hopper_16bit_qtables.jpg"}) {
        SCOPED_TRACE(name);
        qmImage image;
        EXPECT_EQ(CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile((dir + name).c_str())); }), "");
        ASSERT_EQ(image.GetWidth(), 128);
        ASSERT_EQ(image.GetHeight(), 128);
        EXPECT_LT(meanDifference(image), 12.0);
    }
    const struct {
        const char* name;
        int width, height;
        std::string message;
    } cases[] = {
        {"hopper_gray.jpg", 128, 128, ""},
        {"pil_sample_rgb.jpg", 0, 0, ""},  // any size: compared with the CMYK one
        {"jpeg_ff00_header.jpg", 0, 0, ""},
        {"pil_sample_cmyk.jpg", -1, -1, "CMYK JPEG files are not supported; save it as RGB."},
        {"truncated_jpeg.jpg", 0, 0, "File may be truncated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        qmImage image;
        bool ok = false;
        const std::string err = CaptureStderr([&] { ok = image.CreateFromFile(path.c_str()); });
        EXPECT_EQ(ok, c.width >= 0);
        EXPECT_EQ(err, c.message.empty() ? "" : "qmImage::ReadJPEG() : " + path + ": " + c.message + "\n");
        if (c.width > 0) {
            EXPECT_EQ(image.GetWidth(), c.width);
            EXPECT_EQ(image.GetHeight(), c.height);
        }
        if (ok) {
            EXPECT_GT(image.GetWidth(), 0);
        }
        // Grey stays grey.
        for (int i = 0; c.name == std::string("hopper_gray.jpg") && i < 128 * 128 && ok; ++i) {
            const unsigned char* p = image.GetData() + 3 * i;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << i;
        }
    }
}

}  // namespace
