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
