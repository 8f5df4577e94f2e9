// qmScanBuffer: a file read block by block into a buffer that the
// tokenizer scans in place, which is what keeps large scenes fast. Every
// run of bytes the tokenizer takes goes through Run, the one loop that
// crosses from one block into the next.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

class qmScanBuffer {
public:
    static const size_t kBlockSize = 1 << 16;
    // Bytes after the block's data: the first is a zero, which no run of
    // white space, number or key takes, so those runs need no end test;
    // short tokens are copied in one fixed move that may read past them,
    // and numbers are read a word at a time.
    static const size_t kPad = 16;

    // Opens a file for reading, false when it cannot be opened or is a
    // directory; size is its length, or -1 when that is unknown (a pipe).
    bool Open(const char* path, long long& size);
    void Close();
    bool IsOpen() const { return file != nullptr; }

    // The next block into the buffer; false at the end of the input, for
    // good (a read error ends it too).
    bool Fill();

    // One run of bytes from the scan position on, block after block:
    // find(p, end) gives the first byte in [p, end] the run stops at (end
    // when it goes on), take(p, q) is shown each piece. True when the run
    // stopped at a byte, which is then the scan position; false at the end
    // of the input.
    template <class Find, class Take>
    bool Run(Find&& find, Take&& take) {
        for (;;) {
            if (pos == len && !Fill()) return false;
            const unsigned char* const p = block.get() + pos;
            const unsigned char* const end = block.get() + len;
            const unsigned char* const q = find(p, end);
            take(p, q);
            pos = static_cast<size_t>(q - block.get());
            if (q < end) return true;
        }
    }

    // The scan position and the end of the block's data, with the zero
    // after it.
    const unsigned char* At() const { return block.get() + pos; }
    const unsigned char* End() const { return block.get() + len; }
    void MoveTo(const unsigned char* p) { pos = static_cast<size_t>(p - block.get()); }
    void Skip(size_t bytes) { pos += bytes; }
    // Offset in the file of p in the block, and of the scan position.
    long long OffsetOf(const unsigned char* p) const { return blockOffset + (p - block.get()); }
    long long Offset() const { return blockOffset + static_cast<long long>(pos); }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file;
    std::unique_ptr<unsigned char[]> block;
    size_t pos = 0;
    size_t len = 0;
    long long blockOffset = 0;  // of the block's first byte in the file
    bool atEnd = false;
};
