// ppmhits: counts the pixels of a binary PPM picture whose colour differs
// from a given background colour; bench/run uses the count as the number of
// primary rays that hit something (each of which casts one shadow ray per
// light).
//
//   ppmhits FILE.ppm R G B      (R G B as in the scene file, 0..1)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads one header field, skipping white space and comments.
bool ReadField(FILE* f, long& value) {
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(f);
        if (c != '#') break;
        while (c != EOF && c != '\n') c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 1000000) return false;
        c = std::fgetc(f);
    }
    // Exactly one white-space byte ends the last field before the samples.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A colour component becomes a byte the way the renderer stores it: the
// single-precision value times 255, truncated.
bool ParseComponent(const char* text, int& out) {
    char* end = nullptr;
    float v = std::strtof(text, &end);
    if (end == text || *end != '\0' || !(v >= 0.0f && v <= 1.0f)) return false;
    out = static_cast<int>(v * 255.0f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int bg[3];
    if (argc != 5 || !ParseComponent(argv[2], bg[0]) || !ParseComponent(argv[3], bg[1]) || !ParseComponent(argv[4], bg[2])) {
        std::fprintf(stderr, "usage: ppmhits FILE.ppm R G B\n");
        return 1;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "ppmhits: cannot open \"%s\".\n", argv[1]);
        return 1;
    }
    char magic[2];
    long width = 0, height = 0, maxval = 0;
    bool ok = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '6' && ReadField(f, width) &&
              ReadField(f, height) && ReadField(f, maxval) && maxval == 255 && width > 0 && height > 0;
    if (!ok) {
        std::fprintf(stderr, "ppmhits: \"%s\" is not an 8-bit binary PPM.\n", argv[1]);
        std::fclose(f);
        return 1;
    }
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    long long hits = 0;
    for (long y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) {
            std::fprintf(stderr, "ppmhits: \"%s\" is truncated.\n", argv[1]);
            std::fclose(f);
            return 1;
        }
        for (long x = 0; x < width; ++x) {
            const unsigned char* p = &row[static_cast<size_t>(x) * 3];
            if (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) ++hits;
        }
    }
    std::fclose(f);
    std::printf("%lld\n", hits);
    return 0;
}
