// The texture block of a material slot and the solid colour in it.
#include <cstring>

#include "scene/parser.h"
#include "scene/statements.h"
#include "texture/image_texture.h"
#include "texture/marble.h"

namespace {

// The value of the key "filter": how an image texture samples its picture.
qmTextureFilter ReadFilter(qmParser& parser) {
    const char* name = parser.ReadString();
    if (std::strcmp(name, "bilinear") == 0) return qmTextureFilter::Bilinear;
    if (std::strcmp(name, "standard") != 0) parser.Error("filter must be \"standard\" or \"bilinear\".");
    return qmTextureFilter::Standard;
}

}  // namespace

std::unique_ptr<qmTexture> ReadTexture(qmParser& parser, qmPictureCache& pictures) {
    parser.ReadToken(TokenBeginAggregate);
    std::unique_ptr<qmTexture> result;
    bool haveFilter = false, haveTexture = false;
    qmTextureFilter filter = qmTextureFilter::Standard;
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        haveTexture |= !qmParser::KeyIs(key, "filter");
        // The last texture key wins.
        if (qmParser::KeyIs(key, "marble")) {
            result = ReadMarbleTexture(parser);
        } else if (qmParser::KeyIs(key, "image")) {
            result = ReadImageTexture(parser, pictures);
        } else if (qmParser::KeyIs(key, "color")) {
            result = ReadColorTexture(parser);
        } else if (qmParser::KeyIs(key, "filter")) {
            filter = ReadFilter(parser);
            haveFilter = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    // A filter, before or after the image, belongs to the image texture
    // the block yields; on anything else it would do nothing. (A texture
    // key that failed has said so already.)
    if (haveFilter) {
        if (auto* image = dynamic_cast<qmImageTexture*>(result.get()))
            image->filter = filter;
        else if (result || !haveTexture)
            parser.Error("filter needs an image texture.");
    }
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError()) return nullptr;
    return result;
}

std::unique_ptr<qmColorTexture> ReadColorTexture(qmParser& parser) {
    return std::make_unique<qmColorTexture>(ReadVector(parser));
}
