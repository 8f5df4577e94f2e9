// meshconv: converts OBJ and PLY models into a mesh block of velt's scene
// language. The readers fill a qmMeshData; FormatMesh turns it into text.
// Nothing here prints: every failure comes back as a message text so that
// the program can print it once and never a half-written block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct qmMeshPoint {
    float x, y, z;
};

// A triangle as three zero-based vertex indices, corners in file order.
struct qmMeshTriangle {
    int a, b, c;
};

struct qmMeshData {
    std::vector<qmMeshPoint> vertices;
    std::vector<qmMeshTriangle> triangles;
};

// How the block is written: its name, its material and a transform applied
// to every vertex (scaled first, then moved).
struct qmMeshOptions {
    std::string name = "mesh";
    std::string material = "default";
    bool inlineColor = false;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    float move[3] = {0.0f, 0.0f, 0.0f};
};

// Largest model file accepted. The converted block is several times the
// size of its input, and both are held in memory.
const size_t kMaxModelBytes = size_t(256) << 20;

// Each reader parses a whole file image. name is the file name used in
// messages; on failure error is "<name>:<line>: <message>" (binary PLY data:
// "<name>: <element> <n>: <message>") and mesh is left in no defined state.
bool ParseObj(const std::string& name, const std::string& data, qmMeshData& mesh, std::string& error);
bool ParsePly(const std::string& name, const std::string& data, qmMeshData& mesh, std::string& error);

// Reads the file (at most kMaxModelBytes) and picks the reader: a .ply or
// .obj extension decides, otherwise a file starting with the line "ply" is
// read as PLY and anything else as OBJ. Also refuses a model without faces.
bool ReadModelFile(const std::string& path, qmMeshData& mesh, std::string& error);

// The mesh block, ending with a newline. Fails (with error set) only when a
// transformed coordinate is no longer a finite float.
bool FormatMesh(const qmMeshData& mesh, const qmMeshOptions& options, std::string& out, std::string& error);

// Strict number parsing for options and model text: the whole text must be
// one decimal number (surrounding spaces allowed for options only through
// the caller), and floats must be finite in single precision.
bool ParseFloatText(const char* begin, const char* end, float& value);
bool ParseIntText(const char* begin, const char* end, long long& value);

// A coordinate for the readers: on failure problem says why ("malformed
// number", "not a finite number", "out of range"), quoting the text.
bool ParseCoordinate(const char* begin, const char* end, float& value, std::string& problem);

// A word of a model file's line: the bytes [begin, end).
struct qmTextToken {
    const char* begin;
    const char* end;
    std::string Text() const { return std::string(begin, end); }
};

// Splits the line [p, end) at blanks (space, tab, CR, VT, FF).
void SplitLine(const char* p, const char* end, std::vector<qmTextToken>& tokens);

// A token as shown in messages: at most 32 bytes, unprintable bytes as '?'.
std::string ShowToken(const char* begin, const char* end);

// "r,g,b" or "r g b": exactly three finite numbers.
bool ParseColorText(const std::string& text, float rgb[3]);

// The mesh name for a model path: its file name without directory and
// extension, with characters that cannot stand in a scene string replaced.
std::string MeshNameFromPath(const std::string& path);

// printf into a std::string (messages only; long texts are cut).
std::string FormatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
