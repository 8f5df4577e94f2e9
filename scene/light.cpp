/*
 * ReadLight reads nothing from the parser and returns null on every call.
 */
#include "scene/light.h"
qmLight* ReadLight(qmParser&) { return nullptr; }  // TODO(scene)
