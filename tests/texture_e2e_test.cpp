// Renders small scenes with marble and image textures through the real
// velt and checks the colours that reach the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/jpeg_test_util.h"
#include "tests/test_util.h"

namespace {

// Pixels lie row by row, three bytes each: at width 24, At(2, 1) points to byte 78. At checks no
// bounds.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[3 * (x + y * width)]; }
};

// Reads the raw PPM that velt writes: a magic line, comment lines, the
// size, the maximum, then the bytes.
bool ReadPPM(const std::string& bytes, Picture& p) {
    size_t pos = 0;
    std::vector<std::string> fields;
    // Stops as soon as the magic, width, height and maximum are collected, however they are spread
    // over lines. Going on would split picture bytes at whatever newline or '#' value they happen
    // to hold.
    while (fields.size() < 4 && pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) return false;
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '#') continue;
        size_t k = 0;
        while (k < line.size()) {
            size_t next = line.find(' ', k);
            if (next == std::string::npos) next = line.size();
            if (next > k) fields.push_back(line.substr(k, next - k));
            k = next + 1;
        }
    }
    if (fields.size() != 4 || fields[0] != "P6") return false;
    p.width = std::stoi(fields[1]);
    p.height = std::stoi(fields[2]);
    // pos now stands just after the header's last newline. The rest must be exactly the picture,
    // 1728 bytes for 24 x 24, so a cut-off file and one with extra bytes both fail.
    if (bytes.size() - pos != static_cast<size_t>(p.width) * p.height * 3) return false;
    p.rgb.assign(bytes.begin() + pos, bytes.end());
    return true;
}

const char* kSetting =
    "background < 0 0 0 >\n"
    "ambient < 0.3 0.3 0.3 >\n"
    "view { eye < 0 0 5 > lookat < 0 0 0 > up < 0 1 0 > }\n"
    "light { position < 2 3 6 > diffuse < 1 1 1 > }\n";

// A 2 x 2 uncompressed 24-bit Targa picture, every pixel (200, 0, 0).
std::string RedTarga() {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 2;
    t[14] = 2;
    t[16] = 24;
    // The length 3 is needed: without it the string would end at the first zero byte and add
    // nothing. Four pixels after the 18-byte header make 30 bytes.
    for (int i = 0; i < 4; ++i) t += std::string("\x00\x00\xc8", 3);  // blue, green, red
    return t;
}

// Writes the scene into dir, runs velt on it and reads the picture back. Picture files the scene
// names must already be in dir. The result goes to r before the checks, so the caller can still
// test the exit status when no picture came out.
Picture Render(const TempDir& dir, const std::string& scene, RunResult& r) {
    WriteFile(dir.File("scene.scn"), scene);
    r = RunProgram(VELT_BIN, {dir.File("scene.scn"), "-o", dir.File("out.ppm"), "-w", "24", "-h", "24"});
    Picture p;
    // EXPECT and not ASSERT, because the fatal macros work only in functions that return void.
    EXPECT_TRUE(ReadPPM(ReadFile(dir.File("out.ppm")), p)) << r.err;
    EXPECT_EQ(p.width, 24);
    EXPECT_EQ(p.height, 24);
    return p;
}

TEST(TextureRenderTest, MarbleThroughARampAndAsGrey) {
    TempDir dir;
    RunResult r;
    // The ramp has a single entry, so the left marble can show nothing but shades of blue; the
    // right one has no ramp and must come out grey. Zero specular keeps highlights from adding
    // light that does not come from the textures.
    Picture p = Render(dir,
                       std::string(kSetting) +
                           "sphere { center < -1.2 0 0 > radius 0.8 material { specular < 0 0 0 >\n"
                           "  ambient { marble { scale 2 ramp { # one blue entry\n < 0 0 1 > } } }\n"
                           "  diffuse { marble { scale 2 ramp { < 0 0 1 > } } } } }\n"
                           "sphere { center < 1.2 0 0 > radius 0.8 material { specular < 0 0 0 >\n"
                           "  ambient { marble { octaves 3 } } diffuse { marble { octaves 3 } } } }\n",
                       r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    int blue = 0, grey = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.At(x, y);
            // The spheres span x from -2 to -0.4 and from 0.4 to 2, and the eye looks along x = 0,
            // so each stays in its own half of the picture.
            if (x < p.width / 2) {
                EXPECT_EQ(c[0], 0);
                EXPECT_EQ(c[1], 0);
                blue += c[2] > 0;
            } else {
                EXPECT_EQ(c[0], c[1]);
                EXPECT_EQ(c[1], c[2]);
                grey += c[0] > 0;
            }
        }
    // Black background passes the channel checks above too, so the counts prove that the spheres
    // were drawn, out of 288 pixels in each half.
    EXPECT_GT(blue, 20);
    EXPECT_GT(grey, 20);
}

TEST(TextureRenderTest, ImageOnTrianglesAndSpheres) {
    TempDir dir;
    // Every pixel has the same colour, so the expected result does not depend on which pixels a
    // lookup picks or how it weights them.
    WriteFile(dir.File("red.tga"), RedTarga());
    RunResult r;
    Picture p = Render(dir,
                       std::string(kSetting) +
                           "material \"red\" { ambient { image \"red.tga\" } diffuse { image \"red.tga\" }"
                           " specular < 0 0 0 > }\n"
                           "triangle { a { p < -3 -3 -1 > t < 0 0 > } b { p < 3 -3 -1 > t < 1 0 > }"
                           " c { p < 0 3 -1 > t < 0.5 1 > } material \"red\" }\n"
                           "sphere { center < 0 0 1 > radius 0.5 material \"red\" }\n",
                       r);
    ASSERT_EQ(r.status, 0) << r.err;
    // The picture readers start their messages with this prefix, as the cases of the failing load
    // below show.
    EXPECT_EQ(r.err.find("qmImage"), std::string::npos) << r.err;
    int red = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.At(x, y);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(c[2], 0);
            red += c[0] > 0;
        }
    EXPECT_GT(red, 100);
}

// A JPEG photo taken sideways: stored 32 x 16, red and green over blue and
// white, with EXIF orientation 6 (turn a quarter clockwise). On a square
// lit by ambient light alone it shows blue and red over white and green.
TEST(TextureRenderTest, JpegPictureTurnedByItsOrientation) {
    TempDir dir;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Four different colours, so a wrong turn or a mirrored picture puts at least one of
            // them in the wrong corner.
            const unsigned char red[3] = {230, 20, 20}, green[3] = {20, 230, 20}, blue[3] = {20, 20, 230},
                                white[3] = {240, 240, 240};
            const unsigned char* c = y < 8 ? (x < 16 ? red : green) : (x < 16 ? blue : white);
            rgb.insert(rgb.end(), c, c + 3);
        }
    JpegEncoding sideways;
    sideways.orientation = 6;
    WriteFile(dir.File("photo.JPG"), EncodeJpeg(32, 16, rgb, sideways));
    RunResult r;
    // kSetting is left out: with full ambient light and no diffuse part, the pixels show the
    // picture's colours without shading. The two triangles share the diagonal from (-2, -2) to (2,
    // 2) and form one square, with t running from 0 to 1 to the right and upwards.
    Picture p = Render(dir,
                       "ambient < 1 1 1 >\n"
                       "material \"photo\" { ambient { image \"photo.JPG\" } diffuse < 0 0 0 > }\n"
                       "triangle { a { p < -2 -2 0 > t < 0 0 > } b { p < 2 -2 0 > t < 1 0 > }"
                       " c { p < 2 2 0 > t < 1 1 > } material \"photo\" }\n"
                       "triangle { a { p < -2 -2 0 > t < 0 0 > } b { p < 2 2 0 > t < 1 1 > }"
                       " c { p < -2 2 0 > t < 0 1 > } material \"photo\" }\n",
                       r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("qmImage"), std::string::npos) << r.err;
    // The PPM's rows run from the top; the square fills the middle.
    auto dominant = [&](int x, int y) {
        const unsigned char* c = p.At(x, y);
        // White has to be tested first, since its red channel alone would make it 'r' below. The
        // thresholds lie well under the stored 230 and 240 to leave room for JPEG loss and
        // blending.
        if (c[0] > 200 && c[1] > 200 && c[2] > 200) return 'w';
        return c[0] > 150 ? 'r' : c[1] > 150 ? 'g' : c[2] > 150 ? 'b' : '?';
    };
    // The centres of pixels 9 and 14 lie 2.5 on either side of the picture's middle at 12, so each
    // sample falls in a different quarter.
    EXPECT_EQ(dominant(9, 9), 'b');    // top left
    EXPECT_EQ(dominant(14, 9), 'r');   // top right
    EXPECT_EQ(dominant(9, 14), 'w');   // bottom left
    EXPECT_EQ(dominant(14, 14), 'g');  // bottom right
}

// A picture that cannot be read fails the load wherever it is named: its
// reader speaks once, each statement naming it reports its line, and the
// picture written before stays as it was.
TEST(TextureRenderTest, PictureThatCannotBeReadFailsTheLoad) {
    // One case each for a missing file, an unrecognized format and a known extension with the
    // wrong content. The reader text is a printf format that takes the file's full path.
    const struct {
        const char* file;
        const char* bytes;  // null: no such file
        const char* reader;
    } cases[] = {
        {"nothere.tga", nullptr, "qmImage::ReadTGA() : %s: Failed to open file.\n"},
        {"photo.bmp", "BM", "qmImage::CreateFromFile() : %s: Unrecognized image format.\n"},
        {"broken.png", "not a picture", "qmImage::ReadPNG() : %s: Not a PNG file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        if (c.bytes) WriteFile(dir.File(c.file), c.bytes);
        // Stands for an earlier picture, which the failed run must leave alone.
        WriteFile(dir.File("out.ppm"), "before");
        const std::string image = std::string("{ image \"") + c.file + "\" }";
        WriteFile(dir.File("scene.scn"), std::string(kSetting) + "material \"a\" { ambient " + image +
                                              " diffuse " + image + " }\n" +
                                              "sphere { center < 0 0 0 > radius 1 material { diffuse " + image +
                                              " } }\n");
        // Render does not fit here, as it expects a readable 24 x 24 picture.
        RunResult r = RunProgram(VELT_BIN, {dir.File("scene.scn"), "-o", dir.File("out.ppm"), "-w", "8", "-h", "8"});
        EXPECT_EQ(r.status, 1);
        const std::string path = dir.File(c.file);
        char reader[512];
        std::snprintf(reader, sizeof reader, c.reader, path.c_str());
        const size_t first = r.err.find(reader);
        EXPECT_NE(first, std::string::npos) << r.err;
        // Looks for a second copy of the message, although the scene names the file three times.
        // If there was no first one, npos + 1 wraps to 0 and the whole text is searched.
        EXPECT_EQ(r.err.find(reader, first + 1), std::string::npos) << r.err;
        for (int line : {5, 6}) {
            const std::string message = "parse error, line " + std::to_string(line) + ": cannot read picture \"" +
                                        c.file + "\".";
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("Raytracing"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir.File("out.ppm")), "before");
    }
}

// The example scenes load and render without a message, and the ramp
// blocks of the marble example are exactly what rampgen prints for the
// options its comment names.
TEST(TextureRenderTest, ExampleScenes) {
    const std::string examples = std::string(VELT_SOURCE_DIR) + "/examples/";
    const std::string marble = ReadFile(examples + "marble.scn");
    const struct {
        std::string type, size;
    } ramps[] = {{"12", "6"}, {"3", "4"}};
    for (const auto& c : ramps) {
        SCOPED_TRACE("-type " + c.type + " -size " + c.size);
        // The options must be quoted in the scene as well, so the comment and the ramp below it
        // cannot drift apart.
        EXPECT_NE(marble.find("rampgen -type " + c.type + " -size " + c.size), std::string::npos);
        RunResult ramp = RunProgram(RAMPGEN_BIN, {"-type", c.type, "-size", c.size});
        ASSERT_EQ(ramp.status, 0);
        // rampgen's output must appear byte for byte, spaces and newlines included; a change to
        // its format means updating marble.scn too.
        EXPECT_NE(marble.find(ramp.out), std::string::npos) << ramp.out;
    }

    for (const char* scene : {"marble.scn", "textured.scn", "glass_sphere.scn", "chrome.scn", "soft_still_life.scn"}) {
        SCOPED_TRACE(scene);
        TempDir dir;
        // The scenes are read where they lie in the source tree, while the picture goes to a
        // temporary directory, so the run leaves no output among the examples.
        RunResult r = RunProgram(VELT_BIN, {examples + scene, "-o", dir.File("out.ppm"), "-w", "32", "-h", "32"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("qmImage"), std::string::npos) << r.err;
        Picture p;
        EXPECT_TRUE(ReadPPM(ReadFile(dir.File("out.ppm")), p));
    }
}

}  // namespace
