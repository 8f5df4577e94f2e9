#include "scene/camera.h"

#include <new>

#include "scene/parser.h"

qmCamera::qmCamera(const qmVector& eye_, const qmVector& lookat, const qmVector& up_)
    : eye(eye_), gaze(Sub(lookat, eye_)), up(up_) {
    qmVector b = Sub(eye_, lookat);
    w = b.Normalized();
    u = Cross(up_, b).Normalized();
    v = Cross(w, u);
    distance = 1.0f;
    umin = -0.5f;
    vmin = -0.5f;
    umax = -umin;
    vmax = -vmin;
}

qmCamera* ReadView(qmParser& parser) {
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
    return new (std::nothrow) qmCamera(eye, lookat, up);
}
