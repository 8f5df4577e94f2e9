// The light statement.
#include "scene/light.h"
#include "scene/parser.h"
#include "scene/statements.h"

std::unique_ptr<qmLight> ReadLight(qmParser& parser) {
    // The name is allowed for readability only.
    if (parser.PeekKind() == TokenString) parser.ReadString();
    qmVector position(0, 0, 0), ambient(0, 0, 0), diffuse(1, 1, 1), specular(0, 0, 0);
    float radius = 1.0f;
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "position"))
            position = ReadVector(parser);
        else if (qmParser::KeyIs(key, "radius"))
            radius = parser.ReadFloat();
        else if (qmParser::KeyIs(key, "ambient"))
            ambient = ReadVector(parser);
        else if (qmParser::KeyIs(key, "diffuse"))
            diffuse = ReadVector(parser);
        else if (qmParser::KeyIs(key, "specular"))
            specular = ReadVector(parser);
        else if (qmParser::KeyIs(key, "color"))
            diffuse = ReadVector(parser);
        else
            parser.Error("unknown key.");
    }
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError()) return nullptr;
    return std::make_unique<qmLight>(position, radius, ambient, diffuse, specular);
}
