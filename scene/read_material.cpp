// The material statement and the material keys of surfaces.
#include <cmath>
#include <string>

#include "scene/material.h"
#include "scene/parser.h"
#include "scene/statements.h"

namespace {

// The value of a colour key: a texture block or a plain < r g b >.
std::unique_ptr<const qmTexture> ReadSlot(qmParser& parser, qmMaterialTable& materials) {
    if (parser.PeekKind() == TokenBeginAggregate) return ReadTexture(parser, materials.Pictures());
    return ReadColorTexture(parser);
}

// The value of "ior", checked before it is read so that the message names
// the value's own line.
float ReadIor(qmParser& parser) {
    const bool number = parser.PeekKind() == TokenFloat || parser.PeekKind() == TokenInt;
    const float value = qmParser::ConvertFloat(parser.Text());
    if (number && !(std::isfinite(value) && value > 0.0f)) parser.Error("ior must be a finite number above 0.");
    return parser.ReadFloat();
}

}  // namespace

bool ReadTruth(qmParser& parser, const char* key) {
    const qmTokenKind kind = parser.PeekKind();
    const bool truth = kind == TokenKey && qmParser::KeyIs(parser.Text(), "true");
    if (!truth && !(kind == TokenKey && qmParser::KeyIs(parser.Text(), "false")))
        parser.Error((std::string(key) + " must be true or false.").c_str());
    if (kind == TokenKey)
        parser.ReadKey();
    else if (kind == TokenFloat || kind == TokenInt)
        parser.ReadFloat();
    else if (kind == TokenString)
        parser.ReadString();
    return truth;
}

qmMaterial* ReadMaterial(qmParser& parser, qmMaterialTable& materials) {
    // A reference to a known name, the common case, makes nothing.
    const char* name = nullptr;
    if (parser.PeekKind() == TokenString) {
        name = parser.ReadString();
        if (qmMaterial* known = materials.Find(name)) return known;
    }
    auto made = std::make_unique<qmMaterial>();
    qmMaterial* material = made.get();
    bool named = false;
    if (name) {
        if (parser.PeekKind() != TokenBeginAggregate) parser.Error("material not found.");
        // Registered before the body is read, so the name stays defined
        // even when the body later fails.
        material->name = name;
        materials.Add(std::move(made), true);
        named = true;
    }
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "ambient"))
            material->ambient = ReadSlot(parser, materials);
        else if (qmParser::KeyIs(key, "diffuse"))
            material->diffuse = ReadSlot(parser, materials);
        else if (qmParser::KeyIs(key, "specular"))
            material->specular = ReadSlot(parser, materials);
        else if (qmParser::KeyIs(key, "exponent"))
            material->exponent = parser.ReadFloat();
        else if (qmParser::KeyIs(key, "reflect"))
            material->reflect = ReadSlot(parser, materials);
        else if (qmParser::KeyIs(key, "transmit"))
            material->transmit = ReadSlot(parser, materials);
        else if (qmParser::KeyIs(key, "ior"))
            material->ior = ReadIor(parser);
        else if (qmParser::KeyIs(key, "fresnel"))
            material->fresnel = ReadTruth(parser, "fresnel");
        else
            parser.Error("unknown key.");
    }
    parser.ReadToken(TokenEndAggregate);
    const bool failed = parser.TakeError();
    if (named) return failed ? nullptr : material;
    // An unnamed material that failed is referenced by nobody.
    if (failed) return nullptr;
    return materials.Add(std::move(made), false);
}

qmMaterial* ReadColorMaterial(qmParser& parser, qmMaterialTable& materials) {
    const qmVector colour = ReadVector(parser);
    if (parser.TakeError()) return nullptr;
    auto material = std::make_unique<qmMaterial>();
    material->ambient = std::make_unique<qmColorTexture>(colour);
    material->diffuse = std::make_unique<qmColorTexture>(colour);
    return materials.Add(std::move(material), false);
}

bool ReadSurfaceMaterial(qmParser& parser, qmMaterialTable& materials, const char* key,
                         const qmMaterial*& material) {
    if (qmParser::KeyIs(key, "color")) {
        material = ReadColorMaterial(parser, materials);
        return true;
    }
    if (qmParser::KeyIs(key, "material")) {
        material = ReadMaterial(parser, materials);
        return true;
    }
    return false;
}
