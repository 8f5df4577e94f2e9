// qmTriangle: the triangle primitive, its corner record qmVertex and the
// triangle statement reader.
#pragma once

#include "geometry/surface.h"

class qmParser;

struct qmVertex {
    qmVector position;
    qmVector normal;
    qmTexCoord texcoord;
};

class qmTriangle : public qmSurface {
public:
    qmTriangle(const qmVertex& a, const qmVertex& b, const qmVertex& c, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector& point) const override;
    const qmMaterial* GetMaterial() const override { return material; }

    qmVertex a, b, c;
    const qmMaterial* material;
};

// Reads one triangle statement after its keyword; null when malformed.
qmTriangle* ReadTriangle(qmParser& parser);
