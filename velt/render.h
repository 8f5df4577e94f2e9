// The render loop: primary rays through the scene's camera, shaded or
// given the background colour, with a progress line per hundredth of the
// picture.
#pragma once

#include "scene/shade.h"

class qmScene;
class qmImage;

struct qmRenderOptions {
    qmShadeOptions shade;
    int threads = 0;      // 0: one per hardware thread
    // Antialiasing: n x n rays per pixel on a fixed grid over the pixel's
    // cell, their clamped colours averaged; 1 is the single centre ray.
    int samples = 1;
    // With samples above 1, only pixels whose centre colour differs from a
    // neighbour's by at least this much (in a component, 0..1) get them;
    // the others keep their centre colour. 0 refines every pixel.
    float threshold = 0.0f;
    // The picture is the part of a wholeWidth x wholeHeight picture whose
    // bottom-left pixel is column partX, row partY of the whole (rows from
    // the bottom, as pictures hold them); every ray is the whole picture's.
    // A whole of 0 x 0: the picture is the whole.
    int wholeWidth = 0, wholeHeight = 0, partX = 0, partY = 0;
};

// Renders rows on the options' threads. The picture and the progress lines
// are the same for every thread count: progress is counted on the calling
// thread in pixel order. A part is the same pixels as in the whole.
void RenderImage(const qmScene& scene, qmImage& image, const qmRenderOptions& options);
