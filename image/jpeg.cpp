// JPEG files through libjpeg: baseline and progressive, greyscale and
// colour, read as 8-bit RGB. CMYK and other colour spaces are refused.
//
// As for PNG, qmImage keeps the bottom row first and JPEG stores the top
// row first, so the rows are turned over. A camera's EXIF orientation tag
// is applied, so photos appear the way their camera showed them.
//
// libjpeg reports errors through a callback that must not return; it
// longjmps back into DecodeJpeg. That function keeps nothing with a
// destructor and nothing it reads afterwards in its own locals: everything
// lives in a job record owned by the caller, which frees libjpeg's memory
// whichever way the work ended.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "core/console.h"
#include "image/image.h"
#include "image/image_io.h"

namespace {

// Real progressive files have about ten scans; a file with thousands makes
// the decoder pass over the whole picture for each one.
const int kMaxScans = 500;

struct JpegReadJob {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf escape;
    // libjpeg's text for the error that stopped it.
    char error[JMSG_LENGTH_MAX] = "";
    bool truncated = false;
    enum Stage { Header, Cmyk, OtherColours, SizeInvalid, TooLarge, Pixels, Done } stage = Header;
    int width = 0, height = 0;
    // The EXIF orientation, 1 (as stored) to 8.
    int orientation = 1;
    // Rows as decoded: bottom row first when the orientation is 1 (the
    // picture as qmImage keeps it), else top row first, to be turned.
    bool bottomUp = true;
    qmByteBuffer pixels;

    ~JpegReadJob() { jpeg_destroy_decompress(&cinfo); }  // nothing to free before create: mem is null
};

JpegReadJob& JobOf(j_common_ptr cinfo) { return *static_cast<JpegReadJob*>(cinfo->client_data); }

[[noreturn]] void OnError(j_common_ptr cinfo) {
    JpegReadJob& job = JobOf(cinfo);
    (*cinfo->err->format_message)(cinfo, job.error);
    // The memory bound met by the buffers of a progressive file.
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE || cinfo->err->msg_code == JERR_OUT_OF_MEMORY)
        job.stage = JpegReadJob::TooLarge;
    std::longjmp(job.escape, 1);
}

// Warnings are damage libjpeg works around (the rest of a cut file comes
// out grey); only the end of the file is worth a message.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JobOf(cinfo).truncated = true;
}

void OnProgress(j_common_ptr cinfo) {
    JpegReadJob& job = JobOf(cinfo);
    if (job.cinfo.input_scan_number <= kMaxScans) return;
    std::snprintf(job.error, sizeof job.error, "more than %d scans", kMaxScans);
    std::longjmp(job.escape, 1);
}

unsigned ReadTiff16(const uint8_t* p, bool little) { return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }

unsigned long ReadTiff32(const uint8_t* p, bool little) {
    return little ? (ReadTiff16(p, true) | static_cast<unsigned long>(ReadTiff16(p + 2, true)) << 16)
                  : (static_cast<unsigned long>(ReadTiff16(p, false)) << 16 | ReadTiff16(p + 2, false));
}

// The orientation tag (0x0112) of the first EXIF block's first directory,
// or 1 when there is none or it makes no sense.
int ExifOrientation(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const uint8_t* tiff = m->data + 6;
        const size_t size = m->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if ((!little && !(tiff[0] == 'M' && tiff[1] == 'M')) || ReadTiff16(tiff + 2, little) != 42) return 1;
        const unsigned long directory = ReadTiff32(tiff + 4, little);
        if (directory > size - 2) return 1;
        const unsigned entries = ReadTiff16(tiff + directory, little);
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned long at = directory + 2 + 12ul * i;
            if (at + 12 > size) return 1;
            const uint8_t* entry = tiff + at;
            // A SHORT (type 3) with at least one value, held in place.
            if (ReadTiff16(entry, little) != 0x0112) continue;
            if (ReadTiff16(entry + 2, little) != 3 || ReadTiff32(entry + 4, little) < 1) return 1;
            const unsigned value = ReadTiff16(entry + 8, little);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
        return 1;
    }
    return 1;
}

// Reads the header, checks the colour space and the size, then the rows.
// Stops early with job.stage telling how far it came.
void DecodeJpeg(JpegReadJob& job, const uint8_t* data, size_t size) {
    if (setjmp(job.escape)) return;
    job.cinfo.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = OnError;
    job.errors.emit_message = OnMessage;
    job.cinfo.client_data = &job;
    jpeg_create_decompress(&job.cinfo);
    // The buffers of a progressive file (two bytes a sample) are bound by
    // the limit every reader uses; past it libjpeg stops with an error.
    job.cinfo.mem->max_memory_to_use = static_cast<long>(qmBufferLimit());
    job.progress.progress_monitor = OnProgress;
    job.cinfo.progress = &job.progress;
    jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&job.cinfo, TRUE);

    const J_COLOR_SPACE space = job.cinfo.jpeg_color_space;
    if (space == JCS_CMYK || space == JCS_YCCK) {
        job.stage = JpegReadJob::Cmyk;
        return;
    }
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_YCbCr) {
        job.stage = JpegReadJob::OtherColours;
        return;
    }
    job.width = static_cast<int>(job.cinfo.image_width);
    job.height = static_cast<int>(job.cinfo.image_height);
    size_t bytes = 0;
    const qmSizeCheck check = qmCheckBufferSize(job.cinfo.image_width, job.cinfo.image_height, 3, &bytes);
    if (check != qmSizeCheck::Ok) {
        job.stage = check == qmSizeCheck::Invalid ? JpegReadJob::SizeInvalid : JpegReadJob::TooLarge;
        return;
    }
    job.orientation = ExifOrientation(job.cinfo.marker_list);
    job.bottomUp = job.orientation == 1;

    job.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&job.cinfo);
    if (job.cinfo.output_components != 3 || job.cinfo.output_width != job.cinfo.image_width ||
        job.cinfo.output_height != job.cinfo.image_height)
        ERREXIT(&job.cinfo, JERR_BAD_IN_COLORSPACE);
    job.pixels = qmAllocZeroed(bytes);
    if (!job.pixels) {
        job.stage = JpegReadJob::TooLarge;
        return;
    }
    job.stage = JpegReadJob::Pixels;
    const size_t stride = static_cast<size_t>(job.width) * 3;
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        const size_t y = job.cinfo.output_scanline;
        JSAMPROW row = job.pixels.get() + (job.bottomUp ? job.height - 1 - y : y) * stride;
        // Reading from memory never suspends, so each call gives a row.
        if (jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) return;
    }
    job.stage = JpegReadJob::Done;
}

// The picture as its orientation shows it, bottom row first, from the rows
// as stored (top row first, width x height): displayed pixel (dx, dy),
// counted from the top left, is stored pixel base + dx * stepX + dy * stepY.
qmByteBuffer Orient(const unsigned char* stored, int width, int height, int orientation, int& outWidth,
                    int& outHeight) {
    const long long w = width, h = height, last = (h - 1) * w;
    long long base = 0, stepX = 1, stepY = w;
    switch (orientation) {
    case 2: base = w - 1, stepX = -1, stepY = w; break;            // mirrored left to right
    case 3: base = last + w - 1, stepX = -1, stepY = -w; break;    // upside down
    case 4: base = last, stepX = 1, stepY = -w; break;             // mirrored top to bottom
    case 5: base = 0, stepX = w, stepY = 1; break;                 // transposed
    case 6: base = last, stepX = -w, stepY = 1; break;             // turned a quarter clockwise
    case 7: base = last + w - 1, stepX = -w, stepY = -1; break;    // transposed the other way
    case 8: base = w - 1, stepX = w, stepY = -1; break;            // turned a quarter anticlockwise
    default: break;
    }
    const bool sideways = orientation >= 5;
    outWidth = sideways ? height : width;
    outHeight = sideways ? width : height;
    qmByteBuffer turned = qmAllocZeroed(static_cast<size_t>(w * h * 3));
    if (!turned) return turned;
    for (long long dy = 0; dy < outHeight; ++dy) {
        unsigned char* row = turned.get() + (outHeight - 1 - dy) * outWidth * 3;
        for (long long dx = 0; dx < outWidth; ++dx)
            std::memcpy(row + dx * 3, stored + (base + dx * stepX + dy * stepY) * 3, 3);
    }
    return turned;
}

// Prints why the job stopped short; true when the picture is still used.
bool Report(const JpegReadJob& job, const char* name) {
    switch (job.stage) {
    case JpegReadJob::Header:
        gConsole.Print("qmImage::ReadJPEG() : %s: Not a readable JPEG (%s).\n", name, job.error);
        return false;
    case JpegReadJob::Cmyk:
        gConsole.Print("qmImage::ReadJPEG() : %s: CMYK JPEG files are not supported; save it as RGB.\n", name);
        return false;
    case JpegReadJob::OtherColours:
        gConsole.Print("qmImage::ReadJPEG() : %s: Unsupported JPEG colour space (%d components).\n", name,
                       job.cinfo.num_components);
        return false;
    case JpegReadJob::SizeInvalid:
        gConsole.Print("qmImage::ReadJPEG() : %s: Invalid image size %d x %d.\n", name, job.width, job.height);
        return false;
    case JpegReadJob::TooLarge:
        gConsole.Print("qmImage::ReadJPEG() : Out of memory.\n");
        return false;
    case JpegReadJob::Pixels:
        gConsole.Print("qmImage::ReadJPEG() : %s: Not a readable JPEG (%s).\n", name, job.error);
        return false;
    case JpegReadJob::Done:
        break;
    }
    // As with the other readers, a short file still gives its picture.
    if (job.truncated) gConsole.Print("qmImage::ReadJPEG() : %s: File may be truncated.\n", name);
    return true;
}

}  // namespace

bool qmReadJPEG(const uint8_t* data, size_t size, const char* name, qmImage& image) {
    image.Release();
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        gConsole.Print("qmImage::ReadJPEG() : %s: Not a JPEG file.\n", name);
        return false;
    }
    JpegReadJob job;
    DecodeJpeg(job, data, size);
    if (!Report(job, name)) return false;
    if (job.bottomUp) {
        image.Adopt(job.width, job.height, 3, std::move(job.pixels));
        return true;
    }
    int width = 0, height = 0;
    qmByteBuffer turned = Orient(job.pixels.get(), job.width, job.height, job.orientation, width, height);
    if (!turned) {
        gConsole.Print("qmImage::ReadJPEG() : Out of memory.\n");
        return false;
    }
    image.Adopt(width, height, 3, std::move(turned));
    return true;
}
