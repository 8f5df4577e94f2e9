// The render loop: one primary ray per pixel through the scene's camera,
// shaded or given the background colour, with a progress line per
// hundredth of the picture.
#pragma once

class qmScene;
class qmImage;

void RenderImage(const qmScene& scene, qmImage& image);
