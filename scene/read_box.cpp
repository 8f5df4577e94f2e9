// The box statement.
#include "geometry/box.h"
#include "scene/parser.h"
#include "scene/statements.h"

// Reads a braced block whose keys may come in any order and builds a box from two corners and a
// material. Missing keys are reported one by one, and null is returned.
std::unique_ptr<qmBox> ReadBox(qmParser& parser, qmMaterialTable& materials) {
    qmVector p[2];
    bool have[2] = {false, false};
    bool haveMaterial = false;
    const qmMaterial* material = nullptr;

    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        // -1 leaves the key to the material reader. A repeated corner overwrites the earlier one.
        int corner = qmParser::KeyIs(key, "p0") ? 0 : (qmParser::KeyIs(key, "p1") ? 1 : -1);
        if (corner >= 0) {
            p[corner] = ReadVector(parser);
            have[corner] = true;
        } else if (ReadSurfaceMaterial(parser, materials, key, material)) {
            haveMaterial = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    if (!have[0]) parser.Error("Required key \"p0\" missing.\n");
    if (!have[1]) parser.Error("Required key \"p1\" missing.\n");
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);
    // Testing the pointer too keeps a box from being built without a material.
    if (parser.TakeError() || !material) return nullptr;
    return std::make_unique<qmBox>(p[0], p[1], material);
}
