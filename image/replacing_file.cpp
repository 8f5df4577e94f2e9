/*
 * Keeps at most one temporary file: Open creates it, the stream passes bytes through buffer to its
 * C file, and Commit or Discard ends it. buffer.file is set while that file is open and temp is
 * non-empty while there is a file to remove. Discard tests both, so it can run from any state and
 * more than once.
 */
#include "image/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// buffer is declared before stream, so it already exists when stream is given its address.
qmReplacingFile::qmReplacingFile() : stream(&buffer) {}

qmReplacingFile::~qmReplacingFile() { Discard(); }

qmReplacingFile::FileBuffer::int_type qmReplacingFile::FileBuffer::overflow(int_type c) {
    // A call with eof carries no character to write, so it reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!file || std::fputc(c, file) == EOF) return traits_type::eof();
    return c;
}

std::streamsize qmReplacingFile::FileBuffer::xsputn(const char* s, std::streamsize n) {
    if (!file || n <= 0) return 0;
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file));
}

void qmReplacingFile::Discard() {
    if (buffer.file) {
        std::fclose(buffer.file);
        buffer.file = nullptr;
    }
    if (!temp.empty()) {
        std::remove(temp.c_str());
        temp.clear();
    }
    // Clears an error left by earlier writes, which would otherwise make the next Commit fail.
    stream.clear();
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
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    // On success the C file owns fd and fclose closes it; on failure fd must be closed by hand.
    buffer.file = fdopen(fd, "wb");
    if (!buffer.file) {
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool qmReplacingFile::Commit() {
    if (!buffer.file) return false;
    bool ok = !stream.fail() && std::fflush(buffer.file) == 0 && !std::ferror(buffer.file);
    // fclose stands first so that it runs even after an earlier failure, and its result counts
    // because it may report a late write error.
    ok = (std::fclose(buffer.file) == 0) && ok;
    buffer.file = nullptr;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (ok) {
        temp.clear();
    } else {
        Discard();
    }
    return ok;
}
