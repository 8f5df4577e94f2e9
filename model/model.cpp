#include "model/model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "model/input.h"
#include "model/text.h"

namespace {

std::string Extension(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return ToLower(path.substr(dot));
}

// A quarter turn that takes the model's up axis to +y. Adding zero makes a
// negated 0 plain 0, so that no "-0" is written.
void TurnUp(char up, qmModelPoint& p) {
    if (up == 'z')
        p = {p.x, p.z, -p.y + 0.0f};
    else if (up == 'x')
        p = {-p.y + 0.0f, p.x, p.z};
}

// The sine and cosine of an angle in degrees; exact at whole multiples of
// 90, so that a quarter or half turn moves no coordinate off its value.
void SinCosDegrees(double degrees, double& s, double& c) {
    const double r = std::fmod(degrees, 360.0);
    const double quarters = r / 90.0;
    if (quarters == std::floor(quarters)) {
        static const double kSin[] = {0.0, 1.0, 0.0, -1.0}, kCos[] = {1.0, 0.0, -1.0, 0.0};
        const int k = (static_cast<int>(quarters) % 4 + 4) % 4;
        s = kSin[k];
        c = kCos[k];
        return;
    }
    const double radians = r * (3.14159265358979323846 / 180.0);
    s = std::sin(radians);
    c = std::cos(radians);
}

// A turn about x, then y, then z, computed in double precision.
struct Rotation {
    double s[3], c[3];

    explicit Rotation(const float degrees[3]) {
        for (int k = 0; k < 3; ++k) SinCosDegrees(degrees[k], s[k], c[k]);
    }
    // Adding zero makes a negated 0 plain 0, so that no "-0" is written.
    qmModelPoint Apply(const qmModelPoint& p) const {
        double x = p.x, y = p.y, z = p.z, t;
        t = c[0] * y - s[0] * z, z = s[0] * y + c[0] * z, y = t;
        t = c[1] * z - s[1] * x, x = s[1] * z + c[1] * x, z = t;
        t = c[2] * x - s[2] * y, y = s[2] * x + c[2] * y, x = t;
        return {static_cast<float>(x) + 0.0f, static_cast<float>(y) + 0.0f, static_cast<float>(z) + 0.0f};
    }
};

bool Finite(const qmModelPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Turns positions and normals; fails when a position leaves the float range.
bool RotateModel(qmModel& model, const float degrees[3], std::string& error) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(degrees[k])) {
            error = "the rotation angles must be finite";
            return false;
        }
    }
    if (degrees[0] == 0.0f && degrees[1] == 0.0f && degrees[2] == 0.0f) return true;
    const Rotation rotation(degrees);
    for (size_t i = 0; i < model.vertices.size(); ++i) {
        qmModelPoint& p = model.vertices[i];
        p = rotation.Apply(p);
        if (!Finite(p)) {
            error = FormatText("vertex %zu: coordinate out of range after rotating", i + 1);
            return false;
        }
    }
    for (qmModelPoint& n : model.normals) n = rotation.Apply(n);
    return true;
}

// Unit length by the reciprocal, as qmVector::Normalized does; a sum too
// long for a float is brought down by its largest component first, and one
// that is zero or not finite gives zero.
qmModelPoint Normalized(qmModelPoint n) {
    float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (std::isinf(length)) {
        float largest = std::max(std::fabs(n.x), std::max(std::fabs(n.y), std::fabs(n.z)));
        if (!std::isfinite(largest)) return {0.0f, 0.0f, 0.0f};
        float r = 1.0f / largest;
        n = {n.x * r, n.y * r, n.z * r};
        length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    }
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    float r = 1.0f / length;
    return {n.x * r, n.y * r, n.z * r};
}

}  // namespace

bool ReadModelFile(const std::string& path, qmModel& model, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = FormatText("%s: cannot open file (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    qmModelInput in(file.get());
    std::string ext = Extension(path);
    bool ply = ext == ".ply" || (ext != ".obj" && (in.StartsWith("ply\n", 4) || in.StartsWith("ply\r\n", 5)));
    bool ok = ply ? ReadPly(in, path, model, error) : ReadObj(in, path, model, error);
    if (in.ReadFailed()) {
        // Not the data's fault, so no line or entry.
        error = path + ": " + in.Problem();
        return false;
    }
    if (!ok) return false;
    if (model.triangles.empty()) {
        error = FormatText("%s: no faces (a mesh needs at least one triangle)", path.c_str());
        return false;
    }
    return true;
}

bool PlaceModel(qmModel& model, const qmPlacement& placement, std::string& error) {
    if (placement.up != 'x' && placement.up != 'y' && placement.up != 'z') {
        error = "the up axis must be x, y or z";
        return false;
    }
    if (placement.up != 'y') {
        for (qmModelPoint& p : model.vertices) TurnUp(placement.up, p);
        for (qmModelPoint& n : model.normals) TurnUp(placement.up, n);
    }
    if (!RotateModel(model, placement.rotate, error)) return false;
    if (placement.fit > 0.0f) {
        qmModelPoint min, max;
        ModelBounds(model, min, max);
        // Halves first, so that neither the extent nor the centre of a huge
        // box overflows.
        const float half = std::max(max.x * 0.5f - min.x * 0.5f,
                                    std::max(max.y * 0.5f - min.y * 0.5f, max.z * 0.5f - min.z * 0.5f));
        if (!(half > 0.0f)) {
            error = "a model without extent cannot be fit";
            return false;
        }
        const qmModelPoint centre = {min.x * 0.5f + max.x * 0.5f, min.y * 0.5f + max.y * 0.5f,
                                     min.z * 0.5f + max.z * 0.5f};
        const float factor = placement.fit * 0.5f / half;
        for (qmModelPoint& p : model.vertices)
            p = {(p.x - centre.x) * factor, (p.y - centre.y) * factor, (p.z - centre.z) * factor};
    }
    const float scale = placement.scale;
    const float* move = placement.move;
    for (size_t i = 0; i < model.vertices.size(); ++i) {
        qmModelPoint& p = model.vertices[i];
        p = {p.x * scale + move[0], p.y * scale + move[1], p.z * scale + move[2]};
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = FormatText("vertex %zu: coordinate out of range after scaling and moving", i + 1);
            return false;
        }
    }
    // A mirror (negative scale) turns every triangle inside out; swapping two
    // corners keeps the faces pointing the way the model's author meant, and
    // the normals turn with the surface.
    if (scale < 0.0f) {
        for (qmModelTriangle& t : model.triangles) std::swap(t.b, t.c);
        for (qmModelPoint& n : model.normals) n = {-n.x + 0.0f, -n.y + 0.0f, -n.z + 0.0f};
    }
    return true;
}

void ComputeNormals(qmModel& model) {
    qmModelArray<qmModelPoint> sums(model.vertices.size(), qmModelPoint{0.0f, 0.0f, 0.0f});
    const qmModelArray<qmModelPoint>& p = model.vertices;
    for (const qmModelTriangle& t : model.triangles) {
        const qmModelPoint& a = p[static_cast<size_t>(t.a)];
        const qmModelPoint& b = p[static_cast<size_t>(t.b)];
        const qmModelPoint& c = p[static_cast<size_t>(t.c)];
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        // Twice the triangle's area in length, so larger faces weigh more.
        const qmModelPoint cross = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        for (int corner : {t.a, t.b, t.c}) {
            qmModelPoint& s = sums[static_cast<size_t>(corner)];
            s = {s.x + cross.x, s.y + cross.y, s.z + cross.z};
        }
    }
    for (qmModelPoint& s : sums) s = Normalized(s);
    model.normals.swap(sums);
}

void ModelBounds(const qmModel& model, qmModelPoint& min, qmModelPoint& max) {
    if (model.vertices.empty()) {
        min = max = {0.0f, 0.0f, 0.0f};
        return;
    }
    min = max = model.vertices[0];
    for (const qmModelPoint& p : model.vertices) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
}
