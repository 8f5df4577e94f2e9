// Wavefront OBJ: only positions ("v") and faces ("f") matter here; every
// other statement (texture coordinates, normals, groups, materials) is
// skipped. Faces of any size are fanned from their first corner.
#include <climits>
#include <cstring>

#include "model/model.h"
#include "model/text.h"

namespace {

using Token = qmTextToken;

bool Is(const Token& t, const char* word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(t.end - t.begin) == n && std::memcmp(t.begin, word, n) == 0;
}

// The optional "/vt", "/vt/vn" or "//vn" after a corner's vertex index. The
// texture and normal indices are not used, but they must be integers.
bool ValidCornerTail(const char* p, const char* end) {
    if (p == end) return true;
    if (*p != '/') return false;
    const char* slash = static_cast<const char*>(std::memchr(p + 1, '/', static_cast<size_t>(end - p - 1)));
    long long unused;
    if (!slash) return ParseIntText(p + 1, end, unused);
    bool textureOk = slash == p + 1 || ParseIntText(p + 1, slash, unused);
    return textureOk && ParseIntText(slash + 1, end, unused);
}

}  // namespace

bool ParseObj(const std::string& name, const std::string& data, qmModel& mesh, std::string& error) {
    mesh.vertices.clear();
    mesh.triangles.clear();
    std::vector<Token> tokens;
    std::vector<int> corners;
    // Faces may name vertices that come later in the file; the largest such
    // index is checked once the whole file is read.
    long long largestForward = 0;
    int largestForwardLine = 0;
    int line = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& message) {
        error = FormatText("%s:%d: ", name.c_str(), line) + message;
        return false;
    };

    while (pos < data.size()) {
        ++line;
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        const char* p = data.data() + pos;
        const char* end = data.data() + eol;
        pos = eol + 1;
        if (const void* hash = std::memchr(p, '#', static_cast<size_t>(end - p))) end = static_cast<const char*>(hash);

        SplitLine(p, end, tokens);
        if (tokens.empty()) continue;

        if (Is(tokens[0], "v")) {
            // x y z, then an optional w or a vertex colour, which are skipped.
            if (tokens.size() < 4) return fail("vertex needs three coordinates");
            if (tokens.size() > 8) return fail("too many values for a vertex");
            float xyz[3];
            std::string problem;
            for (int k = 0; k < 3; ++k)
                if (!ParseCoordinate(tokens[1 + k].begin, tokens[1 + k].end, xyz[k], problem)) return fail(problem);
            for (size_t k = 4; k < tokens.size(); ++k) {
                float unused;
                if (!ParseFloatText(tokens[k].begin, tokens[k].end, unused))
                    return fail("malformed number " + ShowToken(tokens[k].begin, tokens[k].end));
            }
            if (mesh.vertices.size() >= static_cast<size_t>(INT_MAX)) return fail("too many vertices");
            mesh.vertices.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (Is(tokens[0], "f")) {
            corners.clear();
            long long count = static_cast<long long>(mesh.vertices.size());
            for (size_t k = 1; k < tokens.size(); ++k) {
                const Token& t = tokens[k];
                const char* slash = static_cast<const char*>(std::memchr(t.begin, '/', static_cast<size_t>(t.end - t.begin)));
                const char* indexEnd = slash ? slash : t.end;
                long long index = 0;
                if (!ParseIntText(t.begin, indexEnd, index) || !ValidCornerTail(indexEnd, t.end))
                    return fail("malformed face corner " + ShowToken(t.begin, t.end) +
                                " (expected v, v/vt, v//vn or v/vt/vn)");
                if (index == 0) return fail("vertex index 0 is invalid (indices start at 1)");
                if (index < 0) {
                    if (-index > count)
                        return fail(FormatText("relative vertex index %lld reaches before the first vertex "
                                               "(%lld vertices so far)",
                                               index, count));
                    corners.push_back(static_cast<int>(count + index));
                } else {
                    if (index > INT_MAX)
                        return fail("vertex index " + ShowToken(t.begin, indexEnd) + " out of range");
                    if (index > count && index > largestForward) {
                        largestForward = index;
                        largestForwardLine = line;
                    }
                    corners.push_back(static_cast<int>(index - 1));
                }
            }
            if (corners.size() < 3)
                return fail(FormatText("face has %zu corner%s (at least 3 needed)", corners.size(),
                                       corners.size() == 1 ? "" : "s"));
            for (size_t k = 1; k + 1 < corners.size(); ++k)
                mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
        }
    }

    if (largestForward > static_cast<long long>(mesh.vertices.size())) {
        line = largestForwardLine;
        return fail(FormatText("vertex index %lld out of range (the file has %zu vertices)", largestForward,
                               mesh.vertices.size()));
    }
    return true;
}
