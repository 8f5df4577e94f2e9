// qmBBox: the axis-aligned bounding box every surface reports, with the
// thin-extent widening Fix and the slab test shared with qmBox.
#pragma once

#include "core/vector.h"

class qmBBox {
public:
    qmBBox() = default;
    // Stores the corners as given (no reordering), then applies Fix.
    qmBBox(const qmVector& min_, const qmVector& max_);
    virtual ~qmBBox() = default;

    virtual void Fix();
    // Slab test; the range is not consulted.
    virtual bool Intersect(const qmRay& ray, const qmRange& range) const;

    qmVector min;
    qmVector max;
};

// The slab test on two corners. Returns false on a miss; otherwise the
// entry and exit parameters of the running interval.
bool SlabTest(const qmVector& min, const qmVector& max, const qmRay& ray, float& nearOut, float& farOut);

// A ray prepared for many slab tests: the reciprocals are formed once.
// SlabTest(min, max, SlabRay(ray), ...) gives exactly what SlabTest(min,
// max, ray, ...) gives.
struct qmSlabRay {
    explicit qmSlabRay(const qmRay& ray);
    float o[3];
    float inv[3];
    signed char sign[3];  // +1, -1, 0 for a zero component, 2 for not a number
};
bool SlabTest(const qmVector& min, const qmVector& max, const qmSlabRay& ray, float& nearOut, float& farOut);
