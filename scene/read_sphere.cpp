// The sphere statement.
#include <string>

#include "geometry/sphere.h"
#include "scene/material.h"
#include "scene/parser.h"
#include "scene/statements.h"

// Returns null when an error is flagged or no material results; otherwise the sphere points to a
// material that the table keeps.
std::unique_ptr<qmSphere> ReadSphere(qmParser& parser, qmMaterialTable& materials) {
    // The form scene writers use, with a material defined before, taken in
    // one step; every other form, and any name not known yet, token by
    // token below.
    float values[4];
    qmParserMatch match;
    // The values fill in pattern order: center < 0 1 5 > radius 2 gives 0, 1, 5 and then 2 in
    // values[3]. Nothing is consumed until Commit, so an unknown name leaves the loop below to
    // start at the opening brace.
    if (parser.Match("{ center < f f f > radius f material s }", values, match)) {
        if (const qmMaterial* known = materials.Find(std::string(match.string, match.stringLength))) {
            parser.Commit(match);
            if (parser.TakeError()) return nullptr;
            return std::make_unique<qmSphere>(qmVector(values[0], values[1], values[2]), values[3], known);
        }
    }

    qmVector center;
    float radius = 0.0f;
    const qmMaterial* material = nullptr;
    // Flags record that a key was seen, since a radius of 0 or a null material can't tell absent
    // from given.
    bool haveCenter = false, haveRadius = false, haveMaterial = false;

    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "center")) {
            center = ReadVector(parser);
            haveCenter = true;
        } else if (qmParser::KeyIs(key, "radius")) {
            radius = parser.ReadFloat();
            haveRadius = true;
        } else if (ReadSurfaceMaterial(parser, materials, key, material)) {
            haveMaterial = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    // Each missing key is reported separately, so an empty body gives three messages.
    if (!haveCenter) parser.Error("Required key \"center\" missing.\n");
    if (!haveRadius) parser.Error("Required key \"radius\" missing.\n");
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);
    // A failed material has already taken its error flag, so the null pointer must be tested as
    // well.
    if (parser.TakeError() || !material) return nullptr;
    return std::make_unique<qmSphere>(center, radius, material);
}
