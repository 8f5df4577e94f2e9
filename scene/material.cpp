#include "scene/material.h"
qmMaterialTable gMaterialTable;
qmMaterialTable::~qmMaterialTable() {}
qmMaterial* ReadMaterial(qmParser&) { return nullptr; }       // TODO(scene)
qmMaterial* ReadColorMaterial(qmParser&) { return nullptr; }  // TODO(scene)
