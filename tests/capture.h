// Captures what a piece of code writes to standard error (the console).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Points descriptor 2 at a temporary file while body runs, then restores it and returns what was
// written; without a temporary file, body still runs.
template <typename F>
std::string CaptureStderr(F&& body) {
    std::fflush(stderr);
    char path[] = "/tmp/velt-capture-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        body();
        return "<no capture>";
    }
    int saved = dup(2);
    dup2(fd, 2);
    body();
    // Flushed before the switch back, so buffered text lands in the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    unlink(path);
    return s.str();
}
