// The place a part of a picture records: one line of text, the same in
// every format that carries it (a Targa image ID, a PPM comment, a PNG
// text chunk).
#include <climits>
#include <cstdio>
#include <cstring>

#include "image/image.h"
#include "image/image_io.h"

namespace {

const char kPrefix[] = "velt part ";

// Reads decimal digits at text[at..len) into value, up to INT_MAX; at
// least one digit, no sign and no leading zero unless the number is 0, so
// every place has exactly one spelling.
bool ReadNumber(const char* text, size_t len, size_t& at, int& value) {
    const size_t start = at;
    long long v = 0;
    while (at < len && text[at] >= '0' && text[at] <= '9') {
        v = v * 10 + (text[at] - '0');
        if (v > INT_MAX) return false;
        ++at;
    }
    if (at == start || (text[start] == '0' && at - start > 1)) return false;
    value = static_cast<int>(v);
    return true;
}

bool Expect(const char* text, size_t len, size_t& at, const char* word) {
    const size_t n = std::strlen(word);
    if (len - at < n || std::memcmp(text + at, word, n) != 0) return false;
    at += n;
    return true;
}

}  // namespace

std::string qmPlaceText(const qmImagePlace& place) {
    char text[96];
    std::snprintf(text, sizeof text, "%s%d,%d of %dx%d", kPrefix, place.left, place.top, place.wholeWidth,
                  place.wholeHeight);
    return text;
}

bool qmParsePlaceText(const char* text, size_t len, qmImagePlace& place) {
    qmImagePlace p;
    size_t at = 0;
    if (!Expect(text, len, at, kPrefix) || !ReadNumber(text, len, at, p.left) || !Expect(text, len, at, ",") ||
        !ReadNumber(text, len, at, p.top) || !Expect(text, len, at, " of ") ||
        !ReadNumber(text, len, at, p.wholeWidth) || !Expect(text, len, at, "x") ||
        !ReadNumber(text, len, at, p.wholeHeight) || at != len || p.wholeWidth < 1 || p.wholeHeight < 1)
        return false;
    place = p;
    return true;
}

bool qmPlaceFits(const qmImagePlace& place, int w, int h) {
    return place.IsSet() && w >= 1 && h >= 1 && place.left >= 0 && place.top >= 0 &&
           static_cast<long long>(place.left) + w <= place.wholeWidth &&
           static_cast<long long>(place.top) + h <= place.wholeHeight;
}

bool qmCanRecordPlace(const char* path, const qmImagePlace& place, int w, int h) {
    if (qmImage::HasExtension(path, ".tga")) return qmTargaCanRecordPlace(place, w, h);
    return qmPlaceFits(place, w, h) && (qmImage::HasExtension(path, ".png") || qmImage::HasExtension(path, ".ppm"));
}
