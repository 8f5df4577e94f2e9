/*
 * Reads a texture block from the scene parser and returns a heap object that the caller owns.
 * ReadTexture picks a reader by key and keeps the last texture made; a block without one gives
 * null.
 */
#include "texture/texture.h"

#include <new>

#include "scene/parser.h"
#include "texture/image_texture.h"
#include "texture/marble.h"

qmTexture* ReadTexture(qmParser& parser) {
    parser.ReadToken(TokenBeginAggregate);
    qmTexture* result = nullptr;
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        qmTexture* made;
        if (qmParser::KeyIs(key, "marble")) {
            made = ReadMarbleTexture(parser);
        } else if (qmParser::KeyIs(key, "image")) {
            made = ReadImageTexture(parser);
        } else if (qmParser::KeyIs(key, "color")) {
            made = ReadColorTexture(parser);
        } else {
            parser.Error("unknown key.");
            continue;
        }
        // The last texture key wins; an earlier texture is referenced by
        // nothing else, so it is released here.
        delete result;
        result = made;
    }
    parser.ReadToken(TokenEndAggregate);
    // An error discards even a texture that was read completely.
    if (parser.TakeError()) {
        delete result;
        return nullptr;
    }
    return result;
}

qmColorTexture* ReadColorTexture(qmParser& parser) {
    // A failed allocation gives null here instead of throwing.
    return new (std::nothrow) qmColorTexture(ReadVector(parser));
}
