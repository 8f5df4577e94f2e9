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

bool qmMaterial::UsesTexCoords() const {
    return (ambient && ambient->UsesTexCoords()) || (diffuse && diffuse->UsesTexCoords()) ||
           (specular && specular->UsesTexCoords());
}

qmMaterial* qmMaterialTable::Find(const std::string& name) const {
    auto it = named.find(name);
    return it == named.end() ? nullptr : it->second;
}

qmMaterial* qmMaterialTable::Add(std::unique_ptr<qmMaterial> material, bool byName) {
    qmMaterial* m = material.get();
    owned.push_back(std::move(material));
    if (byName) named.emplace(m->name, m);
    return m;
}
