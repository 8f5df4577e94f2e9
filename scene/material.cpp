/*
 * Answers colour queries for a hit from the matching texture, with a fixed colour where no texture
 * is set, and keeps a scene's materials. The table holds each material in an owning list and puts
 * a plain pointer to the named ones in a map for lookup. The two Any queries walk the owning list,
 * so unnamed materials count too.
 */
#include "scene/material.h"

qmVector qmMaterial::GetAmbient(const qmHitRecord& hit) const {
    return ambient ? ambient->GetColor(hit) : qmVector(0, 0, 0);
}

qmVector qmMaterial::GetDiffuse(const qmHitRecord& hit) const {
    return diffuse ? diffuse->GetColor(hit) : qmVector(1, 1, 1);
}

qmVector qmMaterial::GetSpecular(const qmHitRecord& hit) const {
    return specular ? specular->GetColor(hit) : qmVector(0, 0, 0);
}

qmVector qmMaterial::GetReflect(const qmHitRecord& hit) const {
    return reflect ? reflect->GetColor(hit) : qmVector(0, 0, 0);
}

qmVector qmMaterial::GetTransmit(const qmHitRecord& hit) const {
    return transmit ? transmit->GetColor(hit) : qmVector(0, 0, 0);
}

bool qmMaterial::UsesTexCoords() const {
    return (ambient && ambient->UsesTexCoords()) || (diffuse && diffuse->UsesTexCoords()) ||
           (specular && specular->UsesTexCoords()) || (reflect && reflect->UsesTexCoords()) ||
           (transmit && transmit->UsesTexCoords());
}

bool qmMaterialTable::AnyTransmits() const {
    for (const auto& m : owned)
        if (m->transmit) return true;
    return false;
}

bool qmMaterialTable::AnyBounces() const {
    for (const auto& m : owned)
        if (m->Bounces()) return true;
    return false;
}

qmMaterial* qmMaterialTable::Find(const std::string& name) const {
    auto it = named.find(name);
    return it == named.end() ? nullptr : it->second;
}

qmMaterial* qmMaterialTable::Add(std::unique_ptr<qmMaterial> material, bool byName) {
    // Taken before the move empties material. The object keeps its address when the vector
    // regrows, so the pointers in named stay valid.
    qmMaterial* m = material.get();
    owned.push_back(std::move(material));
    if (byName) named.emplace(m->name, m);
    return m;
}
