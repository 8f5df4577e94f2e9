// qmMaterial: ambient, diffuse and specular colours from textures and a
// specular exponent; qmMaterialTable: the materials of one scene, named and
// unnamed, which it owns, and the pictures their textures read.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hit_record.h"
#include "core/vector.h"
#include "texture/image_texture.h"
#include "texture/texture.h"

struct qmMaterial {
    qmVector GetAmbient(const qmHitRecord& hit) const;
    qmVector GetDiffuse(const qmHitRecord& hit) const;
    qmVector GetSpecular(const qmHitRecord& hit) const;
    float GetExponent() const { return exponent; }
    // Whether any of the textures reads the hit's texture coordinates.
    bool UsesTexCoords() const;

    std::string name;
    std::unique_ptr<const qmTexture> ambient;   // empty: black
    std::unique_ptr<const qmTexture> diffuse;   // empty: white
    std::unique_ptr<const qmTexture> specular;  // empty: black
    float exponent = 0.0f;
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
    // The pictures of the materials' image textures, each file read once.
    qmPictureCache& Pictures() { return pictures; }

private:
    qmPictureCache pictures;
    std::vector<std::unique_ptr<qmMaterial>> owned;
    std::unordered_map<std::string, qmMaterial*> named;
};
