// The sphere statement.
#include "geometry/sphere.h"
#include "scene/parser.h"
#include "scene/statements.h"

std::unique_ptr<qmSphere> ReadSphere(qmParser& parser, qmMaterialTable& materials) {
    qmVector center;
    float radius = 0.0f;
    const qmMaterial* material = nullptr;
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
    if (!haveCenter) parser.Error("Required key \"center\" missing.\n");
    if (!haveRadius) parser.Error("Required key \"radius\" missing.\n");
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError() || !material) return nullptr;
    return std::make_unique<qmSphere>(center, radius, material);
}
