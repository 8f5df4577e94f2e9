#include "scene/trace.h"

#include <cmath>
#include <optional>

#include "geometry/box.h"
#include "geometry/surface.h"
#include "geometry/triangle.h"
#include "scene/camera.h"
#include "scene/material.h"
#include "scene/optics.h"
#include "scene/scene.h"

namespace {

// A secondary ray is cast only if it can change a byte of the picture:
// some component of its weight at least half a step of 1/255.
bool Matters(const qmVector& weight) {
    const float half = 0.5f / 255.0f;
    return weight.x >= half || weight.y >= half || weight.z >= half;
}

bool Black(const qmVector& c) { return !(c.x > 0.0f) && !(c.y > 0.0f) && !(c.z > 0.0f); }

// How far off the surface a secondary ray starts. The hit point is only as
// exact as the numbers it came from: its coordinates are rounded to their
// magnitude (2^-19 of the largest is 16 to 32 units in the last place),
// and the ray test that found it loses more the farther the ray travelled
// to it, the scene's size as that ray saw it (a sphere's roots most, which
// 2^-17 of the distance covers for spheres down to a hundredth of it).
float SurfaceOffset(const qmVector& p, float travelled) {
    const float size = std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
    return size * (1.0f / 524288.0f) + travelled * (1.0f / 131072.0f);
}

// The unit square onto the unit disc, area for area and keeping the strata
// apart: concentric squares become concentric circles.
void SquareToDisc(const qmSquarePoint& q, float& dx, float& dy) {
    const float a = 2.0f * q.s - 1.0f, b = 2.0f * q.t - 1.0f;
    if (a == 0.0f && b == 0.0f) {
        dx = dy = 0.0f;
        return;
    }
    const float quarter = 0.78539816f;  // pi / 4
    float r, phi;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = quarter * (b / a);
    } else {
        r = b;
        phi = 2.0f * quarter - quarter * (a / b);
    }
    dx = r * std::cos(phi);
    dy = r * std::sin(phi);
}

bool PointLightsOnly(const qmScene& scene) {
    for (const auto& light : scene.lights)
        if (light->samples != 1) return false;
    return true;
}

// Whether dir leaves on the side of the blended normal that the ray hit:
// the side the geometric normal gives, whichever way the corners' normals
// are wound against it.
bool SmoothSideFaces(const qmHitRecord& h, const qmVector& dir) {
    const bool hitAlong = (h.normal.Dot(h.geometric) > 0.0f) == (h.side == qmSide::Front);
    const float toward = dir.Dot(h.normal);
    return hitAlong ? toward > 0.0f : toward < 0.0f;
}

}  // namespace

qmHitRecord MakeHitRecord(const qmRay& ray, const qmHit& hit, bool smooth) {
    qmHitRecord record;
    record.point = ray.origin.Add(ray.direction.Scale(hit.t));
    record.incoming = ray.direction;
    record.t = hit.t;
    record.primitive = hit.surface;
    record.material = hit.surface->GetMaterial();
    // Only triangles carry vertex normals; every other surface keeps its
    // own normal under smooth shading.
    const std::optional<qmTriangle> triangle =
        smooth ? qmShadingTriangle(*hit.surface) : std::optional<qmTriangle>();
    if (triangle) {
        record.geometric = triangle->GetNormal(record.point);
        record.normal = triangle->GetSmoothNormal(record.point);
        // Lifted along the corners' normals turned towards the ray.
        record.lifted = triangle->LiftedPoint(record.point, ray.direction.Dot(record.normal) > 0.0f);
        record.blended = triangle->HasCornerNormals();
    } else {
        record.normal = hit.surface->GetNormal(record.point);
        record.geometric = record.normal;
        if (smooth) record.lifted = record.point;
    }
    record.side = ray.direction.Dot(record.geometric) > 0.0f ? qmSide::Back : qmSide::Front;
    if (record.material->UsesTexCoords()) record.uv = hit.surface->GetTexCoords(record.point);
    return record;
}

qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit, const qmShadeOptions& options) {
    return qmTracer(scene, options).Local(MakeHitRecord(ray, hit, options.smooth), 0, qmSampleKey());
}

qmTracer::qmTracer(const qmScene& scene, const qmShadeOptions& options)
    : scene(scene),
      options(options),
      background(scene.GetBackground().Clamp()),
      eye(scene.camera->eye),
      transmits(scene.materials.AnyTransmits()),
      pointShadows(options.shadows && !transmits && !options.smooth && PointLightsOnly(scene)) {}

qmVector qmTracer::Trace(const qmRay& ray, int bounce, const qmVector& weight, const qmSampleKey& key) const {
    Road road = {key, kMaxSecondaryRays};
    return Trace(ray, bounce, weight, road, nullptr);
}

qmVector qmTracer::Trace(const qmRay& ray, int bounce, const qmVector& weight, Road& road,
                         const qmBox* inside) const {
    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    // A box is seen from outside only, so a ray inside one meets its far
    // side here, unless something inside the box comes first.
    float near = 0.0f, exit = 0.0f;
    const bool leaves = inside && SlabTest(inside->min, inside->max, ray, near, exit) && exit > 0.0f;
    if (leaves) range.tmax = exit;
    if (!scene.NearestHit(ray, range, hit)) {
        if (!leaves) return background;
        hit.t = exit;
        hit.surface = inside;
    }
    const qmHitRecord h = MakeHitRecord(ray, hit, options.smooth);
    const qmVector local = Local(h, bounce, road.key);
    if (!h.material->Bounces() || bounce + 1 >= options.depth) return local;
    return local.Add(Secondary(h, bounce, weight, road));
}

const qmVector& qmTracer::Leaving(const qmHitRecord& h, const qmVector& dir) const {
    if (!options.smooth) return h.point;
    // The side the shading normal gives: a light the flat triangle turns
    // away from but the blended normal faces is where lifting matters.
    return (dir.Dot(h.normal) > 0.0f) == (h.incoming.Dot(h.normal) < 0.0f) ? h.lifted : h.point;
}

qmVector qmTracer::Local(const qmHitRecord& h, int bounce, const qmSampleKey& key) const {
    const qmVector& p = h.point;
    const qmVector& n = h.normal;
    const qmMaterial& material = *h.material;
    const qmVector ma = material.GetAmbient(h);
    qmVector k = ma.Mul(scene.ambient);
    // The diffuse and specular colours and the view direction do not
    // depend on the light: worked out once, at the first light that
    // reaches the point (a marble costs a noise sum per colour).
    bool lit = false;
    qmVector md, ms, v;
    const float e = material.GetExponent();
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        const qmLight& light = *scene.lights[i];
        const qmVector lv = Sub(light.position, p);
        k = k.Add(ma.Mul(light.GetAmbient()));
        // The share of the light that gets here; exactly white when all of
        // it does, so that an unshadowed point is shaded as without shadows.
        qmVector part;
        Reach reach = Reach::Whole;
        if (pointShadows) {
            // A point light without glass in the scene: only whether
            // something lies in between matters. The direction is the whole
            // way to the light, so t = 1 is the light itself.
            qmRay shadow;
            shadow.origin = p;
            shadow.direction = lv;
            const qmRange range = {0.0001f, 1.0f};
            if (scene.Occluded(shadow, range)) continue;
        } else if (options.shadows) {
            // A smooth surface shadows itself where its blended normal,
            // turned to the side the ray hit, faces away from the light, as
            // a sphere does: the facets' own shadows there would show
            // their edges.
            if (h.blended && !SmoothSideFaces(h, lv)) continue;
            reach = LightReach(Leaving(h, lv), i, bounce, key, part);
            if (reach == Reach::None) continue;
        }
        if (!lit) {
            md = material.GetDiffuse(h);
            ms = material.GetSpecular(h);
            v = bounce == 0 ? Sub(eye, p).Normalized() : h.incoming.Scale(-1.0f).Normalized();
            lit = true;
        }
        const qmVector l = lv.Normalized();
        // Not clamped: a light behind the surface darkens it.
        const float nl = n.Dot(l);
        qmVector diffuse = md.Mul(light.GetDiffuse()), specular = ms.Mul(light.GetSpecular());
        if (reach == Reach::Part) {
            diffuse = diffuse.Mul(part);
            specular = specular.Mul(part);
        }
        k = k.Add(diffuse.Scale(nl));
        const qmVector r = Sub(n.Scale(2.0f * nl), l);
        float s = r.Dot(v);
        if (s < 0.0f) s = 0.0f;
        k = k.Add(specular.Scale(std::pow(s, e)));
    }
    return k.Clamp();
}

qmTracer::Reach qmTracer::Through(const qmVector& origin, const qmVector& target, qmVector& part) const {
    // The direction is the whole way to the target, so t = 1 is the target
    // itself and 0.0001 a ten-thousandth of the way.
    qmRay shadow;
    shadow.origin = origin;
    shadow.direction = Sub(target, origin);
    const qmRange range = {0.0001f, 1.0f};
    // Without glass only whether something lies in between matters.
    if (!transmits) return scene.Occluded(shadow, range) ? Reach::None : Reach::Whole;
    part = Transmittance(shadow, range);
    if (part.x == 1.0f && part.y == 1.0f && part.z == 1.0f) return Reach::Whole;
    return Black(part) ? Reach::None : Reach::Part;
}

// Flattened: the calls a shadow ray makes on its way to the accelerator
// (Through, Transmittance, the scene's dispatch) cost more than their work.
[[gnu::flatten]] qmTracer::Reach qmTracer::LightReach(const qmVector& origin, size_t index, int bounce,
                                                     const qmSampleKey& key, qmVector& part) const {
    const qmLight& light = *scene.lights[index];
    if (light.samples <= 1) return Through(origin, light.position, part);
    const float radius = std::fabs(light.radius);
    const qmVector axis = Sub(origin, light.position);
    const float distance = axis.Length();
    if (radius == 0.0f || !(distance > 0.0f)) return Through(origin, light.position, part);

    // The disc of the light's sphere that faces the point, spanned by u, v.
    const qmVector w = axis.DividedByLength();
    const qmVector helper = std::fabs(w.x) > 0.9f ? qmVector(0, 1, 0) : qmVector(1, 0, 0);
    const qmVector u = Cross(helper, w).DividedByLength();
    const qmVector v = Cross(w, u);
    const int n = light.samples;
    const qmStratifiedPoints points(qmSampleSeed(key, bounce, static_cast<int>(index)), n);
    int whole = 0;
    qmVector sum;
    for (int i = 0; i < n; ++i) {
        float dx, dy;
        SquareToDisc(points(i), dx, dy);
        const qmVector target = light.position.Add(u.Scale(radius * dx)).Add(v.Scale(radius * dy));
        qmVector got;
        switch (Through(origin, target, got)) {
        case Reach::Whole:
            ++whole;
            sum = sum.Add(qmVector(1, 1, 1));
            break;
        case Reach::Part:
            sum = sum.Add(got);
            break;
        case Reach::None:
            break;
        }
    }
    if (whole == n) return Reach::Whole;
    if (Black(sum)) return Reach::None;
    const float count = static_cast<float>(n);
    part = qmVector(sum.x / count, sum.y / count, sum.z / count);
    return Reach::Part;
}

namespace {

bool Transmits(const qmSurface& primitive) { return primitive.GetMaterial()->transmit != nullptr; }

}  // namespace

// One walk gathers the crossings, taken in the order in which successive
// nearest-hit queries would meet them, so the product is the same.
qmVector qmTracer::Transmittance(const qmRay& ray, const qmRange& range) const {
    qmCrossings crossings;
    switch (scene.Pass(ray, range, Transmits, crossings)) {
    case qmPassage::Blocked:
        return qmVector();
    case qmPassage::Full:
        return TransmittanceStepwise(ray, range);
    case qmPassage::Open:
        break;
    }
    qmVector through(1, 1, 1);
    const int n = crossings.InOrder();
    for (int i = 0; i < n; ++i) {
        qmHit hit;
        hit.t = crossings[i].t;
        hit.surface = crossings[i].primitive;
        const qmMaterial& material = *hit.surface->GetMaterial();
        // A solid colour reads nothing of the hit: no record to make.
        const qmVector* uniform = material.transmit->Uniform();
        const qmVector transmit =
            uniform ? *uniform : material.GetTransmit(MakeHitRecord(ray, hit, options.smooth));
        through = through.Mul(transmit.Clamp());
        if (Black(through)) return qmVector();
    }
    return through;
}

qmVector qmTracer::TransmittanceStepwise(const qmRay& ray, const qmRange& range) const {
    qmVector through(1, 1, 1);
    qmRange r = range;
    qmHit hit;
    // Each step asks for the nearest crossing beyond the last, so the
    // crossings are visited by distance whatever answers the query.
    while (scene.NearestHit(ray, r, hit)) {
        const qmMaterial& material = *hit.surface->GetMaterial();
        if (!material.transmit) return qmVector();
        through = through.Mul(material.GetTransmit(MakeHitRecord(ray, hit, options.smooth)).Clamp());
        if (Black(through)) return qmVector();
        r.tmin = hit.t;
        r.tmax = range.tmax;
    }
    return through;
}

namespace {

// How a hit splits its weight between the reflected and the refracted ray:
// the material's reflect and transmit colours, Fresnel's shares of the
// latter, and total internal reflection, which reflects it all. d is the
// unit incoming direction, n the unit normal facing it with cosi = -d . n.
struct Split {
    qmVector reflectShare, refractShare, refracted;
    bool refracts = false;
};

Split SplitAt(const qmHitRecord& h, const qmVector& d, const qmVector& n, float cosi) {
    const qmMaterial& m = *h.material;
    Split split;
    split.reflectShare = m.GetReflect(h).Clamp();
    if (!m.transmit) return split;
    const qmVector transmit = m.GetTransmit(h).Clamp();
    // The index inverts on the way out.
    const float eta = h.side == qmSide::Front ? 1.0f / m.ior : m.ior;
    float cost = 0.0f;
    if (!qmRefract(d, n, cosi, eta, split.refracted, cost)) {
        split.reflectShare = split.reflectShare.Add(transmit);
        return split;
    }
    split.refracts = true;
    if (!m.fresnel) {
        split.refractShare = transmit;
        return split;
    }
    const float f = qmFresnel(cosi, cost, eta);
    split.reflectShare = split.reflectShare.Add(transmit.Scale(f));
    split.refractShare = transmit.Scale(1.0f - f);
    return split;
}

}  // namespace

qmVector qmTracer::Secondary(const qmHitRecord& h, int bounce, const qmVector& weight, Road& road) const {
    const qmVector d = h.incoming.Normalized();
    // The surface's own normal turned towards the side the ray came from,
    // and the shading normal turned with it; where a blended normal faces
    // away from the ray, the surface's own.
    const bool front = h.side == qmSide::Front;
    const qmVector facing = front ? h.geometric : h.geometric.Scale(-1.0f);
    qmVector n = front ? h.normal : h.normal.Scale(-1.0f);
    float cosi = -d.Dot(n);
    if (!(cosi > 0.0f)) {
        n = facing;
        cosi = -d.Dot(n);
    }
    const Split split = SplitAt(h, d, n, cosi);
    const float offset = SurfaceOffset(h.point, h.t * h.incoming.Length());
    // A ray that goes on inside a box: refracted into it, or reflected off
    // its inside.
    const qmBox* box = dynamic_cast<const qmBox*>(h.primitive);
    qmVector colour;
    const qmVector reflectWeight = weight.Mul(split.reflectShare);
    if (Matters(reflectWeight) && road.left > 0) {
        --road.left;
        qmRay ray;
        ray.direction = qmReflect(d, n, cosi);
        // A blended normal can mirror the ray into the surface.
        if (!(ray.direction.Dot(facing) > 0.0f)) ray.direction = qmReflect(d, facing, -d.Dot(facing));
        ray.origin = Leaving(h, ray.direction).Add(facing.Scale(offset));
        const qmVector seen = Trace(ray, bounce + 1, reflectWeight, road, front ? nullptr : box).Clamp();
        colour = split.reflectShare.Mul(seen);
    }
    const qmVector refractWeight = weight.Mul(split.refractShare);
    if (split.refracts && Matters(refractWeight) && road.left > 0) {
        --road.left;
        qmRay ray;
        ray.origin = h.point.Add(facing.Scale(-offset));
        ray.direction = split.refracted;
        const qmVector seen = Trace(ray, bounce + 1, refractWeight, road, front ? box : nullptr).Clamp();
        colour = colour.Add(split.refractShare.Mul(seen));
    }
    return colour;
}
