// Rendering on several threads gives the picture and the console text of
// rendering on one, for every example scene and every benchmark scene, in
// all four query modes; antialiasing averages sub-samples and refines
// only where the adaptive rule says.
#include "velt/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/bvh.h"
#include "image/image.h"
#include "scene/scene.h"
#include "tests/capture.h"
#include "tests/test_util.h"

namespace {

enum class Mode { Grid, BVH, SortedBVH, List };
const char* const kModeNames[] = {"grid", "bvh", "sorted bvh", "list"};

struct Rendered {
    std::string pixels;
    std::string console;
};

Rendered Render(const qmScene& scene, int size, int threads, int samples = 1, float threshold = 0.0f,
                const qmShadeOptions& shade = qmShadeOptions()) {
    Rendered r;
    qmImage image;
    EXPECT_TRUE(image.CreateBlank(size, size, 3));
    qmRenderOptions options;
    options.shade = shade;
    options.threads = threads;
    options.samples = samples;
    options.threshold = threshold;
    r.console = CaptureStderr([&] { RenderImage(scene, image, options); });
    r.pixels.assign(reinterpret_cast<const char*>(image.GetData()), static_cast<size_t>(size) * size * 3);
    return r;
}

// Loads the scene once per mode and compares one thread with three (more
// than the rows some workers get, so they finish out of order). The flat
// list asks every surface for every ray, thousands of them in the
// benchmark scenes: it gets a third of the side, still several rows for
// each of the three threads.
void CheckScene(const std::string& path, int side, int samples = 1, float threshold = 0.0f) {
    for (Mode mode : {Mode::Grid, Mode::BVH, Mode::SortedBVH, Mode::List}) {
        SCOPED_TRACE(path + " " + kModeNames[static_cast<int>(mode)]);
        const int size = mode == Mode::List ? std::max(side / 3, 9) : side;
        qmScene scene;
        bool loaded = false;
        CaptureStderr([&] {
            loaded = scene.Load(path.c_str());
            if (mode == Mode::Grid) scene.BuildGrid();
            if (mode == Mode::BVH || mode == Mode::SortedBVH) scene.BuildBVH(mode == Mode::SortedBVH);
        });
        ASSERT_TRUE(loaded);
        Rendered one = Render(scene, size, 1, samples, threshold);
        Rendered three = Render(scene, size, 3, samples, threshold);
        EXPECT_TRUE(one.pixels == three.pixels);
        EXPECT_EQ(one.console, three.console);
        EXPECT_NE(one.pixels.find_first_not_of(one.pixels[0]), std::string::npos);  // not one flat colour
    }
}

TEST(RenderThreads, ExampleScenes) {
    const std::string examples = std::string(VELT_SOURCE_DIR) + "/examples/";
    for (const char* name : {"spheres.scn", "marble.scn", "textured.scn", "torus.scn", "mirror_room.scn",
                             "glass_sphere.scn", "chrome.scn", "soft_still_life.scn"}) {
        if (FileExists(examples + name)) CheckScene(examples + name, 61);
    }
}

TEST(RenderThreads, BenchmarkScenes) {
    TempDir dir;
    RunResult made = RunProgram(SCENEGEN_BIN, {"-o", dir.Path()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* name : {"flake", "terrain", "city", "marble", "mix", "glass"}) {
        CheckScene(dir.File(std::string(name) + ".scn"), 47);
    }
}

// Mirrors, glass (a ball with Fresnel, a box, a smooth triangle pair),
// and a soft-shadowed light: every thread count and every query mode gives
// the same bytes as the grid on one thread.
TEST(RenderThreads, ReflectionsRefractionsAndSoftShadows) {
    TempDir dir;
    WriteFile(dir.File("glass.scn"),
              "background < 0.2 0.3 0.5 >\nambient < 0.2 0.2 0.2 >\n"
              "view { eye < 0 2 6 > lookat < 0 0.8 0 > fov 50 }\n"
              "light { position < -4 6 4 > diffuse < 0.8 0.8 0.8 > specular < 1 1 1 > radius 0.8 samples 6 }\n"
              "light { position < 3 4 5 > diffuse < 0.3 0.3 0.3 > radius 0.5 samples 4 }\n"
              "box { p0 < -4 -0.1 -4 > p1 < 4 0 4 > material { ambient < 0.3 0.3 0.3 > diffuse < 0.5 0.5 0.5 > "
              "reflect < 0.4 0.4 0.4 > } }\n"
              "sphere { center < -1.2 1 0 > radius 1 material { diffuse < 0 0 0 > specular < 1 1 1 > exponent 200 "
              "transmit < 0.9 1 0.9 > ior 1.5 fresnel true } }\n"
              "sphere { center < 1.2 1 -0.5 > radius 1 material { diffuse < 0.1 0.1 0.1 > reflect < 0.8 0.8 0.8 > } }\n"
              "box { p0 < 0 0 1 > p1 < 1 0.6 1.6 > material { diffuse < 0 0 0 > transmit < 1 0.8 0.8 > ior 1.3 } }\n"
              "triangle { a { p < -3 0 -2 > n < -0.3 0.2 1 > } b { p < -1 0 -2 > n < 0.3 0 1 > } "
              "c { p < -2 2 -2 > n < 0 0.5 1 > } color < 0.9 0.6 0.2 > }\n"
              "sphere { center < 0.5 0.3 2 > radius 0.3 color < 0.9 0.2 0.1 > }\n");
    qmShadeOptions smooth;
    smooth.smooth = true;
    std::string first;
    for (Mode mode : {Mode::Grid, Mode::BVH, Mode::SortedBVH, Mode::List}) {
        SCOPED_TRACE(kModeNames[static_cast<int>(mode)]);
        qmScene scene;
        bool loaded = false;
        CaptureStderr([&] {
            scene.SetCull(false);
            loaded = scene.Load(dir.File("glass.scn").c_str());
            if (mode == Mode::Grid) scene.BuildGrid();
            if (mode == Mode::BVH || mode == Mode::SortedBVH) scene.BuildBVH(mode == Mode::SortedBVH);
        });
        ASSERT_TRUE(loaded);
        for (int threads : {1, 3}) {
            const std::string pixels = Render(scene, 37, threads, 4, 0.3f, smooth).pixels;
            if (first.empty()) first = pixels;
            EXPECT_TRUE(pixels == first) << threads;
        }
    }
    EXPECT_NE(first.find_first_not_of(first[0]), std::string::npos);
}

TEST(RenderThreads, Antialiased) {
    const std::string spheres = std::string(VELT_SOURCE_DIR) + "/examples/spheres.scn";
    if (!FileExists(spheres)) GTEST_SKIP() << spheres;
    CheckScene(spheres, 29, 3);        // every pixel 3 x 3
    CheckScene(spheres, 29, 4, 0.3f);  // refined near edges only
}

// A bright disc and a dim one (0.1 from the background) on a grey
// background; ambient light alone, so each is one flat colour.
const char* const kDiscs =
    "ambient < 1 1 1 >\nbackground < 0.1 0.1 0.1 >\n"
    "sphere { center < -1.2 0 0 > radius 1 color < 1 0.6 0 > }\n"
    "sphere { center < 1.2 0 0 > radius 1 color < 0.2 0.2 0.2 > }\n";
const int kSize = 32;

struct Picture {
    std::string pixels;
    std::string At(int x, int y) const { return pixels.substr(3 * (static_cast<size_t>(y) * kSize + x), 3); }
};

Picture RenderDiscs(int samples, float threshold) {
    TempDir dir;
    WriteFile(dir.File("discs.scn"), kDiscs);
    qmScene scene;
    bool loaded = false;
    CaptureStderr([&] { loaded = scene.Load(dir.File("discs.scn").c_str()); });
    EXPECT_TRUE(loaded);
    return {Render(scene, kSize, 2, samples, threshold).pixels};
}

TEST(Antialias, EdgesBlendAndFlatRegionsKeepTheirColour) {
    const Picture plain = RenderDiscs(1, 0.0f), aa = RenderDiscs(3, 0.0f);
    int blended = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The centre colours around the pixel, and their range.
            std::string lo = plain.At(x, y), hi = lo;
            bool flat = true;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, kSize - 1); ++ny) {
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, kSize - 1); ++nx) {
                    const std::string c = plain.At(nx, ny);
                    flat = flat && c == lo;
                    for (int i = 0; i < 3; ++i) {
                        lo[i] = static_cast<char>(std::min<unsigned char>(lo[i], c[i]));
                        hi[i] = static_cast<char>(std::max<unsigned char>(hi[i], c[i]));
                    }
                }
            }
            const std::string c = aa.At(x, y);
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            if (flat) {
                EXPECT_EQ(c, lo);  // exactly, 0.2 included
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(static_cast<unsigned char>(c[i]), static_cast<unsigned char>(lo[i]));
                EXPECT_LE(static_cast<unsigned char>(c[i]), static_cast<unsigned char>(hi[i]));
            }
            blended += c != plain.At(x, y) && c != lo && c != hi;
        }
    }
    EXPECT_GT(blended, 2 * kSize / 3);  // along both discs' rims
    EXPECT_EQ(plain.At(8, 16), std::string("\xff\x99\x00", 3));
    EXPECT_EQ(plain.At(24, 16), std::string("\x33\x33\x33", 3));
}

TEST(Antialias, AdaptiveRefinesOnlyAtColourSteps) {
    const Picture plain = RenderDiscs(1, 0.0f), full = RenderDiscs(3, 0.0f), adaptive = RenderDiscs(3, 0.3f);
    const float limit = 0.3f * 255.0f;
    auto steps = [&](int x, int y, int nx, int ny) {
        if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize) return false;
        const std::string a = plain.At(x, y), b = plain.At(nx, ny);
        for (int i = 0; i < 3; ++i)
            if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) >= limit) return true;
        return false;
    };
    int refined = 0, dimRim = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool step = steps(x, y, x - 1, y) || steps(x, y, x + 1, y) || steps(x, y, x, y - 1) ||
                              steps(x, y, x, y + 1);
            EXPECT_EQ(adaptive.At(x, y), step ? full.At(x, y) : plain.At(x, y)) << x << ", " << y;
            refined += step;
            dimRim += !step && full.At(x, y) != plain.At(x, y);
        }
    }
    EXPECT_GT(refined, 0);
    EXPECT_GT(dimRim, 0);  // the dim disc's rim stays as the centres saw it
}

}  // namespace
