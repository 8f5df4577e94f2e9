// qmImageTexture: a picture mapped through the surface's texture
// coordinates, wrapped into the unit square and blended over four pixels;
// qmPictureCache: the pictures of one scene, each file read once.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "image/image.h"
#include "texture/texture.h"

// How a picture is sampled between its pixels.
enum class qmTextureFilter {
    // Four pixels from the cell the point falls in, weighted by the
    // wrapped coordinates themselves.
    Standard,
    // Four pixels around the point, weighted by its position between the
    // pixel centres.
    Bilinear,
};

class qmImageTexture : public qmTexture {
public:
    qmImageTexture() = default;
    explicit qmImageTexture(std::shared_ptr<const qmImage> picture) : picture(std::move(picture)) {}
    qmVector GetColor(const qmHitRecord& hit) const override;
    bool UsesTexCoords() const override { return true; }

    // Shared with every texture of the scene that names the same file;
    // null or empty shows missingColor.
    std::shared_ptr<const qmImage> picture;
    qmTextureFilter filter = qmTextureFilter::Standard;

    // The colour of every point while there is no picture.
    static const qmVector missingColor;
};

// The pictures the image textures of one scene read, by path: a file named
// by several textures is read once and its picture shared, and a file that
// could not be read is neither read nor reported again.
class qmPictureCache {
public:
    // The picture at path, read on the first call for that path (the
    // reader printing why when it fails); null when it could not be read.
    std::shared_ptr<const qmImage> Load(const std::string& path);

private:
    std::unordered_map<std::string, std::shared_ptr<const qmImage>> pictures;
};
