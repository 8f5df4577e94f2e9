// Real-world and hostile picture files: each one loads with the expected
// size or fails with its reader's message; none crashes.
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

// Each row of the table carries the whole expected outcome: a refused file has zeros for its size
// and the tail of its error line, a loaded one its real size and an empty message. The loop
// derives success, dimensions and the exact stderr text from that one row, so a new corpus file
// needs only a new row.
TEST(PictureCorpus, EachFileLoadsOrFailsWithItsMessage) {
    std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus in this checkout";
    const std::string dir = corpus + "/pictures/";
    const std::string tgaType = "Not a type 2 (uncompressed 16/24/32 bit) TGA file.";
    struct Case {
        const char* file;
        int width, height, bytesPerPixel;  // 0 when the file is refused
        std::string message;               // after "qmImage::ReadXXX() : <path>: "
    } cases[] = {
        {"01r_00.pcx", 0, 0, 0, "Bytes per line (12) is smaller than the width (88)."},
        {"200x32_p_bl_raw_origin.tga", 0, 0, 0, tgaType},
        {"cross_scan_line.tga", 0, 0, 0, tgaType},
        {"cross_scan_line_truncated.tga", 0, 0, 0, tgaType},
        {"hopper.pnm", 0, 0, 0, "Unrecognized image format."},
        {"hopper.ppm", 128, 128, 3, ""},
        {"hopper_8bit.ppm", 128, 128, 3, ""},
        {"hopper_8bit_plain.ppm", 0, 0, 0, "Not a raw PPM file."},
        {"hopper_webp_bits.ppm", 128, 128, 3, ""},
        {"hopper_webp_write.ppm", 128, 128, 3, ""},
        {"la.tga", 0, 0, 0, tgaType},
        {"negative_size.ppm", 0, 0, 0, "Not a valid PPM header."},
        {"odd_stride.pcx", 371, 150, 3, ""},
        {"ossfuzz-4836216264589312.pcx", 0, 0, 0, "Not a valid PCX file."},
        {"p_16.tga", 0, 0, 0, tgaType},
        {"p_4_planes.pcx", 0, 0, 0, "Only 1 or 3 colour planes are supported, this file has 4."},
        {"p_8.tga", 0, 0, 0, tgaType},
        {"pil184.pcx", 0, 0, 0, "Bytes per line (56) is smaller than the width (447)."},
        {"rgb32rle.tga", 0, 0, 0, tgaType},
        {"rgb32rle_bottom_right.tga", 0, 0, 0, tgaType},
        {"rgb32rle_top_right.tga", 0, 0, 0, tgaType},
        {"rgba16.tga", 2, 1, 3, ""},
        {"tga-common-1x1_l_bl_raw.tga", 0, 0, 0, tgaType},
        {"tga-common-200x32_la_bl_raw.tga", 0, 0, 0, tgaType},
        {"tga-common-200x32_p_bl_raw.tga", 0, 0, 0, tgaType},
        {"tga-common-200x32_rgb_bl_raw.tga", 200, 32, 3, ""},
        {"tga-common-200x32_rgb_bl_rle.tga", 0, 0, 0, tgaType},
        {"tga-common-200x32_rgba_bl_raw.tga", 200, 32, 4, ""},
        {"tga-common-200x32_rgba_tl_raw.tga", 200, 32, 4, ""},
        {"tga_id_field.tga", 100, 100, 3, ""},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.file;
        // A file absent from the corpus counts as a failure, but the loop goes on, so one gap does
        // not hide the results of the rows after it.
        if (!FileExists(path)) {
            ADD_FAILURE() << "corpus file missing: " << c.file;
            continue;
        }
        qmImage image;
        bool ok = false;
        std::string err = CaptureStderr([&] { ok = image.CreateFromFile(path.c_str()); });
        // Width doubles as the success flag: 0 means the load must return false. The three checks
        // below then also require a refused image to report zero for its width, height and bytes
        // per pixel.
        EXPECT_EQ(ok, c.width > 0) << c.file;
        EXPECT_EQ(image.GetWidth(), c.width) << c.file;
        EXPECT_EQ(image.GetHeight(), c.height) << c.file;
        EXPECT_EQ(image.GetBytesPerPixel(), c.bytesPerPixel) << c.file;
        // No message means stderr must stay empty, so a file that loads but prints a warning fails
        // here too.
        if (c.message.empty()) {
            EXPECT_EQ(err, "") << c.file;
        } else {
            // The extension decides which reader's name the error line must carry. hopper.pnm
            // matches none of the three, so its line is expected to start with
            // qmImage::CreateFromFile() and not with a reader.
            std::string reader = qmImage::HasExtension(c.file, ".tga")   ? "ReadTGA"
                                 : qmImage::HasExtension(c.file, ".pcx") ? "ReadPCX"
                                 : qmImage::HasExtension(c.file, ".ppm") ? "ReadPPM"
                                                                         : "CreateFromFile";
            EXPECT_EQ(err, "qmImage::" + reader + "() : " + path + ": " + c.message + "\n") << c.file;
        }
    }
}

// The expected colours are taken from the raw bytes of the same file, so the test holds no copy of
// them. It pins both the channel order and the row order: row 0 of the image is the first row
// stored.
TEST(PictureCorpus, RgbTargaPixelsInFileOrder) {
    std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus in this checkout";
    std::string path = corpus + "/pictures/tga-common-200x32_rgb_bl_raw.tga";
    std::string file = ReadFile(path);
    qmImage image;
    // A failed load ends the test here, since the pixel reads below need a picture.
    ASSERT_TRUE(image.CreateFromFile(path.c_str()));
    // First and last pixel of the file: blue, green, red becomes red, green, blue.
    qmPixel p;
    image.GetPixel(0, 0, p);
    // Pixel data starts at byte 18, straight after the 18-byte TGA header, so bytes 18, 19 and 20
    // are the first pixel's blue, green and red.
    EXPECT_EQ(Bytes({p.r, p.g, p.b}), Bytes({static_cast<unsigned char>(file[20]),
                                              static_cast<unsigned char>(file[19]),
                                              static_cast<unsigned char>(file[18])}));
    image.GetPixel(199, 31, p);
    // The last of 6400 pixels starts at 18 + 6399 * 3 = 19215, and its red is byte 19217.
    size_t last = 18 + (200 * 32 - 1) * 3;
    EXPECT_EQ(Bytes({p.r, p.g, p.b}), Bytes({static_cast<unsigned char>(file[last + 2]),
                                              static_cast<unsigned char>(file[last + 1]),
                                              static_cast<unsigned char>(file[last])}));
}

// Every prefix of a good file, and the file with its size fields set to
// hostile values, either loads or fails with a message; the sanitizer
// build checks that no buffer is overrun on the way.
TEST(HostilePictures, CutOffAndOversizedFilesAreHandled) {
    TempDir dir;
    // Four ID bytes stand between header and pixels, so some cuts end inside them. The 18 pixel
    // bytes are 3 x 2 pixels of 3 bytes; the 16-bit file below needs 12.
    std::string tga = TgaHeader(3, 2, 24, 0, 2, 0, 4) + "IDID" + std::string(18, '\x11');
    std::string tga16 = TgaHeader(3, 2, 16, 1) + std::string(12, '\x81');
    // In PCX a byte with its two top bits set is a run count: C3 01 gives three 1s and C4 04 four
    // 4s. With the literals 02 and 03 that makes 9 bytes for two lines of 4, so the last run
    // reaches one byte past the picture.
    std::string pcx8 = PcxHeader(0, 0, 2, 1, 1, 4) + Bytes({0xC3, 0x01, 0x02, 0x03, 0xC4, 0x04}) + PcxPalette();
    // D2 is a run of 18, which fills 2 lines of 3 planes of 3 bytes at once, so a single run
    // crosses every plane and line boundary.
    std::string pcx24 = PcxHeader(0, 0, 2, 1, 3, 3) + Bytes({0xD2, 0x07});
    std::string ppm = "P6\n# c\n3 2\n255\n" + std::string(18, '\x22');
    struct Good {
        const char* name;
        std::string bytes;
    } goods[] = {{"a.tga", tga}, {"b.tga", tga16}, {"c.pcx", pcx8}, {"d.pcx", pcx24}, {"e.ppm", ppm}};
    for (const Good& g : goods) {
        std::string path = dir.File(g.name);
        // Both ends are included: cut 0 writes an empty file, the last cut the whole one.
        for (size_t cut = 0; cut <= g.bytes.size(); ++cut) {
            // A fresh file each time: truncating one in place is slow on
            // some file systems.
            std::remove(path.c_str());
            WriteFile(path, g.bytes.substr(0, cut));
            qmImage image;
            bool ok = false;
            std::string err = CaptureStderr([&] { ok = image.CreateFromFile(path.c_str()); });
            if (!ok) {
                EXPECT_NE(err, "") << g.name << " cut at " << cut;
                // A refused load must leave no pixel buffer behind, however far the reader got
                // before it gave up.
                EXPECT_EQ(image.GetData(), nullptr);
            } else {
                EXPECT_GT(image.GetWidth() * image.GetHeight(), 0) << g.name << " cut at " << cut;
            }
        }
    }

    // Size fields that overflow when multiplied, or are zero or negative.
    struct Hostile {
        // For wide.tga, 65535 * 32769 = 2147516415 is just above the largest 32-bit int, even
        // before the bytes per pixel. For neg.pcx the width is -32768 - 32767 + 1 = -65534.
        const char* name;
        std::string bytes;
        // The complete stderr output, with reader name and newline, unlike the table of the first
        // test, which holds only the part after the path.
        std::string message;
    } hostile[] = {
        {"big.tga", TgaHeader(65535, 65535, 32) + "xyz", "qmImage::ReadTGA() : Out of memory.\n"},
        {"wide.tga", TgaHeader(65535, 32769, 24) + "xyz", "qmImage::ReadTGA() : Out of memory.\n"},
        {"big.pcx", PcxHeader(-32768, -32768, -2, 32767, 3, 32767) + "xyz", "qmImage::ReadPCX() : Out of memory.\n"},
        {"neg.pcx", PcxHeader(32767, 0, -32768, 0, 1, 4) + "xyz",
         "qmImage::ReadPCX() : " + dir.File("neg.pcx") + ": Invalid image size -65534 x 1.\n"},
        {"big.ppm", "P6\n2147483647 2147483647 255\nxyz", "qmImage::ReadPPM() : Out of memory.\n"},
        {"neg.ppm", "P6\n-2147483648 -1 255\nxyz",
         "qmImage::ReadPPM() : " + dir.File("neg.ppm") + ": Invalid image size -2147483648 x -1.\n"},
    };
    for (const Hostile& h : hostile) {
        WriteFile(dir.File(h.name), h.bytes);
        qmImage image;
        std::string err = CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(dir.File(h.name).c_str())); });
        EXPECT_EQ(err, h.message) << h.name;
    }
}

// A small file that promises a large picture loads with the warning; the
// pixels it does not have are zero.
TEST(HostilePictures, TruncatedHugeTargaLoads) {
    TempDir dir;
    std::string path = dir.File("huge.tga");
    // The header promises 10000 * 5000 * 4 = 200000000 bytes, and only the first pixel's four
    // follow.
    WriteFile(path, TgaHeader(10000, 5000, 32) + Bytes({1, 2, 3, 4}));
    qmImage image;
    std::string err = CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile(path.c_str())); });
    EXPECT_EQ(err, "qmImage::ReadTGA() : " + path + ": File may be truncated.\n");
    qmPixel p;
    image.GetPixel(0, 0, p);
    // The stored bytes 1, 2, 3, 4 are blue, green, red and alpha, hence 3, 2, 1, 4 here.
    EXPECT_EQ(Bytes({p.r, p.g, p.b, p.a}), Bytes({3, 2, 1, 4}));
    // The far corner is the pixel furthest from the data that was read, so it shows that the zeros
    // reach the end of the buffer.
    image.GetPixel(9999, 4999, p);
    EXPECT_EQ(Bytes({p.r, p.g, p.b, p.a}), Bytes({0, 0, 0, 0}));
}

}  // namespace
