// qmImage: the picture buffer (rows from row 0, bytes red, green, blue
// and optionally alpha) and its Targa, PCX, PPM and PNG readers and
// writers, chosen by the file name's extension.
#pragma once

#include <cstddef>
#include <cstdlib>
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

class qmImage {
public:
    qmImage() = default;
    ~qmImage();
    qmImage(const qmImage&) = delete;
    qmImage& operator=(const qmImage&) = delete;

    bool CreateFromFile(const char* path);
    bool CreateBlank(int width, int height, int bytesPerPixel);
    void SetPixel(int x, int y, const qmPixel& p);
    void GetPixel(int x, int y, qmPixel& out) const;
    void FlipVertical();
    bool WriteToFile(const char* path) const;
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetBytesPerPixel() const { return bytesPerPixel; }
    const unsigned char* GetData() const { return data.get(); }
    unsigned char* GetData() { return data.get(); }

    bool ReadTGA(const char* path);
    bool WriteTGA(const char* path) const;
    bool ReadPCX(const char* path);
    bool ReadPPM(const char* path);
    bool WritePPM(const char* path) const;
    bool ReadPNG(const char* path);
    bool WritePNG(const char* path) const;

    // Case-insensitive (A-Z only) comparison of the path's extension, the
    // text from its last '.', with ext.
    static bool HasExtension(const char* path, const char* ext);

private:
    void Release();
    void Adopt(int w, int h, int n, qmByteBuffer buffer);

    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    qmByteBuffer data;
};
