// The triangle statement and its corner blocks.
#include "geometry/triangle.h"
#include "scene/parser.h"
#include "scene/statements.h"

namespace {

// A corner block; fields it leaves out keep what the record held.
void ReadVertex(qmParser& parser, qmVertex& vertex) {
    parser.ReadToken(TokenBeginAggregate);
    // Stopping only at the closing brace or the end of the input leaves a stray number to ReadKey,
    // which reports it; the test for the end keeps an unclosed block from holding the loop. A key
    // that matches none of the three takes nothing more from the input.
    while (parser.PeekKind() != TokenEndAggregate && parser.PeekKind() != TokenEof) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "p")) {
            vertex.position = ReadVector(parser);
        } else if (qmParser::KeyIs(key, "n")) {
            vertex.normal = ReadVector(parser);
        } else if (qmParser::KeyIs(key, "t")) {
            parser.ReadToken(TokenBeginList);
            vertex.texcoord.u = parser.ReadFloat();
            vertex.texcoord.v = parser.ReadFloat();
            parser.ReadToken(TokenEndList);
        }
    }
    parser.ReadToken(TokenEndAggregate);
}

}  // namespace

// Flags record which required keys were seen, so a corner given as the origin still differs from a
// missing one, and several missing keys are each reported in one pass.
std::unique_ptr<qmTriangle> ReadTriangle(qmParser& parser, qmMaterialTable& materials) {
    qmVertex corner[3];  // fields a statement leaves out stay zero
    bool have[3] = {false, false, false};
    bool haveMaterial = false;
    const qmMaterial* material = nullptr;

    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "a")) {
            ReadVertex(parser, corner[0]);
            have[0] = true;
        } else if (qmParser::KeyIs(key, "b")) {
            ReadVertex(parser, corner[1]);
            have[1] = true;
        } else if (qmParser::KeyIs(key, "c")) {
            ReadVertex(parser, corner[2]);
            have[2] = true;
        } else if (ReadSurfaceMaterial(parser, materials, key, material)) {
            // Set once the key is taken, even if material is still null; the last check turns that
            // case into no triangle.
            haveMaterial = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    // These come before the closing brace is checked, so input that ends early gives the missing
    // keys first and the brace message last.
    if (!have[0]) parser.Error("Required key \"a\" missing.\n");
    if (!have[1]) parser.Error("Required key \"b\" missing.\n");
    if (!have[2]) parser.Error("Required key \"c\" missing.\n");
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError() || !material) return nullptr;
    return std::make_unique<qmTriangle>(corner[0], corner[1], corner[2], material);
}
