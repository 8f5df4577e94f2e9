// Putting the parts of a picture together: each part file records the
// whole picture's size and the part's place in it (qmImagePlace), so the
// files alone say where every pixel goes.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"

// A rectangle of the whole picture: columns from the left, rows from the
// top.
struct qmJoinRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// A rectangle of the W x H picture that none of rects covers, as wide as
// the first gap in reading order and reaching down as far as it stays
// uncovered. The rects lie inside the picture and do not overlap; false
// when they cover it all.
bool FindUncovered(const std::vector<qmJoinRect>& rects, int W, int H, qmJoinRect& gap);

// Reads the part files and puts their pixels into whole. False, with a
// message naming the file (or the rectangle no part covers) printed, when
// a file cannot be read, is truncated or is not a part, when a file is
// named twice, when the parts disagree on the whole picture's size or
// their bytes per pixel, overlap, or leave a rectangle uncovered.
bool JoinParts(const std::vector<std::string>& files, qmImage& whole);
