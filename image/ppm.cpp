// Raw PPM files (magic P6, one byte per sample).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

// Header lines are looked at up to their first 255 characters; the rest
// of a longer line is skipped, so a long comment never shows its tail as
// header numbers.
const int kLineBuffer = 256;

// Reads one line into line, keeping what fits and skipping the rest.
// False at the end of the bytes. Read byte by byte rather than as a
// string, so a zero byte inside a line cannot hide where the line ends.
bool ReadHeaderLine(qmByteCursor& f, char* line, int size) {
    int n = 0;
    int c;
    while ((c = f.Get()) != -1) {
        if (n < size - 1) line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0 || c != -1;
}

// Converts up to max decimal integers from the start of text, each after
// optional white space and sign, stopping at the first text that is not a
// number. Values beyond the int range are clamped. Returns the count.
int ScanInts(const char* text, int* values, int max) {
    int count = 0;
    while (count < max) {
        char* end = nullptr;
        long long v = std::strtoll(text, &end, 10);
        if (end == text) break;
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        values[count++] = static_cast<int>(v);
        text = end;
    }
    return count;
}

}  // namespace

bool qmReadPPM(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    qmByteCursor f(data, size);
    char line[kLineBuffer];
    if (!ReadHeaderLine(f, line, sizeof line) || line[0] != 'P' || line[1] != '6') {
        gConsole.Print("qmImage::ReadPPM() : %s: Not a raw PPM file.\n", name);
        return false;
    }
    // width, height and maximum value, in this order, on as many lines as
    // the writer liked; comment lines and lines without numbers are skipped.
    int numbers[3] = {0, 0, 0};
    int found = 0;
    qmImagePlace place;
    while (found < 3) {
        if (!ReadHeaderLine(f, line, sizeof line)) {
            gConsole.Print("qmImage::ReadPPM() : %s: Not a valid PPM header.\n", name);
            return false;
        }
        if (line[0] == '#') {
            // A part's place is a comment of its own: "# velt part ...".
            const size_t len = std::strlen(line);
            if (len >= 3 && line[1] == ' ' && line[len - 1] == '\n') qmParsePlaceText(line + 2, len - 3, place);
            continue;
        }
        found += ScanInts(line, numbers + found, 3 - found);
    }
    int w = numbers[0];
    int h = numbers[1];
    size_t bytes = 0;
    qmSizeCheck check = qmCheckBufferSize(w, h, 3, &bytes);
    if (check == qmSizeCheck::Invalid) {
        gConsole.Print("qmImage::ReadPPM() : %s: Invalid image size %d x %d.\n", name, w, h);
        return false;
    }
    qmByteBuffer buffer;
    if (check == qmSizeCheck::Ok) buffer = qmAllocZeroed(bytes);
    if (!buffer) {
        gConsole.Print("qmImage::ReadPPM() : Out of memory.\n");
        return false;
    }
    // Pixels a short file does not supply stay zero.
    const bool truncated = f.Read(buffer.get(), bytes) < bytes;
    if (truncated) gConsole.Print("qmImage::ReadPPM() : %s: File may be truncated.\n", name);
    image.Adopt(w, h, 3, std::move(buffer));
    image.truncated = truncated;
    if (!truncated && qmPlaceFits(place, w, h)) image.place = place;
    return true;
}

bool qmCanWritePPM(const qmImage& image, const char* name) {
    if (image.GetData() && image.GetBytesPerPixel() < 3) {
        gConsole.Print("qmImage::WritePPM() : %s: Only 3 or 4 bytes per pixel can be written.\n", name);
        return false;
    }
    return true;
}

bool qmWritePPM(const qmImage& image, std::ostream& stream, const char* name) {
    if (!qmCanWritePPM(image, name)) return false;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int bytesPerPixel = image.GetBytesPerPixel();
    char size[64];
    std::snprintf(size, sizeof size, "%d %d\n255\n", width, height);
    std::string header = "P6\n# Created by qmImage tools.\n";
    if (image.GetPlace().IsSet()) header += "# " + qmPlaceText(image.GetPlace()) + "\n";
    header += size;
    bool ok = static_cast<bool>(stream.write(header.data(), static_cast<std::streamsize>(header.size())));
    const size_t rowPixels = width > 0 ? static_cast<size_t>(width) : 0;
    if (ok && rowPixels > 0 && height > 0 && image.GetData()) {
        const size_t stride = rowPixels * bytesPerPixel;
        // PPM has no alpha: a four-byte picture keeps the three colour
        // bytes of each pixel, gathered a row at a time.
        qmByteBuffer rgb;
        if (bytesPerPixel != 3) {
            rgb.reset(static_cast<unsigned char*>(std::malloc(rowPixels * 3)));
            if (!rgb) {
                gConsole.Print("qmImage::WritePPM() : %s: Failed to write image.\n", name);
                return false;
            }
        }
        // The picture holds the bottom row first, PPM the top row.
        for (int y = height - 1; ok && y >= 0; --y) {
            const unsigned char* row = image.GetData() + static_cast<size_t>(y) * stride;
            if (rgb) {
                for (size_t i = 0; i < rowPixels; ++i) std::memcpy(rgb.get() + 3 * i, row + i * bytesPerPixel, 3);
                row = rgb.get();
            }
            ok = static_cast<bool>(
                stream.write(reinterpret_cast<const char*>(row), static_cast<std::streamsize>(rowPixels * 3)));
        }
    }
    if (!ok) {
        gConsole.Print("qmImage::WritePPM() : %s: Failed to write image.\n", name);
        return false;
    }
    return true;
}
