#include "scene/shade.h"
bool gShadows = true;
qmVector Shade(const qmScene&, const qmRay&, const qmHit&) { return qmVector(); }  // TODO(scene)
