/*
 * Serves lines, counted bytes and skips from a file or a block of memory through one window, the
 * unread bytes between cur and lim. Refill moves the unread rest to the front of the buffer and
 * reads more behind it, so pointers handed out by NextLine hold only until the next refill. Memory
 * input starts with atEnd set and therefore never refills.
 */
#include "model/input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "model/text.h"

qmModelInput::qmModelInput(FILE* file, size_t blockBytes) : file(file), buffer(blockBytes < kMaxNeed ? kMaxNeed : blockBytes) {
    cur = lim = buffer.data();
    struct stat info;
    const int fd = fileno(file);
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Bytes before the current file position are not counted as input.
        long position = std::ftell(file);
        size = static_cast<long long>(info.st_size) - (position > 0 ? position : 0);
    }
}

qmModelInput::qmModelInput(const char* data, size_t size)
    : cur(data), lim(data + size), atEnd(true), size(static_cast<long long>(size)), readFromFile(size) {}

long long qmModelInput::Left() const {
    if (size < 0) return -1;
    // readFromFile includes bytes still waiting in the window, so they are added back: size 100,
    // 60 read and 10 unread leave 50.
    long long left = size - readFromFile + (lim - cur);
    return left < 0 ? 0 : left;
}

bool qmModelInput::Refill() {
    if (atEnd) return false;
    size_t unread = static_cast<size_t>(lim - cur);
    if (unread > 0 && cur != buffer.data()) std::memmove(buffer.data(), cur, unread);
    if (unread == buffer.size()) {
        // A line longer than the buffer: the buffer grows with it, up to
        // the line limit.
        if (buffer.size() >= kMaxLineBytes) {
            problem = FormatText("line longer than %zu MiB", kMaxLineBytes >> 20);
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Both pointers are derived anew, since resize may have moved the buffer.
    cur = buffer.data();
    lim = cur + unread;
    size_t n = std::fread(buffer.data() + unread, 1, buffer.size() - unread, file);
    lim += n;
    readFromFile += static_cast<long long>(n);
    if (n == 0) {
        atEnd = true;
        if (std::ferror(file)) {
            problem = FormatText("cannot read file (%s)", std::strerror(errno));
            readFailed = true;
        }
        return false;
    }
    return true;
}

bool qmModelInput::NextLine(const char*& begin, const char*& end) {
    // An offset, not a pointer, because Refill moves the data; it spares searching the same bytes
    // again.
    size_t scanned = 0;
    for (;;) {
        const void* feed = std::memchr(cur + scanned, '\n', static_cast<size_t>(lim - cur) - scanned);
        if (feed) {
            begin = cur;
            end = static_cast<const char*>(feed);
            cur = end + 1;
            return true;
        }
        scanned = static_cast<size_t>(lim - cur);
        if (!Refill()) break;
    }
    if (!problem.empty() || cur == lim) return false;
    // The last line of a file may lack its line feed.
    begin = cur;
    end = lim;
    cur = lim;
    return true;
}

bool qmModelInput::NeedMore(size_t n) {
    while (static_cast<size_t>(lim - cur) < n)
        if (!Refill()) return false;
    return true;
}

bool qmModelInput::Skip(unsigned long long n) {
    for (;;) {
        size_t here = static_cast<size_t>(lim - cur);
        if (n <= here) {
            cur += n;
            return true;
        }
        n -= here;
        cur = lim;
        if (!Refill()) return false;
    }
}

bool qmModelInput::StartsWith(const char* magic, size_t n) {
    Need(n);
    return static_cast<size_t>(lim - cur) >= n && std::memcmp(cur, magic, n) == 0;
}
