#include "meshconv/mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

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

namespace {

// Writes the block into text, handing it to flush (which empties it)
// whenever it holds about a MiB, so that a large model never needs its
// whole block in memory.
void EmitMesh(const qmModel& mesh, const qmMeshOptions& options, const std::function<void(std::string&)>& flush) {
    const size_t kChunk = size_t(1) << 20;
    const bool normals = !mesh.normals.empty(), uvs = !mesh.uvs.empty();
    std::string text;
    text.reserve(kChunk + 256);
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
        const qmModelPoint& p = mesh.vertices[i];
        text += "  v ";
        AppendVector(text, p.x, p.y, p.z);
        text += '\n';
        if (normals) {
            const qmModelPoint& n = mesh.normals[i];
            text += "  n ";
            AppendVector(text, n.x, n.y, n.z);
            text += '\n';
        }
        if (uvs) {
            text += "  uv < ";
            AppendFloat(text, mesh.uvs[i].u);
            text += ' ';
            AppendFloat(text, mesh.uvs[i].v);
            text += " >\n";
        }
        if (text.size() >= kChunk) flush(text);
    }
    char line[64];
    for (const qmModelTriangle& t : mesh.triangles) {
        std::snprintf(line, sizeof line, "  t < %d %d %d >\n", t.a, t.b, t.c);
        text += line;
        if (text.size() >= kChunk) flush(text);
    }
    text += "}\n";
    flush(text);
}

}  // namespace

std::string FormatMesh(const qmModel& mesh, const qmMeshOptions& options) {
    std::string all;
    EmitMesh(mesh, options, [&](std::string& text) {
        all += text;
        text.clear();
    });
    return all;
}

bool WriteMesh(FILE* out, const qmModel& mesh, const qmMeshOptions& options) {
    bool ok = true;
    EmitMesh(mesh, options, [&](std::string& text) {
        ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
        text.clear();
    });
    return std::fflush(out) == 0 && ok;
}

std::string DescribeModel(const qmModel& mesh) {
    qmModelPoint min, max;
    ModelBounds(mesh, min, max);
    std::string text = FormatText("%zu vertices, %zu triangles, box ", mesh.vertices.size(), mesh.triangles.size());
    AppendVector(text, min.x, min.y, min.z);
    text += " to ";
    AppendVector(text, max.x, max.y, max.z);
    return text;
}
