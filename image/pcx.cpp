// Run-length encoded PCX files, version 5: 8-bit paletted pictures and
// 24-bit pictures stored as three colour planes.
#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

// Little-endian 16-bit value taken as signed: bytes FC FF give 0xFFFC, which comes out as -4.
int SignedWord(const unsigned char* p) { return static_cast<short>(static_cast<unsigned short>(p[0] | (p[1] << 8))); }

// The header's facts once it has passed every check: lineBytes >= width,
// both sides at least 1, one or three planes.
struct PcxLayout {
    int width = 0;
    int height = 0;
    int planes = 0;
    // Bytes one plane takes in one line, padding included, so a decoded line is planes * lineBytes
    // long.
    int lineBytes = 0;
};

void Truncated(const char* name) { gConsole.Print("qmImage::ReadPCX() : %s: File may be truncated.\n", name); }

// Reports both a size that qmCheckBufferSize refuses and an allocation that fails.
void OutOfMemory() { gConsole.Print("qmImage::ReadPCX() : Out of memory.\n"); }

// Consumes exactly the 128 header bytes, so on success the cursor stands at the first run code.
// Fields are filled in as the checks go, so layout is usable only when this returns true.
bool ReadLayout(qmByteCursor& f, const char* name, PcxLayout& layout) {
    unsigned char header[128];
    if (f.Read(header, sizeof header) != sizeof header) {
        Truncated(name);
        return false;
    }
    // Tested before the version, so a file with the wrong first byte or encoding gets this message
    // whatever its version byte says.
    if (header[0] != 10 || header[2] != 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Not a valid PCX file.\n", name);
        return false;
    }
    if (header[1] != 5) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only PCX Version 5 images are supported, this file is version %d.\n",
                       name, static_cast<int>(static_cast<signed char>(header[1])));
        return false;
    }
    layout.planes = header[65];
    if (layout.planes != 1 && layout.planes != 3) {
        gConsole.Print("qmImage::ReadPCX() : %s: Only 1 or 3 colour planes are supported, this file has %d.\n", name,
                       layout.planes);
        return false;
    }
    // Both corners are inside the picture, hence the + 1: columns 10 to 19 make a width of 10. The
    // sums are done in int, so even -32768 to 32767 gives 65536 without overflow.
    layout.width = SignedWord(header + 8) - SignedWord(header + 4) + 1;
    layout.height = SignedWord(header + 10) - SignedWord(header + 6) + 1;
    // Can be negative here. The comparison with width below refuses that, since width is at least
    // 1 by then, and the later casts to size_t rely on it.
    layout.lineBytes = SignedWord(header + 66);
    if (layout.width < 1 || layout.height < 1) {
        gConsole.Print("qmImage::ReadPCX() : %s: Invalid image size %d x %d.\n", name, layout.width, layout.height);
        return false;
    }
    // Every pixel of a line takes one byte of each plane.
    if (layout.lineBytes < layout.width) {
        gConsole.Print("qmImage::ReadPCX() : %s: Bytes per line (%d) is smaller than the width (%d).\n", name,
                       layout.lineBytes, layout.width);
        return false;
    }
    return true;
}

// Runs may cross scan lines; a run that would pass the end of the
// picture is cut there.
bool DecodeRuns(qmByteCursor& f, const char* name, unsigned char* out, size_t decodedSize) {
    size_t pos = 0;
    while (pos < decodedSize) {
        int code = f.Get();
        if (code < 0) {
            Truncated(name);
            return false;
        }
        // Only a byte with both top bits set starts a run; anything else is a pixel byte itself. A
        // value of 0xC0 or more therefore has to be stored as a run of one, such as C1 C8.
        if ((code & 0xC0) != 0xC0) {
            out[pos++] = static_cast<unsigned char>(code);
            continue;
        }
        size_t count = static_cast<size_t>(code & 0x3F);
        // An empty run has no value byte, so C0 05 yields a single literal 5.
        if (count == 0) continue;
        int value = f.Get();
        if (value < 0) {
            Truncated(name);
            return false;
        }
        // The loop condition keeps pos below decodedSize, so the subtraction cannot wrap. With 8
        // bytes wanted and 5 written, a run of 63 is cut to 3.
        if (count > decodedSize - pos) count = decodedSize - pos;
        for (size_t i = 0; i < count; ++i) out[pos++] = static_cast<unsigned char>(value);
    }
    return true;
}

// Three planes per line (red, green, blue) interleaved into pixels.
void InterleavePlanes(const PcxLayout& layout, const unsigned char* decoded, unsigned char* p) {
    // Distance between planes, which is not the width: with width 3 and L = 4, the first pixel of
    // the second line comes from bytes 12, 16 and 20. Padding is stepped over because x stops at
    // the width.
    const size_t L = static_cast<size_t>(layout.lineBytes);
    for (int y = 0; y < layout.height; ++y) {
        const unsigned char* line = decoded + static_cast<size_t>(y) * 3 * L;
        for (int x = 0; x < layout.width; ++x) {
            *p++ = line[x];
            *p++ = line[L + x];
            *p++ = line[2 * L + x];
        }
    }
}

// Each decoded byte is an index from 0 to 255, so palette must point at 768 readable bytes; index
// 5 uses bytes 15 to 17.
void LookUpPalette(const PcxLayout& layout, const unsigned char* decoded, const unsigned char* palette,
                   unsigned char* p) {
    const size_t L = static_cast<size_t>(layout.lineBytes);
    for (int y = 0; y < layout.height; ++y) {
        const unsigned char* line = decoded + static_cast<size_t>(y) * L;
        for (int x = 0; x < layout.width; ++x) {
            const unsigned char* entry = palette + 3 * line[x];
            *p++ = entry[0];
            *p++ = entry[1];
            *p++ = entry[2];
        }
    }
}

}  // namespace

// The image is emptied first and filled only by the final Adopt, so every failure in between
// leaves it empty.
bool qmReadPCX(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    qmByteCursor f(data, size);
    PcxLayout layout;
    if (!ReadLayout(f, name, layout)) return false;
    size_t decodedSize = 0;
    size_t pixelBytes = 0;
    qmByteBuffer decoded;
    // Both sizes are checked before anything is allocated, and decoded stays null if either is
    // refused, so one test below covers all three failures. For 3 x 2 with three planes and 4
    // bytes per line they are 24 and 18.
    if (qmCheckBufferSize(static_cast<long long>(layout.planes) * layout.lineBytes, layout.height, 1, &decodedSize) ==
            qmSizeCheck::Ok &&
        qmCheckBufferSize(layout.width, layout.height, 3, &pixelBytes) == qmSizeCheck::Ok)
        decoded = qmAllocZeroed(decodedSize);
    if (!decoded) {
        OutOfMemory();
        return false;
    }
    if (!DecodeRuns(f, name, decoded.get(), decodedSize)) return false;

    // A paletted picture's palette is the file's last 769 bytes: a marker
    // and 256 colours, wherever the picture data ended.
    if (layout.planes == 1) {
        // Must come before the marker is read: size is unsigned, and size - 769 would wrap round
        // for a shorter file.
        if (size < 769) {
            Truncated(name);
            return false;
        }
        if (data[size - 769] != 12) {
            gConsole.Print("qmImage::ReadPCX() : %s: Missing or corrupt palette.\n", name);
            return false;
        }
    }
    qmByteBuffer pixels = qmAllocZeroed(pixelBytes);
    if (!pixels) {
        OutOfMemory();
        return false;
    }
    // The palette colours begin one byte after the marker, at size - 768.
    if (layout.planes == 3)
        InterleavePlanes(layout, decoded.get(), pixels.get());
    else
        LookUpPalette(layout, decoded.get(), data + size - 768, pixels.get());
    image.Adopt(layout.width, layout.height, 3, std::move(pixels));
    return true;
}
