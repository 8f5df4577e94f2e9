// The readers over bytes in memory, the writers to a stream, and the
// file input that CreateFromFile hands to the readers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/image_test_util.h"

namespace {

using Reader = bool (*)(const uint8_t*, size_t, const char*, qmImage&);

// Bytes placed so that they end where an unreadable page begins: a reader
// that looks even one byte past the end faults, in any build.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t capacity) {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the capacity up to whole pages and adds one for the guard. With 4096-byte pages,
        // a capacity of 4096 gives 4096 + 4096 = 8192 bytes.
        length = (capacity + page - 1) / page * page + page;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        // If the guard cannot be set up the mapping is given back, so Ok is true only with a
        // working guard page.
        if (base && mprotect(base + length - page, page, PROT_NONE) != 0) {
            munmap(base, length);
            base = nullptr;
        }
    }
    ~GuardedBytes() {
        if (base) munmap(base, length);
    }
    bool Ok() const { return base != nullptr; }
    // Copies the bytes so that the last one touches the guard page. They must fit the capacity
    // given to the constructor. The pointer holds this content until the next Place overwrites it.
    // For an empty string it is the start of the guard page itself, so reading a single byte
    // faults.
    const uint8_t* Place(const std::string& bytes) {
        uint8_t* at = base + length - page - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    size_t page = 0;
    size_t length = 0;
    uint8_t* base = nullptr;
};

// The sample comes from the writer, since a PNG's compressed data and checksums are awkward to
// write by hand. Colours and alpha vary from pixel to pixel.
std::string PngBytes() {
    qmImage picture;
    EXPECT_TRUE(picture.CreateBlank(5, 3, 4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, qmPixel(x * 50, y * 100, x ^ y, 255 - x));
    std::ostringstream out;
    EXPECT_TRUE(qmWritePNG(picture, out, "p"));
    return out.str();
}

// Every prefix of a good file, ending right at the guard page: each loads
// or fails with a message, and none is read past its end. The whole file
// loads silently.
TEST(SpanReaders, NoPrefixIsReadPastItsEnd) {
    // The samples are tiny so that trying each length stays quick. Their pixel bytes match the
    // declared sizes, such as 3 x 2 x 3 = 18 for the PPM, as the whole file has to load without a
    // warning.
    struct Good {
        const char* what;
        Reader read;
        std::string bytes;
    } goods[] = {
        {"targa with image ID", qmReadTGA, TgaHeader(3, 2, 24, 0, 2, 0, 4) + "IDID" + std::string(18, '\x11')},
        {"16-bit targa", qmReadTGA, TgaHeader(3, 2, 16, 1) + std::string(12, '\x81')},
        {"paletted PCX", qmReadPCX,
         PcxHeader(0, 0, 2, 1, 1, 4) + Bytes({0xC3, 0x01, 0x02, 0x03, 0xC4, 0x04}) + PcxPalette()},
        {"three-plane PCX", qmReadPCX, PcxHeader(0, 0, 2, 1, 3, 3) + Bytes({0xD2, 0x07})},
        {"PPM", qmReadPPM, "P6\n# c\n3 2\n255\n" + std::string(18, '\x22')},
        {"PNG", qmReadPNG, PngBytes()},
    };
    GuardedBytes guarded(4096);
    ASSERT_TRUE(guarded.Ok());
    for (const Good& g : goods) {
        // The last round has cut equal to the size and so tests the whole file.
        for (size_t cut = 0; cut <= g.bytes.size(); ++cut) {
            const uint8_t* at = guarded.Place(g.bytes.substr(0, cut));
            qmImage image;
            bool ok = false;
            std::string err = CaptureStderr([&] { ok = g.read(at, cut, "cut", image); });
            // A shortened file may still load. The PPM sample cut to 12 bytes ends in the first
            // digit of 255; that 2 is taken as the third header number, and the picture loads with
            // zero pixels and a warning.
            if (ok) {
                EXPECT_GT(image.GetWidth() * image.GetHeight(), 0) << g.what << " cut at " << cut;
                EXPECT_NE(image.GetData(), nullptr) << g.what << " cut at " << cut;
            } else {
                // A failure needs both a message and an image without data, so a caller is never
                // left with half a picture.
                EXPECT_NE(err, "") << g.what << " cut at " << cut;
                EXPECT_EQ(image.GetData(), nullptr) << g.what << " cut at " << cut;
            }
            if (cut == g.bytes.size()) {
                EXPECT_TRUE(ok) << g.what;
                EXPECT_EQ(err, "") << g.what;
            }
        }
    }
}

// The name given stands for the bytes in every message.
TEST(SpanReaders, MessagesNameTheGivenName) {
    // The given name, tex 1, is no path, which shows that the readers take it as plain text. The
    // Targa case declares 2 x 1 x 3 = 6 pixel bytes and supplies 3, so it loads with a warning,
    // while the others are refused. The result is therefore not compared here, just the message.
    struct Case {
        Reader read;
        std::string bytes;
        std::string message;
    } cases[] = {
        {qmReadTGA, TgaHeader(2, 1, 24) + "abc", "qmImage::ReadTGA() : tex 1: File may be truncated.\n"},
        {qmReadPCX, "", "qmImage::ReadPCX() : tex 1: File may be truncated.\n"},
        {qmReadPPM, "P3\n", "qmImage::ReadPPM() : tex 1: Not a raw PPM file.\n"},
        {qmReadPNG, "GIF89a", "qmImage::ReadPNG() : tex 1: Not a PNG file.\n"},
    };
    for (const Case& c : cases) {
        qmImage image;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(CaptureStderr([&] { c.read(data, c.bytes.size(), "tex 1", image); }), c.message);
    }
}

// Accepts the first limit bytes, then fails like a full disk.
class LimitedBuffer : public std::streambuf {
public:
    // left counts the bytes still accepted. Both write functions lower it, so single characters
    // and blocks share one limit.
    explicit LimitedBuffer(size_t limit) : left(limit) {}

protected:
    // No put area is ever set, so each single character arrives here. A call with eof asks for no
    // write and succeeds even when the limit is used up.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (left == 0) return traits_type::eof();
        --left;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        // Takes as much as fits and returns that count. With 10 left and a block of 18 it returns
        // 10, and ostream::write sets badbit because the count is short.
        std::streamsize taken = n < static_cast<std::streamsize>(left) ? n : static_cast<std::streamsize>(left);
        left -= static_cast<size_t>(taken);
        return taken;
    }

private:
    size_t left;
};

// The extension selects the format in WriteToFile, and function is the name expected in the
// failure message.
struct WriterCase {
    const char* extension;
    const char* function;
    bool (*write)(const qmImage&, std::ostream&, const char*);
};

const WriterCase kWriters[] = {
    {".tga", "WriteTGA", qmWriteTGA},
    {".ppm", "WritePPM", qmWritePPM},
    {".png", "WritePNG", qmWritePNG},
};

// A stream receives the very bytes the file would hold; a stream that
// fails part-way gives the writer's failure message.
TEST(StreamWriters, WriteTheFileBytesAndReportAFailingStream) {
    TempDir dir;
    qmImage picture;
    ASSERT_TRUE(picture.CreateBlank(6, 4, 3));
    // 37 is odd, so i * 37 + 5 repeats only after 256 steps and the 72 bytes all differ.
    for (int i = 0; i < 6 * 4 * 3; ++i) picture.GetData()[i] = static_cast<unsigned char>(i * 37 + 5);
    for (const WriterCase& w : kWriters) {
        std::string path = dir.File(std::string("out") + w.extension);
        ASSERT_TRUE(picture.WriteToFile(path.c_str()));
        std::ostringstream out;
        EXPECT_EQ(CaptureStderr([&] { EXPECT_TRUE(w.write(picture, out, "out")); }), "") << w.extension;
        EXPECT_EQ(out.str(), ReadFile(path)) << w.extension;

        // The stream fails at the first byte, then inside the header for Targa and PPM, then at
        // the very last byte, where a writer that ignored its final write would still report
        // success.
        for (size_t limit : {size_t(0), size_t(10), out.str().size() - 1}) {
            LimitedBuffer buffer(limit);
            std::ostream failing(&buffer);
            // Starts as true, so the check below proves that the writer returned false.
            bool ok = true;
            std::string err = CaptureStderr([&] { ok = w.write(picture, failing, "out"); });
            EXPECT_FALSE(ok) << w.extension << " limit " << limit;
            EXPECT_EQ(err, std::string("qmImage::") + w.function + "() : out: Failed to write image.\n")
                << w.extension << " limit " << limit;
        }
    }
}

// Files that are no regular file: a pipe is read in growing blocks to its
// end; a directory reads as no bytes at all, as an empty file does.
TEST(FileInput, PipesAndDirectories) {
    TempDir dir;
    const int w = 200, h = 150;
    std::string pixels;
    // i * 7 alone repeats every 256 bytes, so a lost or doubled block could pass unseen. Adding i
    // / 600, the row number at 600 bytes a row, breaks that pattern.
    for (int i = 0; i < w * h * 3; ++i) pixels.push_back(static_cast<char>(i * 7 + i / 600));
    std::string ppm = "P6\n200 150\n255\n" + pixels;
    std::string pipe = dir.File("pipe.ppm");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The writer needs a thread of its own: opening a pipe for writing waits until the other end
    // is opened for reading, which happens in CreateFromFile below.
    std::thread writer([&] {
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        for (size_t at = 0; at < ppm.size();) {
            ssize_t n = write(fd, ppm.data() + at, ppm.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // Closing the last writing end is what gives the reader its end of file.
        close(fd);
    });
    qmImage image;
    EXPECT_EQ(CaptureStderr([&] { EXPECT_TRUE(image.CreateFromFile(pipe.c_str())); }), "");
    // The thread uses pipe and ppm by reference, so it must finish before they go out of scope.
    writer.join();
    EXPECT_EQ(image.GetWidth(), w);
    EXPECT_EQ(Pixels(image), pixels);

    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"d.tga", "qmImage::ReadTGA() : %s: Not a valid TGA.\n"},
        {"d.pcx", "qmImage::ReadPCX() : %s: File may be truncated.\n"},
        {"d.ppm", "qmImage::ReadPPM() : %s: Not a raw PPM file.\n"},
        {"d.png", "qmImage::ReadPNG() : %s: Not a PNG file.\n"},
    };
    // The extension still picks the reader for a directory, so each message is the one that reader
    // gives for empty input.
    for (const Case& c : cases) {
        std::string path = dir.File(c.name);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_EQ(CaptureStderr([&] { EXPECT_FALSE(image.CreateFromFile(path.c_str())); }), expected);
    }
}

}  // namespace
