#include "scene/parser.h"
// TODO(scene)
