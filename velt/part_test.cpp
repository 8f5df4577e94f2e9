// Parts of a picture: the bands share out the rows, the switches refuse
// what is not a part, and a part rendered alone holds exactly the pixels
// of that part of the whole, on any number of threads.
#include "velt/part.h"

#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "scene/scene.h"
#include "tests/capture.h"
#include "velt/render.h"

namespace {

TEST(Bands, ShareOutTheRowsFromTheTopWithoutGapOrOverlap) {
    for (int height : {1, 2, 7, 64, 65, 100, 4099}) {
        for (int n : {1, 2, 3, 7, 64, 1000}) {
            if (n > height) continue;
            // The row where the next band has to start. Comparing each top with it finds gaps and
            // overlaps alike, and after the last band it must equal the height.
            int next = 0;
            for (int k = 0; k < n; ++k) {
                const qmPartRect band = BandOf(k, n, 5, height);
                EXPECT_EQ(band.left, 0);
                EXPECT_EQ(band.width, 5);
                ASSERT_EQ(band.top, next) << k << "/" << n << " of " << height;
                // Rounding both edges down can change a band's height by one row at most: 7 rows
                // in 3 bands give 2, 2 and 3.
                EXPECT_GE(band.height, height / n);
                EXPECT_LE(band.height, height / n + 1);
                next += band.height;
            }
            EXPECT_EQ(next, height);
        }
    }
    // Rows near the int limit do not overflow k * height.
    const qmPartRect last = BandOf(999, 1000, 1, 2000000000);
    // 999 * 2000000000 is about 2 * 10^12, far beyond an int, though the quotient fits in one
    // again.
    EXPECT_EQ(last.top, 1998000000);
    EXPECT_EQ(last.height, 2000000);
}

// One pair of switch texts with an output name, and a piece of the message that the refusal has to
// print.
struct Refused {
    const char* part;
    const char* region;
    const char* output;
    const char* message;
};

TEST(PartSwitches, RefuseWhatIsNotAPartOfThePicture) {
    // All cases run against a picture 30 wide and 40 high. Several sit one step past a limit: 41
    // bands for 40 rows, column 26 + 5 = 31 of 30, row 36 + 5 = 41 of 40. The width 2147483647 is
    // still a readable int, so it has to fail on the bounds and not on the spelling.
    const Refused cases[] = {
        {"3", "whole", "p.tga", "-part \"3\" is not a band"},
        {"1/2/3", "whole", "p.tga", "-part \"1/2/3\" is not a band"},
        {"a/b", "whole", "p.tga", "is not a band"},
        {" 1/2", "whole", "p.tga", "is not a band"},
        {"1/99999999999", "whole", "p.tga", "is not a band"},
        {"2/2", "whole", "p.tga", "-part 2/2: n must be at least 1 and k from 0 to n - 1"},
        {"-1/2", "whole", "p.tga", "-part -1/2: n must be at least 1"},
        {"0/0", "whole", "p.tga", "-part 0/0: n must be at least 1"},
        {"0/41", "whole", "p.tga", "-part 0/41: the picture has 40 rows, fewer than the 41 bands"},
        {"whole", "1,2,3", "p.tga", "-region \"1,2,3\" is not a rectangle"},
        {"whole", "1,2,3,4,5", "p.tga", "is not a rectangle"},
        {"whole", "0,0,0,5", "p.tga", "-region 0,0,0,5 is empty"},
        {"whole", "0,0,5,-1", "p.tga", "is empty"},
        {"whole", "-1,0,5,5", "p.tga", "-region -1,0,5,5 reaches outside the 30 x 40 picture"},
        {"whole", "26,0,5,5", "p.tga", "reaches outside"},
        {"whole", "0,36,5,5", "p.tga", "reaches outside"},
        {"whole", "0,0,2147483647,1", "p.tga", "reaches outside"},
        {"0/2", "0,0,5,5", "p.tga", "-part and -region both given"},
        {"0/2", "whole", "p.pcx", "\"p.pcx\" cannot record where the part belongs"},
        {"whole", "0,0,5,5", "p", "cannot record where the part belongs"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.region + " " + c.output);
        qmPartRect part;
        bool isPart = false;
        // The refusal is expected inside the capture, so the result and the printed reason come
        // from the same call.
        const std::string err = CaptureStderr([&] { EXPECT_FALSE(ResolvePart(c.part, c.region, 30, 40, c.output, part, isPart)); });
        // Each reason opens with the program's name, whichever check refused the switches.
        EXPECT_EQ(err.compare(0, 6, "velt: "), 0) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // A Targa part whose place its origin fields cannot hold; PNG can.
    qmPartRect part;
    bool isPart = false;
    // Band 0 of 2 covers the top 70000 rows and leaves 70000 below it, more than the 65535 a Targa
    // part may lie from the bottom edge.
    CaptureStderr([&] { EXPECT_FALSE(ResolvePart("0/2", "whole", 1, 140000, "p.tga", part, isPart)); });
    EXPECT_TRUE(ResolvePart("0/2", "whole", 1, 140000, "p.png", part, isPart));
}

TEST(PartSwitches, GiveTheRectangleAndWhetherItIsAPart) {
    qmPartRect part;
    // Starts as true, so the first call has to clear it.
    bool isPart = true;
    // With no part asked for, the output name is not checked for a format that records a place.
    ASSERT_TRUE(ResolvePart("whole", "whole", 30, 40, "any.bmp", part, isPart));
    EXPECT_FALSE(isPart);
    EXPECT_EQ(part.width * part.height, 30 * 40);
    ASSERT_TRUE(ResolvePart("whole", "3,4,5,6", 30, 40, "p.ppm", part, isPart));
    EXPECT_TRUE(isPart);
    // Packs the four fields into one number, two decimal digits each, so a swapped pair would
    // show: 3 + 400 + 50000 + 6000000.
    EXPECT_EQ(part.left + part.top * 100 + part.width * 10000 + part.height * 1000000, 6050403);
    // A leading zero is read as plain decimal, and the extension is accepted in capitals.
    ASSERT_TRUE(ResolvePart("06/7", "whole", 30, 40, "p.PNG", part, isPart));
    EXPECT_EQ(part.top, 34);
    EXPECT_EQ(part.height, 6);
    const qmImagePlace place = PlaceOf(part, 30, 40);
    EXPECT_EQ(qmPlaceText(place), "velt part 0,34 of 30x40");
}

// The whole picture, and every part of a tiling rendered alone on three
// threads, pixel by pixel; with antialiasing the adaptive rule compares
// the part's edge pixels with neighbours outside it.
TEST(PartRender, EqualsThatPartOfTheWhole) {
    const std::string scene = std::string(VELT_SOURCE_DIR) + "/examples/spheres.scn";
    qmScene s;
    bool loaded = false;
    // The comma expression builds the grid only after a successful load, and then yields true
    // whatever BuildGrid does.
    CaptureStderr([&] { loaded = s.Load(scene.c_str()) && (s.BuildGrid(), true); });
    ASSERT_TRUE(loaded);
    const int W = 41, H = 33;
    for (int samples : {1, 3}) {
        qmRenderOptions options;
        options.samples = samples;
        // Matters only for the round with 3 samples; with 1 sample RenderImage takes its direct
        // path and ignores the threshold.
        options.threshold = 0.1f;
        options.threads = 1;
        qmImage whole;
        ASSERT_TRUE(whole.CreateBlank(W, H, 3));
        CaptureStderr([&] { RenderImage(s, whole, options); });
        // The five tiles cover the 41 x 33 picture once, around a single pixel at column 17, row
        // 10. Tops count from above, as in qmPartRect. The tiles differ in shape on purpose: full
        // width, full remaining height, one pixel, and one row.
        const qmPartRect tiles[] = {{0, 0, 41, 10}, {0, 10, 17, 23}, {17, 10, 1, 1}, {17, 11, 24, 22}, {18, 10, 23, 1}};
        for (const qmPartRect& t : tiles) {
            SCOPED_TRACE(std::to_string(samples) + ": " + std::to_string(t.left) + "," + std::to_string(t.top));
            qmImage part;
            ASSERT_TRUE(part.CreateBlank(t.width, t.height, 3));
            // A fresh copy for each tile, so the aim of one does not carry over to the next or
            // into the options for the whole.
            qmRenderOptions aimed = options;
            aimed.threads = 3;
            // Comes before the render, because it sets both the image's place and the fields of
            // aimed.
            std::string progress = CaptureStderr([&] { AimAtPart(aimed, part, t, W, H); });
            EXPECT_EQ(progress.compare(0, 5, "Part "), 0) << progress;
            EXPECT_EQ(qmPlaceText(part.GetPlace()), qmPlaceText(PlaceOf(t, W, H)));
            progress = CaptureStderr([&] { RenderImage(s, part, aimed); });
            // Progress counts the part's pixels: it ends at 100 %.
            EXPECT_NE(progress.rfind(" 100%\r"), std::string::npos);
            // Counted and checked once per tile, so a shifted picture gives one failure with a
            // number instead of one for each pixel.
            int mismatches = 0;
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x) {
                    qmPixel a, b;
                    part.GetPixel(x, y, a);
                    // Images hold the bottom row first while t.top counts from above. For the
                    // first tile row 0 maps to 33 - 0 - 10 = 23, and its last row to 32, the top
                    // of the whole.
                    whole.GetPixel(t.left + x, H - t.top - t.height + y, b);
                    mismatches += a.r != b.r || a.g != b.g || a.b != b.b;
                }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

}  // namespace
