#include "geometry/triangle.h"


qmTriangle::qmTriangle(const qmVertex& a_, const qmVertex& b_, const qmVertex& c_, const qmMaterial* material_)
    : a(a_), b(b_), c(c_), material(material_) {}

bool qmTriangle::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    float t;
    if (!IntersectTriangle(a.position, Sub(a.position, b.position), Sub(a.position, c.position), ray, range, t))
        return false;
    hit.t = t;
    hit.surface = this;
    return true;
}

namespace {
float Min3(float p, float q, float r) {
    float m = p;
    if (q < m) m = q;
    if (r < m) m = r;
    return m;
}
float Max3(float p, float q, float r) {
    float m = p;
    if (q > m) m = q;
    if (r > m) m = r;
    return m;
}
}  // namespace

qmBBox qmTriangle::GetBounds() const {
    const qmVector &pa = a.position, &pb = b.position, &pc = c.position;
    qmBBox box(qmVector(Min3(pa.x, pb.x, pc.x), Min3(pa.y, pb.y, pc.y), Min3(pa.z, pb.z, pc.z)),
               qmVector(Max3(pa.x, pb.x, pc.x), Max3(pa.y, pb.y, pc.y), Max3(pa.z, pb.z, pc.z)));
    box.Fix();
    return box;
}

qmVector qmTriangle::GetNormal(const qmVector&) const {
    return Cross(Sub(b.position, a.position), Sub(c.position, a.position)).Normalized();
}

qmTexCoord qmTriangle::GetTexCoords(const qmVector& p) const {
    const qmVector &pa = a.position, &pb = b.position, &pc = c.position;
    float area = Cross(Sub(pb, pa), Sub(pc, pa)).Length();
    float wb = Cross(Sub(pa, p), Sub(pc, p)).Length() / area;
    float wc = Cross(Sub(pa, p), Sub(pb, p)).Length() / area;
    qmTexCoord tc;
    tc.u = a.texcoord.u + wb * (b.texcoord.u - a.texcoord.u) + wc * (c.texcoord.u - a.texcoord.u);
    tc.v = a.texcoord.v + wb * (b.texcoord.v - a.texcoord.v) + wc * (c.texcoord.v - a.texcoord.v);
    return tc;
}

