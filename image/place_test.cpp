// A part's place in its whole picture: its one line of text, and how each
// format records it, reads it back, and refuses what would be wrong.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

// The whole picture's size comes first here, while the text puts the part's corner first:
// Place(1920, 1080, 0, 150) is spelled "0,150 of 1920x1080".
qmImagePlace Place(int w, int h, int left, int top) {
    qmImagePlace p;
    p.wholeWidth = w;
    p.wholeHeight = h;
    p.left = left;
    p.top = top;
    return p;
}

bool SamePlace(const qmImagePlace& a, const qmImagePlace& b) {
    return a.wholeWidth == b.wholeWidth && a.wholeHeight == b.wholeHeight && a.left == b.left && a.top == b.top;
}

// A 3 x 2 picture with distinct pixels, at place.
void MakePart(qmImage& image, const qmImagePlace& place) {
    // A fatal assertion needs a function returning void, and it leaves only MakePart: the calling
    // test goes on with whatever the image then holds.
    ASSERT_TRUE(image.CreateBlank(3, 2, 3));
    // The third colour value, x + 3 * y, numbers the six pixels 0 to 5, so swapped rows or columns
    // change the bytes compared later.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.SetPixel(x, y, qmPixel(x * 50, y * 100, x + 3 * y, 255));
    image.SetPlace(place);
}

TEST(PlaceText, SpellingAndItsOnlyReading) {
    EXPECT_EQ(qmPlaceText(Place(1920, 1080, 0, 150)), "velt part 0,150 of 1920x1080");
    qmImagePlace p;
    // INT_MAX is the largest number ReadNumber takes. A left edge equal to the whole width leaves
    // no room for a part, yet it parses: the parser checks spelling and a whole size of at least
    // 1, and qmPlaceFits checks the rest.
    const std::string max = "velt part 2147483647,0 of 2147483647x1";
    ASSERT_TRUE(qmParsePlaceText(max.data(), max.size(), p));
    EXPECT_TRUE(SamePlace(p, Place(2147483647, 1, 2147483647, 0)));
    for (const char* bad : {"", "velt part", "velt part 0,0 of 10x", "velt part 0,0 of 10x10 ", " velt part 0,0 of 1x1",
                            "velt part -1,0 of 10x10", "velt part 01,0 of 10x10", "velt part 0,0 of 0x10",
                            "velt part 0,0 of 10x0", "velt part 0,0 of 2147483648x1", "velt part 0;0 of 10x10",
                            "velt part +1,0 of 10x10", "Velt part 0,0 of 10x10"}) {
        // Starts from a recognisable place, because a failed parse must leave the caller's value
        // alone: the parser fills a local copy and assigns it only once the whole text has
        // matched.
        qmImagePlace q = Place(7, 7, 1, 1);
        EXPECT_FALSE(qmParsePlaceText(bad, std::strlen(bad), q)) << bad;
        EXPECT_TRUE(SamePlace(q, Place(7, 7, 1, 1))) << bad;
    }
    // The length given is the text: a terminator is not needed, a zero
    // byte inside is not the end.
    const std::string nul("velt part 0,0 of 1x1\0", 21);
    // The text proper ends after 20 bytes and the length is 21, so the parser stops with at != len
    // and refuses it.
    EXPECT_FALSE(qmParsePlaceText(nul.data(), nul.size(), p));
}

TEST(PlaceText, WhichFormatsRecordWhichPlaces) {
    const qmImagePlace inside = Place(100, 80, 10, 20);
    EXPECT_TRUE(qmCanRecordPlace("p.png", inside, 5, 5));
    EXPECT_TRUE(qmCanRecordPlace("p.PPM", inside, 5, 5));
    EXPECT_TRUE(qmCanRecordPlace("p.tga", inside, 5, 5));
    EXPECT_FALSE(qmCanRecordPlace("p.pcx", inside, 5, 5));
    EXPECT_FALSE(qmCanRecordPlace("p", inside, 5, 5));
    // 10 + 91 = 101 columns, one more than the whole's 100; below, 20 + 61 = 81 rows against 80.
    EXPECT_FALSE(qmCanRecordPlace("p.png", inside, 91, 5));  // past the right edge
    EXPECT_FALSE(qmCanRecordPlace("p.png", inside, 5, 61));  // past the bottom
    // Targa's origin counts from the bottom-left: the top of a tall
    // picture is beyond its 16 bits, the bottom is not.
    EXPECT_FALSE(qmCanRecordPlace("p.tga", Place(10, 70000, 0, 0), 10, 10));
    // The rows below the part are what Targa stores: 70000 - 69990 - 10 = 0 here, but 70000 - 0 -
    // 10 = 69990 for the part at the top, above the limit of 65535.
    EXPECT_TRUE(qmCanRecordPlace("p.tga", Place(10, 70000, 0, 69990), 10, 10));
    // 65535 is the last column 16 bits can hold; one further is refused for Targa but still
    // accepted for PNG, where the part only has to fit its whole.
    EXPECT_TRUE(qmCanRecordPlace("p.tga", Place(70000, 10, 65535, 0), 10, 10));
    EXPECT_FALSE(qmCanRecordPlace("p.tga", Place(70000, 10, 65536, 0), 10, 10));
    EXPECT_TRUE(qmCanRecordPlace("p.png", Place(70000, 10, 65536, 0), 10, 10));
}

TEST(PlacedPictures, EveryFormatGivesBackPixelsAndPlace) {
    TempDir dir;
    const qmImagePlace place = Place(40, 30, 7, 11);
    for (const char* name : {"p.tga", "p.png", "p.ppm"}) {
        SCOPED_TRACE(name);
        qmImage part;
        MakePart(part, place);
        const std::string path = dir.File(name);
        ASSERT_TRUE(part.WriteToFile(path.c_str()));
        qmImage back;
        // The empty string expected is the console output: a complete file with a good place loads
        // without a message. The assertion inside the lambda ends only the lambda, not the test.
        EXPECT_EQ(CaptureStderr([&] { ASSERT_TRUE(back.CreateFromFile(path.c_str())); }), "");
        EXPECT_TRUE(SamePlace(back.GetPlace(), place));
        EXPECT_FALSE(back.IsTruncated());
        // The PPM reader keeps the file's top row first.
        if (std::strcmp(name, "p.ppm") == 0) back.FlipVertical();
        EXPECT_EQ(Pixels(back), Pixels(part));
        // Reading again forgets the place of the last picture.
        qmImage plain;
        ASSERT_TRUE(plain.CreateBlank(2, 2, 3));
        // name + 1 skips the "p" and keeps the extension, giving "plain.tga" and so on.
        ASSERT_TRUE(plain.WriteToFile(dir.File(std::string("plain") + (name + 1)).c_str()));
        // Loads into the same object that still holds the placed picture, so a place left over
        // from it would show.
        ASSERT_TRUE(back.CreateFromFile(dir.File(std::string("plain") + (name + 1)).c_str()));
        EXPECT_FALSE(back.GetPlace().IsSet());
    }
}

TEST(PlacedPictures, TargaIdAndOriginFields) {
    TempDir dir;
    qmImage part;
    MakePart(part, Place(40, 30, 7, 11));
    ASSERT_TRUE(part.WriteToFile(dir.File("p.tga").c_str()));
    const std::string file = ReadFile(dir.File("p.tga"));
    const std::string id = "velt part 7,11 of 40x30";
    // 18 header bytes, 23 of text and 18 of pixels make 59, so nothing follows the pixels.
    ASSERT_EQ(file.size(), 18 + id.size() + 3 * 2 * 3);
    EXPECT_EQ(static_cast<size_t>(file[0]), id.size());
    // Origin: column 7, and from the bottom 30 - 11 - 2 = 17 rows.
    EXPECT_EQ(file.substr(8, 4), Bytes({7, 0, 17, 0}));
    EXPECT_EQ(file.substr(18, id.size()), id);

    // Origin fields that disagree with the text: not a part.
    std::string wrong = file;
    // Byte 10 is the low byte of the vertical origin. 16 instead of 17 contradicts row 11 in the
    // text, which costs the place but not the picture.
    wrong[10] = 16;
    WriteFile(dir.File("w.tga"), wrong);
    qmImage back;
    ASSERT_TRUE(back.CreateFromFile(dir.File("w.tga").c_str()));
    EXPECT_FALSE(back.GetPlace().IsSet());
}

// Rewrites the body of the first chunk of type in a PNG file, with its
// checksum.
std::string PatchChunk(std::string file, const char* type, size_t offset, const std::string& bytes) {
    const size_t at = file.find(type);
    if (at == std::string::npos) return file;
    // The replacement overwrites as many bytes as it brings, so the chunk's length field stays
    // right.
    file.replace(at + 4 + offset, bytes.size(), bytes);
    // Reads only the low two bytes of the big-endian length in front of the type, so the patched
    // chunk must be shorter than 65536 bytes.
    const size_t length = (static_cast<unsigned char>(file[at - 1])) | (static_cast<unsigned char>(file[at - 2]) << 8);
    // A PNG checksum covers the type and the body but not the length field, hence 4 + length bytes
    // starting at the type.
    const uLong sum = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data() + at), 4 + length);
    for (int i = 0; i < 4; ++i) file[at + 4 + length + i] = static_cast<char>((sum >> (24 - 8 * i)) & 0xFF);
    return file;
}

TEST(PlacedPictures, PngOffsetsMustAgreeWithTheText) {
    TempDir dir;
    qmImage part;
    MakePart(part, Place(40, 30, 7, 11));
    ASSERT_TRUE(part.WriteToFile(dir.File("p.png").c_str()));
    const std::string file = ReadFile(dir.File("p.png"));
    ASSERT_NE(file.find("oFFs"), std::string::npos);
    ASSERT_NE(file.find("velt part 7,11 of 40x30"), std::string::npos);
    // Offsets count from the start of a chunk's body. In oFFs, byte 3 is the low byte of the
    // column and byte 8 the unit. In tEXt, 8 bytes of "Comment" with its zero and 10 of "velt part
    // " come before the column digit, so 8 + 10 turns 7,11 into 8,11.
    struct Case {
        const char* what;
        std::string bytes;
        bool placed;
    } cases[] = {
        {"as written", file, true},
        {"another column", PatchChunk(file, "oFFs", 3, Bytes({8})), false},
        {"in micrometres", PatchChunk(file, "oFFs", 8, Bytes({1})), false},
        {"text of another place", PatchChunk(file, "tEXt", 8 + 10, "8"), false},
        {"a damaged text chunk", [&] {
             std::string f = file;
             // Changes the same digit but leaves the old checksum, so PngPlace passes over the
             // chunk and the offsets have no text to agree with.
             f[f.find("velt part") + 10] = '8';
             return f;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.File("c.png"), c.bytes);
        qmImage back;
        // A contradictory or damaged place is not a load error: the picture must still be read,
        // only without its place.
        ASSERT_TRUE(back.CreateFromFile(dir.File("c.png").c_str()));
        EXPECT_EQ(back.GetPlace().IsSet(), c.placed);
    }
}

TEST(PlacedPictures, PpmCommentLine) {
    TempDir dir;
    qmImage part;
    MakePart(part, Place(40, 30, 7, 11));
    ASSERT_TRUE(part.WriteToFile(dir.File("p.ppm").c_str()));
    const std::string header = "P6\n# Created by qmImage tools.\n# velt part 7,11 of 40x30\n3 2\n255\n";
    EXPECT_EQ(ReadFile(dir.File("p.ppm")).substr(0, header.size()), header);
}

TEST(PlacedPictures, TruncatedOrMisplacedFilesHaveNoPlace) {
    TempDir dir;
    for (const char* name : {"p.tga", "p.png", "p.ppm"}) {
        SCOPED_TRACE(name);
        qmImage part;
        MakePart(part, Place(40, 30, 7, 11));
        ASSERT_TRUE(part.WriteToFile(dir.File(name).c_str()));
        const std::string file = ReadFile(dir.File(name));
        // Into the pixels (for PNG, into its last data chunk).
        const size_t cut = std::strcmp(name, "p.png") == 0 ? 20 : 5;
        // For PNG, 20 bytes are the 12-byte end chunk, the data chunk's 4-byte checksum and the
        // last 4 bytes of its data. For the others, 5 of the 18 pixel bytes go.
        WriteFile(dir.File(name), file.substr(0, file.size() - cut));
        qmImage back;
        CaptureStderr([&] { EXPECT_TRUE(back.CreateFromFile(dir.File(name).c_str())); });
        // A short file still loads, but its place is dropped even though the text ahead of the
        // pixels is intact.
        EXPECT_TRUE(back.IsTruncated());
        EXPECT_FALSE(back.GetPlace().IsSet());
    }
    // A place text whose part would reach outside its whole.
    WriteFile(dir.File("out.ppm"), "P6\n# velt part 39,0 of 40x30\n3 2\n255\n" + std::string(18, '\0'));
    qmImage back;
    // The text is well formed, but 39 + 3 = 42 columns pass the whole's 40.
    ASSERT_TRUE(back.CreateFromFile(dir.File("out.ppm").c_str()));
    EXPECT_FALSE(back.GetPlace().IsSet());
}

TEST(PlacedPictures, TargaRefusesAPlaceItsOriginCannotHold) {
    TempDir dir;
    qmImage part;
    // The 2-row part at the top has 70000 - 0 - 2 = 69998 rows below it, too many for 16 bits.
    MakePart(part, Place(10, 70000, 0, 0));
    std::string err = CaptureStderr([&] { EXPECT_FALSE(part.WriteToFile(dir.File("p.tga").c_str())); });
    EXPECT_NE(err.find("does not fit the origin fields"), std::string::npos) << err;
    // The refusal must come without leaving an empty or partial file behind.
    EXPECT_FALSE(FileExists(dir.File("p.tga")));
    EXPECT_TRUE(part.WriteToFile(dir.File("p.png").c_str()));
}

}  // namespace
