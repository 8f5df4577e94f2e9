// The view statement.
#include "scene/camera.h"
#include "scene/parser.h"
#include "scene/statements.h"

std::unique_ptr<qmCamera> ReadView(qmParser& parser) {
    // A key left out keeps the value of the scene's default camera.
    qmVector eye(0, 0, 5), lookat(0, 0, 0), up(0, 1, 0);
    parser.ReadToken(TokenBeginAggregate);
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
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
    return std::make_unique<qmCamera>(eye, lookat, up);
}
