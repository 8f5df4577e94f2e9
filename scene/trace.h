// qmTracer: the colour seen along a ray. At the nearest hit, the local term
// (ambient, and each light's diffuse and specular terms by the share of it
// that reaches the point), plus what the material's reflected and refracted
// rays see; the background where nothing is hit.
#pragma once

#include <cstddef>

#include "core/hit_record.h"
#include "core/sampler.h"
#include "core/vector.h"
#include "scene/shade.h"

class qmBox;
class qmScene;

class qmTracer {
public:
    // The scene's materials are those of its table; it must not change
    // while the tracer is in use.
    qmTracer(const qmScene& scene, const qmShadeOptions& options);

    // The colour seen along ray, cast `bounce` reflections or refractions
    // after the primary ray (bounce 0) and carrying `weight` (the share of
    // the pixel it makes, which decides whether its own secondary rays are
    // worth casting); key names the pixel for the samples drawn. Not
    // clamped: the hit's clamped local term plus, for each secondary ray,
    // its share times its own colour clamped, so the clamp of the sum is
    // the hit's colour. At most kMaxSecondaryRays rays follow from it,
    // taken depth first, the reflected ray before the refracted one.
    qmVector Trace(const qmRay& ray, int bounce, const qmVector& weight, const qmSampleKey& key) const;

    // Bounds the rays that follow one ray where the shares of a material
    // add up to more than 1 and so never fall below the cut-off: without
    // it a reflecting and transmitting surface seen at depth 64 would cast
    // 2^63 rays. Surfaces whose shares add up to 1 or less stay far below.
    static const int kMaxSecondaryRays = 4096;

    // The local term at a hit, clamped. A primary ray's hit (bounce 0)
    // looks at the specular highlight from the camera's eye, any other from
    // where its ray came.
    qmVector Local(const qmHitRecord& hit, int bounce, const qmSampleKey& key) const;

    // The light a shadow ray lets through in the range: white when nothing
    // is in the way, black at the first surface without a transmit colour,
    // and otherwise the product of the transmit colours of the surfaces it
    // crosses, each taken where it is crossed, nearest first.
    qmVector Transmittance(const qmRay& ray, const qmRange& range) const;
    // The same by one nearest-hit query per crossing, for a ray that
    // crosses more surfaces than one walk gathers.
    qmVector TransmittanceStepwise(const qmRay& ray, const qmRange& range) const;

private:
    // What the rays that follow one primary ray share.
    struct Road {
        qmSampleKey key;
        int left;  // secondary rays still to cast
    };
    // Trace for a ray that starts inside the box `inside` (null: none).
    qmVector Trace(const qmRay& ray, int bounce, const qmVector& weight, Road& road, const qmBox* inside) const;
    enum class Reach { None, Part, Whole };
    // How much of light `index` reaches the point from origin; part is set
    // for Reach::Part.
    Reach LightReach(const qmVector& origin, size_t index, int bounce, const qmSampleKey& key, qmVector& part) const;
    Reach Through(const qmVector& origin, const qmVector& target, qmVector& part) const;
    // The reflected and refracted rays' share of a hit's colour.
    qmVector Secondary(const qmHitRecord& hit, int bounce, const qmVector& weight, Road& road) const;
    // Where rays leaving the hit in direction dir start (before the offset
    // off the surface): under smooth shading the lifted point for rays that
    // leave on the side the shading normal turns to the incoming ray, the
    // point otherwise.
    const qmVector& Leaving(const qmHitRecord& hit, const qmVector& dir) const;

    const qmScene& scene;
    const qmShadeOptions options;
    const qmVector background;
    const qmVector eye;
    const bool transmits;  // some material lets light through
    // Every shadow ray asks only whether anything is in the way: shadows
    // on, point lights only, nothing lets light through, and every ray
    // leaves from the hit point itself.
    const bool pointShadows;
};
