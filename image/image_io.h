// Helpers shared by the picture readers and writers: checked buffer sizes
// and a file writer that replaces its target only once it is complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "image/image.h"

struct qmFileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
// A stream opened for reading, closed on every way out of a reader.
using qmInputFile = std::unique_ptr<FILE, qmFileCloser>;

enum class qmSizeCheck { Ok, Invalid, TooLarge };

// Bytes for a w x h picture of n bytes per pixel. Invalid when a factor is
// below 1; TooLarge when the product exceeds INT_MAX (64 MiB in fuzzing
// builds), which bounds every buffer a file can ask for.
qmSizeCheck qmCheckBufferSize(long long w, long long h, long long n, size_t* bytes);

// A zero-filled buffer, or none when the allocation fails.
qmByteBuffer qmAllocZeroed(size_t bytes);

// Writes into a temporary file beside the target and renames it over the
// target in Commit, so a failed write never leaves a truncated file where
// a good one stood. Without Commit the temporary is removed.
class qmReplacingFile {
public:
    qmReplacingFile() = default;
    ~qmReplacingFile();
    qmReplacingFile(const qmReplacingFile&) = delete;
    qmReplacingFile& operator=(const qmReplacingFile&) = delete;

    bool Open(const char* path);
    // Writes all of bytes; false on a short write.
    bool Write(const void* bytes, size_t size);
    // Flushes, closes and renames; false (temporary removed) on failure.
    bool Commit();

private:
    void Discard();

    std::string target;
    std::string temp;
    FILE* stream = nullptr;
};
