#include "model/model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/text.h"

namespace {

std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Extension(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return ToLower(path.substr(dot));
}

bool StartsWithPlyMagic(const std::string& data) {
    return data.compare(0, 4, "ply\n") == 0 || data.compare(0, 5, "ply\r\n") == 0;
}

}  // namespace

bool ReadModelFile(const std::string& path, qmModel& model, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = FormatText("%s: cannot open file (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    std::string data;
    char chunk[65536];
    bool tooLarge = false;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, file);
        if (n == 0) break;
        if (data.size() + n > kMaxModelBytes) {
            tooLarge = true;
            break;
        }
        data.append(chunk, n);
    }
    bool readError = std::ferror(file) != 0;
    int readErrno = errno;
    std::fclose(file);
    if (tooLarge) {
        error = FormatText("%s: file is larger than %zu MiB", path.c_str(), kMaxModelBytes >> 20);
        return false;
    }
    if (readError) {
        error = FormatText("%s: cannot read file (%s)", path.c_str(), std::strerror(readErrno));
        return false;
    }

    std::string ext = Extension(path);
    bool ply = ext == ".ply" || (ext != ".obj" && StartsWithPlyMagic(data));
    bool ok = ply ? ParsePly(path, data, model, error) : ParseObj(path, data, model, error);
    if (!ok) return false;
    if (model.triangles.empty()) {
        error = FormatText("%s: no faces (a mesh needs at least one triangle)", path.c_str());
        return false;
    }
    return true;
}
