#include "scene/shade.h"

#include <cmath>

#include "geometry/surface.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/scene.h"

bool gShadows = true;

qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit) {
    const qmVector p = ray.origin.Add(ray.direction.Scale(hit.t));
    const qmSurface* surface = hit.surface;
    const qmMaterial* material = surface->GetMaterial();
    const qmVector eye = scene.camera ? scene.camera->eye : qmVector(0, 0, 5);
    const qmVector ma = material->GetAmbient(surface, p);
    qmVector k = ma.Mul(scene.ambient);
    for (int i = 0; i < scene.lights.Count(); ++i) {
        const qmLight* light = scene.lights[i];
        const qmVector lv = Sub(light->position, p);
        k = k.Add(ma.Mul(light->GetAmbient()));
        if (gShadows) {
            // The direction is the whole way to the light, so t = 1 is the
            // light itself.
            qmRay shadow;
            shadow.origin = p;
            shadow.direction = lv;
            // Only whether something lies in between matters, not what.
            const qmRange range = {0.0001f, 1.0f};
            if (scene.Occluded(shadow, range)) continue;
        }
        const qmVector n = surface->GetNormal(p);
        const qmVector l = lv.Normalized();
        const qmVector md = material->GetDiffuse(surface, p);
        // Not clamped: a light behind the surface darkens it.
        const float nl = n.Dot(l);
        k = k.Add(md.Mul(light->GetDiffuse()).Scale(nl));
        const qmVector r = Sub(n.Scale(2.0f * nl), l);
        const qmVector v = Sub(eye, p).Normalized();
        float s = r.Dot(v);
        if (s < 0.0f) s = 0.0f;
        const qmVector ms = material->GetSpecular(surface, p);
        const float e = material->GetExponent();
        k = k.Add(ms.Mul(light->GetSpecular()).Scale(std::pow(s, e)));
    }
    return k.Clamp();
}
