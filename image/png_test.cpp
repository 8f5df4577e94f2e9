// The PNG reader and writer: every colour type the format has, row order,
// round trips, and damaged or hostile files. Test files are put together
// here chunk by chunk with zlib, independently of libpng.
#include <sys/resource.h>
#include <zlib.h>

#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

std::string Be32(uint32_t v) {
    return Bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                  static_cast<int>(v & 255)});
}

std::string Chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
}

const std::string kSignature = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});

std::string Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0) {
    return Chunk("IHDR", Be32(w) + Be32(h) + Bytes({depth, colorType, 0, 0, interlace}));
}

std::string Deflate(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// A whole file: header, chunks before the data, the data, the end.
std::string Png(const std::string& ihdr, const std::string& rawRows, const std::string& before = "") {
    return kSignature + ihdr + before + Chunk("IDAT", Deflate(rawRows)) + Chunk("IEND", "");
}

std::string Load(qmImage& image, const TempDir& dir, const std::string& bytes, bool expect,
                 const std::string& name = "t.png") {
    WriteFile(dir.File(name), bytes);
    return CaptureStderr([&] { EXPECT_EQ(image.CreateFromFile(dir.File(name).c_str()), expect) << name; });
}

TEST(Png, EveryColourTypeBecomesRgbOrRgbaBottomRowFirst) {
    // Each file holds two rows, top row first; the picture keeps the bottom
    // row first. Row bytes start with the filter type (0: none, 1: sub,
    // 2: up).
    struct Case {
        const char* what;
        std::string ihdr, rows, before;
        int n;
        std::string pixels;  // bottom row, then top row
    } cases[] = {
        {"grey, 1 bit", Ihdr(3, 2, 1, 0), Bytes({0, 0xA0, 0, 0x40}), "", 3,
         Bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255})},
        {"grey, 16 bits", Ihdr(1, 2, 16, 0), Bytes({0, 0xFF, 0xFF, 0, 0x80, 0x80}), "", 3,
         Bytes({128, 128, 128, 255, 255, 255})},
        {"grey with alpha", Ihdr(1, 2, 8, 4), Bytes({0, 10, 20, 0, 30, 40}), "", 4, Bytes({30, 30, 30, 40, 10, 10, 10, 20})},
        {"palette, 2 bits, one entry transparent", Ihdr(2, 2, 2, 3), Bytes({0, 0x10, 0, 0x20}),
         Chunk("PLTE", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})) + Chunk("tRNS", Bytes({255, 0})), 4,
         Bytes({1, 2, 3, 255, 7, 8, 9, 255, 1, 2, 3, 255, 4, 5, 6, 0})},
        {"rgb, filtered", Ihdr(2, 2, 8, 2), Bytes({1, 10, 20, 30, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1}), "", 3,
         Bytes({11, 21, 31, 12, 22, 32, 10, 20, 30, 11, 21, 31})},
        {"rgb with a transparent colour", Ihdr(1, 2, 8, 2), Bytes({0, 1, 2, 3, 0, 4, 5, 6}),
         Chunk("tRNS", Bytes({0, 1, 0, 2, 0, 3})), 4, Bytes({4, 5, 6, 255, 1, 2, 3, 0})},
        {"rgb with text, gamma, a profile and a private chunk", Ihdr(1, 1, 8, 2), Bytes({0, 7, 8, 9}),
         Chunk("tEXt", std::string("Comment\0hello", 13)) + Chunk("gAMA", Be32(45455)) +
             Chunk("iCCP", std::string("x\0\0garbage", 10)) + Chunk("prVt", std::string(3000, 'p')),
         3, Bytes({7, 8, 9})},
        {"rgba, 16 bits", Ihdr(1, 2, 16, 6), Bytes({0, 255, 255, 0, 0, 128, 128, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "", 4, Bytes({0, 0, 0, 0, 255, 0, 128, 255})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        qmImage image;
        EXPECT_EQ(Load(image, dir, Png(c.ihdr, c.rows, c.before), true), "") << c.what;
        EXPECT_EQ(image.GetBytesPerPixel(), c.n) << c.what;
        EXPECT_EQ(Pixels(image), c.pixels) << c.what;
    }
}

// Interlaced rows arrive in seven passes over a coarse-to-fine grid.
TEST(Png, InterlacedFileGivesTheSamePicture) {
    const int w = 5, h = 3;
    auto pixel = [](int x, int y) { return Bytes({x * 40, y * 80, x + y}); };
    std::string plain, interlaced;
    for (int y = 0; y < h; ++y) {
        plain += Bytes({0});
        for (int x = 0; x < w; ++x) plain += pixel(x, y);
    }
    const int sx[7] = {0, 4, 0, 2, 0, 1, 0}, sy[7] = {0, 0, 4, 0, 2, 0, 1};
    const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass)
        for (int y = sy[pass]; y < h; y += dy[pass]) {
            std::string row;
            for (int x = sx[pass]; x < w; x += dx[pass]) row += pixel(x, y);
            if (!row.empty()) interlaced += Bytes({0}) + row;
        }
    TempDir dir;
    qmImage a, b;
    Load(a, dir, Png(Ihdr(w, h, 8, 2, 0), plain), true, "plain.png");
    Load(b, dir, Png(Ihdr(w, h, 8, 2, 1), interlaced), true, "interlaced.png");
    ASSERT_EQ(b.GetWidth(), w);
    EXPECT_EQ(Pixels(b), Pixels(a));
    qmPixel p;
    b.GetPixel(4, 0, p);  // bottom row of the picture: file row 2
    EXPECT_EQ(p.r, 160);
    EXPECT_EQ(p.g, 160);
}

TEST(Png, WriterRoundTripsRgbAndRgbaTopRowFirst) {
    TempDir dir;
    for (int n : {3, 4}) {
        qmImage image;
        ASSERT_TRUE(image.CreateBlank(3, 2, n));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) image.SetPixel(x, y, qmPixel(x * 40, y * 90, x + y, 200 + x));
        std::string path = dir.File(n == 3 ? "rt.PNG" : "rt.png");
        ASSERT_TRUE(image.WriteToFile(path.c_str()));
        std::string file = ReadFile(path);
        EXPECT_EQ(file.substr(0, 8), kSignature);
        EXPECT_EQ(file.substr(12, 17), std::string("IHDR") + Be32(3) + Be32(2) + Bytes({8, n == 4 ? 6 : 2, 0, 0, 0}));

        qmImage back;
        ASSERT_TRUE(back.CreateFromFile(path.c_str()));
        EXPECT_EQ(back.GetBytesPerPixel(), n);
        EXPECT_EQ(Pixels(back), Pixels(image));
    }
    // The rows as stored, unpacked with zlib alone: the picture's last row
    // comes first.
    qmImage image;
    ASSERT_TRUE(image.CreateBlank(1, 2, 3));
    image.SetPixel(0, 0, qmPixel(1, 2, 3, 0));
    image.SetPixel(0, 1, qmPixel(4, 5, 6, 0));
    ASSERT_TRUE(image.WriteToFile(dir.File("two.png").c_str()));
    std::string file = ReadFile(dir.File("two.png"));
    size_t idat = file.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    uint32_t length = static_cast<uint32_t>(static_cast<unsigned char>(file[idat - 2]) << 8 |
                                            static_cast<unsigned char>(file[idat - 1]));
    std::string raw(8, '\0');
    uLongf rawSize = 8;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawSize,
                         reinterpret_cast<const Bytef*>(file.data() + idat + 4), length),
              Z_OK);
    ASSERT_EQ(rawSize, 8u);
    EXPECT_EQ(raw[0], 0);  // libpng chooses no filter for a one-pixel row
    EXPECT_EQ(raw.substr(1, 3), Bytes({4, 5, 6}));
    EXPECT_EQ(raw.substr(5, 3), Bytes({1, 2, 3}));
}

TEST(Png, WriterRefusesEmptyPictures) {
    TempDir dir;
    qmImage empty;
    std::string path = dir.File("e.png");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(empty.WriteToFile(path.c_str())); }),
              "qmImage::WritePNG() : " + path + ": No picture to write.\n");
    EXPECT_FALSE(FileExists(path));
}

// A valid 8 x 8 RGB file of varied bytes, and where its parts begin.
std::string Noisy(size_t* idat = nullptr) {
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        rows += Bytes({0});
        for (int i = 0; i < 24; ++i) rows += Bytes({(y * 131 + i * 71 + i * i * 13) & 255});
    }
    std::string file = Png(Ihdr(8, 8, 8, 2), rows);
    if (idat) *idat = file.find("IDAT");
    return file;
}

TEST(Png, DamagedAndHostileFilesAreRefusedWithAMessage) {
    size_t idat = 0;
    const std::string good = Noisy(&idat);
    std::string badIhdrCrc = good;
    badIhdrCrc[29] ^= 1;
    // The data's checksum sits just before the 12-byte end chunk.
    std::string badIdatCrc = good;
    badIdatCrc[good.size() - 13] ^= 1;
    // Data that is not a zlib stream, with a correct checksum.
    std::string notZlib = kSignature + Ihdr(8, 8, 8, 2) + Chunk("IDAT", "not zlib at all") + Chunk("IEND", "");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;  // after "qmImage::ReadPNG() : <path>: "
    } cases[] = {
        {"empty file", "", "Not a PNG file."},
        {"another format", "GIF89a" + std::string(20, '\0'), "Not a PNG file."},
        {"signature only", kSignature, "Not a valid PNG (unexpected end of file)."},
        {"cut inside the header", good.substr(0, 20), "Not a valid PNG (unexpected end of file)."},
        {"header checksum wrong", badIhdrCrc, "Not a valid PNG (IHDR: CRC error)."},
        {"data checksum wrong", badIdatCrc, "Not a valid PNG (IDAT: CRC error)."},
        {"data not compressed", notZlib, "Not a valid PNG (IDAT: incorrect header check)."},
        {"too little data", Png(Ihdr(8, 8, 8, 2), std::string(30, '\0')), "Not a valid PNG (Not enough image data)."},
        {"no data at all", kSignature + Ihdr(8, 8, 8, 2) + Chunk("IEND", ""), "Not a valid PNG (IEND: out of place)."},
        {"zero width", Png(Ihdr(0, 8, 8, 2), ""), "Not a valid PNG (Invalid IHDR data)."},
        {"width beyond 31 bits", Png(Ihdr(0x80000000u, 1, 8, 2), ""),
         "Not a valid PNG (PNG unsigned integer out of range)."},
        {"bad depth for the type", Png(Ihdr(1, 1, 4, 2), ""), "Not a valid PNG (Invalid IHDR data)."},
        {"palette without PLTE", Png(Ihdr(1, 1, 8, 3), Bytes({0, 0})), "Not a valid PNG (IDAT: Missing PLTE before IDAT)."},
        {"chunk longer than the file", kSignature + Ihdr(1, 1, 8, 2) + Be32(0x7FFFFFFF) + "tEXtabc",
         "Not a valid PNG (unexpected end of file)."},
    };
    TempDir dir;
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        qmImage image;
        ASSERT_TRUE(image.CreateBlank(2, 2, 3));
        EXPECT_EQ(Load(image, dir, c.bytes, false), "qmImage::ReadPNG() : " + dir.File("t.png") + ": " + c.message + "\n")
            << c.what;
        EXPECT_EQ(image.GetData(), nullptr) << c.what;
        EXPECT_EQ(image.GetWidth(), 0) << c.what;
    }
    // The lengths these files claim are never allocated (kilobytes).
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// Sizes whose pixels would pass the limit every reader sets (INT_MAX
// bytes) are refused from the header alone, before any allocation.
TEST(Png, HugeSizesAreRefusedBeforeAllocating) {
    struct Case {
        uint32_t w, h;
        int depth, colorType;
    } cases[] = {
        {100000, 100000, 8, 2}, {0x7FFFFFFF, 0x7FFFFFFF, 8, 2}, {0x7FFFFFFF, 1, 8, 0},
        {1, 0x7FFFFFFF, 1, 0},  {24000, 24000, 8, 6},
        // 400 million pixels fit as RGB, but the file's own 16-bit RGBA rows
        // (8 bytes a pixel) would not.
        {20000, 20000, 16, 6},
    };
    TempDir dir;
    for (const Case& c : cases) {
        qmImage image;
        std::string err = Load(image, dir, Png(Ihdr(c.w, c.h, c.depth, c.colorType), ""), false);
        EXPECT_EQ(err, "qmImage::ReadPNG() : Out of memory.\n") << c.w << " x " << c.h;
    }
}

TEST(Png, TruncatedDataKeepsTheRowsRead) {
    // Rows too varied to compress, so that cutting the file in the middle of
    // its data leaves the top half of the picture and zeros below.
    const int w = 128, h = 128;
    std::string rows;
    uint32_t seed = 1;
    for (int y = 0; y < h; ++y) {
        rows += Bytes({0});
        for (int i = 0; i < 3 * w; ++i) {
            seed = seed * 1103515245u + 12345u;
            rows += static_cast<char>(seed >> 24);
        }
    }
    std::string file = Png(Ihdr(w, h, 8, 2), rows);
    TempDir dir;
    qmImage image;
    std::string cut = file.substr(0, file.size() / 2);
    EXPECT_EQ(Load(image, dir, cut, true), "qmImage::ReadPNG() : " + dir.File("t.png") + ": File may be truncated.\n");
    ASSERT_EQ(image.GetWidth(), w);
    ASSERT_EQ(image.GetHeight(), h);
    // The file's first row is the picture's top row, row h - 1.
    EXPECT_EQ(Pixels(image).substr(3 * w * (h - 1)), rows.substr(1, 3 * w));
    EXPECT_EQ(Pixels(image).substr(0, 3 * w), std::string(3 * w, '\0'));
}

TEST(Png, MissingFile) {
    TempDir dir;
    qmImage image;
    std::string path = dir.File("none.png");
    EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(path.c_str())); }),
              "qmImage::ReadPNG() : " + path + ": Failed to open file.\n");
}

}  // namespace
