// PLY: a text header that declares elements and their properties, then the
// data as text lines (ascii) or packed values (binary, either byte order).
// Positions, normals and texture coordinates come from the properties of
// "vertex", polygons from the index list of "face" and triangle strips from
// that of "tristrips"; everything else is skipped by its declared type.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/chunked.h"
#include "model/input.h"
#include "model/model.h"
#include "model/text.h"

namespace {

// TypeNone stands for a type name that wasn't recognised. The header reader rejects such
// properties, so the data readers only meet types with a size.
enum PlyType { TypeNone, TypeInt8, TypeUInt8, TypeInt16, TypeUInt16, TypeInt32, TypeUInt32, TypeFloat32, TypeFloat64 };

// What a property is read into. Values not named here are skipped.
enum Role {
    // Skipped properties are negative, so a test for role >= 0 finds the wanted ones. The value
    // roles then count from 0 to 7 and serve directly as indices into the values array, and the
    // first six also into kValueNames, so their order must not change.
    RoleSkip = -1,
    RoleX, RoleY, RoleZ,       // position
    RoleNX, RoleNY, RoleNZ,    // normal
    RoleU, RoleV,              // texture coordinates
    RoleFace,                  // a polygon's index list
    RoleStrip,                 // a triangle strip's index list
    kValueRoles = RoleFace,    // roles below this one are vertex values
};

// The role starts as RoleSkip and is set by CheckLayout once the header is complete. The data
// readers look only at the role, not at the name, to decide what to do with a value.
struct PlyProperty {
    std::string name;
    PlyType type = TypeNone;  // the item type for a list
    bool list = false;
    // Stays TypeNone for a single value, which has no count in front of it.
    PlyType countType = TypeNone;
    int role = RoleSkip;
};

// Properties are kept in header order, which is also the order of the values within each entry, so
// they must not be sorted or dropped even when skipped.
struct PlyElement {
    std::string name;
    long long count = 0;
    // The header line of the declaration, kept so that CheckLayout can point to it after the
    // header has been read.
    long long line = 0;
    std::vector<PlyProperty> properties;
};

using Token = qmTextToken;

// Old and sized spellings map to the same type, and the match is case-sensitive.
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

// Gives the packed size in bytes. It returns 0 only for TypeNone, which matters because the binary
// reader divides by the item size.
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

// The names a vertex value goes by, in role order; texture coordinates
// have three spellings, the first pair the file has both of is used.
const char* const kValueNames[] = {"x", "y", "z", "nx", "ny", "nz"};
// Kept apart from kValueNames because these names are only accepted in complete pairs.
const char* const kUVNames[][2] = {{"u", "v"}, {"s", "t"}, {"texture_u", "texture_v"}};

// What a value is called in messages about it.
std::string ValueLabel(const PlyProperty& p) {
    // The comparisons rely on the order of the roles, and are meant for properties that hold a
    // vertex value role.
    if (p.role <= RoleZ) return "coordinate " + p.name;
    if (p.role <= RoleNZ) return "normal " + p.name;
    return "texture coordinate " + p.name;
}

// Packed values of one byte order, read without alignment assumptions.
// The caller has made TypeSize(type) bytes readable.
struct Packed {
    bool bigEndian = false;

    // The number 1 in two bytes has its low byte first on a little-endian host, so a first byte of
    // 0 means big-endian.
    static bool HostIsBigEndian() {
        const uint16_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        return first == 0;
    }

    // Copies the bytes into an integer and swaps them only when file and host differ. On a
    // little-endian host the big-endian bytes 01 02 load as 0x0201 and are swapped to 0x0102,
    // which is 258. The result is zero-extended, so a sign has to be restored by the caller. Any
    // size other than 1, 2 or 4 reads eight bytes.
    uint64_t Bits(const unsigned char* p, size_t n) const {
        const bool swap = bigEndian != HostIsBigEndian();
        switch (n) {
        case 1:
            return p[0];
        case 2: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return swap ? __builtin_bswap16(u) : u;
        }
        case 4: {
            uint32_t u;
            std::memcpy(&u, p, 4);
            return swap ? __builtin_bswap32(u) : u;
        }
        default: {
            uint64_t u;
            std::memcpy(&u, p, 8);
            return swap ? __builtin_bswap64(u) : u;
        }
        }
    }

    // Narrowing to the declared type before widening restores the sign: the byte 0xFF arrives as
    // 255 and becomes -1 as int8 but stays 255 as uint8. A long long holds every result, including
    // the largest uint32.
    long long Int(const unsigned char* p, PlyType type) const {
        uint64_t u = Bits(p, TypeSize(type));
        switch (type) {
        case TypeInt8: return static_cast<int8_t>(u);
        case TypeUInt8: return static_cast<uint8_t>(u);
        case TypeInt16: return static_cast<int16_t>(u);
        case TypeUInt16: return static_cast<uint16_t>(u);
        case TypeInt32: return static_cast<int32_t>(u);
        case TypeUInt32: return static_cast<uint32_t>(u);
        // Floating types end up here and give 0, which is why count and index types are checked to
        // be integers beforehand.
        default: return 0;
        }
    }

    // Floats are put in host order as integer bits and only then copied into a floating variable.
    // Integer properties are converted by value without scaling, so a uint8 of 255 becomes 255.0.
    double Real(const unsigned char* p, PlyType type) const {
        if (type == TypeFloat32) {
            uint32_t bits = static_cast<uint32_t>(Bits(p, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        if (type == TypeFloat64) {
            uint64_t bits = Bits(p, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        return static_cast<double>(Int(p, type));
    }
};

// Turns index lists into triangles: a polygon as a fan from its first
// corner, a strip with every other triangle's first two corners swapped so
// that all keep the strip's orientation.
class TriangleSink {
public:
    // Only a reference is kept, so the array must outlive the sink.
    explicit TriangleSink(qmChunkedArray<qmModelTriangle>& triangles) : triangles(triangles) {}

    // The old window may stay, because no triangle is made until three new indices have replaced
    // it.
    void StartStrip() { count = 0; }
    // One strip index, range-checked; -1 restarts the strip.
    void AddStripIndex(int index) {
        if (index < 0) {
            count = 0;
            return;
        }
        // The window holds the last three indices, so from the third one on each new index
        // completes a triangle with the two before it.
        window[0] = window[1];
        window[1] = window[2];
        window[2] = index;
        if (++count < 3) return;
        int a = window[0], b = window[1], c = window[2];
        // Repeated corners only join strips; they cover nothing.
        if (a == b || b == c || a == c) return;
        // For the strip 0 1 2 3 the third index gives (0, 1, 2) and the fourth, with an even
        // count, turns 1 2 3 into (2, 1, 3). Degenerate triangles have already been counted above,
        // so they still flip the parity for those that follow.
        if (count % 2 == 0) std::swap(a, b);
        triangles.push_back({a, b, c});
    }

    void AddFan(const std::vector<int>& corners) {
        // Writing the limit as k + 1 < size avoids the unsigned wrap that size - 1 would have on
        // an empty list. Four corners give k = 1 and 2, hence two triangles.
        for (size_t k = 1; k + 1 < corners.size(); ++k) triangles.push_back({corners[0], corners[k], corners[k + 1]});
    }

private:
    qmChunkedArray<qmModelTriangle>& triangles;
    int window[3] = {0, 0, 0};
    long long count = 0;
};

// Reads one file and is then spent, since the line counter and the element list are never reset.
// ReadHeader fills the elements, CheckLayout gives properties their roles and sets the vertex
// count and flags, and one of the two data readers then walks the elements in file order. That
// order is needed because each step relies on what the one before it stored.
class PlyReader {
public:
    PlyReader(qmModelInput& in, const std::string& name, qmModel& mesh, std::string& error)
        : in(in), name(name), mesh(mesh), error(error), sink(triangles) {}

    bool Read() {
        // A mesh that already holds data is emptied first, so nothing of it mixes with the new
        // file.
        mesh.vertices.clear();
        mesh.normals.clear();
        mesh.uvs.clear();
        mesh.triangles.clear();
        // On failure the vertex arrays may be partly filled, since AddVertex writes straight to
        // the mesh. Triangles are moved over only after everything was read.
        if (!ReadHeader() || !CheckLayout() || !(ascii ? ReadAscii() : ReadBinary())) return false;
        triangles.MoveTo(mesh.triangles);
        return true;
    }

private:
    // Always returns false, so that a caller can report and leave in one statement. The message is
    // appended instead of going through the format string, because it can quote file text that
    // contains a percent sign.
    bool FailAt(long long atLine, const std::string& message) {
        error = FormatText("%s:%lld: ", name.c_str(), atLine) + message;
        return false;
    }
    // Binary data has no lines, so the place is given as the element name and the entry's index,
    // counted from 0.
    bool FailEntry(const PlyElement& e, long long index, const std::string& message) {
        error = FormatText("%s: %s %lld: ", name.c_str(), e.name.c_str(), index) + message;
        return false;
    }
    bool FailWhole(const std::string& message) {
        error = name + ": " + message;
        return false;
    }
    // A problem reported by the input takes precedence over the plain end-of-file message, so a
    // read error isn't mistaken for a short file.
    bool Truncated(const PlyElement& e, long long index) {
        return FailEntry(e, index, in.Problem().empty() ? "unexpected end of file (binary data truncated)" : in.Problem());
    }

    bool NextLine(const char*& begin, const char*& end) {
        // The counter moves only when a line was delivered, so it holds the number of the last
        // line read, starting from 1.
        if (!in.NextLine(begin, end)) return false;
        ++line;
        return true;
    }
    // Why no further line came: the end of the input or a read problem.
    bool FailNoLine(const std::string& atEnd) {
        // A read problem belongs to the line that couldn't be fetched, one past the last, while a
        // premature end is reported on the last line there was.
        if (!in.Problem().empty()) return FailAt(line + 1, in.Problem());
        return FailAt(line, atEnd);
    }

    bool ReadHeader() {
        const char *b, *e;
        if (!NextLine(b, e)) {
            if (!in.Problem().empty()) return FailAt(1, in.Problem());
            return FailAt(1, "empty file (not a PLY file)");
        }
        SplitLine(b, e, tokens);
        // Further words on the first line are refused too, so the signature has to stand alone.
        if (tokens.size() != 1 || tokens[0].Text() != "ply") return FailAt(1, "not a PLY file (the first line must be 'ply')");
        bool haveFormat = false;
        for (;;) {
            if (!NextLine(b, e)) return FailNoLine("header has no end_header line");
            SplitLine(b, e, tokens);
            if (tokens.empty()) continue;
            std::string key = tokens[0].Text();
            // Reading stops right after this line, and the data readers carry on from there.
            // Nothing may be read ahead here, because the next byte can already be packed data.
            if (key == "end_header") break;
            if (key == "comment" || key == "obj_info") continue;
            if (key == "format") {
                if (tokens.size() != 3) return FailAt(line, "format line needs a format and a version");
                std::string format = tokens[1].Text();
                // Two flags cover the three formats: with both ascii and bigEndian false the data
                // is little-endian.
                ascii = format == "ascii";
                packed.bigEndian = format == "binary_big_endian";
                if (!ascii && !packed.bigEndian && format != "binary_little_endian")
                    return FailAt(line, "unsupported format " + ShowToken(tokens[1].begin, tokens[1].end) +
                                            " (ascii, binary_little_endian and binary_big_endian are read)");
                if (tokens[2].Text() != "1.0")
                    return FailAt(line, "unsupported format version " + ShowToken(tokens[2].begin, tokens[2].end));
                haveFormat = true;
            } else if (key == "element") {
                if (tokens.size() != 3) return FailAt(line, "element line needs a name and a count");
                PlyElement element;
                element.name = tokens[1].Text();
                element.line = line;
                // Names and counts are copied into the element, as the tokens are overwritten by
                // the next line.
                if (!ParseIntText(tokens[2].begin, tokens[2].end, element.count))
                    return FailAt(line, "malformed element count " + ShowToken(tokens[2].begin, tokens[2].end));
                // Corners are stored as int, so limiting the count to INT_MAX means that an index
                // below the vertex count can be cast without loss.
                if (element.count < 0 || element.count > INT_MAX)
                    return FailAt(line, "element count " + ShowToken(tokens[2].begin, tokens[2].end) + " out of range");
                elements.push_back(element);
            } else if (key == "property") {
                // A property belongs to the element declared last, so without one there is nothing
                // to attach it to.
                if (elements.empty()) return FailAt(line, "property line before any element line");
                PlyProperty property;
                // The word list stands where the type would be, and the size test keeps a lone
                // property word from reading past the tokens.
                if (tokens.size() >= 2 && tokens[1].Text() == "list") {
                    if (tokens.size() != 5) return FailAt(line, "list property needs a count type, an item type and a name");
                    property.list = true;
                    property.countType = TypeFromName(tokens[2].Text());
                    property.type = TypeFromName(tokens[3].Text());
                    property.name = tokens[4].Text();
                    if (property.countType == TypeNone)
                        return FailAt(line, "unknown property type " + ShowToken(tokens[2].begin, tokens[2].end));
                    // Packed::Int would turn a floating count into 0 and the reader would lose its
                    // place in the data.
                    if (!IsIntegerType(property.countType))
                        return FailAt(line, "list count type must be an integer type");
                    // Items of a floating type are allowed at this point, since a list that is
                    // merely skipped needs only its item size. FindIndexList is stricter about the
                    // index list.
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
        // The format line may stand anywhere in the header, so its presence can be judged only at
        // the end.
        if (!haveFormat) return FailAt(line, "header has no format line");
        return true;
    }

    // Returns the position of the first match, or -1. With duplicate names the later property
    // keeps its RoleSkip and is passed over.
    static int Find(const PlyElement& e, const char* property) {
        for (size_t i = 0; i < e.properties.size(); ++i)
            if (e.properties[i].name == property) return static_cast<int>(i);
        return -1;
    }

    // Gives the vertex values their roles: x, y, z are required, normals
    // are read when all of nx, ny, nz are there, texture coordinates as a pair.
    bool FindVertexValues(PlyElement& e) {
        // One slot for each of the eight vertex values, holding the position of its property or
        // -1.
        int at[RoleFace];
        for (int r = RoleX; r <= RoleNZ; ++r) at[r] = Find(e, kValueNames[r]);
        at[RoleU] = at[RoleV] = -1;
        for (const auto& pair : kUVNames) {
            int u = Find(e, pair[0]), v = Find(e, pair[1]);
            // A file with u, s and t uses s and t, because the lone u doesn't make a pair.
            if (u >= 0 && v >= 0) {
                at[RoleU] = u;
                at[RoleV] = v;
                break;
            }
        }
        for (int k = 0; k < 3; ++k)
            if (at[k] < 0) return FailAt(e.line, FormatText("element 'vertex' has no property '%s'", kValueNames[k]));
        // Normals need all three; one or two of them are skipped like any
        // other property.
        hasNormals = at[RoleNX] >= 0 && at[RoleNY] >= 0 && at[RoleNZ] >= 0;
        // Clearing the partial set keeps the loop below from giving roles to normals that
        // AddVertex won't store.
        if (!hasNormals) at[RoleNX] = at[RoleNY] = at[RoleNZ] = -1;
        hasUVs = at[RoleU] >= 0;
        for (int r = RoleX; r < kValueRoles; ++r) {
            if (at[r] < 0) continue;
            PlyProperty& p = e.properties[static_cast<size_t>(at[r])];
            // Each role has room for a single number in the values array, so a list can't fill it.
            if (p.list) return FailAt(e.line, "vertex property '" + p.name + "' must not be a list");
            p.role = r;
        }
        return true;
    }

    // The index list of a face or strip element.
    bool FindIndexList(PlyElement& e, int role) {
        // With both spellings present vertex_indices wins, and the other list is skipped.
        int at = Find(e, "vertex_indices");
        if (at < 0) at = Find(e, "vertex_index");
        if (at < 0) return FailAt(e.line, "element '" + e.name + "' has no vertex_indices list");
        PlyProperty& p = e.properties[static_cast<size_t>(at)];
        if (!p.list || !IsIntegerType(p.type))
            return FailAt(e.line, FormatText("%s property '%s' must be a list of integers",
                                             role == RoleFace ? "face" : "tristrips", p.name.c_str()));
        p.role = role;
        return true;
    }

    // What the file has, for the message about a file without faces.
    std::string ElementList() const {
        std::string list;
        for (size_t i = 0; i < elements.size(); ++i) {
            // Eight elements are listed at most, which bounds the message for a header that
            // declares very many.
            if (i == 8) return list + ", ...";
            if (i > 0) list += ", ";
            list += ShowToken(elements[i].name.data(), elements[i].name.data() + elements[i].name.size()) +
                    FormatText(" (%lld)", elements[i].count);
        }
        return list.empty() ? "no elements" : "the elements " + list;
    }

    // Finds the properties that matter and checks every declared count
    // against the bytes the file really has, before anything is allocated.
    bool CheckLayout() {
        bool haveFaces = false, haveStrips = false;
        for (size_t i = 0; i < elements.size(); ++i) {
            PlyElement& e = elements[i];
            // Only the first element of each known name is used. A second one keeps its skipped
            // roles, so its data is stepped over and doesn't change the vertex count.
            if (e.name == "vertex" && vertexElement < 0) {
                vertexElement = static_cast<int>(i);
                if (!FindVertexValues(e)) return false;
                vertexCount = e.count;
            } else if (e.name == "face" && !haveFaces) {
                haveFaces = true;
                if (!FindIndexList(e, RoleFace)) return false;
            } else if (e.name == "tristrips" && !haveStrips) {
                haveStrips = true;
                if (!FindIndexList(e, RoleStrip)) return false;
            }
        }

        // Without a known size (a pipe) nothing is reserved, and the arrays
        // grow only with the bytes actually read.
        long long left = in.Left();
        if (left >= 0) {
            // One more byte: the last line of a text file may lack its line feed.
            unsigned long long remaining = static_cast<unsigned long long>(left) + (ascii ? 1 : 0);
            for (const PlyElement& e : elements) {
                if (e.count == 0) continue;
                // Smallest room one entry can take: packed values and list
                // counts, or in text at least one character and a separator each.
                unsigned long long least = 0;
                // A list may be empty, so only its count is sure to be there. Three float32 values
                // take 12 bytes, so 1200 remaining bytes allow at most 100 entries. In text three
                // values need six characters, as in "0 0 0" and its line feed.
                for (const PlyProperty& p : e.properties) least += ascii ? 2 : TypeSize(p.list ? p.countType : p.type);
                // This also guards the division below against a zero divisor.
                if (least == 0) return FailAt(e.line, "element '" + e.name + "' has entries but no properties");
                // Dividing the remaining bytes instead of multiplying the count avoids any
                // overflow.
                if (static_cast<unsigned long long>(e.count) > remaining / least)
                    return FailAt(e.line, FormatText("element '%s' declares %lld entries, more than the file can hold",
                                                     e.name.c_str(), e.count));
                // The check above keeps this from going below zero. Subtracting makes the elements
                // share the file, so several counts that would each fit alone are still refused
                // when their sum doesn't.
                remaining -= static_cast<unsigned long long>(e.count) * least;
            }
            // Reserving comes after the loop, so a header whose counts don't fit the file is
            // refused before memory is claimed for it.
            mesh.vertices.reserve(static_cast<size_t>(vertexCount));
            if (hasNormals) mesh.normals.reserve(static_cast<size_t>(vertexCount));
            if (hasUVs) mesh.uvs.reserve(static_cast<size_t>(vertexCount));
        } else {
            // In binary data such entries would take no bytes, and the reader would loop through
            // the declared count without ever reaching the end of the input.
            for (const PlyElement& e : elements)
                if (e.count > 0 && e.properties.empty())
                    return FailAt(e.line, "element '" + e.name + "' has entries but no properties");
        }
        if (!haveFaces && !haveStrips)
            return FailWhole("no faces: the file has " + ElementList() +
                                    "; triangles are read from the vertex_indices list of a 'face' element "
                                    "(polygons) or a 'tristrips' element (triangle strips, -1 restarts)");
        return true;
    }

    void AddVertex(const float values[kValueRoles]) {
        // The arrays grow together, so index i means the same vertex in each one that is in use.
        mesh.vertices.push_back({values[RoleX], values[RoleY], values[RoleZ]});
        if (hasNormals) mesh.normals.push_back({values[RoleNX], values[RoleNY], values[RoleNZ]});
        if (hasUVs) mesh.uvs.push_back({values[RoleU], values[RoleV]});
    }

    std::string CornerProblem(long long index) const {
        // Called only once an index has failed the range check, so anything not negative is too
        // large.
        if (index < 0) return FormatText("vertex index %lld is negative", index);
        return FormatText("vertex index %lld out of range (%lld vertices)", index, vertexCount);
    }

    static std::string TooFewCorners(long long n) {
        return FormatText("face has %lld corner%s (at least 3 needed)", n, n == 1 ? "" : "s");
    }

    // A strip restart: -1, or the largest value of an unsigned index type.
    static bool IsRestart(long long index, PlyType type) { return index == -1 || (type == TypeUInt32 && index == UINT32_MAX); }

    // Each entry takes exactly one line that isn't blank. The cursor t runs over its tokens in
    // property order, and the line must be used up when the properties end.
    bool ReadAscii() {
        for (size_t ei = 0; ei < elements.size(); ++ei) {
            const PlyElement& e = elements[ei];
            bool isVertex = static_cast<int>(ei) == vertexElement;
            for (long long n = 0; n < e.count; ++n) {
                const char *b, *end;
                do {
                    // The message gives the number of entries completed, so n of 2 with a count of
                    // 5 reads as 2 of 5.
                    if (!NextLine(b, end))
                        return FailNoLine(FormatText("unexpected end of file in element '%s' (%lld of %lld read)",
                                                     e.name.c_str(), n, e.count));
                    SplitLine(b, end, tokens);
                } while (tokens.empty());

                size_t t = 0;
                float values[kValueRoles] = {};
                for (const PlyProperty& p : e.properties) {
                    // Tested before each property, so the token read next exists for a single
                    // value as well as for a list count.
                    if (t >= tokens.size())
                        return FailAt(line, FormatText("too few values for element '%s'", e.name.c_str()));
                    if (!p.list) {
                        std::string problem;
                        // Only values with a role are parsed. A skipped one merely has to be
                        // present, whatever its text.
                        if (isVertex && p.role >= 0 &&
                            !ParseCoordinate(tokens[t].begin, tokens[t].end, values[p.role], problem))
                            return FailAt(line, problem);
                        ++t;
                        continue;
                    }
                    long long count = 0;
                    if (!ParseIntText(tokens[t].begin, tokens[t].end, count) || count < 0)
                        return FailAt(line, "malformed list count " + ShowToken(tokens[t].begin, tokens[t].end));
                    ++t;
                    // Checking the count against the tokens left keeps the loop below within the
                    // line. The subtraction can't wrap, because t never passes the number of
                    // tokens.
                    if (static_cast<unsigned long long>(count) > tokens.size() - t)
                        return FailAt(line, FormatText("list of %lld values, but only %zu on the line", count,
                                                       tokens.size() - t));
                    // Only polygons have this minimum. A shorter strip is accepted and gives no
                    // triangle.
                    if (p.role == RoleFace && count < 3) return FailAt(line, TooFewCorners(count));
                    if (p.role != RoleFace && p.role != RoleStrip) {
                        t += static_cast<size_t>(count);
                        continue;
                    }
                    // The vector is a member so that its memory is reused from one face to the
                    // next.
                    corners.clear();
                    // Each list is a strip of its own, so no triangle may span two entries.
                    sink.StartStrip();
                    for (long long k = 0; k < count; ++k, ++t) {
                        long long index = 0;
                        if (!ParseIntText(tokens[t].begin, tokens[t].end, index))
                            return FailAt(line, "malformed vertex index " + ShowToken(tokens[t].begin, tokens[t].end));
                        // This must come before the range check, which would reject the -1 as a
                        // negative index.
                        if (p.role == RoleStrip && IsRestart(index, p.type)) {
                            sink.AddStripIndex(-1);
                            continue;
                        }
                        if (index < 0 || index >= vertexCount) return FailAt(line, CornerProblem(index));
                        if (p.role == RoleStrip)
                            sink.AddStripIndex(static_cast<int>(index));
                        else
                            corners.push_back(static_cast<int>(index));
                    }
                    // The fan is made after the loop, once all corners of the polygon have passed
                    // the range check.
                    if (p.role == RoleFace) sink.AddFan(corners);
                }
                if (t < tokens.size())
                    return FailAt(line, FormatText("%zu extra value%s for element '%s'", tokens.size() - t,
                                                   tokens.size() - t == 1 ? "" : "s", e.name.c_str()));
                if (isVertex) AddVertex(values);
            }
        }
        return true;
    }

    // Follows the same steps as ReadAscii, but the place in the file depends entirely on consuming
    // the exact size of every property, skipped ones included. One wrong size would misread all
    // data after it.
    bool ReadBinary() {
        for (size_t ei = 0; ei < elements.size(); ++ei) {
            const PlyElement& e = elements[ei];
            bool isVertex = static_cast<int>(ei) == vertexElement;
            for (long long n = 0; n < e.count; ++n) {
                float values[kValueRoles] = {};
                for (const PlyProperty& p : e.properties) {
                    // For a list this is the size of its count, as the items can be measured only
                    // once the count is known.
                    size_t size = TypeSize(p.list ? p.countType : p.type);
                    if (!in.Need(size)) return Truncated(e, n);
                    if (!p.list) {
                        if (!isVertex || p.role < 0) {
                            in.Consume(size);
                            continue;
                        }
                        // The value is decoded before Consume moves the input past it.
                        double v = packed.Real(in.Bytes(), p.type);
                        in.Consume(size);
                        if (!std::isfinite(v))
                            return FailEntry(e, n, ValueLabel(p) + " is not a finite number");
                        values[p.role] = static_cast<float>(v);
                        // A second test is needed because a double such as 1e39 is finite but too
                        // large for a float.
                        if (!std::isfinite(values[p.role]))
                            return FailEntry(e, n, FormatText("%s (%g) is out of range", ValueLabel(p).c_str(), v));
                        continue;
                    }
                    long long count = packed.Int(in.Bytes(), p.countType);
                    in.Consume(size);
                    size_t itemSize = TypeSize(p.type);
                    if (count < 0) return FailEntry(e, n, FormatText("negative list count %lld", count));
                    long long left = in.Left();
                    // With a known size, an oversized count fails here at once. Comparing against
                    // left / itemSize avoids a product, and the item size can't be 0 because the
                    // header refused unknown types.
                    if (left >= 0 && static_cast<unsigned long long>(count) > static_cast<unsigned long long>(left) / itemSize)
                        return Truncated(e, n);
                    if (p.role != RoleFace && p.role != RoleStrip) {
                        // A count is at most 4294967295 and an item at most 8 bytes, so the
                        // product fits in 64 bits even when the remaining size isn't known.
                        if (!in.Skip(static_cast<unsigned long long>(count) * itemSize)) return Truncated(e, n);
                        continue;
                    }
                    if (p.role == RoleFace && count < 3) return FailEntry(e, n, TooFewCorners(count));
                    corners.clear();
                    sink.StartStrip();
                    // A short list (every triangle or quad) is made readable at once.
                    const size_t listBytes = static_cast<size_t>(count) * itemSize;
                    // Three int32 corners are 12 bytes and can be asked for in a single Need. A
                    // list above kMaxNeed, as a long strip may be, is fetched item by item
                    // instead.
                    const bool whole = listBytes <= qmModelInput::kMaxNeed;
                    if (whole && !in.Need(listBytes)) return Truncated(e, n);
                    const unsigned char* item = in.Bytes();
                    for (long long k = 0; k < count; ++k) {
                        if (!whole) {
                            if (!in.Need(itemSize)) return Truncated(e, n);
                            item = in.Bytes();
                            // The item is decoded after this call, so the loop relies on the bytes
                            // staying in place until the next Need.
                            in.Consume(itemSize);
                        }
                        long long index = packed.Int(item, p.type);
                        if (whole) item += itemSize;
                        // A uint32 index arrives as 4294967295 and not as -1, which is why the
                        // type is passed along.
                        if (p.role == RoleStrip && IsRestart(index, p.type)) {
                            sink.AddStripIndex(-1);
                            continue;
                        }
                        if (index < 0 || index >= vertexCount) return FailEntry(e, n, CornerProblem(index));
                        if (p.role == RoleStrip)
                            sink.AddStripIndex(static_cast<int>(index));
                        else
                            corners.push_back(static_cast<int>(index));
                    }
                    // Consumed only after the loop, since item points into these bytes until then.
                    if (whole) in.Consume(listBytes);
                    if (p.role == RoleFace) sink.AddFan(corners);
                }
                if (isVertex) AddVertex(values);
            }
        }
        return true;
    }

    qmModelInput& in;
    // A reference, so the name has to outlive the reader, as it does in ReadPly.
    const std::string& name;
    qmModel& mesh;
    std::string& error;
    // Gathered in blocks: polygons and strips give more triangles than the
    // header's counts say.
    qmChunkedArray<qmModelTriangle> triangles;
    // Holds a reference to the array above and is declared after it, so the array is constructed
    // first.
    TriangleSink sink;

    long long line = 0;
    bool ascii = true;
    Packed packed;
    std::vector<Token> tokens;
    std::vector<PlyElement> elements;
    std::vector<int> corners;
    // Position of the vertex element, or -1 without one. The count below then stays 0, and the
    // range check rejects every corner.
    int vertexElement = -1;
    long long vertexCount = 0;
    bool hasNormals = false, hasUVs = false;
};

}  // namespace

// A fresh reader for each call keeps state from leaking between files.
bool ReadPly(qmModelInput& in, const std::string& name, qmModel& mesh, std::string& error) {
    return PlyReader(in, name, mesh, error).Read();
}

bool ParsePly(const std::string& name, const std::string& data, qmModel& mesh, std::string& error) {
    // Data in memory goes through the same input type as other sources, so both entry points share
    // one reader and its messages.
    qmModelInput in(data.data(), data.size());
    return ReadPly(in, name, mesh, error);
}
