/*
 * Fuzzes the JPEG reader, which LoadPictureBytes selects by the extension.
 */
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return LoadPictureBytes(data, size, ".jpg");
}
