// Parts of a picture: the -part and -region switches, which render one
// rectangle of the whole picture into a file that records where it
// belongs, for veltjoin to put the parts together again.
#pragma once

#include "image/image.h"

struct qmRenderOptions;

// The size of the buffers the two switches' texts are read into; a text
// that fills one may have been cut short and is refused.
const int kPartTextSize = 64;

// A rectangle of the whole picture, in its pixels: columns from the left,
// rows from the top.
struct qmPartRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Band k of n of a picture height rows high: rows k * height / n up to
// (k + 1) * height / n, rounded down, from the top, all columns. Bands are
// as equal as whole rows allow and meet without gap or overlap.
qmPartRect BandOf(int k, int n, int width, int height);

// The part the two switches ask for (each "whole" when not given) of a
// width x height picture written to output, in part; isPart says whether
// one was asked for. False, with the reason printed, for a spelling that
// is not a part, a part outside the picture or empty, k not below n, more
// bands than rows, both switches at once, or an output format that cannot
// record the part's place.
bool ResolvePart(const char* partText, const char* regionText, int width, int height, const char* output,
                 qmPartRect& part, bool& isPart);

// The place a part file records.
qmImagePlace PlaceOf(const qmPartRect& part, int width, int height);

// Points the render at the part of the whole width x height picture,
// gives the picture its place, and says so on the console.
void AimAtPart(qmRenderOptions& render, qmImage& image, const qmPartRect& part, int width, int height);
