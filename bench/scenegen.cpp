// scenegen: writes the benchmark scenes, each twice: in velt's scene language
// (NAME.scn) and in the peer renderer's language (NAME.pov), with the same
// camera, lights, geometry and comparable materials, so both renderers can be
// timed on the same work. The scale scene "spheres" (ten million spheres,
// about 700 MB) is written for velt only, and only when named.
//
//   scenegen [-o DIR] [flake|terrain|city|marble|mix|glass|spheres ...]
//
// Output is deterministic: geometry comes from a fixed integer generator and
// every number is printed with a fixed number of decimals.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Vec {
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Unit(Vec a) {
    double len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return len > 0 ? a * (1.0 / len) : a;
}

// Fixed generator so the scattered scenes are the same on every machine.
class Rng {
public:
    explicit Rng(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;  // 24 good bits
    }
    double Uniform() { return Next() * (1.0 / 16777216.0); }          // [0, 1)
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    int Below(int n) { return static_cast<int>(Uniform() * n); }

private:
    uint32_t state_;
};

// Numbers are written with at most five decimals, trailing zeros dropped, and
// never as "-0", so both languages read the same values.
const char* Num(double v, char* buf) {
    if (!std::isfinite(v)) v = 0;
    std::snprintf(buf, 32, "%.5f", v);
    char* end = buf + std::strlen(buf);
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
    *end = '\0';
    if (std::strcmp(buf, "-0") == 0 || buf[0] == '\0') std::strcpy(buf, "0");
    return buf;
}

struct Material {
    std::string name;
    Vec color;         // base colour: ambient and diffuse are scaled from it
    double specular;   // grey specular colour
    double exponent;
    // Mirror and glass (grey weights); a material that transmits has no
    // colour of its own: its ambient and diffuse terms are black.
    double reflect = 0;
    double transmit = 0;
    double ior = 1;
};

// The light model both files share: the scene-wide ambient light and, per
// light, one colour used for diffuse and specular.
const double kAmbientLight = 0.2;
const double kDiffuse = 0.7;

struct Light {
    Vec position;
    double intensity;
    // More than one sample: a sphere light of this radius, its visibility
    // the mean over samples shadow rays (the peer: a circular area light
    // of sqrt(samples) x sqrt(samples) that faces the point).
    double radius = 0;
    int samples = 1;
};

struct Camera {
    Vec eye, lookat;
};

// Writes a pair of files, collecting the first write error.
class Writer {
public:
    bool Open(const std::string& path) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) {
            std::fprintf(stderr, "scenegen: cannot create \"%s\": %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        return true;
    }
    bool Close() {
        if (!file_) return false;
        bool ok = !std::ferror(file_);
        if (std::fclose(file_) != 0) ok = false;
        file_ = nullptr;
        if (!ok) std::fprintf(stderr, "scenegen: error writing \"%s\".\n", path_.c_str());
        return ok;
    }
    ~Writer() {
        if (file_) std::fclose(file_);
    }
    bool IsOpen() const { return file_ != nullptr; }
    void Put(const char* s) {
        if (file_) std::fputs(s, file_);
    }
    void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // "< x y z >" for velt, "<x, y, z>" for the peer.
    void VeltVec(Vec v) {
        if (!file_) return;
        char a[32], b[32], c[32];
        std::fprintf(file_, "< %s %s %s >", Num(v.x, a), Num(v.y, b), Num(v.z, c));
    }
    void PovVec(Vec v) {
        if (!file_) return;
        char a[32], b[32], c[32];
        std::fprintf(file_, "<%s, %s, %s>", Num(v.x, a), Num(v.y, b), Num(v.z, c));
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

void Writer::Printf(const char* fmt, ...) {
    if (!file_) return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(file_, fmt, args);
    va_end(args);
}

// Both files of one scene, written side by side.
struct Pair {
    Writer scn, pov;
    std::set<std::string> refractive;  // materials whose objects need an interior for the peer
};

// traceLevel above 0 bounds the peer's ray depth explicitly (velt's -depth
// default counts the same way).
void WriteHeader(Pair& out, const char* title, const Camera& cam, Vec background, const std::vector<Light>& lights,
                 int traceLevel = 0) {
    out.scn.Printf("# %s (generated by scenegen)\n", title);
    out.scn.Put("background ");
    out.scn.VeltVec(background);
    out.scn.Put("\nambient ");
    out.scn.VeltVec({kAmbientLight, kAmbientLight, kAmbientLight});
    out.scn.Put("\nview { eye ");
    out.scn.VeltVec(cam.eye);
    out.scn.Put(" lookat ");
    out.scn.VeltVec(cam.lookat);
    out.scn.Put(" up < 0 1 0 > }\n");
    for (const Light& l : lights) {
        out.scn.Put("light { position ");
        out.scn.VeltVec(l.position);
        Vec c{l.intensity, l.intensity, l.intensity};
        out.scn.Put(" diffuse ");
        out.scn.VeltVec(c);
        out.scn.Put(" specular ");
        out.scn.VeltVec(c);
        if (l.samples > 1) {
            char r[32];
            out.scn.Printf(" radius %s samples %d", Num(l.radius, r), l.samples);
        }
        out.scn.Put(" }\n");
    }

    char a[32];
    out.pov.Printf("// %s (generated by scenegen)\n#version 3.7;\n", title);
    out.pov.Printf("global_settings { assumed_gamma 1.0 ambient_light rgb %s", Num(kAmbientLight, a));
    if (traceLevel > 0) out.pov.Printf(" max_trace_level %d", traceLevel);
    out.pov.Put(" }\n");
    out.pov.Put("background { rgb ");
    out.pov.PovVec(background);
    // The window is 1 x 1 at distance 1 and right-handed, as in velt.
    out.pov.Put(" }\ncamera { perspective location ");
    out.pov.PovVec(cam.eye);
    out.pov.Put(" right -x up y angle 53.130102 look_at ");
    out.pov.PovVec(cam.lookat);
    out.pov.Put(" }\n");
    for (const Light& l : lights) {
        out.pov.Put("light_source { ");
        out.pov.PovVec(l.position);
        out.pov.Printf(" color rgb %s", Num(l.intensity, a));
        if (l.samples > 1) {
            // A disc of the light's radius facing the point, every sample
            // taken (no adaptive), each at its cell's centre (no jitter).
            int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(l.samples))));
            char d[32];
            Num(2 * l.radius, d);
            out.pov.Printf(" area_light <%s, 0, 0>, <0, 0, %s>, %d, %d circular orient", d, d, side, side);
        }
        out.pov.Put(" }\n");
    }
}

// The peer's identifiers get a prefix since names like "brick" are keywords
// there.
// A named material in both languages: velt's ambient slot times the scene
// ambient matches the peer's "ambient" finish times its ambient light.
void WriteMaterial(Pair& out, const Material& m) {
    char e[32], s[32], d[32], r[32], t[32];
    const bool glass = m.transmit > 0;
    const Vec color = glass ? Vec{0, 0, 0} : m.color;
    out.scn.Printf("material \"%s\" { ambient ", m.name.c_str());
    out.scn.VeltVec(color);
    out.scn.Put(" diffuse ");
    out.scn.VeltVec(color * kDiffuse);
    out.scn.Put(" specular ");
    out.scn.VeltVec({m.specular, m.specular, m.specular});
    out.scn.Printf(" exponent %s", Num(m.exponent, e));
    if (m.reflect > 0) {
        out.scn.Put(" reflect ");
        out.scn.VeltVec({m.reflect, m.reflect, m.reflect});
    }
    if (glass) {
        out.scn.Put(" transmit ");
        out.scn.VeltVec({m.transmit, m.transmit, m.transmit});
        out.scn.Printf(" ior %s", Num(m.ior, r));
    }
    out.scn.Put(" }\n");

    // The peer's filtered light is the filter value times the pigment's
    // colour, and its surface colour counts only for the opaque rest, so
    // glass is white with the transmitted share as its filter value.
    if (glass) {
        out.pov.Printf("#declare T_%s = texture { pigment { rgbf <1, 1, 1, %s> } finish { ambient 0 diffuse 0",
                       m.name.c_str(), Num(m.transmit, t));
    } else {
        out.pov.Printf("#declare T_%s = texture { pigment { rgb ", m.name.c_str());
        out.pov.PovVec(m.color);
        out.pov.Printf(" } finish { ambient 1 diffuse %s", Num(kDiffuse, d));
    }
    out.pov.Printf(" phong %s phong_size %s", Num(m.specular, s), Num(m.exponent, e));
    if (m.reflect > 0) out.pov.Printf(" reflection %s", Num(m.reflect, r));
    out.pov.Put(" } }\n");
    if (glass) {
        out.pov.Printf("#declare I_%s = interior { ior %s }\n", m.name.c_str(), Num(m.ior, r));
        out.refractive.insert(m.name);
    }
}

// The peer's interior (its index of refraction) belongs to the object, not
// to its texture.
void PovMaterial(Pair& out, const std::string& mat) {
    out.pov.Printf(" texture { T_%s }", mat.c_str());
    if (out.refractive.count(mat)) out.pov.Printf(" interior { I_%s }", mat.c_str());
    out.pov.Put(" }\n");
}

void Sphere(Pair& out, Vec c, double r, const std::string& mat) {
    char a[32];
    out.scn.Put("sphere { center ");
    out.scn.VeltVec(c);
    out.scn.Printf(" radius %s material \"%s\" }\n", Num(r, a), mat.c_str());
    out.pov.Put("sphere { ");
    out.pov.PovVec(c);
    out.pov.Printf(", %s", Num(r, a));
    PovMaterial(out, mat);
}

void Box(Pair& out, Vec p0, Vec p1, const std::string& mat) {
    out.scn.Put("box { p0 ");
    out.scn.VeltVec(p0);
    out.scn.Put(" p1 ");
    out.scn.VeltVec(p1);
    out.scn.Printf(" material \"%s\" }\n", mat.c_str());
    out.pov.Put("box { ");
    out.pov.PovVec(p0);
    out.pov.Put(", ");
    out.pov.PovVec(p1);
    PovMaterial(out, mat);
}

void Triangle(Pair& out, Vec a, Vec b, Vec c, const std::string& mat) {
    out.scn.Put("triangle { a { p ");
    out.scn.VeltVec(a);
    out.scn.Put(" } b { p ");
    out.scn.VeltVec(b);
    out.scn.Put(" } c { p ");
    out.scn.VeltVec(c);
    out.scn.Printf(" } material \"%s\" }\n", mat.c_str());
    out.pov.Put("triangle { ");
    out.pov.PovVec(a);
    out.pov.Put(", ");
    out.pov.PovVec(b);
    out.pov.Put(", ");
    out.pov.PovVec(c);
    PovMaterial(out, mat);
}

const Vec kSky{0.5, 0.6, 0.8};

// --- flake: the recursive sphere flake, nine children per sphere at a third
// of the parent's radius, on a ground box.
void FlakeLevel(Pair& out, Vec center, double radius, Vec axis, int depth, long& count) {
    Sphere(out, center, radius, "flake");
    ++count;
    if (depth == 0) return;
    // Local frame around the axis.
    Vec helper = std::fabs(axis.y) < 0.9 ? Vec{0, 1, 0} : Vec{1, 0, 0};
    Vec t1 = Unit(Cross(helper, axis));
    Vec t2 = Cross(axis, t1);
    const double kPi = 3.14159265358979323846;
    double childRadius = radius / 3.0;
    for (int i = 0; i < 9; ++i) {
        // Six around the equator, three higher up, offset in azimuth.
        double elevation = i < 6 ? -0.2 : 0.85;
        double azimuth = i < 6 ? i * kPi / 3.0 : (i - 6) * 2.0 * kPi / 3.0 + kPi / 6.0;
        double ce = std::cos(elevation);
        Vec dir = Unit(t1 * (ce * std::cos(azimuth)) + t2 * (ce * std::sin(azimuth)) + axis * std::sin(elevation));
        FlakeLevel(out, center + dir * (radius + childRadius), childRadius, dir, depth - 1, count);
    }
}

long WriteFlake(Pair& out) {
    Camera cam{{3.3, 2.4, 4.2}, {0, -0.25, 0}};
    std::vector<Light> lights{{{4, 3, 2}, 0.5}, {{1, 4, -4}, 0.4}, {{-3, 5, 1}, 0.35}};
    WriteHeader(out, "flake: level-4 sphere flake (7,381 spheres) on a ground box, 3 lights", cam, kSky, lights);
    WriteMaterial(out, {"flake", {0.9, 0.75, 0.3}, 0.8, 30});
    WriteMaterial(out, {"ground", {0.45, 0.5, 0.45}, 0.0, 1});
    long count = 0;
    Box(out, {-12, -3, -12}, {12, -2.1, 12}, "ground");
    FlakeLevel(out, {0, 0, 0}, 1.0, {0, 1, 0}, 4, count);
    return count + 1;
}

// --- terrain: a one-million-triangle height field as a single mesh.
double Height(double x, double z) {
    return 0.9 * std::sin(0.37 * x) * std::cos(0.29 * z) + 0.35 * std::sin(1.3 * x + 0.7 * z) +
           0.12 * std::sin(3.1 * x - 2.3 * z) + 0.05 * std::cos(7.7 * x + 5.3 * z);
}

long WriteTerrain(Pair& out) {
    const int kCellsX = 800, kCellsZ = 625;  // 2 triangles per cell: 1,000,000
    const double kStep = 0.02;
    Camera cam{{0, 6, 11}, {0, -0.5, 0}};
    std::vector<Light> lights{{{10, 12, 8}, 0.7}, {{-8, 6, 3}, 0.35}};
    WriteHeader(out, "terrain: 1,000,000-triangle height field mesh, 2 lights", cam, kSky, lights);
    WriteMaterial(out, {"land", {0.45, 0.6, 0.3}, 0.15, 8});

    const int nx = kCellsX + 1, nz = kCellsZ + 1;
    const double x0 = -kCellsX * kStep / 2, z0 = -kCellsZ * kStep / 2;
    out.scn.Put("mesh \"terrain\" { material \"land\"\n");
    out.pov.Printf("mesh2 {\n  vertex_vectors { %d", nx * nz);
    for (int j = 0; j < nz; ++j) {
        for (int i = 0; i < nx; ++i) {
            double x = x0 + i * kStep, z = z0 + j * kStep;
            Vec p{x, Height(x, z), z};
            out.scn.Put("v ");
            out.scn.VeltVec(p);
            out.scn.Put("\n");
            out.pov.Put(",\n");
            out.pov.PovVec(p);
        }
    }
    out.pov.Printf("\n  }\n  face_indices { %d", 2 * kCellsX * kCellsZ);
    long count = 0;
    for (int j = 0; j < kCellsZ; ++j) {
        for (int i = 0; i < kCellsX; ++i) {
            int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
            // Both triangles face +y (counter-clockwise seen from above).
            out.scn.Printf("t < %d %d %d >\nt < %d %d %d >\n", a, c, b, b, c, d);
            out.pov.Printf(",\n<%d, %d, %d>, <%d, %d, %d>", a, c, b, b, c, d);
            count += 2;
        }
    }
    out.scn.Put("}\n");
    out.pov.Put("\n  }\n  texture { T_land }\n}\n");
    return count;
}

// --- city: a grid of towers of random height on a ground box.
long WriteCity(Pair& out) {
    const int kRows = 141, kCols = 142;
    Camera cam{{95, 70, 110}, {0, 0, 0}};
    std::vector<Light> lights{{{120, 200, 60}, 0.65}, {{-150, 120, 90}, 0.3}};
    WriteHeader(out, "city: 141 x 142 towers (20,022 boxes) on a ground box, 2 lights", cam, kSky, lights);
    const Material mats[] = {{"concrete", {0.7, 0.7, 0.68}, 0.1, 5},
                             {"brick", {0.65, 0.35, 0.28}, 0.05, 3},
                             {"glass", {0.35, 0.5, 0.65}, 0.9, 60},
                             {"stone", {0.8, 0.75, 0.6}, 0.2, 10}};
    for (const Material& m : mats) WriteMaterial(out, m);
    WriteMaterial(out, {"street", {0.3, 0.3, 0.32}, 0.0, 1});
    Box(out, {-80, -1, -80}, {80, 0, 80}, "street");
    Rng rng(20000);
    long count = 1;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            double x = (c - kCols / 2.0) * 1.0, z = (r - kRows / 2.0) * 1.0;
            double w = rng.Range(0.55, 0.85), d = rng.Range(0.55, 0.85);
            double h = rng.Range(0.3, 2.5);
            if (rng.Below(20) == 0) h *= 3.0;  // an occasional high-rise
            const Material& m = mats[rng.Below(4)];
            Box(out, {x, 0, z}, {x + w, h, z + d}, m.name);
            ++count;
        }
    }
    return count;
}

// --- marble: a few spheres and boxes with noise-distorted stripe textures.
struct MarbleLook {
    const char* name;
    double scale, distortion;
    std::vector<Vec> ramp;
};

void WriteMarbleMaterial(Pair& out, const MarbleLook& m) {
    char a[32], b[32], c[32];
    // velt: stripes |sin(pi * (x * scale + distortion * noise sum))| through the ramp.
    out.scn.Printf("material \"%s\" { ambient ", m.name);
    out.scn.VeltVec(m.ramp[0]);
    out.scn.Printf(" diffuse { marble { scale %s period 1 distortion %s octaves 8 ramp {", Num(m.scale, a),
                   Num(m.distortion, b));
    for (Vec v : m.ramp) {
        out.scn.Put(" ");
        out.scn.VeltVec(v * kDiffuse);
    }
    out.scn.Printf(" } } } specular < 0.5 0.5 0.5 > exponent 25 }\n");

    // Peer: its marble pattern is a triangle wave along x with turbulence;
    // one wave spans two units, so it is scaled to the same stripe width.
    out.pov.Printf("#declare T_%s = texture { pigment { marble turbulence %s octaves 8 color_map {", m.name,
                   Num(m.distortion * 0.5, a));
    for (size_t k = 0; k < m.ramp.size(); ++k) {
        out.pov.Printf(" [%s rgb ", Num(static_cast<double>(k) / (m.ramp.size() - 1), b));
        out.pov.PovVec(m.ramp[k]);
        out.pov.Put("]");
    }
    out.pov.Printf(" } scale %s } finish { ambient 1 diffuse %s phong 0.5 phong_size 25 } }\n",
                   Num(1.0 / m.scale, a), Num(kDiffuse, c));
}

long WriteMarble(Pair& out) {
    Camera cam{{0, 3.2, 8.5}, {0, 0.7, 0}};
    std::vector<Light> lights{{{6, 9, 7}, 0.7}, {{-7, 5, 4}, 0.35}};
    WriteHeader(out, "marble: spheres and boxes with marble textures, 2 lights", cam, kSky, lights);
    const MarbleLook looks[] = {
        {"white", 1.3, 1.0, {{0.95, 0.95, 0.92}, {0.7, 0.7, 0.72}, {0.25, 0.25, 0.3}}},
        {"green", 2.0, 1.5, {{0.15, 0.35, 0.2}, {0.55, 0.8, 0.6}, {0.1, 0.2, 0.12}, {0.9, 0.95, 0.9}}},
        {"rose", 0.8, 0.8, {{0.95, 0.8, 0.75}, {0.75, 0.4, 0.35}}},
        {"floor", 0.5, 1.2, {{0.85, 0.82, 0.75}, {0.45, 0.42, 0.38}, {0.9, 0.88, 0.85}}},
    };
    for (const MarbleLook& m : looks) WriteMarbleMaterial(out, m);
    Box(out, {-10, -1, -10}, {10, 0, 5}, "floor");
    Sphere(out, {-2.2, 1.0, 0}, 1.0, "white");
    Sphere(out, {0.3, 0.8, 1.2}, 0.8, "green");
    Sphere(out, {2.4, 1.3, -0.8}, 1.3, "rose");
    Sphere(out, {-0.6, 0.45, 2.6}, 0.45, "rose");
    Box(out, {-4.2, 0, -2.5}, {-3.0, 2.4, -1.3}, "green");
    Box(out, {0.8, 0, 2.2}, {1.9, 0.6, 3.3}, "white");
    Box(out, {-1.5, 0, -3.5}, {1.5, 1.5, -2.5}, "floor");
    return 8;
}

// --- mix: 4,000 spheres, triangles and boxes scattered through a cube.
long WriteMix(Pair& out) {
    Camera cam{{0, 4, 27}, {0, 0, 0}};
    std::vector<Light> lights{{{20, 25, 30}, 0.6}, {{-25, 10, 20}, 0.4}};
    WriteHeader(out, "mix: 4,000 spheres, triangles and boxes, 2 lights", cam, {0.1, 0.1, 0.15}, lights);
    const Material mats[] = {{"red", {0.8, 0.2, 0.15}, 0.6, 20},   {"green", {0.2, 0.7, 0.3}, 0.3, 10},
                             {"blue", {0.2, 0.3, 0.8}, 0.8, 40},   {"yellow", {0.85, 0.8, 0.2}, 0.4, 15},
                             {"white", {0.85, 0.85, 0.85}, 0.2, 5}, {"purple", {0.6, 0.25, 0.7}, 0.7, 30}};
    for (const Material& m : mats) WriteMaterial(out, m);
    Rng rng(4000);
    const double kHalf = 10;
    long count = 0;
    for (int i = 0; i < 4000; ++i) {
        Vec c{rng.Range(-kHalf, kHalf), rng.Range(-kHalf, kHalf), rng.Range(-kHalf, kHalf)};
        const std::string& mat = mats[rng.Below(6)].name;
        double size = rng.Range(0.15, 0.45);
        switch (i % 3) {
            case 0:
                Sphere(out, c, size, mat);
                break;
            case 1: {
                Vec a = c + Vec{rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)} * (2 * size);
                Vec b = c + Vec{rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)} * (2 * size);
                Vec d = c + Vec{rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1)} * (2 * size);
                Triangle(out, a, b, d, mat);
                break;
            }
            default: {
                Vec h{size * rng.Range(0.5, 1.5), size * rng.Range(0.5, 1.5), size * rng.Range(0.5, 1.5)};
                Box(out, c - h, c + h, mat);
                break;
            }
        }
        ++count;
    }
    return count;
}

// --- glass: a mirror floor, a glass sphere and a chrome sphere among
// coloured spheres and pillars, under one soft light of 16 samples; rays
// bounce up to five levels deep (velt's -depth default, the peer's
// max_trace_level).
long WriteGlass(Pair& out) {
    Camera cam{{0, 2.2, 7.5}, {0, 0.9, 0}};
    Light key{{-4, 7, 5}, 0.8};
    key.radius = 0.8;
    key.samples = 16;
    WriteHeader(out, "glass: mirror floor, glass and chrome spheres, 1 light of 16 samples", cam, kSky, {key}, 5);
    Material mirror{"mirror", {0.1, 0.1, 0.12}, 0.0, 1};
    mirror.reflect = 0.7;
    Material glass{"glass", {0, 0, 0}, 0.9, 120};
    glass.reflect = 0.1;
    glass.transmit = 0.9;
    glass.ior = 1.5;
    Material chrome{"chrome", {0.08, 0.08, 0.08}, 1.0, 200};
    chrome.reflect = 0.85;
    const Material colours[] = {{"red", {0.8, 0.2, 0.15}, 0.6, 20},
                                {"green", {0.2, 0.7, 0.3}, 0.3, 10},
                                {"blue", {0.2, 0.3, 0.8}, 0.8, 40},
                                {"yellow", {0.85, 0.8, 0.2}, 0.4, 15}};
    for (const Material& m : {mirror, glass, chrome}) WriteMaterial(out, m);
    for (const Material& m : colours) WriteMaterial(out, m);
    Box(out, {-12, -1, -12}, {12, 0, 12}, "mirror");
    Sphere(out, {-1.1, 1.0, 0.6}, 1.0, "glass");
    Sphere(out, {1.3, 1.0, -0.6}, 1.0, "chrome");
    long count = 3;
    // A ring of small spheres round the two, and pillars behind them.
    const double kPi = 3.14159265358979323846;
    for (int i = 0; i < 10; ++i) {
        double a = 2 * kPi * (i + 0.5) / 10;
        Sphere(out, {3.2 * std::sin(a), 0.4, 3.2 * std::cos(a) - 0.3}, 0.4, colours[i % 4].name);
        ++count;
    }
    for (int i = 0; i < 7; ++i) {
        double x = -4.2 + 1.4 * i;
        Box(out, {x, 0, -5}, {x + 0.8, 3, -4.2}, colours[(i + 1) % 4].name);
        ++count;
    }
    return count;
}

// --- spheres: ten million small spheres scattered through a cube, the
// scale test of loading and building (bench/scale.sh); velt's file only.
long WriteSpheres(Pair& out) {
    Camera cam{{0, 30, 160}, {0, 0, 0}};
    std::vector<Light> lights{{{150, 200, 250}, 0.6}, {{-200, 100, 150}, 0.4}};
    WriteHeader(out, "spheres: 10,000,000 spheres in a cube, 2 lights", cam, kSky, lights);
    const Material mats[] = {{"red", {0.8, 0.2, 0.15}, 0.6, 20}, {"green", {0.2, 0.7, 0.3}, 0.3, 10},
                             {"blue", {0.2, 0.3, 0.8}, 0.8, 40}, {"white", {0.85, 0.85, 0.85}, 0.2, 5}};
    for (const Material& m : mats) WriteMaterial(out, m);
    Rng rng(10000000);
    const double kHalf = 50;
    const long kCount = 10000000;
    for (long i = 0; i < kCount; ++i) {
        Vec c{rng.Range(-kHalf, kHalf), rng.Range(-kHalf, kHalf), rng.Range(-kHalf, kHalf)};
        Sphere(out, c, rng.Range(0.05, 0.15), mats[rng.Below(4)].name);
    }
    return kCount;
}

struct SceneDef {
    const char* name;
    long (*write)(Pair&);
    bool pov = true;  // also written for the peer renderer
};

const SceneDef kScenes[] = {
    {"flake", WriteFlake}, {"terrain", WriteTerrain}, {"city", WriteCity}, {"marble", WriteMarble}, {"mix", WriteMix},
    {"glass", WriteGlass}, {"spheres", WriteSpheres, false},
};

void Usage() {
    std::fprintf(stderr, "usage: scenegen [-o DIR] [scene ...]\nscenes:");
    for (const SceneDef& s : kScenes) std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, " (default: the six benchmark scenes; spheres, the scale scene, only when named)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    std::vector<const SceneDef*> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (++i >= argc) {
                Usage();
                return 1;
            }
            dir = argv[i];
            continue;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        }
        const SceneDef* found = nullptr;
        for (const SceneDef& s : kScenes)
            if (std::strcmp(argv[i], s.name) == 0) found = &s;
        if (!found) {
            std::fprintf(stderr, "scenegen: unknown scene \"%s\".\n", argv[i]);
            Usage();
            return 1;
        }
        chosen.push_back(found);
    }
    // The default set is the six benchmark scenes; the scale scene only
    // when named.
    if (chosen.empty())
        for (const SceneDef& s : kScenes)
            if (s.pov) chosen.push_back(&s);

    for (const SceneDef* s : chosen) {
        Pair out;
        std::string base = dir + "/" + s->name;
        if (!out.scn.Open(base + ".scn") || (s->pov && !out.pov.Open(base + ".pov"))) return 1;
        long count = s->write(out);
        bool ok = out.scn.Close();
        if (s->pov) ok = out.pov.Close() && ok;
        if (!ok) return 1;
        if (s->pov)
            std::printf("%s: %ld primitives -> %s.scn, %s.pov\n", s->name, count, base.c_str(), base.c_str());
        else
            std::printf("%s: %ld primitives -> %s.scn\n", s->name, count, base.c_str());
    }
    return 0;
}
