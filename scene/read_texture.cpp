// The texture block of a material slot and the solid colour in it.
#include "scene/parser.h"
#include "scene/statements.h"
#include "texture/image_texture.h"
#include "texture/marble.h"

std::unique_ptr<qmTexture> ReadTexture(qmParser& parser, qmPictureCache& pictures) {
    parser.ReadToken(TokenBeginAggregate);
    std::unique_ptr<qmTexture> result;
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        // The last texture key wins.
        if (qmParser::KeyIs(key, "marble"))
            result = ReadMarbleTexture(parser);
        else if (qmParser::KeyIs(key, "image"))
            result = ReadImageTexture(parser, pictures);
        else if (qmParser::KeyIs(key, "color"))
            result = ReadColorTexture(parser);
        else
            parser.Error("unknown key.");
    }
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError()) return nullptr;
    return result;
}

std::unique_ptr<qmColorTexture> ReadColorTexture(qmParser& parser) {
    return std::make_unique<qmColorTexture>(ReadVector(parser));
}
