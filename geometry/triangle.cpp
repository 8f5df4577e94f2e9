/*
 * Answers ray queries for triangles that own their corners and for mesh faces that look theirs up
 * by index in shared vertex arrays. Both run the same record test and the same bounds routine, so
 * they agree on hits and boxes. Shading data is worked out only on the triangle form, which a face
 * produces on demand; interpolation there weights each corner by the area of the sub-triangle
 * opposite it.
 */
#include "geometry/triangle.h"

#include <cmath>

qmTriangle::qmTriangle(const qmVertex& a_, const qmVertex& b_, const qmVertex& c_, const qmMaterial* material_)
    : a(a_), b(b_), c(c_), material(material_) {}

bool qmTriangle::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    float t;
    if (!IntersectTriangle(Record(), ray, range, t)) return false;
    hit.t = t;
    hit.surface = this;
    return true;
}

qmBBox qmTriangle::Bounds(const qmVector& pa, const qmVector& pb, const qmVector& pc) {
    return PrimitiveBounds(qmBBox{pa, pa}.Include(pb).Include(pc));
}

qmBBox qmTriangle::GetBounds() const { return Bounds(a.position, b.position, c.position); }

// Flat normal: its side follows the corner order, so swapping b and c turns it round.
qmVector qmTriangle::GetNormal(const qmVector&) const {
    return Cross(Sub(b.position, a.position), Sub(c.position, a.position)).DividedByLength();
}

namespace {

bool IsZero(const qmVector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

qmVector qmTriangle::GetSmoothNormal(const qmVector& p) const {
    if (IsZero(a.normal) || IsZero(b.normal) || IsZero(c.normal)) return GetNormal(p);
    const qmVector &pa = a.position, &pb = b.position, &pc = c.position;
    // Each corner's weight is the area of the part of the triangle facing
    // it (twice the area, which the normalising below takes out), so a
    // corner gets exactly its own normal.
    const float wa = Cross(Sub(pb, p), Sub(pc, p)).Length();
    const float wb = Cross(Sub(pc, p), Sub(pa, p)).Length();
    const float wc = Cross(Sub(pa, p), Sub(pb, p)).Length();
    const qmVector blend = a.normal.Scale(wa).Add(b.normal.Scale(wb)).Add(c.normal.Scale(wc));
    const float length = blend.Length();
    // Corner normals that cancel out give no direction; the negated comparison also catches a
    // length that is not a number.
    if (!(length > 0.0f) || !std::isfinite(length)) return GetNormal(p);
    return blend.Scale(1.0f / length);
}

namespace {

// The part of the offset from corner to p that lies below the tangent plane
// of a corner with normal n (of any length), taken away.
qmVector AboveTangentPlane(const qmVector& p, const qmVector& corner, const qmVector& n, bool flip) {
    qmVector unit = n.DividedByLength();
    if (flip) unit = unit.Scale(-1.0f);
    const qmVector offset = Sub(p, corner);
    const float height = offset.Dot(unit);
    // A negative height is taken out along the normal, which puts the point on the plane: offset
    // (1, -0.2, 0) with normal (0, 1, 0) becomes (1, 0, 0).
    return height < 0.0f ? Sub(offset, unit.Scale(height)) : offset;
}

}  // namespace

bool qmTriangle::HasCornerNormals() const { return !IsZero(a.normal) && !IsZero(b.normal) && !IsZero(c.normal); }

// Blends p's three raised copies, one per corner's tangent plane, by the same area weights as the
// smooth normal; flip raises towards the other side. Without all three corner normals p comes back
// unchanged.
qmVector qmTriangle::LiftedPoint(const qmVector& p, bool flip) const {
    if (IsZero(a.normal) || IsZero(b.normal) || IsZero(c.normal)) return p;
    const qmVector &pa = a.position, &pb = b.position, &pc = c.position;
    const float wa = Cross(Sub(pb, p), Sub(pc, p)).Length();
    const float wb = Cross(Sub(pc, p), Sub(pa, p)).Length();
    const float wc = Cross(Sub(pa, p), Sub(pb, p)).Length();
    const float sum = wa + wb + wc;
    // The sum is the divisor below; a triangle collapsed to a point at p makes it 0.
    if (!(sum > 0.0f) || !std::isfinite(sum)) return p;
    const qmVector lifted = pa.Add(AboveTangentPlane(p, pa, a.normal, flip))
                                .Scale(wa)
                                .Add(pb.Add(AboveTangentPlane(p, pb, b.normal, flip)).Scale(wb))
                                .Add(pc.Add(AboveTangentPlane(p, pc, c.normal, flip)).Scale(wc));
    const qmVector result(lifted.x / sum, lifted.y / sum, lifted.z / sum);
    return std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z) ? result : p;
}

qmTexCoord qmTriangle::GetTexCoords(const qmVector& p) const {
    const qmVector &pa = a.position, &pb = b.position, &pc = c.position;
    float area = Cross(Sub(pb, pa), Sub(pc, pa)).Length();
    // Both areas are doubled, so the factor cancels. At corner b wb is 1 and wc is 0, giving b's
    // coordinates; a's weight is implied as 1 - wb - wc.
    float wb = Cross(Sub(pa, p), Sub(pc, p)).Length() / area;
    float wc = Cross(Sub(pa, p), Sub(pb, p)).Length() / area;
    qmTexCoord tc;
    tc.u = a.texcoord.u + wb * (b.texcoord.u - a.texcoord.u) + wc * (c.texcoord.u - a.texcoord.u);
    tc.v = a.texcoord.v + wb * (b.texcoord.v - a.texcoord.v) + wc * (c.texcoord.v - a.texcoord.v);
    return tc;
}


bool qmMeshFace::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    float t;
    if (!IntersectTriangle(Record(), ray, range, t)) return false;
    hit.t = t;
    hit.surface = this;
    return true;
}

qmBBox qmMeshFace::GetBounds() const { return qmTriangle::Bounds(Position(0), Position(1), Position(2)); }

qmTriangle qmMeshFace::Corners() const {
    qmVertex v[3];
    for (int c = 0; c < 3; ++c) {
        const size_t k = static_cast<size_t>(corner[c]);
        v[c].position = vertices->positions[k];
        // The optional arrays are indexed only when filled; otherwise the vertex keeps its initial
        // value.
        if (!vertices->normals.empty()) v[c].normal = vertices->normals[k];
        if (!vertices->uvs.empty()) v[c].texcoord = vertices->uvs[k];
    }
    return qmTriangle(v[0], v[1], v[2], GetMaterial());
}

// Gives a copy, with a mesh face expanded to its corners first; any other surface yields nullopt,
// which callers must check for.
std::optional<qmTriangle> qmShadingTriangle(const qmSurface& surface) {
    if (const auto* face = dynamic_cast<const qmMeshFace*>(&surface)) return face->Corners();
    if (const auto* triangle = dynamic_cast<const qmTriangle*>(&surface)) return *triangle;
    return std::nullopt;
}
