// TODO(geometry): temporary stubs, replaced by the real files.
#include "geometry/bvh.h"
#include "geometry/grid.h"
// Returns the first element whatever else the array holds, so it must not be empty; the flag has
// no effect.
qmSurface* qmBVH::Build(qmArray<qmSurface>& surfaces, bool) { return surfaces[0]; }
qmBVH::qmBVH(const qmBBox& b) : box(b) {}
qmBVH::~qmBVH() {}
bool qmBVH::Intersect(const qmRay&, qmRange&, qmHit&) const { return false; }
qmGrid* qmGrid::Build(const qmArray<qmSurface>&) { return nullptr; }
qmGrid::~qmGrid() {}
bool qmGrid::Intersect(const qmRay&, qmRange&, qmHit&) const { return false; }
// Keeps the corners as given, so a min above max stays.
qmBBox::qmBBox(const qmVector& a, const qmVector& b) : min(a), max(b) {}
void qmBBox::Fix() {}
bool qmBBox::Intersect(const qmRay&, const qmRange&) const { return false; }
