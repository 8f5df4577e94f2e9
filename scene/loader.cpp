#include "scene/scene.h"
#include "scene/parser.h"

bool qmScene::Load(const char*) { return false; }  // TODO(scene)
