#include "meshconv/mesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string FormatText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only plain decimal syntax: strtod alone would also take "inf", "nan",
// hexadecimal and leading white space.
bool IsDecimalNumber(const char* p, const char* end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int digits = 0;
    while (p < end && IsDigit(*p)) ++p, ++digits;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        int exponentDigits = 0;
        while (p < end && IsDigit(*p)) ++p, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return p == end;
}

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

void AppendFloat(std::string& out, float v) {
    // The shortest of 6 to 9 significant digits that reads back as the same
    // float (nine always do), so 0.1 stays 0.1. %g never starts a number
    // with '.', which the scene tokenizer would not take.
    char buffer[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(v));
        if (digits == 9 || std::strtof(buffer, nullptr) == v) break;
    }
    out += buffer;
}

void AppendVector(std::string& out, float x, float y, float z) {
    out += "< ";
    AppendFloat(out, x);
    out += ' ';
    AppendFloat(out, y);
    out += ' ';
    AppendFloat(out, z);
    out += " >";
}

}  // namespace

bool ParseFloatText(const char* begin, const char* end, float& value) {
    if (!IsDecimalNumber(begin, end)) return false;
    std::string copy(begin, end);
    double d = std::strtod(copy.c_str(), nullptr);
    float f = static_cast<float>(d);
    if (!std::isfinite(d) || !std::isfinite(f)) return false;
    value = f;
    return true;
}

bool ParseIntText(const char* p, const char* end, long long& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return false;
    // Saturates far beyond any index so that callers report "out of range".
    const long long kCap = 1LL << 62;
    long long v = 0;
    for (; p < end; ++p) {
        if (!IsDigit(*p)) return false;
        const int digit = *p - '0';
        // Checked before multiplying, so twenty digits cannot overflow.
        v = v <= (kCap - digit) / 10 ? v * 10 + digit : kCap;
    }
    value = negative ? -v : v;
    return true;
}

std::string ShowToken(const char* begin, const char* end) {
    std::string shown;
    for (const char* p = begin; p < end && shown.size() < 32; ++p)
        shown += (*p >= 32 && *p < 127) ? *p : '?';
    if (end - begin > 32) shown += "...";
    return "'" + shown + "'";
}

bool ParseCoordinate(const char* begin, const char* end, float& value, std::string& problem) {
    if (ParseFloatText(begin, end, value)) return true;
    const char* p = begin;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    std::string word = ToLower(std::string(p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 3))));
    if (word == "nan" || word == "inf")
        problem = "coordinate " + ShowToken(begin, end) + " is not a finite number";
    else if (IsDecimalNumber(begin, end))
        problem = "coordinate " + ShowToken(begin, end) + " is out of range";
    else
        problem = "malformed number " + ShowToken(begin, end);
    return false;
}

bool ParseColorText(const std::string& text, float rgb[3]) {
    std::vector<std::string> parts;
    if (text.find(',') != std::string::npos) {
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(',', start);
            std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t b = 0, e = part.size();
            while (b < e && IsSpace(part[b])) ++b;
            while (e > b && IsSpace(part[e - 1])) --e;
            parts.push_back(part.substr(b, e - b));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && IsSpace(text[i])) ++i;
            size_t b = i;
            while (i < text.size() && !IsSpace(text[i])) ++i;
            if (i > b) parts.push_back(text.substr(b, i - b));
        }
    }
    if (parts.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
        const std::string& s = parts[static_cast<size_t>(k)];
        if (!ParseFloatText(s.data(), s.data() + s.size(), rgb[k])) return false;
    }
    return true;
}

std::string MeshNameFromPath(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    // A scene string ends at the next quote and has no escapes.
    for (char& c : name)
        if (c == '"' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    return name.empty() ? "mesh" : name;
}

bool ReadModelFile(const std::string& path, qmMeshData& mesh, std::string& error) {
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
    bool ok = ply ? ParsePly(path, data, mesh, error) : ParseObj(path, data, mesh, error);
    if (!ok) return false;
    if (mesh.triangles.empty()) {
        error = FormatText("%s: no faces (a mesh needs at least one triangle)", path.c_str());
        return false;
    }
    return true;
}

bool FormatMesh(const qmMeshData& mesh, const qmMeshOptions& options, std::string& out, std::string& error) {
    std::string text;
    text.reserve(64 + mesh.vertices.size() * 48 + mesh.triangles.size() * 32);
    text += "mesh \"" + options.name + "\" {\n";
    if (options.inlineColor) {
        // The mesh statement has no color key; this material is what that
        // key makes for the other statements: ambient and diffuse alike.
        text += "  material { ambient ";
        AppendVector(text, options.color[0], options.color[1], options.color[2]);
        text += " diffuse ";
        AppendVector(text, options.color[0], options.color[1], options.color[2]);
        text += " }\n";
    } else {
        text += "  material \"" + options.material + "\"\n";
    }
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const qmMeshPoint& p = mesh.vertices[i];
        float x = p.x * options.scale + options.move[0];
        float y = p.y * options.scale + options.move[1];
        float z = p.z * options.scale + options.move[2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            error = FormatText("vertex %zu: coordinate out of range after scaling and moving", i + 1);
            return false;
        }
        text += "  v ";
        AppendVector(text, x, y, z);
        text += '\n';
    }
    // A mirror (negative scale) turns every triangle inside out; swapping two
    // corners keeps the faces pointing the way the model's author meant.
    bool mirror = options.scale < 0.0f;
    char line[64];
    for (const qmMeshTriangle& t : mesh.triangles) {
        std::snprintf(line, sizeof line, "  t < %d %d %d >\n", t.a, mirror ? t.c : t.b, mirror ? t.b : t.c);
        text += line;
    }
    text += "}\n";
    out.swap(text);
    return true;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

void SplitLine(const char* p, const char* end, std::vector<qmTextToken>& tokens) {
    tokens.clear();
    while (p < end) {
        while (p < end && IsBlank(*p)) ++p;
        const char* b = p;
        while (p < end && !IsBlank(*p)) ++p;
        if (p > b) tokens.push_back({b, p});
    }
}
