// qmMaterial: ambient, diffuse and specular colours from textures and a
// specular exponent; qmMaterialTable: the program-wide named materials;
// and the material statement readers.
#pragma once

#include "core/array.h"
#include "core/vector.h"

class qmParser;
class qmSurface;
class qmTexture;

struct qmMaterial {
    qmVector GetAmbient(const qmSurface* surface, const qmVector& point) const;
    qmVector GetDiffuse(const qmSurface* surface, const qmVector& point) const;
    qmVector GetSpecular(const qmSurface* surface, const qmVector& point) const;
    float GetExponent() const { return exponent; }

    char* name = nullptr;
    const qmTexture* ambient = nullptr;   // empty: black
    const qmTexture* diffuse = nullptr;   // empty: white
    const qmTexture* specular = nullptr;  // empty: black
    float exponent = 0.0f;
};

class qmMaterialTable {
public:
    qmMaterialTable() = default;
    ~qmMaterialTable();
    qmMaterial* Find(const char* name) const;

    qmArray<char> names;
    qmArray<qmMaterial> named;
    qmArray<qmMaterial> colours;
};

extern qmMaterialTable gMaterialTable;

// Reads what follows the keyword or key "material"; null when it failed.
qmMaterial* ReadMaterial(qmParser& parser);
// Reads the vector after a geometry statement's "color" key.
qmMaterial* ReadColorMaterial(qmParser& parser);
// The "color" and "material" keys every primitive shares: reads the value of
// either into material and returns true; any other key is left alone.
bool ReadSurfaceMaterial(qmParser& parser, const char* key, const qmMaterial*& material);
