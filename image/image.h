// qmImage: the picture buffer (rows from row 0, bytes red, green, blue
// and optionally alpha). The Targa, PCX, PPM and PNG readers work on
// bytes in memory and the writers on a stream; CreateFromFile and
// WriteToFile choose them by the file name's extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <memory>

struct qmPixel {
    unsigned char r, g, b, a;
    qmPixel() {}
    qmPixel(unsigned char r_, unsigned char g_, unsigned char b_, unsigned char a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// Pixel buffers come from calloc: large zeroed blocks then cost no memory
// until touched, which keeps a truncated file that promises a huge picture
// cheap.
struct qmFreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};
using qmByteBuffer = std::unique_ptr<unsigned char[], qmFreeBytes>;

class qmImage;

// Readers of one format each, over the size bytes at data; they never look
// past data + size. name stands for the bytes in messages (the file's
// path). On failure out is left empty and the reason printed; bytes that
// end before the picture does leave its remaining pixels zero, as a
// truncated file does.
bool qmReadTGA(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPCX(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPPM(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPNG(const uint8_t* data, size_t size, const char* name, qmImage& out);

// Whether the format can hold the picture; prints why not. The writers
// check this themselves; WriteToFile asks first so that a refused picture
// never creates a file.
bool qmCanWriteTGA(const qmImage& image, const char* name);
// The size part of qmCanWriteTGA, for a picture not made yet.
bool qmTGASizeFits(int width, int height, const char* name);
bool qmCanWritePPM(const qmImage& image, const char* name);
bool qmCanWritePNG(const qmImage& image, const char* name);

// Writers of one format each to out; name stands for the destination in
// messages. False, with the reason printed, when the picture is refused
// or out fails.
bool qmWriteTGA(const qmImage& image, std::ostream& out, const char* name);
bool qmWritePPM(const qmImage& image, std::ostream& out, const char* name);
bool qmWritePNG(const qmImage& image, std::ostream& out, const char* name);

class qmImage {
public:
    qmImage() = default;
    ~qmImage();
    qmImage(const qmImage&) = delete;
    qmImage& operator=(const qmImage&) = delete;

    // Reads the whole file and hands it to the reader its extension names.
    bool CreateFromFile(const char* path);
    bool CreateBlank(int width, int height, int bytesPerPixel);
    void SetPixel(int x, int y, const qmPixel& p);
    void GetPixel(int x, int y, qmPixel& out) const;
    void FlipVertical();
    // Writes with the writer the extension names, in place of any file at
    // path only once the whole picture is written.
    bool WriteToFile(const char* path) const;
    // Whether WriteToFile could write a picture of width x height to path
    // as far as the name and the size tell: an extension that names a
    // writer, and a size its format holds. Prints what WriteToFile would
    // print otherwise; touches no file.
    static bool CanWriteTo(const char* path, int width, int height);
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetBytesPerPixel() const { return bytesPerPixel; }
    const unsigned char* GetData() const { return data.get(); }
    unsigned char* GetData() { return data.get(); }

    // Case-insensitive (A-Z only) comparison of the path's extension, the
    // text from its last '.', with ext.
    static bool HasExtension(const char* path, const char* ext);

private:
    // The readers fill a picture through these only.
    friend bool qmReadTGA(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPCX(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPPM(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPNG(const uint8_t*, size_t, const char*, qmImage&);

    void Release();
    void Adopt(int w, int h, int n, qmByteBuffer buffer);

    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    qmByteBuffer data;
};
