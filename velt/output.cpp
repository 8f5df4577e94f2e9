#include "velt/output.h"

#include <sys/stat.h>

#include "image/replacing_file.h"

bool CanCreateOutput(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
    // The writer's own temporary, opened and removed again: if it can be
    // made now, the picture can be written the same way later.
    qmReplacingFile probe;
    return probe.Open(path);
}
