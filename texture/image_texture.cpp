#include "texture/image_texture.h"

#include <cmath>

namespace {

// Wraps a texture coordinate into [0, 1] with the sign rule of the float
// remainder; a tiny negative value becomes exactly 1. Coordinates without
// a remainder (not a number, infinite) fall back to 0.
float Wrap(float c) {
    float w = std::fmod(c, 1.0f);
    if (w < 0.0f) w += 1.0f;
    if (!(w >= 0.0f && w <= 1.0f)) w = 0.0f;
    return w;
}

int WrapIndex(long long i, int n) {
    long long r = i % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

// W * u' truncated; u' <= 1 keeps it within [0, W].
long long Cell(int n, float c) {
    float prod = static_cast<float>(n) * c;
    if (prod >= static_cast<float>(n)) return n;
    return static_cast<long long>(prod);
}

qmVector PixelColor(const qmImage& image, int x, int y) {
    qmPixel p(0, 0, 0, 255);
    image.GetPixel(x, y, p);
    const float k = 0.003921569f;  // 1/255
    return qmVector(p.r * k, p.g * k, p.b * k);
}

// The pixel to the left of (or below) position c * n - 0.5 and the
// position's share of the way to the next one: pixel i's centre lies at
// i + 0.5. Held in double, so the share is exact to float precision
// however large the picture.
long long CentreCell(int n, float c, float& share) {
    const double position = static_cast<double>(c) * n - 0.5;
    const double cell = std::floor(position);
    share = static_cast<float>(position - cell);
    return static_cast<long long>(cell);
}

// The four pixels around (u, v), weighted by the point's position
// between their centres; neighbours past an edge wrap to the other side.
qmVector Bilinear(const qmImage& image, float u, float v) {
    const int w = image.GetWidth(), h = image.GetHeight();
    float su = 0.0f, sv = 0.0f;
    const long long x0 = CentreCell(w, u, su), y0 = CentreCell(h, v, sv);
    const int xa = WrapIndex(x0, w), xb = WrapIndex(x0 + 1, w);
    const int ya = WrapIndex(y0, h), yb = WrapIndex(y0 + 1, h);

    const qmVector c00 = PixelColor(image, xa, ya);
    const qmVector c10 = PixelColor(image, xb, ya);
    const qmVector c01 = PixelColor(image, xa, yb);
    const qmVector c11 = PixelColor(image, xb, yb);

    const float iu = 1.0f - su, iv = 1.0f - sv;
    return c00.Scale(iu).Scale(iv).Add(c10.Scale(su).Scale(iv)).Add(c01.Scale(iu).Scale(sv)).Add(c11.Scale(su).Scale(sv));
}

}  // namespace

// A texture without a picture never reaches a rendered scene (the load
// fails); magenta keeps it visible anywhere else.
const qmVector qmImageTexture::missingColor(1.0f, 0.0f, 1.0f);

qmVector qmImageTexture::GetColor(const qmHitRecord& hit) const {
    if (!picture) return missingColor;
    const qmImage& image = *picture;
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0) return missingColor;

    const qmTexCoord tc = hit.uv;
    float u = Wrap(tc.u), v = Wrap(tc.v);
    if (filter == qmTextureFilter::Bilinear) return Bilinear(image, u, v);
    long long x0 = Cell(w, u), y0 = Cell(h, v);
    int xa = WrapIndex(x0, w), xb = WrapIndex(x0 + 1, w);
    int ya = WrapIndex(y0, h), yb = WrapIndex(y0 + 1, h);

    qmVector c00 = PixelColor(image, xa, ya);
    qmVector c10 = PixelColor(image, xb, ya);
    qmVector c01 = PixelColor(image, xa, yb);
    qmVector c11 = PixelColor(image, xb, yb);

    float iu = 1.0f - u, iv = 1.0f - v;
    return c00.Scale(iu).Scale(iv).Add(c10.Scale(u).Scale(iv)).Add(c01.Scale(iu).Scale(v)).Add(c11.Scale(u).Scale(v));
}


std::shared_ptr<const qmImage> qmPictureCache::Load(const std::string& path) {
    auto found = pictures.find(path);
    if (found != pictures.end()) return found->second;
    auto picture = std::make_shared<qmImage>();
    std::shared_ptr<const qmImage> result;
    if (picture->CreateFromFile(path.c_str())) result = std::move(picture);
    pictures.emplace(path, result);
    return result;
}
