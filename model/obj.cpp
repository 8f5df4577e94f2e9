// Wavefront OBJ: positions ("v"), texture coordinates ("vt"), normals
// ("vn") and faces ("f"); every other statement (groups, materials, lines)
// is skipped. Faces of any size are fanned from their first corner.
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "model/chunked.h"
#include "model/input.h"
#include "model/model.h"
#include "model/text.h"

namespace {

using Token = qmTextToken;

// An index written as 0, told apart from one left out.
const long long kWrittenZero = LLONG_MIN;

bool Is(const Token& t, const char* word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(t.end - t.begin) == n && std::memcmp(t.begin, word, n) == 0;
}

// The optional "/vt", "/vt/vn" or "//vn" after a corner's vertex index;
// an index left out is 0, which a written one never is.
bool ParseCornerTail(const char* p, const char* end, long long& texture, long long& normal) {
    texture = normal = 0;
    if (p == end) return true;
    if (*p != '/') return false;
    const char* slash = static_cast<const char*>(std::memchr(p + 1, '/', static_cast<size_t>(end - p - 1)));
    bool ok = true;
    if (!slash) {
        ok = ParseIntText(p + 1, end, texture);
    } else {
        ok = (slash == p + 1 || ParseIntText(p + 1, slash, texture)) && ParseIntText(slash + 1, end, normal);
        if (ok && normal == 0) normal = kWrittenZero;
        if (slash == p + 1) return ok;
    }
    if (ok && texture == 0) texture = kWrittenZero;
    return ok;
}

// One of the three index kinds of a face corner: counted from 1, or back
// from the latest entry when negative; entries may also come later in the
// file, which is checked once the whole file is read.
struct IndexKind {
    const char* what;     // "vertex", "texture coordinate", "normal"
    const char* plural;   // "vertices", ...
    long long largestForward = 0;
    long long forwardLine = 0;

    // index (not 0) to a zero-based one; count is the entries so far.
    bool Resolve(long long index, long long count, long long line, const Token& t, const char* indexEnd, int& out,
                 std::string& problem) {
        if (index == 0 || index == kWrittenZero) {
            problem = FormatText("%s index 0 is invalid (indices start at 1)", what);
            return false;
        }
        if (index < 0) {
            if (-index > count) {
                problem = FormatText("relative %s index %lld reaches before the first %s (%lld %s so far)", what, index,
                                     what, count, plural);
                return false;
            }
            out = static_cast<int>(count + index);
            return true;
        }
        if (index > INT_MAX) {
            problem = std::string(what) + " index " + ShowToken(t.begin, indexEnd) + " out of range";
            return false;
        }
        if (index > count && index > largestForward) {
            largestForward = index;
            forwardLine = line;
        }
        out = static_cast<int>(index - 1);
        return true;
    }
};

// A corner's vertex, texture coordinate and normal (-1: none given).
struct Corner {
    int v, t, n;
    bool operator==(const Corner& o) const { return v == o.v && t == o.t && n == o.n; }
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        // Unsigned, so that large indices wrap instead of overflowing.
        std::uint64_t h = static_cast<std::uint32_t>(c.v);
        h = h * 1000003u + static_cast<std::uint32_t>(c.t);
        h = h * 1000003u + static_cast<std::uint32_t>(c.n);
        return std::hash<std::uint64_t>()(h);
    }
};

// Gives every distinct (vertex, texture coordinate, normal) corner an
// output vertex. A position keeps its own index for the first combination
// that uses it; others become extra vertices after all positions, so a
// model whose positions each carry one normal and one texture coordinate
// keeps its numbering. Extras are known by negative codes until the end.
class CornerTable {
public:
    bool Active() const { return active; }

    // Switches on at the first corner with a texture coordinate or normal;
    // the corners read before it had neither.
    void Start(size_t positions, qmChunkedArray<qmModelTriangle>& triangles) {
        active = true;
        claimT.assign(positions, kUnclaimed);
        claimN.assign(positions, -1);
        for (size_t i = 0; i < triangles.size(); ++i) {
            qmModelTriangle& tri = triangles[i];
            for (int* c : {&tri.a, &tri.b, &tri.c}) *c = Resolve({*c, -1, -1});
        }
    }
    void AddPosition() {
        if (active) {
            claimT.push_back(kUnclaimed);
            claimN.push_back(-1);
        }
    }

    int Resolve(const Corner& c) {
        const size_t v = static_cast<size_t>(c.v);
        if (v < claimT.size()) {
            if (claimT[v] == kUnclaimed) {
                claimT[v] = c.t;
                claimN[v] = c.n;
                return c.v;
            }
            if (claimT[v] == c.t && claimN[v] == c.n) return c.v;
        }
        auto found = extraIndex.emplace(c, static_cast<int>(extras.size()));
        if (found.second) extras.push_back(c);
        return -1 - found.first->second;
    }

    // Appends the extra vertices to points, replaces the codes in the
    // triangles and builds the model's normals and texture coordinates.
    // Fails only on too many vertices.
    bool Finish(qmChunkedArray<qmModelPoint>& points, qmChunkedArray<qmModelTriangle>& triangles,
                const qmChunkedArray<qmModelUV>& uvIn, const qmChunkedArray<qmModelPoint>& normalIn, bool withUVs,
                bool withNormals, qmModel& model) {
        const size_t positions = points.size();
        claimT.resize(positions, kUnclaimed);
        claimN.resize(positions, -1);
        std::vector<int> finalId(extras.size());
        std::vector<Corner> added;
        for (size_t k = 0; k < extras.size(); ++k) {
            const Corner& c = extras[k];
            const size_t v = static_cast<size_t>(c.v);
            if (claimT[v] == kUnclaimed) {
                claimT[v] = c.t;
                claimN[v] = c.n;
            }
            if (claimT[v] == c.t && claimN[v] == c.n) {
                finalId[k] = c.v;
            } else {
                if (positions + added.size() >= static_cast<size_t>(INT_MAX)) return false;
                finalId[k] = static_cast<int>(positions + added.size());
                added.push_back(c);
            }
        }
        for (size_t i = 0; i < triangles.size(); ++i) {
            qmModelTriangle& tri = triangles[i];
            for (int* c : {&tri.a, &tri.b, &tri.c})
                if (*c < 0) *c = finalId[static_cast<size_t>(-1 - *c)];
        }

        const size_t total = positions + added.size();
        for (const Corner& c : added) points.push_back(points[static_cast<size_t>(c.v)]);
        auto texture = [&](int t) { return t >= 0 ? uvIn[static_cast<size_t>(t)] : qmModelUV{0.0f, 0.0f}; };
        auto normal = [&](int n) { return n >= 0 ? normalIn[static_cast<size_t>(n)] : qmModelPoint{0.0f, 0.0f, 0.0f}; };
        if (withUVs) {
            model.uvs.resize(total);
            for (size_t i = 0; i < positions; ++i) model.uvs[i] = texture(claimT[i] == kUnclaimed ? -1 : claimT[i]);
            for (size_t k = 0; k < added.size(); ++k) model.uvs[positions + k] = texture(added[k].t);
        }
        if (withNormals) {
            model.normals.resize(total);
            for (size_t i = 0; i < positions; ++i) model.normals[i] = normal(claimN[i]);
            for (size_t k = 0; k < added.size(); ++k) model.normals[positions + k] = normal(added[k].n);
        }
        return true;
    }

private:
    static constexpr int kUnclaimed = -2;
    bool active = false;
    // The texture coordinate and normal a position's first corner gave it.
    std::vector<int> claimT, claimN;
    std::vector<Corner> extras;
    std::unordered_map<Corner, int, CornerHash> extraIndex;
};

// Up to `most` numbers after the keyword into values (the rest stay 0).
bool ParseValues(const std::vector<Token>& tokens, size_t most, float* values, std::string& problem) {
    for (size_t k = 1; k < tokens.size() && k <= most; ++k)
        if (!ParseCoordinate(tokens[k].begin, tokens[k].end, values[k - 1], problem)) return false;
    return true;
}

// One file's reading: the entries gathered so far. Each step takes the
// tokens of one line and returns false with a message for that line when
// the line is bad.
class ObjReader {
public:
    bool Statement(const std::vector<Token>& tokens, long long line, std::string& problem) {
        if (Is(tokens[0], "v")) return Vertex(tokens, problem);
        if (Is(tokens[0], "vt")) return TexCoord(tokens, problem);
        if (Is(tokens[0], "vn")) return Normal(tokens, problem);
        if (Is(tokens[0], "f")) return Face(tokens, line, problem);
        return true;
    }

    // Once every line is read: whether each index written ahead of its
    // entry found one; if not, the message and the line of the largest.
    bool ForwardIndicesFound(long long& line, std::string& problem) const {
        const struct {
            const IndexKind& kind;
            size_t count;
        } kinds[] = {{vertexKind, positions.size()}, {textureKind, uvIn.size()}, {normalKind, normalIn.size()}};
        for (const auto& k : kinds) {
            if (k.kind.largestForward > static_cast<long long>(k.count)) {
                line = k.kind.forwardLine;
                problem = FormatText("%s index %lld out of range (the file has %zu %s)", k.kind.what,
                                     k.kind.largestForward, k.count, k.kind.plural);
                return false;
            }
        }
        return true;
    }

    // Moves the model into mesh; false only on too many vertices once the
    // corners are split.
    bool Finish(qmModel& mesh) {
        if (table.Active() && !table.Finish(positions, triangles, uvIn, normalIn, withUVs, withNormals, mesh))
            return false;
        positions.MoveTo(mesh.vertices);
        triangles.MoveTo(mesh.triangles);
        return true;
    }

private:
    bool Vertex(const std::vector<Token>& tokens, std::string& problem) {
        // x y z, then an optional w or a vertex colour, which are skipped.
        if (tokens.size() < 4) return Refuse("vertex needs three coordinates", problem);
        if (tokens.size() > 8) return Refuse("too many values for a vertex", problem);
        float xyz[3];
        if (!ParseValues(tokens, 3, xyz, problem)) return false;
        for (size_t k = 4; k < tokens.size(); ++k) {
            float unused;
            if (!ParseFloatText(tokens[k].begin, tokens[k].end, unused))
                return Refuse("malformed number " + ShowToken(tokens[k].begin, tokens[k].end), problem);
        }
        if (positions.size() >= static_cast<size_t>(INT_MAX)) return Refuse("too many vertices", problem);
        positions.push_back({xyz[0], xyz[1], xyz[2]});
        table.AddPosition();
        return true;
    }

    bool TexCoord(const std::vector<Token>& tokens, std::string& problem) {
        // u, then an optional v and w; w is not used.
        if (tokens.size() < 2) return Refuse("texture coordinate needs at least one value", problem);
        if (tokens.size() > 4) return Refuse("too many values for a texture coordinate", problem);
        float uvw[3] = {0.0f, 0.0f, 0.0f};
        if (!ParseValues(tokens, 3, uvw, problem)) return false;
        if (uvIn.size() >= static_cast<size_t>(INT_MAX)) return Refuse("too many texture coordinates", problem);
        uvIn.push_back({uvw[0], uvw[1]});
        return true;
    }

    bool Normal(const std::vector<Token>& tokens, std::string& problem) {
        if (tokens.size() != 4) return Refuse("normal needs three coordinates", problem);
        float xyz[3];
        if (!ParseValues(tokens, 3, xyz, problem)) return false;
        if (normalIn.size() >= static_cast<size_t>(INT_MAX)) return Refuse("too many normals", problem);
        normalIn.push_back({xyz[0], xyz[1], xyz[2]});
        return true;
    }

    bool Face(const std::vector<Token>& tokens, long long line, std::string& problem) {
        corners.clear();
        for (size_t k = 1; k < tokens.size(); ++k)
            if (!FaceCorner(tokens[k], line, problem)) return false;
        if (corners.size() < 3)
            return Refuse(FormatText("face has %zu corner%s (at least 3 needed)", corners.size(),
                                     corners.size() == 1 ? "" : "s"),
                          problem);
        for (size_t k = 1; k + 1 < corners.size(); ++k) triangles.push_back({corners[0], corners[k], corners[k + 1]});
        return true;
    }

    // One corner of a face, resolved and added to corners.
    bool FaceCorner(const Token& t, long long line, std::string& problem) {
        const char* slash = static_cast<const char*>(std::memchr(t.begin, '/', static_cast<size_t>(t.end - t.begin)));
        const char* indexEnd = slash ? slash : t.end;
        long long index = 0, texture = 0, normal = 0;
        if (!ParseIntText(t.begin, indexEnd, index) || !ParseCornerTail(indexEnd, t.end, texture, normal))
            return Refuse("malformed face corner " + ShowToken(t.begin, t.end) +
                              " (expected v, v/vt, v//vn or v/vt/vn)",
                          problem);
        Corner c{0, -1, -1};
        if (!vertexKind.Resolve(index, static_cast<long long>(positions.size()), line, t, indexEnd, c.v, problem))
            return false;
        if (texture != 0 &&
            !textureKind.Resolve(texture, static_cast<long long>(uvIn.size()), line, t, t.end, c.t, problem))
            return false;
        if (normal != 0 &&
            !normalKind.Resolve(normal, static_cast<long long>(normalIn.size()), line, t, t.end, c.n, problem))
            return false;
        withUVs = withUVs || c.t >= 0;
        withNormals = withNormals || c.n >= 0;
        if (!table.Active() && (c.t >= 0 || c.n >= 0)) {
            table.Start(positions.size(), triangles);
            // This face's earlier corners had neither: they claim their
            // positions now, as the triangles before did.
            for (int& earlier : corners) earlier = table.Resolve({earlier, -1, -1});
        }
        corners.push_back(table.Active() ? table.Resolve(c) : c.v);
        return true;
    }

    static bool Refuse(const std::string& message, std::string& problem) {
        problem = message;
        return false;
    }

    // Gathered in blocks, as the file does not say how many are coming.
    qmChunkedArray<qmModelPoint> positions, normalIn;
    qmChunkedArray<qmModelUV> uvIn;
    qmChunkedArray<qmModelTriangle> triangles;
    std::vector<int> corners;  // the face being read
    IndexKind vertexKind{"vertex", "vertices"}, textureKind{"texture coordinate", "texture coordinates"},
        normalKind{"normal", "normals"};
    CornerTable table;
    bool withUVs = false, withNormals = false;
};

}  // namespace

bool ReadObj(qmModelInput& in, const std::string& name, qmModel& mesh, std::string& error) {
    mesh.vertices.clear();
    mesh.normals.clear();
    mesh.uvs.clear();
    mesh.triangles.clear();
    ObjReader reader;
    std::vector<Token> tokens;
    std::string problem;
    long long line = 0;
    bool ok = true;
    const char *p, *end;
    while (ok && in.NextLine(p, end)) {
        ++line;
        if (const void* hash = std::memchr(p, '#', static_cast<size_t>(end - p))) end = static_cast<const char*>(hash);
        SplitLine(p, end, tokens);
        if (!tokens.empty()) ok = reader.Statement(tokens, line, problem);
    }
    if (ok && !in.Problem().empty()) {
        ++line;
        problem = in.Problem();
        ok = false;
    }
    if (!ok || !reader.ForwardIndicesFound(line, problem)) {
        error = FormatText("%s:%lld: ", name.c_str(), line) + problem;
        return false;
    }
    if (!reader.Finish(mesh)) {
        error = name + ": too many vertices once corners with different normals or texture coordinates are split";
        return false;
    }
    return true;
}

bool ParseObj(const std::string& name, const std::string& data, qmModel& mesh, std::string& error) {
    qmModelInput in(data.data(), data.size());
    return ReadObj(in, name, mesh, error);
}
