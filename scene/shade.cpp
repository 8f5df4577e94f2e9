#include "scene/shade.h"

#include <cmath>

#include "geometry/surface.h"
#include "geometry/triangle.h"
#include "scene/scene.h"

qmHitRecord MakeHitRecord(const qmRay& ray, const qmHit& hit, bool smooth) {
    qmHitRecord record;
    record.point = ray.origin.Add(ray.direction.Scale(hit.t));
    record.primitive = hit.surface;
    record.material = hit.surface->GetMaterial();
    // Only triangles carry vertex normals; every other surface keeps its
    // own normal under smooth shading.
    const qmTriangle* triangle = smooth ? dynamic_cast<const qmTriangle*>(hit.surface) : nullptr;
    record.normal = triangle ? triangle->GetSmoothNormal(record.point) : hit.surface->GetNormal(record.point);
    if (record.material->UsesTexCoords()) record.uv = hit.surface->GetTexCoords(record.point);
    return record;
}

qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit, const qmShadeOptions& options) {
    const qmHitRecord h = MakeHitRecord(ray, hit, options.smooth);
    const qmVector& p = h.point;
    const qmVector& n = h.normal;
    const qmMaterial& material = *h.material;
    const qmVector ma = material.GetAmbient(h);
    qmVector k = ma.Mul(scene.ambient);
    // The diffuse and specular colours and the eye direction do not depend
    // on the light: worked out once, at the first light that reaches the
    // point (a marble costs a noise sum per colour).
    bool lit = false;
    qmVector md, ms, v;
    const float e = material.GetExponent();
    for (const auto& light : scene.lights) {
        const qmVector lv = Sub(light->position, p);
        k = k.Add(ma.Mul(light->GetAmbient()));
        if (options.shadows) {
            // The direction is the whole way to the light, so t = 1 is the
            // light itself.
            qmRay shadow;
            shadow.origin = p;
            shadow.direction = lv;
            // Only whether something lies in between matters, not what.
            const qmRange range = {0.0001f, 1.0f};
            if (scene.Occluded(shadow, range)) continue;
        }
        if (!lit) {
            md = material.GetDiffuse(h);
            ms = material.GetSpecular(h);
            v = Sub(scene.camera->eye, p).Normalized();
            lit = true;
        }
        const qmVector l = lv.Normalized();
        // Not clamped: a light behind the surface darkens it.
        const float nl = n.Dot(l);
        k = k.Add(md.Mul(light->GetDiffuse()).Scale(nl));
        const qmVector r = Sub(n.Scale(2.0f * nl), l);
        float s = r.Dot(v);
        if (s < 0.0f) s = 0.0f;
        k = k.Add(ms.Mul(light->GetSpecular()).Scale(std::pow(s, e)));
    }
    return k.Clamp();
}
