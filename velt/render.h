// The render loop: one primary ray per pixel through the scene's camera,
// shaded or given the background colour, with a progress line per
// hundredth of the picture.
#pragma once

class qmScene;
class qmImage;

// Renders rows on `threads` threads (0: one per hardware thread). The
// picture and the progress lines are the same for every thread count:
// progress is counted on the calling thread in pixel order.
void RenderImage(const qmScene& scene, qmImage& image, int threads = 0);
