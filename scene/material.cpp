#include "scene/material.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "scene/parser.h"
#include "texture/texture.h"

qmMaterialTable gMaterialTable;

namespace {

// Every material ever handed out, never released. Materials and their
// textures live until the program ends, after the table has freed its
// arrays; this list keeps them reachable to the very end, which is what
// leak checkers look for.
qmArray<qmMaterial>& Kept() {
    static qmArray<qmMaterial>* kept = new qmArray<qmMaterial>();
    return *kept;
}

// Makes room for one more entry with the same doubling as Add, so that a
// later Add cannot fail.
template <typename T>
bool Room(qmArray<T>& array) {
    if (array.Count() < array.Capacity()) return true;
    return array.Grow(array.Count() > 0 ? array.Count() : 1);
}

char* CopyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c) std::memcpy(c, text, n);
    return c;
}

qmColorTexture* NewColor(const qmVector& c) { return new (std::nothrow) qmColorTexture(c); }

// The value of a colour key: a texture block or a plain < r g b >.
const qmTexture* ReadSlot(qmParser& parser) {
    if (parser.PeekKind() == TokenBeginAggregate) return ReadTexture(parser);
    return NewColor(ReadVector(parser));
}

// A slot's earlier texture is referenced by nothing else once replaced.
void SetSlot(const qmTexture*& slot, const qmTexture* texture) {
    delete slot;
    slot = texture;
}

void Discard(qmMaterial* m) {
    delete m->ambient;
    delete m->diffuse;
    delete m->specular;
    delete m;
}

}  // namespace

qmMaterialTable::~qmMaterialTable() {
    for (int i = 0; i < names.Count(); ++i) std::free(names[i]);
}

qmMaterial* qmMaterialTable::Find(const char* name) const {
    for (int i = 0; i < names.Count(); ++i)
        if (std::strcmp(names[i], name) == 0) return named[i];
    return nullptr;
}

qmVector qmMaterial::GetAmbient(const qmSurface* surface, const qmVector& point) const {
    return ambient ? ambient->GetColor(surface, point) : qmVector(0, 0, 0);
}

qmVector qmMaterial::GetDiffuse(const qmSurface* surface, const qmVector& point) const {
    return diffuse ? diffuse->GetColor(surface, point) : qmVector(1, 1, 1);
}

qmVector qmMaterial::GetSpecular(const qmSurface* surface, const qmVector& point) const {
    return specular ? specular->GetColor(surface, point) : qmVector(0, 0, 0);
}

qmMaterial* ReadMaterial(qmParser& parser) {
    qmMaterial* material = new (std::nothrow) qmMaterial();
    if (!material || !Room(Kept())) {
        delete material;
        parser.Error("out of memory.");
        return nullptr;
    }
    bool registered = false;
    if (parser.PeekKind() == TokenString) {
        const char* name = parser.ReadString();
        if (qmMaterial* known = gMaterialTable.Find(name)) {
            delete material;
            return known;
        }
        if (parser.PeekKind() != TokenBeginAggregate) parser.Error("material not found.");
        // Registered before the body is read, so the name stays defined
        // even when the body later fails.
        char* own = CopyText(name);
        char* listed = CopyText(name);
        if (own && listed && Room(gMaterialTable.names) && Room(gMaterialTable.named)) {
            material->name = own;
            gMaterialTable.names.Add(listed);
            gMaterialTable.named.Add(material);
            Kept().Add(material);
            registered = true;
        } else {
            std::free(own);
            std::free(listed);
            parser.Error("out of memory.");
        }
    }
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "ambient"))
            SetSlot(material->ambient, ReadSlot(parser));
        else if (qmParser::KeyIs(key, "diffuse"))
            SetSlot(material->diffuse, ReadSlot(parser));
        else if (qmParser::KeyIs(key, "specular"))
            SetSlot(material->specular, ReadSlot(parser));
        else if (qmParser::KeyIs(key, "exponent"))
            material->exponent = parser.ReadFloat();
        else
            parser.Error("unknown key.");
    }
    parser.ReadToken(TokenEndAggregate);
    bool failed = parser.TakeError();
    if (registered) return failed ? nullptr : material;
    // An unnamed material that failed is referenced by nobody.
    if (failed) {
        Discard(material);
        return nullptr;
    }
    Kept().Add(material);
    return material;
}

qmMaterial* ReadColorMaterial(qmParser& parser) {
    const qmVector colour = ReadVector(parser);
    if (parser.TakeError()) return nullptr;
    qmMaterial* material = new (std::nothrow) qmMaterial();
    if (material) {
        material->ambient = NewColor(colour);
        material->diffuse = NewColor(colour);
    }
    if (!material || !material->ambient || !material->diffuse || !Room(Kept()) ||
        !gMaterialTable.colours.Add(material)) {
        if (material) Discard(material);
        parser.Error("out of memory.");
        return nullptr;
    }
    Kept().Add(material);
    return material;
}

bool ReadSurfaceMaterial(qmParser& parser, const char* key, const qmMaterial*& material) {
    if (qmParser::KeyIs(key, "color")) {
        material = ReadColorMaterial(parser);
        return true;
    }
    if (qmParser::KeyIs(key, "material")) {
        material = ReadMaterial(parser);
        return true;
    }
    return false;
}
