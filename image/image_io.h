// Helpers shared by the picture readers and writers: checked buffer sizes
// and reading a byte span in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image.h"

enum class qmSizeCheck { Ok, Invalid, TooLarge };

// Bytes for a w x h picture of n bytes per pixel. Invalid when a factor is
// below 1; TooLarge when the product exceeds INT_MAX (64 MiB in fuzzing
// builds), which bounds every buffer a file can ask for.
qmSizeCheck qmCheckBufferSize(long long w, long long h, long long n, size_t* bytes);
// That limit in bytes, for decoders that bound their own working memory.
size_t qmBufferLimit();

// A zero-filled buffer, or none when the allocation fails.
qmByteBuffer qmAllocZeroed(size_t bytes);

// Whether the Targa origin fields (16 bits each, the part's bottom-left
// corner from the whole's bottom-left) hold a w x h part at place.
bool qmTargaCanRecordPlace(const qmImagePlace& place, int w, int h);

// Reads a byte span front to back the way a reader would read a file:
// a read that runs into the end gets what is left, and nothing past the
// end is ever touched.
class qmByteCursor {
public:
    qmByteCursor(const uint8_t* data, size_t size) : data(data), size(size) {}

    // Copies up to count bytes to out; returns how many there were.
    size_t Read(void* out, size_t count) {
        size_t n = count < size - pos ? count : size - pos;
        if (n) std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    }
    // The next byte, or -1 at the end.
    int Get() { return pos < size ? data[pos++] : -1; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
