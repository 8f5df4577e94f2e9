// The view statement.
#include "scene/camera.h"
#include "scene/parser.h"
#include "scene/statements.h"

std::unique_ptr<qmCamera> ReadView(qmParser& parser) {
    // A key left out keeps the value of the scene's default camera; no
    // fov keeps its fixed square window.
    qmVector eye(0, 0, 5), lookat(0, 0, 0), up(0, 1, 0);
    float fov = 0.0f;
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "fov")) {
            // Checked before it is read, so the message names the value's
            // own line rather than the next token's.
            const bool number = parser.PeekKind() == TokenFloat || parser.PeekKind() == TokenInt;
            const float value = qmParser::ConvertFloat(parser.Text());
            if (number && !(value > 0.0f && value < 180.0f))
                parser.Error("fov must be between 0 and 180 degrees.");
            fov = parser.ReadFloat();
            continue;
        }
        qmVector* target = nullptr;
        if (qmParser::KeyIs(key, "eye"))
            target = &eye;
        else if (qmParser::KeyIs(key, "lookat"))
            target = &lookat;
        else if (qmParser::KeyIs(key, "up"))
            target = &up;
        if (!target) {
            parser.Error("unknown key.");
            continue;
        }
        *target = ReadVector(parser);
    }
    parser.ReadToken(TokenEndAggregate);
    if (parser.TakeError()) return nullptr;
    return std::make_unique<qmCamera>(eye, lookat, up, fov);
}
