// Run-length encoded PCX files, version 5: 8-bit paletted pictures and
// 24-bit pictures stored as three colour planes.
#include <cstdio>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

int SignedWord(const unsigned char* p) { return static_cast<short>(static_cast<unsigned short>(p[0] | (p[1] << 8))); }

}  // namespace

bool qmImage::ReadPCX(const char* path) {
    Release();
    qmInputFile f(std::fopen(path, "rb"));
    if (!f) {
        gConsole.Print("qmImage::ReadPCX() : %s: Failed to open file.\n", path);
        return false;
    }
    unsigned char header[128];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) {
        gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
        return false;
    }
    if (header[0] != 10 || header[2] != 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Not a valid PCX file.\n", path);
        return false;
    }
    if (header[1] != 5) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only PCX Version 5 images are supported, this file is version %d.\n",
                       path, static_cast<int>(static_cast<signed char>(header[1])));
        return false;
    }
    int planes = header[65];
    if (planes != 1 && planes != 3) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only 1 or 3 colour planes are supported, this file has %d.\n", path,
                       planes);
        return false;
    }
    int w = SignedWord(header + 8) - SignedWord(header + 4) + 1;
    int h = SignedWord(header + 10) - SignedWord(header + 6) + 1;
    int lineBytes = SignedWord(header + 66);
    if (w < 1 || h < 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Invalid image size %d x %d.\n", path, w, h);
        return false;
    }
    // Every pixel of a line takes one byte of each plane.
    if (lineBytes < w) {
        gConsole.Print("qmImage::ReadPCX() : %s: Bytes per line (%d) is smaller than the width (%d).\n", path,
                       lineBytes, w);
        return false;
    }
    size_t decodedSize = 0;
    size_t pixelBytes = 0;
    qmByteBuffer decoded;
    if (qmCheckBufferSize(static_cast<long long>(planes) * lineBytes, h, 1, &decodedSize) == qmSizeCheck::Ok &&
        qmCheckBufferSize(w, h, 3, &pixelBytes) == qmSizeCheck::Ok)
        decoded = qmAllocZeroed(decodedSize);
    if (!decoded) {
        gConsole.Print("qmImage::ReadPCX() : Out of memory.\n");
        return false;
    }

    // Runs may cross scan lines; a run that would pass the end of the
    // picture is cut there.
    size_t pos = 0;
    unsigned char* out = decoded.get();
    while (pos < decodedSize) {
        int code = std::fgetc(f.get());
        if (code == EOF) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
            return false;
        }
        if ((code & 0xC0) == 0xC0) {
            size_t count = static_cast<size_t>(code & 0x3F);
            if (count == 0) continue;
            int value = std::fgetc(f.get());
            if (value == EOF) {
                gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
                return false;
            }
            if (count > decodedSize - pos) count = decodedSize - pos;
            for (size_t i = 0; i < count; ++i) out[pos++] = static_cast<unsigned char>(value);
        } else {
            out[pos++] = static_cast<unsigned char>(code);
        }
    }

    qmByteBuffer pixels;
    const size_t L = static_cast<size_t>(lineBytes);
    if (planes == 3) {
        pixels = qmAllocZeroed(pixelBytes);
        if (!pixels) {
            gConsole.Print("qmImage::ReadPCX() : Out of memory.\n");
            return false;
        }
        unsigned char* p = pixels.get();
        for (int y = 0; y < h; ++y) {
            const unsigned char* line = out + static_cast<size_t>(y) * 3 * L;
            for (int x = 0; x < w; ++x) {
                *p++ = line[x];
                *p++ = line[L + x];
                *p++ = line[2 * L + x];
            }
        }
    } else {
        if (std::fseek(f.get(), -769, SEEK_END) != 0) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
            return false;
        }
        int marker = std::fgetc(f.get());
        if (marker == EOF) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
            return false;
        }
        if (marker != 12) {
            gConsole.Print("qmImage::ReadPCX() : %s: Missing or corrupt palette.\n", path);
            return false;
        }
        unsigned char palette[768];
        if (std::fread(palette, 1, sizeof palette, f.get()) != sizeof palette) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", path);
            return false;
        }
        pixels = qmAllocZeroed(pixelBytes);
        if (!pixels) {
            gConsole.Print("qmImage::ReadPCX() : Out of memory.\n");
            return false;
        }
        unsigned char* p = pixels.get();
        for (int y = 0; y < h; ++y) {
            const unsigned char* line = out + static_cast<size_t>(y) * L;
            for (int x = 0; x < w; ++x) {
                const unsigned char* entry = palette + 3 * line[x];
                *p++ = entry[0];
                *p++ = entry[1];
                *p++ = entry[2];
            }
        }
    }
    Adopt(w, h, 3, std::move(pixels));
    return true;
}
