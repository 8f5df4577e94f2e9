// Writing a file in place of another: the bytes go to a temporary file
// beside the target, which is renamed over the target only once complete,
// so a failed write never leaves a truncated file where a good one stood.
// The picture writer and velt's up-front output check both use it, so the
// check creates exactly what the write will.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

class qmReplacingFile {
public:
    qmReplacingFile();
    // Removes the temporary unless Commit renamed it.
    ~qmReplacingFile();
    qmReplacingFile(const qmReplacingFile&) = delete;
    qmReplacingFile& operator=(const qmReplacingFile&) = delete;

    // Creates the temporary beside path, with the mode of the file it will
    // replace, or the mode a new file would get. False when it cannot be
    // created.
    bool Open(const char* path);
    // Where the bytes go; a short write sets badbit.
    std::ostream& Stream() { return stream; }
    // Flushes, closes and renames over the target. False, with the
    // temporary removed and the target untouched, when any write failed.
    bool Commit();

private:
    // Passes every write straight to the C stream, which buffers.
    class FileBuffer : public std::streambuf {
    public:
        FILE* file = nullptr;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
    };

    void Discard();

    std::string target;
    std::string temp;
    FileBuffer buffer;
    std::ostream stream;
};
