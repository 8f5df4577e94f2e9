// tokenize: reads a scene file through the scene tokenizer alone, the way
// the statement readers that make large scenes read it: runs of mesh v and
// t entries and sphere statements in their plain form straight from the
// block, every other token one by one. Nothing is built, so the figures are
// the tokenizer's own. Prints the entries and spheres taken, a checksum of
// their values, and the processor seconds and megabytes a second of the
// reading; the reading percentage goes to standard error as velt's does.
//
//   tokenize SCENE.scn

#include <cstdio>

#include "scene/parser.h"
#include "processor_seconds.h"

namespace {

struct Counts {
    long long entries = 0, spheres = 0;
    double sum = 0;
};

// A key: the runs of entries, a sphere's plain form, or the key alone.
void ReadKeyed(qmParser& parser, Counts& counts) {
    const int kRoom = 256;
    float xyz[3 * kRoom];
    int ijk[3 * kRoom];
    if (const int n = parser.TakeFloatEntries("v", xyz, kRoom)) {
        for (int e = 0; e < 3 * n; ++e) counts.sum += xyz[e];
        counts.entries += n;
        return;
    }
    if (const int n = parser.TakeIntEntries("t", ijk, kRoom, 1 << 30)) {
        for (int e = 0; e < 3 * n; ++e) counts.sum += ijk[e];
        counts.entries += n;
        return;
    }
    if (!qmParser::KeyIs(parser.ReadKey(), "sphere")) return;
    float values[4];
    qmParserMatch match;
    if (!parser.Match("{ center < f f f > radius f material s }", values, match)) return;
    for (float v : values) counts.sum += v;
    counts.sum += static_cast<double>(match.stringLength);
    ++counts.spheres;
    parser.Commit(match);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tokenize SCENE.scn\n");
        return 1;
    }
    const double start = ProcessorSeconds();
    qmParser parser;
    if (!parser.Open(argv[1])) {
        std::fprintf(stderr, "tokenize: cannot open \"%s\"\n", argv[1]);
        return 1;
    }
    Counts counts;
    long long bytes = 0;
    while (parser.PeekKind() != TokenEof) {
        const qmTokenKind kind = parser.PeekKind();
        if (kind == TokenKey) {
            ReadKeyed(parser, counts);
        } else if (kind == TokenFloat || kind == TokenInt) {
            counts.sum += parser.ReadFloat();
        } else {
            parser.ReadToken(kind);
        }
    }
    if (FILE* f = std::fopen(argv[1], "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::fclose(f);
    }
    parser.Close();
    const double seconds = ProcessorSeconds() - start;
    std::printf("\n%lld entries, %lld spheres, checksum %.17g\n", counts.entries, counts.spheres, counts.sum);
    std::printf("%.3f processor seconds, %.0f MB/s\n", seconds, seconds > 0 ? bytes / seconds / 1e6 : 0.0);
    return 0;
}
