/*
 * Fuzzes ReadObj, in place and in blocks, through ReadModelBytes' checks.
 */
#include "fuzz/mesh_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return ReadModelBytes(ReadObj, data, size);
}
