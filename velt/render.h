// The render loop: one primary ray per pixel through the scene's camera,
// shaded or given the background colour, with a progress line per
// hundredth of the picture.
#pragma once

#include "scene/shade.h"

class qmScene;
class qmImage;

struct qmRenderOptions {
    qmShadeOptions shade;
    int threads = 0;      // 0: one per hardware thread
};

// Renders rows on the options' threads. The picture and the progress lines
// are the same for every thread count: progress is counted on the calling
// thread in pixel order.
void RenderImage(const qmScene& scene, qmImage& image, const qmRenderOptions& options);
