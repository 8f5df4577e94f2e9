// PNG files through libpng. Every colour type and depth is read, reduced
// to 8-bit RGB, or RGBA when the file has transparency; pictures are
// written as 8-bit RGB or RGBA.
//
// qmImage keeps the bottom row first, as velt renders and a Targa file
// stores it, while PNG stores the top row first: both directions turn the
// rows over, so a PNG and a Targa of the same picture load alike.
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps
// nothing with a destructor and nothing it reads afterwards in its own
// locals: everything lives in a job record owned by the caller, which
// frees libpng's structures whichever way the work ended.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

const int kSignatureBytes = 8;

struct PngReadJob {
    qmByteCursor* input = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Why libpng stopped, for the message.
    char error[160] = "";
    bool endOfFile = false;
    enum Stage { Header, SizeInvalid, TooLarge, Pixels, Done } stage = Header;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    qmByteBuffer pixels;

    ~PngReadJob() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
    }
};

struct PngWriteJob {
    std::ostream* out = nullptr;
    std::string placeText;  // a part's place, for its text chunk
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngWriteJob() {
        if (png) png_destroy_write_struct(&png, &info);
    }
};

[[noreturn]] void OnReadError(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngReadJob*>(png_get_error_ptr(png));
    std::snprintf(job->error, sizeof job->error, "%s", text ? text : "");
    png_longjmp(png, 1);
}

// A failed write has one message whatever the cause.
[[noreturn]] void OnWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (unknown chunks, odd colour profiles) change nothing in the
// pixels read, so they are not worth a message.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t size) {
    auto* job = static_cast<PngReadJob*>(png_get_io_ptr(png));
    if (job->input->Read(out, size) != size) {
        job->endOfFile = true;
        png_error(png, "unexpected end of file");
    }
}

void WriteBytes(png_structp png, png_bytep bytes, size_t size) {
    auto* out = static_cast<std::ostream*>(png_get_io_ptr(png));
    if (!out->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size)))
        png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A part's place: a tEXt chunk with the keyword "Comment" holding its
// text, and an oFFs chunk (the part's top-left pixel in the whole, in
// pixels) which, when there, must agree; both before the pixels. Found by
// walking the chunks in the bytes, so libpng still skips every text chunk
// unread and nothing a chunk claims is ever allocated.
qmImagePlace PngPlace(const uint8_t* data, size_t size) {
    qmImagePlace place;
    bool offsets = false;
    int32_t x = 0, y = 0;
    for (size_t at = kSignatureBytes; size - at >= 12;) {
        const uint32_t length = Be32(data + at);
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + 8;
        if (length > size - at - 12 || std::memcmp(type, "IDAT", 4) == 0) break;
        const bool intact = crc32(crc32(0L, Z_NULL, 0), type, 4 + length) == Be32(body + length);
        static const char kKeyword[] = "Comment";  // with its terminating zero
        if (intact && std::memcmp(type, "tEXt", 4) == 0 && length >= sizeof kKeyword &&
            std::memcmp(body, kKeyword, sizeof kKeyword) == 0)
            qmParsePlaceText(reinterpret_cast<const char*>(body) + sizeof kKeyword, length - sizeof kKeyword, place);
        if (intact && std::memcmp(type, "oFFs", 4) == 0 && length == 9) {
            offsets = body[8] == PNG_OFFSET_PIXEL;
            x = static_cast<int32_t>(Be32(body));
            y = static_cast<int32_t>(Be32(body + 4));
            if (!offsets) return qmImagePlace();
        }
        at += 12 + length;
    }
    if (offsets && (x != place.left || y != place.top)) return qmImagePlace();
    return place;
}

// Reads the header, checks the size, then the rows. Stops early with
// job.stage telling how far it came.
void DecodePng(PngReadJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return;

    // The size decides below, with the limit every reader uses, instead of
    // libpng's own smaller default.
    png_set_user_limits(job.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Text, colour profiles and the like do not change the pixels read.
    // Skipping them (libpng keeps IHDR, PLTE, tRNS, IDAT and IEND) means
    // the length a chunk claims is never allocated, only read past.
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(job.png, &job, ReadBytes);
    png_set_sig_bytes(job.png, kSignatureBytes);
    png_read_info(job.png, job.info);

    int depth = 0, colorType = 0;
    png_get_IHDR(job.png, job.info, &job.width, &job.height, &depth, &colorType, nullptr, nullptr, nullptr);
    bool transparent = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(job.png, job.info, PNG_INFO_tRNS);
    job.channels = transparent ? 4 : 3;

    // Both the picture and the rows as stored (up to 8 bytes a pixel,
    // which libpng holds two rows of) must fit the limit, before anything
    // that large is allocated.
    size_t bytes = 0, storedBytes = 0;
    qmSizeCheck check = qmCheckBufferSize(job.width, job.height, job.channels, &bytes);
    if (check == qmSizeCheck::Ok)
        check = qmCheckBufferSize(static_cast<long long>(png_get_rowbytes(job.png, job.info)), job.height, 1,
                                  &storedBytes);
    if (check != qmSizeCheck::Ok) {
        job.stage = check == qmSizeCheck::Invalid ? PngReadJob::SizeInvalid : PngReadJob::TooLarge;
        return;
    }

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(job.png);
    if (depth == 16) png_set_scale_16(job.png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(job.png);
    int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    size_t stride = static_cast<size_t>(job.width) * job.channels;
    if (png_get_channels(job.png, job.info) != job.channels || png_get_bit_depth(job.png, job.info) != 8 ||
        png_get_rowbytes(job.png, job.info) != stride)
        png_error(job.png, "unexpected pixel layout after conversion");

    job.pixels = qmAllocZeroed(bytes);
    if (!job.pixels) {
        job.stage = PngReadJob::TooLarge;
        return;
    }
    job.stage = PngReadJob::Pixels;
    // An interlaced file passes over every row several times; libpng
    // merges each pass into the row it is given.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < job.height; ++y)
            png_read_row(job.png, job.pixels.get() + (job.height - 1 - y) * stride, nullptr);
    job.stage = PngReadJob::Done;
}

bool EncodePng(PngWriteJob& job, const unsigned char* data, int width, int height, int bytesPerPixel,
               const qmImagePlace& place) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_user_limits(job.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_write_fn(job.png, job.out, WriteBytes, FlushNothing);
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 bytesPerPixel == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (place.IsSet()) {
        png_set_oFFs(job.png, job.info, place.left, place.top, PNG_OFFSET_PIXEL);
        png_text text = {};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("Comment");
        text.text = &job.placeText[0];
        text.text_length = job.placeText.size();
        png_set_text(job.png, job.info, &text, 1);
    }
    png_write_info(job.png, job.info);
    size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    for (int y = height - 1; y >= 0; --y) png_write_row(job.png, data + static_cast<size_t>(y) * stride);
    png_write_end(job.png, nullptr);
    return true;
}

}  // namespace

bool qmReadPNG(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    qmByteCursor input(data, size);
    unsigned char signature[kSignatureBytes];
    if (input.Read(signature, sizeof signature) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        gConsole.Print("qmImage::ReadPNG() : %s: Not a PNG file.\n", name);
        return false;
    }
    PngReadJob job;
    job.input = &input;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnReadError, OnWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        gConsole.Print("qmImage::ReadPNG() : Out of memory.\n");
        return false;
    }
    DecodePng(job);

    switch (job.stage) {
    case PngReadJob::Header:
        gConsole.Print("qmImage::ReadPNG() : %s: Not a valid PNG (%s).\n", name, job.error);
        return false;
    case PngReadJob::SizeInvalid:
        gConsole.Print("qmImage::ReadPNG() : %s: Invalid image size %d x %d.\n", name, static_cast<int>(job.width),
                       static_cast<int>(job.height));
        return false;
    case PngReadJob::TooLarge:
        gConsole.Print("qmImage::ReadPNG() : Out of memory.\n");
        return false;
    case PngReadJob::Pixels:
        // As with the other readers, rows a short file does not supply stay
        // zero; damaged data is refused.
        if (!job.endOfFile) {
            gConsole.Print("qmImage::ReadPNG() : %s: Not a valid PNG (%s).\n", name, job.error);
            return false;
        }
        gConsole.Print("qmImage::ReadPNG() : %s: File may be truncated.\n", name);
        break;
    case PngReadJob::Done:
        break;
    }
    const int w = static_cast<int>(job.width), h = static_cast<int>(job.height);
    image.Adopt(w, h, job.channels, std::move(job.pixels));
    image.truncated = job.stage != PngReadJob::Done;
    if (!image.truncated) {
        const qmImagePlace place = PngPlace(data, size);
        if (qmPlaceFits(place, w, h)) image.place = place;
    }
    return true;
}

bool qmCanWritePNG(const qmImage& image, const char* name) {
    int n = image.GetBytesPerPixel();
    if (image.GetData() && n != 3 && n != 4) {
        gConsole.Print("qmImage::WritePNG() : %s: Only 3 or 4 bytes per pixel can be written.\n", name);
        return false;
    }
    // PNG has no empty pictures.
    if (!image.GetData() || image.GetWidth() < 1 || image.GetHeight() < 1) {
        gConsole.Print("qmImage::WritePNG() : %s: No picture to write.\n", name);
        return false;
    }
    return true;
}

bool qmWritePNG(const qmImage& image, std::ostream& out, const char* name) {
    if (!qmCanWritePNG(image, name)) return false;
    PngWriteJob job;
    job.out = &out;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnWriteError, OnWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        gConsole.Print("qmImage::WritePNG() : Out of memory.\n");
        return false;
    }
    if (image.GetPlace().IsSet()) job.placeText = qmPlaceText(image.GetPlace());
    if (!EncodePng(job, image.GetData(), image.GetWidth(), image.GetHeight(), image.GetBytesPerPixel(),
                   image.GetPlace())) {
        gConsole.Print("qmImage::WritePNG() : %s: Failed to write image.\n", name);
        return false;
    }
    return true;
}
