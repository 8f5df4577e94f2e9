// Smooth shading and mesh texture coordinates seen from outside: what
// -smooth changes and what it leaves alone, meshes against the same
// triangles written one by one, the same picture from every accelerator,
// meshconv's blocks with normals, and the mesh count messages with their
// line numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

struct Picture {
    int status = -1;
    std::string err;
    std::string bytes;
};

// Renders text as scene.scn (with the files given beside it) into a PPM of
// size x size, with extra options.
Picture Render(const std::string& text, const std::vector<std::string>& extra = {}, int size = 40,
               const std::vector<std::pair<std::string, std::string>>& files = {}) {
    TempDir dir;
    WriteFile(dir.File("scene.scn"), text);
    for (const auto& f : files) WriteFile(dir.File(f.first), f.second);
    std::vector<std::string> args = {"scene.scn", "-o", "out.ppm", "-w", std::to_string(size), "-h",
                                     std::to_string(size)};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunProgram(VELT_BIN, args, dir.Path());
    return Picture{r.status, r.err, ReadFile(dir.File("out.ppm"))};
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

std::string Vec(double x, double y, double z) { return "< " + Num(x) + " " + Num(y) + " " + Num(z) + " >"; }

const std::string kSetting =
    "background < 0.1 0.1 0.2 >\nambient < 0.2 0.2 0.2 >\n"
    "view { eye < 0.3 0.4 3 > lookat < 0 0 0 > up < 0 1 0 > }\n"
    "light { position < -3 4 5 > diffuse < 0.9 0.9 0.9 > specular < 1 1 1 > }\n"
    "material \"shiny\" { ambient < 0.3 0.3 0.5 > diffuse < 0.5 0.6 0.9 > specular < 0.8 0.8 0.8 > exponent 30 }\n";

// A coarse hemisphere facing the eye as a grid of (u, v) in [0, n]^2:
// positions, normals pointing out of the sphere, texture coordinates.
struct Dome {
    int n = 6;
    double Angle(int i) const { return (static_cast<double>(i) / n - 0.5) * 2.0; }
    void Vertex(int i, int j, double p[3]) const {
        const double a = Angle(i), b = Angle(j);
        p[0] = std::sin(a) * std::cos(b);
        p[1] = std::sin(b);
        p[2] = std::cos(a) * std::cos(b);
    }
    int Index(int i, int j) const { return i * (n + 1) + j; }
    // Corners of the two triangles of cell (i, j), counter-clockwise seen
    // from outside.
    std::vector<std::vector<int>> Triangles() const {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                out.push_back({Index(i, j), Index(i + 1, j), Index(i + 1, j + 1)});
                out.push_back({Index(i, j), Index(i + 1, j + 1), Index(i, j + 1)});
            }
        return out;
    }
    double U(int k) const { return static_cast<double>(k / (n + 1)) / n; }
    double V(int k) const { return static_cast<double>(k % (n + 1)) / n; }

    // As one mesh; normals and uv entries as asked, interleaved or grouped.
    std::string Mesh(const std::string& material, bool normals, bool uvs, bool grouped = false) const {
        std::string v, nn, uv, out = "mesh { material " + material + "\n";
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                double p[3];
                Vertex(i, j, p);
                const std::string pv = "v " + Vec(p[0], p[1], p[2]) + " ";
                const std::string nv = normals ? "n " + Vec(p[0], p[1], p[2]) + " " : "";
                const int k = Index(i, j);
                const std::string tv = uvs ? "uv < " + Num(U(k)) + " " + Num(V(k)) + " > " : "";
                if (grouped) {
                    v += pv, nn += nv, uv += tv;
                } else {
                    out += pv + nv + tv + "\n";
                }
            }
        out += v + "\n" + nn + "\n" + uv + "\n";
        for (const auto& t : Triangles())
            out += "t < " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " >\n";
        return out + "}\n";
    }
    // The same as triangle statements with "n" and "t" in their corners.
    std::string Statements(const std::string& material, bool normals) const {
        std::string out;
        const char* names[3] = {"a", "b", "c"};
        for (const auto& t : Triangles()) {
            out += "triangle { ";
            for (int c = 0; c < 3; ++c) {
                double p[3];
                Vertex(t[c] / (n + 1), t[c] % (n + 1), p);
                out += std::string(names[c]) + " { p " + Vec(p[0], p[1], p[2]) +
                       (normals ? " n " + Vec(p[0], p[1], p[2]) : "") + " t < " + Num(U(t[c])) + " " +
                       Num(V(t[c])) + " > } ";
            }
            out += "material " + material + " }\n";
        }
        return out;
    }
};

// A 2 x 2 picture, so that texture coordinates show in the colours.
const std::string kTexture = std::string("P6\n2 2\n255\n") + "\xff\x20\x20" + "\x20\xff\x20" + "\x20\x20\xff" +
                             "\xff\xff\x20";
const std::string kTextured = "{ ambient { image \"tex.ppm\" } diffuse { image \"tex.ppm\" } }";

TEST(Smooth, ChangesMeshesWithNormalsOnly) {
    const Dome dome;
    const std::string smooth = kSetting + dome.Mesh("\"shiny\"", true, false);
    const Picture flat = Render(smooth), blended = Render(smooth, {"-smooth", "true"});
    ASSERT_EQ(flat.status, 0) << flat.err;
    ASSERT_EQ(blended.status, 0) << blended.err;
    EXPECT_NE(flat.bytes, blended.bytes);
    // Without -smooth the normals change nothing.
    EXPECT_EQ(flat.bytes, Render(kSetting + dome.Mesh("\"shiny\"", false, false)).bytes);

    // Nothing with vertex normals: spheres, boxes, a plain mesh and
    // triangles without "n" look the same either way.
    const std::string plain = kSetting + dome.Mesh("\"shiny\"", false, true) +
                              "sphere { center < -1 -0.6 0.5 > radius 0.4 material \"shiny\" }\n"
                              "box { p0 < 0.6 -1 0 > p1 < 1.2 -0.4 0.6 > material \"shiny\" }\n"
                              "triangle { a { p < -2 -1 -1 > } b { p < 2 -1 -1 > } c { p < 0 1 -1.5 > }"
                              " material \"shiny\" }\n";
    const Picture a = Render(plain), b = Render(plain, {"-smooth", "true"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.bytes, b.bytes);
}

// A mesh with n and uv entries, grouped or interleaved, renders exactly as
// the same triangles written one by one with "n" and "t" corners: with
// -smooth the blended normals, and image textures through the uv.
TEST(Smooth, MeshesMatchTheSameTrianglesWrittenOut) {
    const Dome dome;
    const std::vector<std::pair<std::string, std::string>> files = {{"tex.ppm", kTexture}};
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-smooth", "true"}}) {
        const Picture triangles = Render(kSetting + dome.Statements(kTextured, true), options, 40, files);
        ASSERT_EQ(triangles.status, 0) << triangles.err;
        for (bool grouped : {false, true}) {
            const Picture mesh = Render(kSetting + dome.Mesh(kTextured, true, true, grouped), options, 40, files);
            ASSERT_EQ(mesh.status, 0) << mesh.err;
            EXPECT_EQ(mesh.bytes, triangles.bytes) << "grouped " << grouped << ", options " << options.size();
        }
    }
    // The texture shows: without uv entries the mesh is one colour.
    EXPECT_NE(Render(kSetting + dome.Mesh(kTextured, true, true), {}, 40, files).bytes,
              Render(kSetting + dome.Mesh(kTextured, true, false), {}, 40, files).bytes);
}

// A scene without ties (no two surfaces at the same distance along a ray)
// gives the same smooth picture from the grid, both hierarchies and the
// flat list.
TEST(Smooth, EveryAcceleratorGivesTheSamePicture) {
    const Dome dome;
    const std::string scene = kSetting + dome.Mesh("\"shiny\"", true, true) +
                              "sphere { center < -1.2 -0.6 0.8 > radius 0.3 material \"shiny\" }\n"
                              "triangle { a { p < -2 -1.2 -1 > n < 0 1 1 > } b { p < 2 -1.2 -1 > n < 0 1 1 > }"
                              " c { p < 0 1.5 -1.6 > n < 0 0 1 > } material \"shiny\" }\n";
    const Picture list = Render(scene, {"-smooth", "true", "-rgs", "false"}, 64);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> modes[] = {{}, {"-bvh", "true"}, {"-bvh", "true", "-sort", "true"}};
    for (const auto& mode : modes) {
        std::vector<std::string> options = {"-smooth", "true"};
        options.insert(options.end(), mode.begin(), mode.end());
        EXPECT_EQ(Render(scene, options, 64).bytes, list.bytes) << mode.size();
    }
}

// The block meshconv writes for a model with normals and texture
// coordinates: read as it is, flat by default exactly as without its n and
// uv entries, and smooth with -smooth.
TEST(Smooth, MeshconvBlocksWithNormals) {
    RunResult conv =
        RunProgram(MESHCONV_BIN, {std::string(VELT_SOURCE_DIR) + "/examples/models/torus.obj", "-material", "shiny"});
    ASSERT_EQ(conv.status, 0) << conv.err;
    std::string bare;  // the block without its n and uv entries
    for (size_t i = 0; i < conv.out.size();) {
        const size_t entry = conv.out.find_first_not_of(' ', i);
        const size_t end = entry == std::string::npos ? entry : conv.out.find('>', entry);
        if (end != std::string::npos &&
            (conv.out.compare(entry, 4, "n < ") == 0 || conv.out.compare(entry, 5, "uv < ") == 0)) {
            i = end + 1;
        } else {
            bare += conv.out[i++];
        }
    }
    if (bare == conv.out) GTEST_SKIP() << "this meshconv writes no n or uv entries";
    const Picture flat = Render(kSetting + conv.out), smooth = Render(kSetting + conv.out, {"-smooth", "true"});
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(flat.bytes, Render(kSetting + bare).bytes);
    EXPECT_NE(flat.bytes, smooth.bytes);
}

TEST(Smooth, CountsThatDoNotMatchFailWithTheirLine) {
    const Picture p = Render(kSetting + "mesh { material \"shiny\"\n v < 0 0 0 > n < 0 0 1 >\n v < 1 0 0 >\n"
                                        " v < 0 1 0 > uv < 0 0 > t < 0 1 2 >\n}\n");
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("parse error, line 10: mesh has 3 v entries but 1 n entries.\n"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("parse error, line 10: mesh has 3 v entries but 1 uv entries.\n"), std::string::npos) << p.err;
    EXPECT_TRUE(p.bytes.empty());
}

}  // namespace
