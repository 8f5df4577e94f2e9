#include "image/image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "image/image_io.h"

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

qmByteBuffer qmAllocZeroed(size_t bytes) {
    return qmByteBuffer(static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1)));
}

qmReplacingFile::~qmReplacingFile() { Discard(); }

void qmReplacingFile::Discard() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!temp.empty()) {
        std::remove(temp.c_str());
        temp.clear();
    }
}

bool qmReplacingFile::Open(const char* path) {
    Discard();
    target = path;
    std::string name = target + ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) return false;
    temp = name;
    // mkstemp creates the file private to its owner; give the result the
    // mode the replaced file had, or what a fresh file would get.
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool qmReplacingFile::Write(const void* bytes, size_t size) {
    if (!stream) return false;
    if (size == 0) return true;
    return std::fwrite(bytes, 1, size, stream) == size;
}

bool qmReplacingFile::Commit() {
    if (!stream) return false;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    ok = (std::fclose(stream) == 0) && ok;
    stream = nullptr;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (ok) {
        temp.clear();
    } else {
        Discard();
    }
    return ok;
}

qmImage::~qmImage() = default;

void qmImage::Release() {
    data.reset();
    width = 0;
    height = 0;
    bytesPerPixel = 0;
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

bool qmImage::CreateFromFile(const char* path) {
    Release();
    if (HasExtension(path, ".ppm")) return ReadPPM(path);
    if (HasExtension(path, ".pcx")) return ReadPCX(path);
    if (HasExtension(path, ".tga")) return ReadTGA(path);
    if (HasExtension(path, ".png")) return ReadPNG(path);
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
    if (HasExtension(path, ".ppm")) return WritePPM(path);
    if (HasExtension(path, ".tga")) return WriteTGA(path);
    if (HasExtension(path, ".png")) return WritePNG(path);
    gConsole.Print("qmImage::WriteToFile() : %s: Unsupported output format.\n", path);
    return false;
}
