#include "image/image.h"
// TODO(image): temporary stubs.
qmImage::~qmImage() {}
bool qmImage::CreateBlank(int, int, int) { return false; }
void qmImage::SetPixel(int, int, const qmPixel&) {}
void qmImage::FlipVertical() {}
bool qmImage::WriteToFile(const char*) const { return false; }
bool qmImage::HasExtension(const char*, const char*) { return false; }
