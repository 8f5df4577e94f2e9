/*
 * Opens a file, finds its length where it can and refills one fixed block in place. Open reads no
 * data: it leaves pos and len equal, so the first Run calls Fill. Each successful Fill overwrites
 * the block, so pointers taken from it hold only until then.
 */
#include "scene/scan_buffer.h"

#include <sys/stat.h>

#include <new>
#include <utility>

bool qmScanBuffer::Open(const char* path, long long& size) {
    Close();
    std::unique_ptr<FILE, Closer> f(std::fopen(path, "rb"));
    if (!f) return false;
    // Opening a directory succeeds on some systems, but it has no bytes to
    // read: it is a file that cannot be opened.
    struct stat st;
    bool regular = false;
    if (fstat(fileno(f.get()), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        regular = S_ISREG(st.st_mode);
    }
    size = -1;
    if (regular && std::fseek(f.get(), 0, SEEK_END) == 0) {
        size = std::ftell(f.get());
        if (std::fseek(f.get(), 0, SEEK_SET) != 0) size = -1;
    }
    block.reset(new (std::nothrow) unsigned char[kBlockSize + kPad]());
    if (!block) return false;
    // Handed over only once the block exists, so IsOpen stays false after each failure above.
    file = std::move(f);
    pos = len = 0;
    blockOffset = 0;
    atEnd = false;
    return true;
}

void qmScanBuffer::Close() {
    file.reset();
    block.reset();
    pos = len = 0;
}

bool qmScanBuffer::Fill() {
    if (atEnd || !file) return false;
    const size_t n = std::fread(block.get(), 1, kBlockSize, file.get());
    if (n == 0) {
        atEnd = true;
        return false;
    }
    // len is still the old block's here: 0 on the first call, 65536 after a full block.
    blockOffset += static_cast<long long>(len);
    pos = 0;
    len = n;
    block[n] = 0;
    return true;
}
