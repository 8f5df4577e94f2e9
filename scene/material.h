// qmMaterial: ambient, diffuse and specular colours from textures and a
// specular exponent, and what it passes on to reflected and refracted rays; qmMaterialTable: the materials of one scene, named and
// unnamed, which it owns.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hit_record.h"
#include "core/vector.h"
#include "texture/texture.h"

struct qmMaterial {
    qmVector GetAmbient(const qmHitRecord& hit) const;
    qmVector GetDiffuse(const qmHitRecord& hit) const;
    qmVector GetSpecular(const qmHitRecord& hit) const;
    qmVector GetReflect(const qmHitRecord& hit) const;
    qmVector GetTransmit(const qmHitRecord& hit) const;
    float GetExponent() const { return exponent; }
    // Whether any of the textures reads the hit's texture coordinates.
    bool UsesTexCoords() const;
    // Whether a hit on it may send on a reflected or a refracted ray.
    bool Bounces() const { return reflect || transmit; }

    std::string name;
    std::unique_ptr<const qmTexture> ambient;   // empty: black
    std::unique_ptr<const qmTexture> diffuse;   // empty: white
    std::unique_ptr<const qmTexture> specular;  // empty: black
    std::unique_ptr<const qmTexture> reflect;   // empty: black, no mirror
    std::unique_ptr<const qmTexture> transmit;  // empty: black, opaque
    float exponent = 0.0f;
    float ior = 1.0f;  // of the inside of a closed surface; finite and above 0
    // Whether the reflected share grows towards grazing angles by the
    // dielectric Fresnel term.
    bool fresnel = false;
};

class qmMaterialTable {
public:
    // The material defined first with this name, or null.
    qmMaterial* Find(const std::string& name) const;
    // Keeps the material for the table's lifetime; with byName it is found
    // by its name (which may be empty) from then on, unless that name was
    // taken before.
    qmMaterial* Add(std::unique_ptr<qmMaterial> material, bool byName);
    size_t Count() const { return owned.size(); }
    // Whether some material lets light through, so that shadow rays must
    // look past the surfaces they cross.
    bool AnyTransmits() const;
    // Whether some material sends on reflected or refracted rays.
    bool AnyBounces() const;

private:
    std::vector<std::unique_ptr<qmMaterial>> owned;
    std::unordered_map<std::string, qmMaterial*> named;
};
