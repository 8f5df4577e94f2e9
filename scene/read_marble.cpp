// The marble block and its colour ramp.
#include <vector>

#include "scene/parser.h"
#include "scene/statements.h"
#include "texture/marble.h"

namespace {

// The block after the key "ramp": any number of "< r g b >" entries up to
// the closing brace (or the end of the file, which the closing-brace test
// then reports).
std::unique_ptr<qmColorRamp> ReadColorRamp(qmParser& parser) {
    std::vector<qmVector> list;
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() != TokenEndAggregate && parser.PeekKind() != TokenEof) {
        list.push_back(ReadVector(parser));
    }
    parser.ReadToken(TokenEndAggregate);
    return std::make_unique<qmColorRamp>(list.data(), static_cast<int>(list.size()));
}

}  // namespace

std::unique_ptr<qmMarbleTexture> ReadMarbleTexture(qmParser& parser) {
    auto texture = std::make_unique<qmMarbleTexture>();
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "scale"))
            texture->scale = parser.ReadFloat();
        else if (qmParser::KeyIs(key, "period"))
            texture->period = parser.ReadFloat();
        else if (qmParser::KeyIs(key, "distortion"))
            texture->distortion = parser.ReadFloat();
        else if (qmParser::KeyIs(key, "octaves"))
            texture->octaves = parser.ReadInt();
        else if (qmParser::KeyIs(key, "ramp"))
            texture->ramp = ReadColorRamp(parser);
        else
            parser.Error("unknown key.");
    }
    parser.ReadToken(TokenEndAggregate);
    return texture;
}
