/*
 * Turns the text of the two switches into one rectangle of the picture, then passes that rectangle
 * on to the image and the render options. ResolvePart starts from the whole picture, lets the
 * switch that was given replace it through ReadBand or ReadRegion, both built on ReadInts, and
 * last asks whether the output can record the place. AimAtPart does no checks of its own, so it
 * needs a rectangle that ResolvePart has accepted.
 */
#include "velt/part.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "velt/render.h"

namespace {

const char kWhole[] = "whole";

// Reads count integers (an optional minus sign, then decimal digits, at
// most INT_MAX in size) separated by sep, and nothing else.
bool ReadInts(const char* text, char sep, int count, std::vector<int>& out) {
    out.clear();
    // With a buffer of 64, a text of 63 characters leaves room for the terminator alone, so it is
    // refused even if it would parse.
    if (std::strlen(text) >= static_cast<size_t>(kPartTextSize - 1)) return false;
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        // At the end of the text *p is the terminator, which differs from sep, so a list that is
        // too short stops here.
        if (i > 0 && *p++ != sep) return false;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (*p < '0' || *p > '9') return false;
        long long v = 0;
        // Testing after each digit keeps v within INT_MAX before the next multiplication, so the
        // long long cannot overflow however many digits follow.
        for (; *p >= '0' && *p <= '9'; ++p)
            if ((v = v * 10 + (*p - '0')) > INT_MAX) return false;
        out.push_back(static_cast<int>(negative ? -v : v));
    }
    return *p == '\0';
}

bool ReadBand(const char* text, int width, int height, qmPartRect& part) {
    std::vector<int> v;
    if (!ReadInts(text, '/', 2, v)) {
        gConsole.Print("velt: -part \"%s\" is not a band (expected <k>/<n>: band k of n bands of rows, from 0 at the "
                       "top).\n",
                       text);
        return false;
    }
    const int k = v[0], n = v[1];
    // Refusing n below 1 here also keeps BandOf from dividing by zero.
    if (n < 1 || k < 0 || k >= n) {
        gConsole.Print("velt: -part %d/%d: n must be at least 1 and k from 0 to n - 1.\n", k, n);
        return false;
    }
    // More bands than rows would leave some empty: band 0 of 41 over 40 rows would end at row 40 /
    // 41 = 0.
    if (n > height) {
        gConsole.Print("velt: -part %d/%d: the picture has %d rows, fewer than the %d bands.\n", k, n, height, n);
        return false;
    }
    part = BandOf(k, n, width, height);
    return true;
}

bool ReadRegion(const char* text, int width, int height, qmPartRect& part) {
    std::vector<int> v;
    if (!ReadInts(text, ',', 4, v)) {
        gConsole.Print("velt: -region \"%s\" is not a rectangle (expected <x>,<y>,<width>,<height>: its left column "
                       "and top row, in pixels of the whole picture).\n",
                       text);
        return false;
    }
    if (v[2] < 1 || v[3] < 1) {
        gConsole.Print("velt: -region %s is empty (width and height must be at least 1).\n", text);
        return false;
    }
    // Summed as long long, since a column and a width may each be as large as INT_MAX.
    if (v[0] < 0 || v[1] < 0 || static_cast<long long>(v[0]) + v[2] > width ||
        static_cast<long long>(v[1]) + v[3] > height) {
        gConsole.Print("velt: -region %s reaches outside the %d x %d picture.\n", text, width, height);
        return false;
    }
    part = {v[0], v[1], v[2], v[3]};
    return true;
}

}  // namespace

qmPartRect BandOf(int k, int n, int width, int height) {
    // Both edges come from the same formula, so the bottom of band k is the top of band k + 1.
    // Band 6 of 7 over 40 rows runs from 240 / 7 = 34 to 280 / 7 = 40.
    const long long top = static_cast<long long>(k) * height / n;
    const long long bottom = (static_cast<long long>(k) + 1) * height / n;
    return {0, static_cast<int>(top), width, static_cast<int>(bottom - top)};
}

bool ResolvePart(const char* partText, const char* regionText, int width, int height, const char* output,
                 qmPartRect& part, bool& isPart) {
    const bool band = std::strcmp(partText, kWhole) != 0, region = std::strcmp(regionText, kWhole) != 0;
    // A region that happens to cover the whole picture still counts as a part.
    isPart = band || region;
    part = {0, 0, width, height};
    if (band && region) {
        gConsole.Print("velt: -part and -region both given; a part is one or the other.\n");
        return false;
    }
    if (band && !ReadBand(partText, width, height, part)) return false;
    if (region && !ReadRegion(regionText, width, height, part)) return false;
    // Asked only for a part, so a whole picture passes with an output of any format.
    if (isPart && !qmCanRecordPlace(output, PlaceOf(part, width, height), part.width, part.height)) {
        gConsole.Print("velt: \"%s\" cannot record where the part belongs: write parts as .png, .ppm or .tga (a Targa "
                       "part within 65535 pixels of the picture's left and bottom edges).\n",
                       output);
        return false;
    }
    return true;
}

qmImagePlace PlaceOf(const qmPartRect& part, int width, int height) {
    qmImagePlace place;
    place.wholeWidth = width;
    place.wholeHeight = height;
    place.left = part.left;
    place.top = part.top;
    return place;
}

// The place keeps its top counted from above, while partY counts from below: 10 rows at the top of
// a 33-row picture get partY 23.
void AimAtPart(qmRenderOptions& render, qmImage& image, const qmPartRect& part, int width, int height) {
    gConsole.Print("Part %d,%d,%d,%d of the %d x %d picture.\n", part.left, part.top, part.width, part.height, width,
                   height);
    image.SetPlace(PlaceOf(part, width, height));
    render.wholeWidth = width;
    render.wholeHeight = height;
    render.partX = part.left;
    // The picture holds its bottom row first: the part's first row is the
    // whole's row counted up from the bottom.
    render.partY = height - part.top - part.height;
}
