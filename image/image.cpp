#include "image/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/console.h"
#include "image/image_io.h"
#include "image/replacing_file.h"

// The fuzzers lower the limit: a sanitized allocation of 2 GiB takes
// seconds, which would leave a fuzzer a few inputs a minute. The checks
// are the same, only the bound differs.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
static const long long kMaxBufferBytes = 64LL << 20;
#else
static const long long kMaxBufferBytes = INT_MAX;
#endif

qmSizeCheck qmCheckBufferSize(long long w, long long h, long long n, size_t* bytes) {
    if (w < 1 || h < 1 || n < 1) return qmSizeCheck::Invalid;
    // Divide instead of multiply so that no intermediate product overflows.
    if (w > kMaxBufferBytes / h) return qmSizeCheck::TooLarge;
    long long wh = w * h;
    if (wh > kMaxBufferBytes / n) return qmSizeCheck::TooLarge;
    *bytes = static_cast<size_t>(wh * n);
    return qmSizeCheck::Ok;
}

size_t qmBufferLimit() { return static_cast<size_t>(kMaxBufferBytes); }

qmByteBuffer qmAllocZeroed(size_t bytes) {
    return qmByteBuffer(static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1)));
}

qmImage::~qmImage() = default;

void qmImage::Release() {
    data.reset();
    width = 0;
    height = 0;
    bytesPerPixel = 0;
    place = qmImagePlace();
    truncated = false;
}

void qmImage::Adopt(int w, int h, int n, qmByteBuffer buffer) {
    data = std::move(buffer);
    width = w;
    height = h;
    bytesPerPixel = n;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool qmImage::HasExtension(const char* path, const char* ext) {
    if (!path || !ext) return false;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    for (;; ++dot, ++ext) {
        if (LowerAscii(*dot) != LowerAscii(*ext)) return false;
        if (*dot == '\0') return true;
    }
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

enum class FileRead { Ok, OpenFailed, TooLarge };

// Reads all of path into bytes. A regular file's size is checked against
// the buffer limit before anything is allocated; other files are read in
// growing blocks, refused once they pass it. A read error ends the bytes
// where it happened, just as the end of the file would.
FileRead ReadWholeFile(const char* path, qmByteBuffer& bytes, size_t& size) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return FileRead::OpenFailed;
    const size_t limit = static_cast<size_t>(kMaxBufferBytes);
    size_t capacity = 64 << 10;
    struct stat st;
    if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<unsigned long long>(st.st_size) > limit) return FileRead::TooLarge;
        // One byte more than the file holds, so that its end shows up
        // without another allocation.
        capacity = static_cast<size_t>(st.st_size) + 1;
    }
    qmByteBuffer buffer(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!buffer) return FileRead::TooLarge;
    size_t used = 0;
    for (;;) {
        used += std::fread(buffer.get() + used, 1, capacity - used, f.get());
        if (used > limit) return FileRead::TooLarge;
        if (used < capacity) break;
        size_t grown = capacity > limit / 2 ? limit + 1 : 2 * capacity;
        unsigned char* larger = static_cast<unsigned char*>(std::realloc(buffer.get(), grown));
        if (!larger) return FileRead::TooLarge;
        buffer.release();
        buffer.reset(larger);
        capacity = grown;
    }
    bytes = std::move(buffer);
    size = used;
    return FileRead::Ok;
}

struct Reader {
    const char* extension;
    const char* function;  // names the reader in messages
    bool (*read)(const uint8_t*, size_t, const char*, qmImage&);
};

const Reader kReaders[] = {
    {".ppm", "qmImage::ReadPPM()", qmReadPPM},
    {".pcx", "qmImage::ReadPCX()", qmReadPCX},
    {".tga", "qmImage::ReadTGA()", qmReadTGA},
    {".png", "qmImage::ReadPNG()", qmReadPNG},
    {".jpg", "qmImage::ReadJPEG()", qmReadJPEG},
    {".jpeg", "qmImage::ReadJPEG()", qmReadJPEG},
};

struct Writer {
    const char* extension;
    const char* function;
    bool (*canWrite)(const qmImage&, const char*);
    bool (*write)(const qmImage&, std::ostream&, const char*);
    bool (*sizeFits)(int, int, const char*);  // null: any size the buffer holds
};

const Writer kWriters[] = {
    {".ppm", "qmImage::WritePPM()", qmCanWritePPM, qmWritePPM, nullptr},
    {".tga", "qmImage::WriteTGA()", qmCanWriteTGA, qmWriteTGA, qmTGASizeFits},
    {".png", "qmImage::WritePNG()", qmCanWritePNG, qmWritePNG, nullptr},
};

}  // namespace

bool qmImage::CreateFromFile(const char* path) {
    Release();
    for (const Reader& r : kReaders) {
        if (!HasExtension(path, r.extension)) continue;
        qmByteBuffer bytes;
        size_t size = 0;
        switch (ReadWholeFile(path, bytes, size)) {
        case FileRead::OpenFailed:
            gConsole.Print("%s : %s: Failed to open file.\n", r.function, path);
            return false;
        case FileRead::TooLarge:
            gConsole.Print("%s : Out of memory.\n", r.function);
            return false;
        case FileRead::Ok:
            break;
        }
        return r.read(bytes.get(), size, path, *this);
    }
    gConsole.Print("qmImage::CreateFromFile() : %s: Unrecognized image format.\n", path);
    return false;
}

bool qmImage::CreateBlank(int w, int h, int n) {
    Release();
    size_t bytes = 0;
    // Only 3 and 4 bytes per pixel: SetPixel and GetPixel touch three bytes
    // of every pixel.
    qmByteBuffer buffer;
    if (n >= 3 && n <= 4 && qmCheckBufferSize(w, h, n, &bytes) == qmSizeCheck::Ok) buffer = qmAllocZeroed(bytes);
    if (!buffer) {
        gConsole.Print("qmImage::CreateBlank() : Out of memory.\n");
        return false;
    }
    Adopt(w, h, n, std::move(buffer));
    return true;
}

void qmImage::SetPixel(int x, int y, const qmPixel& p) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    unsigned char* q = data.get() + (static_cast<size_t>(x) + static_cast<size_t>(y) * width) * bytesPerPixel;
    q[0] = p.r;
    q[1] = p.g;
    q[2] = p.b;
    if (bytesPerPixel > 3) q[3] = p.a;
}

void qmImage::GetPixel(int x, int y, qmPixel& out) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    const unsigned char* q = data.get() + (static_cast<size_t>(x) + static_cast<size_t>(y) * width) * bytesPerPixel;
    out.r = q[0];
    out.g = q[1];
    out.b = q[2];
    out.a = bytesPerPixel >= 4 ? q[3] : 255;
}

void qmImage::FlipVertical() {
    if (!data) return;
    // Swapping rows in place gives the same picture as copying into a
    // second buffer, and cannot fail for lack of memory.
    size_t row = static_cast<size_t>(width) * bytesPerPixel;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = data.get() + top * row;
        unsigned char* b = data.get() + bottom * row;
        std::swap_ranges(a, a + row, b);
    }
}

bool qmImage::WriteToFile(const char* path) const {
    for (const Writer& w : kWriters) {
        if (!HasExtension(path, w.extension)) continue;
        // A picture the format refuses never gets as far as a file.
        if (!w.canWrite(*this, path)) return false;
        qmReplacingFile file;
        if (!file.Open(path)) {
            gConsole.Print("%s : %s: Failed to open file.\n", w.function, path);
            return false;
        }
        if (!w.write(*this, file.Stream(), path)) return false;
        if (!file.Commit()) {
            gConsole.Print("%s : %s: Failed to write image.\n", w.function, path);
            return false;
        }
        return true;
    }
    gConsole.Print("qmImage::WriteToFile() : %s: Unsupported output format.\n", path);
    return false;
}

bool qmImage::CanWriteTo(const char* path, int width, int height) {
    for (const Writer& w : kWriters)
        if (HasExtension(path, w.extension)) return !w.sizeFits || w.sizeFits(width, height, path);
    gConsole.Print("qmImage::WriteToFile() : %s: Unsupported output format.\n", path);
    return false;
}
