// The light statement.
#include <cmath>

#include "scene/light.h"
#include "scene/parser.h"
#include "scene/statements.h"

namespace {

// The value of "samples", a whole number checked before it is read so that
// the message names the value's own line.
int ReadSamples(qmParser& parser) {
    if (parser.PeekKind() == TokenInt) {
        const int value = qmParser::ConvertInt(parser.Text());
        if (value < 1 || value > qmLight::kMaxSamples) {
            parser.Error("samples must be a whole number from 1 to 1024.");
            parser.ReadInt();
            return 1;
        }
    }
    return parser.ReadInt();
}

}  // namespace

std::unique_ptr<qmLight> ReadLight(qmParser& parser) {
    // The name is allowed for readability only.
    if (parser.PeekKind() == TokenString) parser.ReadString();
    qmVector position(0, 0, 0), ambient(0, 0, 0), diffuse(1, 1, 1), specular(0, 0, 0);
    float radius = 1.0f;
    int samples = 1;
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
        else if (qmParser::KeyIs(key, "samples"))
            samples = ReadSamples(parser);
        else
            parser.Error("unknown key.");
    }
    // The disc the shadow rays aim at must be a place.
    if (samples > 1 && !std::isfinite(radius)) parser.Error("radius must be a finite number when samples is above 1.");
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError()) return nullptr;
    return std::make_unique<qmLight>(position, radius, ambient, diffuse, specular, samples);
}
