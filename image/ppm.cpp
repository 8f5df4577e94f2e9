// Raw PPM files (magic P6, one byte per sample).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

// Header lines are looked at up to their first 255 characters; the rest
// of a longer line is skipped, so a long comment never shows its tail as
// header numbers.
const int kLineBuffer = 256;

// Reads one line into line, keeping what fits and skipping the rest.
// False at the end of the file. Read byte by byte rather than with fgets,
// so a zero byte inside a line cannot hide where the line ends.
bool ReadHeaderLine(FILE* f, char* line, int size) {
    int n = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (n < size - 1) line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0 || c != EOF;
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

bool qmImage::ReadPPM(const char* path) {
    Release();
    qmInputFile f(std::fopen(path, "rb"));
    if (!f) {
        gConsole.Print("qmImage::ReadPPM() : %s: Failed to open file.\n", path);
        return false;
    }
    char line[kLineBuffer];
    if (!ReadHeaderLine(f.get(), line, sizeof line) || line[0] != 'P' || line[1] != '6') {
        gConsole.Print("qmImage::ReadPPM() : %s: Not a raw PPM file.\n", path);
        return false;
    }
    // width, height and maximum value, in this order, on as many lines as
    // the writer liked; comment lines and lines without numbers are skipped.
    int numbers[3] = {0, 0, 0};
    int found = 0;
    while (found < 3) {
        if (!ReadHeaderLine(f.get(), line, sizeof line)) {
            gConsole.Print("qmImage::ReadPPM() : %s: Not a valid PPM header.\n", path);
            return false;
        }
        if (line[0] == '#') continue;
        found += ScanInts(line, numbers + found, 3 - found);
    }
    int w = numbers[0];
    int h = numbers[1];
    size_t bytes = 0;
    qmSizeCheck check = qmCheckBufferSize(w, h, 3, &bytes);
    if (check == qmSizeCheck::Invalid) {
        gConsole.Print("qmImage::ReadPPM() : %s: Invalid image size %d x %d.\n", path, w, h);
        return false;
    }
    qmByteBuffer buffer;
    if (check == qmSizeCheck::Ok) buffer = qmAllocZeroed(bytes);
    if (!buffer) {
        gConsole.Print("qmImage::ReadPPM() : Out of memory.\n");
        return false;
    }
    // Pixels a short file does not supply stay zero.
    if (std::fread(buffer.get(), 1, bytes, f.get()) < bytes)
        gConsole.Print("qmImage::ReadPPM() : %s: File may be truncated.\n", path);
    Adopt(w, h, 3, std::move(buffer));
    return true;
}

bool qmImage::WritePPM(const char* path) const {
    if (data && bytesPerPixel < 3) {
        gConsole.Print("qmImage::WritePPM() : %s: Only 3 or 4 bytes per pixel can be written.\n", path);
        return false;
    }
    qmReplacingFile file;
    if (!file.Open(path)) {
        gConsole.Print("qmImage::WritePPM() : %s: Failed to open file.\n", path);
        return false;
    }
    char header[64];
    int headerLength = std::snprintf(header, sizeof header, "P6\n# Created by qmImage tools.\n%d %d\n255\n", width, height);
    bool ok = file.Write(header, static_cast<size_t>(headerLength));
    size_t pixels = static_cast<size_t>(width) * height;
    if (ok && pixels > 0) {
        if (bytesPerPixel == 3) {
            ok = file.Write(data.get(), pixels * 3);
        } else {
            // PPM has no alpha: keep the three colour bytes of each pixel.
            qmByteBuffer rgb(static_cast<unsigned char*>(std::malloc(pixels * 3)));
            if (!rgb) {
                gConsole.Print("qmImage::WritePPM() : %s: Failed to write image.\n", path);
                return false;
            }
            for (size_t i = 0; i < pixels; ++i)
                std::memcpy(rgb.get() + 3 * i, data.get() + i * bytesPerPixel, 3);
            ok = file.Write(rgb.get(), pixels * 3);
        }
    }
    if (!ok || !file.Commit()) {
        gConsole.Print("qmImage::WritePPM() : %s: Failed to write image.\n", path);
        return false;
    }
    return true;
}
