// Uncompressed true-colour Targa files (image type 2).
#include <cstdio>
#include <ostream>
#include <string>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

// Targa stores the low byte first: the bytes 0x2C 0x01 give 300.
int Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Keeps the low 16 bits of v, so callers must have checked the range before; qmWriteTGA does so
// through qmCanWriteTGA.
void PutWord(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// A part's origin fields: its bottom-left pixel counted from the whole
// picture's left and bottom edges, as the rows run bottom up.
int OriginX(const qmImagePlace& place) { return place.left; }
// place.top counts from the top edge and the field from the bottom. A part 30 high with top 10 in
// a whole of height 100 gives 100 - 10 - 30 = 60.
int OriginY(const qmImagePlace& place, int height) { return place.wholeHeight - place.top - height; }

// The place the image ID (header[0] bytes at id) records, when it is a part's
// text and the origin fields agree with it.
qmImagePlace PlaceFrom(const unsigned char* header, const unsigned char* id, int w, int h) {
    // The ID has no terminating zero, so its length goes along with it. A part whose text and
    // origin fields disagree is treated as an ordinary picture, with a default place.
    qmImagePlace place;
    if (!qmParsePlaceText(reinterpret_cast<const char*>(id), header[0], place) || !qmPlaceFits(place, w, h) ||
        Word(header + 8) != OriginX(place) || Word(header + 10) != OriginY(place, h))
        return qmImagePlace();
    return place;
}

}  // namespace

// Takes the parts in file order: header, image ID, then pixels. The image is emptied first and
// filled only by Adopt near the end, so each early return leaves it empty.
bool qmReadTGA(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    qmByteCursor f(data, size);
    unsigned char header[18];
    if (f.Read(header, sizeof header) != sizeof header) {
        gConsole.Print("qmImage::ReadTGA() : %s: Not a valid TGA.\n", name);
        return false;
    }
    if (header[2] != 2) {
        gConsole.Print("qmImage::ReadTGA() : %s: Not a type 2 (uncompressed 16/24/32 bit) TGA file.\n", name);
        return false;
    }
    // The length is a single byte, so 255 is the longest ID. The array stays unset when the length
    // is zero, which is why PlaceFrom is called below only for a length other than zero.
    unsigned char id[255];
    if (header[0] != 0) {
        // The pixels follow the ID, so it has to be read even when it turns out not to name a
        // place.
        if (f.Read(id, header[0]) != header[0]) {
            gConsole.Print("qmImage::ReadTGA() : %s: Not a valid TGA.\n", name);
            return false;
        }
    }
    if (header[1] != 0) {
        gConsole.Print("qmImage::ReadTGA() : %s: No support for colormaps.\n", name);
        return false;
    }
    int depth = header[16];
    if (depth != 16 && depth != 24 && depth != 32) {
        gConsole.Print("qmImage::ReadTGA() : %s: Unsupported pixel depth of %d bits (only 16, 24 and 32).\n", name,
                       depth);
        return false;
    }
    int w = Word(header + 12);
    int h = Word(header + 14);
    int n = depth / 8;
    size_t bytes = 0;
    qmSizeCheck check = qmCheckBufferSize(w, h, n, &bytes);
    if (check == qmSizeCheck::Invalid) {
        gConsole.Print("qmImage::ReadTGA() : %s: Invalid image size %d x %d.\n", name, w, h);
        return false;
    }
    qmByteBuffer buffer;
    // A size refused by the check and a failed allocation both leave buffer empty and share one
    // message.
    if (check == qmSizeCheck::Ok) buffer = qmAllocZeroed(bytes);
    if (!buffer) {
        gConsole.Print("qmImage::ReadTGA() : Out of memory.\n");
        return false;
    }
    // Pixels a short file does not supply stay zero. Only the pixels that
    // were read need converting: zero bytes convert to zero bytes.
    size_t got = f.Read(buffer.get(), bytes);
    const bool truncated = got < bytes;
    if (truncated) gConsole.Print("qmImage::ReadTGA() : %s: File may be truncated.\n", name);
    // Rounds up so that a pixel cut in the middle is converted too, with zeros for its missing
    // bytes. At 3 bytes a pixel, 7 bytes read give (7 + 2) / 3 = 3 pixels.
    size_t pixelsRead = (got + n - 1) / n;

    if (n == 2) {
        // The low bits of byte 17 count the alpha bits. When the three tested here are zero, the
        // top bit of each word is ignored and the result has 3 bytes a pixel.
        int outN = (header[17] & 7) != 0 ? 4 : 3;
        size_t outBytes = 0;
        qmByteBuffer expanded;
        // The expanded picture is larger than the one checked above, so its size needs a check of
        // its own.
        if (qmCheckBufferSize(w, h, outN, &outBytes) == qmSizeCheck::Ok) expanded = qmAllocZeroed(outBytes);
        if (!expanded) {
            gConsole.Print("qmImage::ReadTGA() : Out of memory.\n");
            return false;
        }
        const unsigned char* in = buffer.get();
        unsigned char* out = expanded.get();
        for (size_t i = 0; i < pixelsRead; ++i, in += 2, out += outN) {
            int word = Word(in);
            // Five bits are shifted into the top of a byte, so the brightest value is 31 << 3 =
            // 248, not 255. The word 0x7C00 becomes 248, 0, 0.
            out[0] = static_cast<unsigned char>(((word >> 10) & 31) << 3);
            out[1] = static_cast<unsigned char>(((word >> 5) & 31) << 3);
            out[2] = static_cast<unsigned char>((word & 31) << 3);
            if (outN == 4) out[3] = (word & 0x8000) ? 128 : 0;
        }
        buffer = std::move(expanded);
        // Adopt below must get the pixel size of the expanded buffer, not the 2 bytes of the file.
        n = outN;
    } else {
        unsigned char* p = buffer.get();
        for (size_t i = 0; i < pixelsRead; ++i, p += n) {
            unsigned char blue = p[0];
            // The file stores blue first and the picture red first. Swapping the two in place
            // leaves green, and the fourth byte of a 32-bit pixel, as they are.
            p[0] = p[2];
            p[2] = blue;
        }
    }
    image.Adopt(w, h, n, std::move(buffer));
    image.truncated = truncated;
    // A truncated picture gets no place, even when its ID is intact.
    if (!truncated && header[0] != 0) image.place = PlaceFrom(header, id, w, h);
    return true;
}

// The origin fields hold 16 bits, so a part far to the right or high above the bottom of a very
// large whole can be valid and still not be recordable.
bool qmTargaCanRecordPlace(const qmImagePlace& place, int w, int h) {
    return qmPlaceFits(place, w, h) && OriginX(place) <= 65535 && OriginY(place, h) <= 65535;
}

bool qmTGASizeFits(int width, int height, const char* name) {
    // The header holds 16-bit sizes; a larger picture would be written
    // with a header that does not describe its pixels.
    if (width > 65535 || height > 65535) {
        gConsole.Print("qmImage::WriteTGA() : %s: Image too large for TGA (at most 65535 x 65535).\n", name);
        return false;
    }
    return true;
}

// Makes the checks that need no stream, so it can be asked before an output is created. An image
// without data skips the pixel size test, since there is nothing to convert.
bool qmCanWriteTGA(const qmImage& image, const char* name) {
    if (!qmTGASizeFits(image.GetWidth(), image.GetHeight(), name)) return false;
    int n = image.GetBytesPerPixel();
    if (image.GetData() && n != 3 && n != 4) {
        gConsole.Print("qmImage::WriteTGA() : %s: Only 3 or 4 bytes per pixel can be written.\n", name);
        return false;
    }
    const qmImagePlace& place = image.GetPlace();
    // Such a part is refused rather than saved with cut-off origin fields, which PlaceFrom would
    // find in disagreement with the text.
    if (place.IsSet() && !qmTargaCanRecordPlace(place, image.GetWidth(), image.GetHeight())) {
        gConsole.Print("qmImage::WriteTGA() : %s: The part's place does not fit the origin fields.\n", name);
        return false;
    }
    return true;
}

bool qmWriteTGA(const qmImage& image, std::ostream& stream, const char* name) {
    if (!qmCanWriteTGA(image, name)) return false;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int bytesPerPixel = image.GetBytesPerPixel();
    unsigned char header[18] = {};
    // A part names its place in the image ID and the origin fields.
    const qmImagePlace& place = image.GetPlace();
    const std::string id = place.IsSet() ? qmPlaceText(place) : std::string();
    // Readers skip this many bytes to find the pixels; zero means that no ID follows.
    header[0] = static_cast<unsigned char>(id.size());
    header[2] = 2;
    if (place.IsSet()) {
        PutWord(header + 8, OriginX(place));
        PutWord(header + 10, OriginY(place, height));
    }
    PutWord(header + 12, width);
    PutWord(header + 14, height);
    header[16] = static_cast<unsigned char>(8 * bytesPerPixel);
    // Declares eight alpha bits for four-byte pixels. The row order bits stay zero, which means
    // bottom row first, as the picture holds them.
    header[17] = bytesPerPixel == 4 ? 8 : 0;
    if (!stream.write(reinterpret_cast<const char*>(header), sizeof header) ||
        !stream.write(id.data(), static_cast<std::streamsize>(id.size()))) {
        gConsole.Print("qmImage::WriteTGA() : %s: Failed to write image.\n", name);
        return false;
    }
    // The cast comes first so that the whole product is computed as size_t. An empty picture gives
    // zero and is written as a header without pixels.
    size_t bytes = static_cast<size_t>(width) * height * bytesPerPixel;
    if (bytes > 0) {
        // The image is const, so the colour swap goes into a copy, which is then written in one
        // piece.
        qmByteBuffer converted(static_cast<unsigned char*>(std::malloc(bytes)));
        if (!converted) {
            gConsole.Print("qmImage::WriteTGA() : Out of memory.\n");
            return false;
        }
        const unsigned char* in = image.GetData();
        unsigned char* out = converted.get();
        // i moves by whole pixels, making i and i + 2 the two colour bytes to exchange; the alpha
        // byte is copied unchanged.
        for (size_t i = 0; i < bytes; i += bytesPerPixel) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            if (bytesPerPixel == 4) out[i + 3] = in[i + 3];
        }
        if (!stream.write(reinterpret_cast<const char*>(converted.get()), static_cast<std::streamsize>(bytes))) {
            gConsole.Print("qmImage::WriteTGA() : %s: Failed to write image.\n", name);
            return false;
        }
    }
    return true;
}
