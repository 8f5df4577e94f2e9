// qmImage: the picture buffer (rows from row 0, bytes red, green, blue
// and optionally alpha), with its place in a larger picture when it is a
// part of one. The Targa, PCX, PPM, PNG and JPEG readers work on
// bytes in memory and the writers on a stream; CreateFromFile and
// WriteToFile choose them by the file name's extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <string>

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

// Where a picture belongs when it is a part of a larger one: the whole
// picture's size and the column and row of the part's top-left pixel in
// it, counted from the whole's left and top edges. An ordinary picture has
// no place (a whole width of 0).
struct qmImagePlace {
    int wholeWidth = 0, wholeHeight = 0;
    int left = 0, top = 0;
    bool IsSet() const { return wholeWidth > 0; }
};

// The text a part file carries: "velt part <left>,<top> of <W>x<H>".
std::string qmPlaceText(const qmImagePlace& place);
// Reads that text (len bytes, no terminator needed) into place: the exact
// spelling, numbers up to INT_MAX and a whole of at least 1 x 1.
bool qmParsePlaceText(const char* text, size_t len, qmImagePlace& place);
// Whether a w x h picture at place lies inside its whole.
bool qmPlaceFits(const qmImagePlace& place, int w, int h);
// Whether the format path's extension names records place for a w x h
// part: PNG and PPM always, Targa while the origin fields (16 bits, from
// the whole's left and bottom edges) hold it.
bool qmCanRecordPlace(const char* path, const qmImagePlace& place, int w, int h);

class qmImage;

// Readers of one format each, over the size bytes at data; they never look
// past data + size. name stands for the bytes in messages (the file's
// path). On failure out is left empty and the reason printed; bytes that
// end before the picture does leave its remaining pixels zero, as a
// truncated file does, and mark the picture truncated. A part's place is
// taken from the file only when it is whole and consistent; otherwise
// the picture simply has none.
bool qmReadTGA(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPCX(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPPM(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadPNG(const uint8_t* data, size_t size, const char* name, qmImage& out);
bool qmReadJPEG(const uint8_t* data, size_t size, const char* name, qmImage& out);

// Whether the format can hold the picture; prints why not. The writers
// check this themselves; WriteToFile asks first so that a refused picture
// never creates a file.
bool qmCanWriteTGA(const qmImage& image, const char* name);
// The size part of qmCanWriteTGA, for a picture not made yet.
bool qmTGASizeFits(int width, int height, const char* name);
bool qmCanWritePPM(const qmImage& image, const char* name);
bool qmCanWritePNG(const qmImage& image, const char* name);

// Writers of one format each to out; name stands for the destination in
// messages. A picture with a place is written with it. False, with the reason printed, when the picture is refused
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
    const qmImagePlace& GetPlace() const { return place; }
    // Kept until the picture is created or read again.
    void SetPlace(const qmImagePlace& p) { place = p; }
    // Whether the file read held fewer pixel bytes than its header promised.
    bool IsTruncated() const { return truncated; }

    // Case-insensitive (A-Z only) comparison of the path's extension, the
    // text from its last '.', with ext.
    static bool HasExtension(const char* path, const char* ext);

private:
    // The readers fill a picture through these only.
    friend bool qmReadTGA(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPCX(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPPM(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadPNG(const uint8_t*, size_t, const char*, qmImage&);
    friend bool qmReadJPEG(const uint8_t*, size_t, const char*, qmImage&);

    void Release();
    void Adopt(int w, int h, int n, qmByteBuffer buffer);

    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    qmByteBuffer data;
    qmImagePlace place;
    bool truncated = false;
};
