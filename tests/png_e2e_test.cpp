// PNG through the real velt: the written file read back by a decoder that
// shares nothing with velt (tests/png_tool.py, needs python3), and PNG
// textures against the same pictures in Targa.
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

const std::string kTool = std::string(VELT_SOURCE_DIR) + "/tests/png_tool.py";

// The pixel bytes of a raw PPM (magic, width, height and maximum on lines
// of their own, comment lines skipped), and those of an uncompressed
// 24-bit Targa as red, green, blue with the top row first: the same order.
std::string PpmPixels(const std::string& ppm, int& w, int& h) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (fields.size() < 4) {
        size_t end = ppm.find('\n', pos);
        if (end == std::string::npos) return "";
        std::string line = ppm.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) fields.push_back(word);
    }
    w = std::atoi(fields[1].c_str());
    h = std::atoi(fields[2].c_str());
    return ppm.substr(pos);
}

std::string TargaTopDown(const std::string& tga, int& w, int& h) {
    w = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    h = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15]) << 8;
    std::string out;
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const char* p = tga.data() + 18 + 3 * (x + static_cast<size_t>(y) * w);
            out += p[2];
            out += p[1];
            out += p[0];
        }
    return out;
}

RunResult Velt(const std::vector<std::string>& args, const std::string& cwd = "") {
    return RunProgram(VELT_BIN, args, cwd);
}

TEST(PngOutput, DecodesToTheTargaPixelsTopRowFirst) {
    std::string python = FindOnPath("python3");
    if (python.empty()) GTEST_SKIP() << "python3 not found: no independent decoder";
    TempDir dir;
    std::string scene = std::string(VELT_SOURCE_DIR) + "/examples/spheres.scn";
    for (const char* out : {"s.png", "s.tga", "s.ppm"})
        ASSERT_EQ(Velt({scene, "-o", dir.File(out), "-w", "96", "-h", "64"}).status, 0) << out;

    std::string png = ReadFile(dir.File("s.png"));
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(24, 2), std::string("\x08\x02", 2));  // 8 bits, RGB

    RunResult decoded = RunProgram(python, {kTool, "decode", dir.File("s.png"), dir.File("decoded.ppm")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    int w = 0, h = 0, tw = 0, th = 0, pw = 0, ph = 0;
    std::string fromPng = PpmPixels(ReadFile(dir.File("decoded.ppm")), w, h);
    std::string fromTga = TargaTopDown(ReadFile(dir.File("s.tga")), tw, th);
    std::string fromPpm = PpmPixels(ReadFile(dir.File("s.ppm")), pw, ph);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    ASSERT_EQ(fromPng.size(), 96u * 64u * 3u);
    EXPECT_TRUE(fromPng == fromTga) << "PNG pixels differ from the Targa picture turned over";
    EXPECT_TRUE(fromPng == fromPpm) << "PNG pixels differ from the PPM picture";
    // Not a blank picture: the comparison means something.
    EXPECT_NE(fromPng.find_first_not_of(fromPng[0]), std::string::npos);
}

// A square filling the view shows the whole picture, v = 0 at the bottom,
// lit by the ambient light alone, so the rendered pixels are the texture's.
std::string PictureScene(const std::string& picture) {
    return "ambient < 1 1 1 >\n"
           "view { eye < 0 0 2 > lookat < 0 0 0 > up < 0 1 0 > }\n"
           "material \"pic\" { ambient { image \"" +
           picture +
           "\" } diffuse < 0 0 0 > }\n"
           "triangle { a { p < -1 -1 0 > t < 0 0 > } b { p < 1 -1 0 > t < 1 0 > } c { p < 1 1 0 > t < 1 1 > } "
           "material \"pic\" }\n"
           "triangle { a { p < -1 -1 0 > t < 0 0 > } b { p < 1 1 0 > t < 1 1 > } c { p < -1 1 0 > t < 0 1 > } "
           "material \"pic\" }\n";
}

// Renders the square with each picture and returns the Targa outputs.
std::vector<std::string> RenderWith(const TempDir& dir, const std::vector<std::string>& pictures) {
    std::vector<std::string> outputs;
    for (const std::string& picture : pictures) {
        WriteFile(dir.File("square.scn"), PictureScene(picture));
        RunResult r = Velt({dir.File("square.scn"), "-o", dir.File("square.tga"), "-w", "80", "-h", "80"});
        EXPECT_EQ(r.status, 0) << picture << r.err;
        EXPECT_EQ(r.err.find("qmImage"), std::string::npos) << r.err;
        outputs.push_back(ReadFile(dir.File("square.tga")));
    }
    return outputs;
}

TEST(PngTexture, RendersLikeTheSamePictureInTarga) {
    TempDir dir;
    // A picture velt wrote in both formats.
    std::string scene = std::string(VELT_SOURCE_DIR) + "/examples/spheres.scn";
    for (const char* out : {"pic.tga", "pic.png"})
        ASSERT_EQ(Velt({scene, "-o", dir.File(out), "-w", "40", "-h", "30"}).status, 0);
    std::vector<std::string> a = RenderWith(dir, {"pic.tga", "pic.png"});
    EXPECT_TRUE(a[0] == a[1]) << "velt's own PNG renders differently from its Targa";

    // A picture whose rows are the other way up looks different: the
    // comparison above would catch a reader that kept the file's order.
    std::string checker = ReadFile(std::string(VELT_SOURCE_DIR) + "/examples/textures/checker.tga");
    WriteFile(dir.File("checker.tga"), checker);
    std::string flipped = checker.substr(0, 18);
    for (int y = 63; y >= 0; --y) flipped += checker.substr(18 + 64 * 3 * y, 64 * 3);
    WriteFile(dir.File("flipped.tga"), flipped);

    std::string python = FindOnPath("python3");
    if (python.empty()) GTEST_SKIP() << "python3 not found: no independent encoder";
    // The same picture from an encoder that uses every row filter.
    RunResult encoded = RunProgram(python, {kTool, "encode", dir.File("checker.tga"), dir.File("checker.png")});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    std::vector<std::string> b = RenderWith(dir, {"checker.tga", "checker.png", "flipped.tga"});
    EXPECT_TRUE(b[0] == b[1]) << "a PNG texture renders differently from the same picture in Targa";
    EXPECT_FALSE(b[0] == b[2]);
}

TEST(PngTexture, UnreadableFileIsReportedAndFailsTheScene) {
    TempDir dir;
    WriteFile(dir.File("broken.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    WriteFile(dir.File("square.scn"), PictureScene("broken.png"));
    RunResult r = Velt({dir.File("square.scn"), "-o", dir.File("out.png"), "-w", "8", "-h", "8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qmImage::ReadPNG() : " + dir.File("broken.png") +
                         ": Not a valid PNG (unexpected end of file).\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(dir.File("out.png")));
}

}  // namespace
