// qmTriangle: the triangle primitive and its corner record qmVertex, and
// its ray test on the packed record, which the grid and the hierarchy run
// in place; qmMeshFace, a mesh's triangle as indices into the vertex
// arrays it shares with the mesh's other triangles (qmMeshVertices).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/surface.h"

struct qmVertex {
    qmVector position;
    qmVector normal;
    qmTexCoord texcoord;
};

class qmTriangle final : public qmSurface {
public:
    qmTriangle(const qmVertex& a, const qmVertex& b, const qmVertex& c, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector& point) const override;
    // The vertex normals blended by the barycentric weights of point and
    // normalised, for smooth shading. The face normal (GetNormal) when a
    // corner's normal is zero, which marks a corner without one, or when
    // the blend has no direction (the normals cancel out, or are not
    // finite numbers).
    qmVector GetSmoothNormal(const qmVector& point) const;
    // Where rays leaving a smooth triangle at point start, so that a coarse
    // mesh shaded smooth does not show its facets where the light grazes
    // it: for each corner, the offset from the corner to the point less its
    // part below the corner's tangent plane (the plane through the corner
    // across its normal), the corners plus these offsets blended by the
    // point's barycentric weights. Above a bulge this lifts the point off
    // the flat triangle towards the curved surface the normals describe;
    // where the surface is flat or hollow it stays. With flip the corners' normals are
    // taken reversed, for rays leaving the other side. The point itself
    // when a corner has no normal (see GetSmoothNormal).
    qmVector LiftedPoint(const qmVector& point, bool flip) const;
    // Whether all three corners carry a normal, so smooth shading blends them.
    bool HasCornerNormals() const;
    const qmMaterial* GetMaterial() const override { return material; }
    qmPacked Packed() const override { return Record(); }
    qmPackedTriangle Record() const {
        return qmPackedTriangle{a.position, Sub(a.position, b.position), Sub(a.position, c.position)};
    }
    // The box GetBounds reports for a triangle with these corners.
    static qmBBox Bounds(const qmVector& pa, const qmVector& pb, const qmVector& pc);

    qmVertex a, b, c;
    const qmMaterial* material;
};

// The arrays a mesh's triangles share: positions and, empty or one per
// position, normals and texture coordinates; and the materials the
// triangles name by their place in the list.
struct qmMeshVertices {
    std::vector<qmVector, qmLargeAllocator<qmVector>> positions;
    std::vector<qmVector, qmLargeAllocator<qmVector>> normals;
    std::vector<qmTexCoord, qmLargeAllocator<qmTexCoord>> uvs;
    std::vector<const qmMaterial*> materials;
};

// A mesh's triangle: its corners' indices into the mesh's vertex arrays,
// which must outlive it and not change, and the place of its material.
// It answers as the qmTriangle its corners make (Corners: zero normals and
// texture coordinates where the arrays have none) would, the same
// operations on the same values, in 32 bytes instead of that triangle's
// 112.
class qmMeshFace final : public qmSurface {
public:
    qmMeshFace(const qmMeshVertices* vertices, int i, int j, int k, uint32_t material)
        : vertices(vertices), corner{i, j, k}, material(material) {}
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override { return Corners().GetNormal(point); }
    qmTexCoord GetTexCoords(const qmVector& point) const override { return Corners().GetTexCoords(point); }
    const qmMaterial* GetMaterial() const override { return vertices->materials[material]; }
    qmPacked Packed() const override { return Record(); }
    qmPackedTriangle Record() const {
        const qmVector &pa = Position(0), &pb = Position(1), &pc = Position(2);
        return qmPackedTriangle{pa, Sub(pa, pb), Sub(pa, pc)};
    }
    // The triangle shading reads.
    qmTriangle Corners() const;
    const qmVector& Position(int c) const { return vertices->positions[static_cast<size_t>(corner[c])]; }

private:
    const qmMeshVertices* vertices;
    int32_t corner[3];
    uint32_t material;
};

using qmMeshFaceList = std::vector<qmMeshFace, qmLargeAllocator<qmMeshFace>>;

// The triangle shading reads for a hit on surface: a triangle itself, or the
// one a mesh's face makes; none for other surfaces.
std::optional<qmTriangle> qmShadingTriangle(const qmSurface& surface);

// The triangle's test (Cramer's rule on the edges). Gives t when the ray
// hits inside the range.
inline bool IntersectTriangle(const qmPackedTriangle& tri, const qmRay& ray, const qmRange& range, float& tOut) {
    const qmVector& D = ray.direction;
    const qmVector& e1 = tri.e1;
    const qmVector& e2 = tri.e2;
    qmVector S = Sub(tri.pa, ray.origin);
    qmVector P = Cross(e2, D);
    float M = e1.Dot(P);
    // No test of M: a ray parallel to the plane makes every test below fail.
    float r = 1.0f / M;
    float beta = S.Dot(P) * r;
    if (beta < 0.0f) return false;
    qmVector Q = Cross(e1, S);
    float gamma = D.Dot(Q) * r;
    if (gamma < 0.0f || beta + gamma > 1.0f) return false;
    float t = -e2.Dot(Q) * r;
    if (!(range.tmin < t && t < range.tmax)) return false;
    tOut = t;
    return true;
}
