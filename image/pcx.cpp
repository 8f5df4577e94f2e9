// Run-length encoded PCX files, version 5: 8-bit paletted pictures and
// 24-bit pictures stored as three colour planes.
#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

int SignedWord(const unsigned char* p) { return static_cast<short>(static_cast<unsigned short>(p[0] | (p[1] << 8))); }

}  // namespace

bool qmReadPCX(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    qmByteCursor f(data, size);
    unsigned char header[128];
    if (f.Read(header, sizeof header) != sizeof header) {
        gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", name);
        return false;
    }
    if (header[0] != 10 || header[2] != 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Not a valid PCX file.\n", name);
        return false;
    }
    if (header[1] != 5) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only PCX Version 5 images are supported, this file is version %d.\n",
                       name, static_cast<int>(static_cast<signed char>(header[1])));
        return false;
    }
    int planes = header[65];
    if (planes != 1 && planes != 3) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only 1 or 3 colour planes are supported, this file has %d.\n", name,
                       planes);
        return false;
    }
    int w = SignedWord(header + 8) - SignedWord(header + 4) + 1;
    int h = SignedWord(header + 10) - SignedWord(header + 6) + 1;
    int lineBytes = SignedWord(header + 66);
    if (w < 1 || h < 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Invalid image size %d x %d.\n", name, w, h);
        return false;
    }
    // Every pixel of a line takes one byte of each plane.
    if (lineBytes < w) {
        gConsole.Print("qmImage::ReadPCX() : %s: Bytes per line (%d) is smaller than the width (%d).\n", name,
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
        int code = f.Get();
        if (code < 0) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", name);
            return false;
        }
        if ((code & 0xC0) == 0xC0) {
            size_t count = static_cast<size_t>(code & 0x3F);
            if (count == 0) continue;
            int value = f.Get();
            if (value < 0) {
                gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", name);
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
        // The palette is the file's last 769 bytes: a marker and 256
        // colours, wherever the picture data ended.
        if (size < 769) {
            gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", name);
            return false;
        }
        if (data[size - 769] != 12) {
            gConsole.Print("qmImage::ReadPCX() : %s: Missing or corrupt palette.\n", name);
            return false;
        }
        const unsigned char* palette = data + size - 768;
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
    image.Adopt(w, h, 3, std::move(pixels));
    return true;
}
