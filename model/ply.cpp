// PLY: a text header that declares elements and their properties, then the
// data as text lines (ascii) or packed little-endian values. Positions come
// from the x, y, z properties of "vertex", faces from the index list of
// "face"; everything else is skipped by its declared type.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/model.h"
#include "model/text.h"

namespace {

enum PlyType { TypeNone, TypeInt8, TypeUInt8, TypeInt16, TypeUInt16, TypeInt32, TypeUInt32, TypeFloat32, TypeFloat64 };

struct PlyProperty {
    std::string name;
    PlyType type = TypeNone;  // the item type for a list
    bool list = false;
    PlyType countType = TypeNone;
};

struct PlyElement {
    std::string name;
    long long count = 0;
    int line = 0;
    std::vector<PlyProperty> properties;
};

using Token = qmTextToken;

PlyType TypeFromName(const std::string& s) {
    static const struct {
        const char* name;
        PlyType type;
    } kTypes[] = {{"char", TypeInt8},     {"int8", TypeInt8},       {"uchar", TypeUInt8},     {"uint8", TypeUInt8},
                  {"short", TypeInt16},   {"int16", TypeInt16},     {"ushort", TypeUInt16},   {"uint16", TypeUInt16},
                  {"int", TypeInt32},     {"int32", TypeInt32},     {"uint", TypeUInt32},     {"uint32", TypeUInt32},
                  {"float", TypeFloat32}, {"float32", TypeFloat32}, {"double", TypeFloat64}, {"float64", TypeFloat64}};
    for (const auto& t : kTypes)
        if (s == t.name) return t.type;
    return TypeNone;
}

size_t TypeSize(PlyType t) {
    switch (t) {
    case TypeInt8:
    case TypeUInt8:
        return 1;
    case TypeInt16:
    case TypeUInt16:
        return 2;
    case TypeInt32:
    case TypeUInt32:
    case TypeFloat32:
        return 4;
    case TypeFloat64:
        return 8;
    default:
        return 0;
    }
}

bool IsIntegerType(PlyType t) { return t != TypeNone && t != TypeFloat32 && t != TypeFloat64; }


// Packed little-endian values, read without alignment assumptions.
class BinaryCursor {
public:
    BinaryCursor(const unsigned char* p, const unsigned char* end) : p(p), end(end) {}
    size_t Left() const { return static_cast<size_t>(end - p); }
    void Skip(size_t n) { p += n; }

    // The caller has checked that TypeSize(type) bytes are left.
    bool ReadInt(PlyType type, long long& v) {
        uint64_t u = Bits(TypeSize(type));
        switch (type) {
        case TypeInt8: v = static_cast<int8_t>(u); return true;
        case TypeUInt8: v = static_cast<uint8_t>(u); return true;
        case TypeInt16: v = static_cast<int16_t>(u); return true;
        case TypeUInt16: v = static_cast<uint16_t>(u); return true;
        case TypeInt32: v = static_cast<int32_t>(u); return true;
        case TypeUInt32: v = static_cast<uint32_t>(u); return true;
        default: return false;
        }
    }

    double ReadReal(PlyType type) {
        if (type == TypeFloat32) {
            uint32_t bits = static_cast<uint32_t>(Bits(4));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        if (type == TypeFloat64) {
            uint64_t bits = Bits(8);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        long long v = 0;
        ReadInt(type, v);
        return static_cast<double>(v);
    }

private:
    uint64_t Bits(size_t n) {
        uint64_t u = 0;
        for (size_t i = 0; i < n; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += n;
        return u;
    }

    const unsigned char* p;
    const unsigned char* end;
};

class PlyReader {
public:
    PlyReader(const std::string& name, const std::string& data, qmModel& mesh, std::string& error)
        : name(name), data(data), mesh(mesh), error(error) {}

    bool Read() {
        mesh.vertices.clear();
        mesh.triangles.clear();
        return ReadHeader() && CheckLayout() && (ascii ? ReadAscii() : ReadBinary());
    }

private:
    bool FailAt(int atLine, const std::string& message) {
        error = FormatText("%s:%d: ", name.c_str(), atLine) + message;
        return false;
    }
    bool FailEntry(const PlyElement& e, long long index, const std::string& message) {
        error = FormatText("%s: %s %lld: ", name.c_str(), e.name.c_str(), index) + message;
        return false;
    }

    // Next line of the file: [begin, end) without its line feed.
    bool NextLine(const char*& begin, const char*& end) {
        if (pos >= data.size()) return false;
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        begin = data.data() + pos;
        end = data.data() + eol;
        pos = eol < data.size() ? eol + 1 : eol;
        ++line;
        return true;
    }

    bool ReadHeader() {
        const char *b, *e;
        if (!NextLine(b, e)) return FailAt(1, "empty file (not a PLY file)");
        SplitLine(b, e, tokens);
        if (tokens.size() != 1 || tokens[0].Text() != "ply") return FailAt(1, "not a PLY file (the first line must be 'ply')");
        bool haveFormat = false;
        for (;;) {
            if (!NextLine(b, e)) return FailAt(line, "header has no end_header line");
            SplitLine(b, e, tokens);
            if (tokens.empty()) continue;
            std::string key = tokens[0].Text();
            if (key == "end_header") break;
            if (key == "comment" || key == "obj_info") continue;
            if (key == "format") {
                if (tokens.size() != 3) return FailAt(line, "format line needs a format and a version");
                std::string format = tokens[1].Text();
                if (format == "ascii")
                    ascii = true;
                else if (format == "binary_little_endian")
                    ascii = false;
                else
                    return FailAt(line, "unsupported format " + ShowToken(tokens[1].begin, tokens[1].end) +
                                            " (ascii and binary_little_endian are read)");
                if (tokens[2].Text() != "1.0")
                    return FailAt(line, "unsupported format version " + ShowToken(tokens[2].begin, tokens[2].end));
                haveFormat = true;
            } else if (key == "element") {
                if (tokens.size() != 3) return FailAt(line, "element line needs a name and a count");
                PlyElement element;
                element.name = tokens[1].Text();
                element.line = line;
                if (!ParseIntText(tokens[2].begin, tokens[2].end, element.count))
                    return FailAt(line, "malformed element count " + ShowToken(tokens[2].begin, tokens[2].end));
                if (element.count < 0 || element.count > INT_MAX)
                    return FailAt(line, "element count " + ShowToken(tokens[2].begin, tokens[2].end) + " out of range");
                elements.push_back(element);
            } else if (key == "property") {
                if (elements.empty()) return FailAt(line, "property line before any element line");
                PlyProperty property;
                if (tokens.size() >= 2 && tokens[1].Text() == "list") {
                    if (tokens.size() != 5) return FailAt(line, "list property needs a count type, an item type and a name");
                    property.list = true;
                    property.countType = TypeFromName(tokens[2].Text());
                    property.type = TypeFromName(tokens[3].Text());
                    property.name = tokens[4].Text();
                    if (property.countType == TypeNone)
                        return FailAt(line, "unknown property type " + ShowToken(tokens[2].begin, tokens[2].end));
                    if (!IsIntegerType(property.countType))
                        return FailAt(line, "list count type must be an integer type");
                    if (property.type == TypeNone)
                        return FailAt(line, "unknown property type " + ShowToken(tokens[3].begin, tokens[3].end));
                } else {
                    if (tokens.size() != 3) return FailAt(line, "property line needs a type and a name");
                    property.type = TypeFromName(tokens[1].Text());
                    property.name = tokens[2].Text();
                    if (property.type == TypeNone)
                        return FailAt(line, "unknown property type " + ShowToken(tokens[1].begin, tokens[1].end));
                }
                elements.back().properties.push_back(property);
            } else {
                return FailAt(line, "unknown header line " + ShowToken(tokens[0].begin, tokens[0].end));
            }
        }
        if (!haveFormat) return FailAt(line, "header has no format line");
        return true;
    }

    static int Find(const PlyElement& e, const char* property) {
        for (size_t i = 0; i < e.properties.size(); ++i)
            if (e.properties[i].name == property) return static_cast<int>(i);
        return -1;
    }

    // Finds the properties that matter and checks every declared count
    // against the bytes the file really has, before anything is allocated.
    bool CheckLayout() {
        long long faceCount = 0;
        for (size_t i = 0; i < elements.size(); ++i) {
            const PlyElement& e = elements[i];
            if (e.name == "vertex" && vertexElement < 0) {
                vertexElement = static_cast<int>(i);
                const char* axes[3] = {"x", "y", "z"};
                for (int k = 0; k < 3; ++k) {
                    xyz[k] = Find(e, axes[k]);
                    if (xyz[k] < 0) return FailAt(e.line, FormatText("element 'vertex' has no property '%s'", axes[k]));
                    if (e.properties[static_cast<size_t>(xyz[k])].list)
                        return FailAt(e.line, FormatText("vertex property '%s' must not be a list", axes[k]));
                }
                vertexCount = e.count;
            } else if (e.name == "face" && faceElement < 0) {
                faceElement = static_cast<int>(i);
                indices = Find(e, "vertex_indices");
                if (indices < 0) indices = Find(e, "vertex_index");
                if (indices < 0) return FailAt(e.line, "element 'face' has no vertex_indices list");
                const PlyProperty& p = e.properties[static_cast<size_t>(indices)];
                if (!p.list || !IsIntegerType(p.type))
                    return FailAt(e.line, "face property '" + p.name + "' must be a list of integers");
                faceCount = e.count;
            }
        }

        // One more byte: the last line of a text file may lack its line feed.
        size_t remaining = data.size() - pos + (ascii ? 1 : 0);
        for (const PlyElement& e : elements) {
            if (e.count == 0) continue;
            // Smallest room one entry can take: packed values and list
            // counts, or in text at least one character and a separator each.
            size_t least = 0;
            for (const PlyProperty& p : e.properties) least += ascii ? 2 : TypeSize(p.list ? p.countType : p.type);
            if (least == 0) return FailAt(e.line, "element '" + e.name + "' has entries but no properties");
            if (static_cast<unsigned long long>(e.count) > remaining / least)
                return FailAt(e.line, FormatText("element '%s' declares %lld entries, more than the file can hold",
                                                 e.name.c_str(), e.count));
            remaining -= static_cast<size_t>(e.count) * least;
        }
        mesh.vertices.reserve(static_cast<size_t>(vertexCount));
        mesh.triangles.reserve(static_cast<size_t>(faceCount));
        return true;
    }

    // The corners of one face, already range-checked, fanned into triangles.
    void AddFace() {
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
    }

    std::string CornerProblem(long long index) const {
        if (index < 0) return FormatText("vertex index %lld is negative", index);
        return FormatText("vertex index %lld out of range (%lld vertices)", index, vertexCount);
    }

    static std::string TooFewCorners(long long n) {
        return FormatText("face has %lld corner%s (at least 3 needed)", n, n == 1 ? "" : "s");
    }

    bool ReadAscii() {
        for (size_t ei = 0; ei < elements.size(); ++ei) {
            const PlyElement& e = elements[ei];
            bool isVertex = static_cast<int>(ei) == vertexElement;
            bool isFace = static_cast<int>(ei) == faceElement;
            for (long long n = 0; n < e.count; ++n) {
                const char *b, *end;
                do {
                    if (!NextLine(b, end))
                        return FailAt(line, FormatText("unexpected end of file in element '%s' (%lld of %lld read)",
                                                       e.name.c_str(), n, e.count));
                    SplitLine(b, end, tokens);
                } while (tokens.empty());

                size_t t = 0;
                float point[3] = {0.0f, 0.0f, 0.0f};
                for (size_t pi = 0; pi < e.properties.size(); ++pi) {
                    const PlyProperty& p = e.properties[pi];
                    if (t >= tokens.size())
                        return FailAt(line, FormatText("too few values for element '%s'", e.name.c_str()));
                    if (!p.list) {
                        for (int k = 0; k < 3 && isVertex; ++k) {
                            std::string problem;
                            if (static_cast<int>(pi) == xyz[k] &&
                                !ParseCoordinate(tokens[t].begin, tokens[t].end, point[k], problem))
                                return FailAt(line, problem);
                        }
                        ++t;
                        continue;
                    }
                    long long count = 0;
                    if (!ParseIntText(tokens[t].begin, tokens[t].end, count) || count < 0)
                        return FailAt(line, "malformed list count " + ShowToken(tokens[t].begin, tokens[t].end));
                    ++t;
                    if (static_cast<unsigned long long>(count) > tokens.size() - t)
                        return FailAt(line, FormatText("list of %lld values, but only %zu on the line", count,
                                                       tokens.size() - t));
                    if (isFace && static_cast<int>(pi) == indices) {
                        if (count < 3) return FailAt(line, TooFewCorners(count));
                        corners.clear();
                        for (long long k = 0; k < count; ++k, ++t) {
                            long long index = 0;
                            if (!ParseIntText(tokens[t].begin, tokens[t].end, index))
                                return FailAt(line, "malformed vertex index " + ShowToken(tokens[t].begin, tokens[t].end));
                            if (index < 0 || index >= vertexCount) return FailAt(line, CornerProblem(index));
                            corners.push_back(static_cast<int>(index));
                        }
                        AddFace();
                    } else {
                        t += static_cast<size_t>(count);
                    }
                }
                if (t < tokens.size())
                    return FailAt(line, FormatText("%zu extra value%s for element '%s'", tokens.size() - t,
                                                   tokens.size() - t == 1 ? "" : "s", e.name.c_str()));
                if (isVertex) mesh.vertices.push_back({point[0], point[1], point[2]});
            }
        }
        return true;
    }

    bool ReadBinary() {
        const unsigned char* base = reinterpret_cast<const unsigned char*>(data.data());
        BinaryCursor in(base + pos, base + data.size());
        for (size_t ei = 0; ei < elements.size(); ++ei) {
            const PlyElement& e = elements[ei];
            bool isVertex = static_cast<int>(ei) == vertexElement;
            bool isFace = static_cast<int>(ei) == faceElement;
            for (long long n = 0; n < e.count; ++n) {
                float point[3] = {0.0f, 0.0f, 0.0f};
                for (size_t pi = 0; pi < e.properties.size(); ++pi) {
                    const PlyProperty& p = e.properties[pi];
                    size_t size = TypeSize(p.list ? p.countType : p.type);
                    if (in.Left() < size) return FailEntry(e, n, "unexpected end of file (binary data truncated)");
                    if (!p.list) {
                        int axis = -1;
                        for (int k = 0; k < 3 && isVertex; ++k)
                            if (static_cast<int>(pi) == xyz[k]) axis = k;
                        if (axis < 0) {
                            in.Skip(size);
                            continue;
                        }
                        double v = in.ReadReal(p.type);
                        if (!std::isfinite(v))
                            return FailEntry(e, n, FormatText("coordinate %c is not a finite number", "xyz"[axis]));
                        point[axis] = static_cast<float>(v);
                        if (!std::isfinite(point[axis]))
                            return FailEntry(e, n, FormatText("coordinate %c (%g) is out of range", "xyz"[axis], v));
                        continue;
                    }
                    long long count = 0;
                    in.ReadInt(p.countType, count);
                    size_t itemSize = TypeSize(p.type);
                    if (count < 0) return FailEntry(e, n, FormatText("negative list count %lld", count));
                    if (static_cast<unsigned long long>(count) > in.Left() / itemSize)
                        return FailEntry(e, n, "unexpected end of file (binary data truncated)");
                    if (!(isFace && static_cast<int>(pi) == indices)) {
                        in.Skip(static_cast<size_t>(count) * itemSize);
                        continue;
                    }
                    if (count < 3) return FailEntry(e, n, TooFewCorners(count));
                    corners.clear();
                    for (long long k = 0; k < count; ++k) {
                        long long index = 0;
                        in.ReadInt(p.type, index);
                        if (index < 0 || index >= vertexCount) return FailEntry(e, n, CornerProblem(index));
                        corners.push_back(static_cast<int>(index));
                    }
                    AddFace();
                }
                if (isVertex) mesh.vertices.push_back({point[0], point[1], point[2]});
            }
        }
        return true;
    }

    const std::string& name;
    const std::string& data;
    qmModel& mesh;
    std::string& error;

    size_t pos = 0;
    int line = 0;
    bool ascii = true;
    std::vector<Token> tokens;
    std::vector<PlyElement> elements;
    std::vector<int> corners;
    int vertexElement = -1, faceElement = -1, indices = -1;
    int xyz[3] = {-1, -1, -1};
    long long vertexCount = 0;
};

}  // namespace

bool ParsePly(const std::string& name, const std::string& data, qmModel& mesh, std::string& error) {
    return PlyReader(name, data, mesh, error).Read();
}
