/*
 * Joins part images into one picture by copying each part to the place it records. JoinParts
 * drives the work: it rejects repeated files, then reads, checks and pastes one part at a time,
 * and last looks for a rectangle left uncovered. The first part fixes the size and pixel format
 * that the later ones must match. Places count rows from the top while pixel rows are held bottom
 * up, so Paste converts between the two. Rectangles are half-open throughout, so parts that only
 * share an edge do not overlap.
 */
#include "veltjoin/join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/console.h"

namespace {

// x and y receive the top left corner of the shared area, and mean something only when the result
// is true.
bool Intersect(const qmJoinRect& a, const qmJoinRect& b, int& x, int& y) {
    x = std::max(a.left, b.left);
    y = std::max(a.top, b.top);
    return x < std::min(a.left + a.width, b.left + b.width) && y < std::min(a.top + a.height, b.top + b.height);
}

// Whether some rect spanning the rows [top, bottom) holds a column of
// [left, right).
bool Covered(const std::vector<qmJoinRect>& rects, int top, int bottom, int left, int right) {
    for (const qmJoinRect& r : rects)
        if (r.top <= top && r.top + r.height >= bottom && r.left < right && r.left + r.width > left) return true;
    return false;
}

// The first columns [left, right) of the rows [top, bottom) that no rect
// spanning those rows covers; false when they are all covered.
bool GapInStrip(const std::vector<qmJoinRect>& rects, int top, int bottom, int W, int& left, int& right) {
    std::vector<std::pair<int, int>> spans;
    for (const qmJoinRect& r : rects)
        if (r.top <= top && r.top + r.height >= bottom) spans.emplace_back(r.left, r.left + r.width);
    std::sort(spans.begin(), spans.end());
    // x is the first column not yet known to be covered. With spans 0 to 4 and 6 to 10 it moves to
    // 4, then 6 > 4 ends the loop, and the gap is columns [4, 6).
    int x = 0;
    for (const auto& s : spans) {
        if (s.first > x) break;
        x = std::max(x, s.second);
    }
    if (x >= W) return false;
    left = x;
    right = W;
    // The spans are sorted by left edge, so the first one starting at or after x bounds the gap;
    // with none, it runs to the picture's right edge.
    for (const auto& s : spans)
        if (s.first >= x) {
            right = s.first;
            break;
        }
    return true;
}

// Files named twice, by path or as the same file under two names.
bool NamedTwice(const std::vector<std::string>& files) {
    // seen[j] belongs to files[j]: each pass either adds one entry or returns.
    std::vector<struct stat> seen;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        // A file that stat cannot reach also gives true, so the caller stops with the reason
        // already printed.
        if (stat(files[i].c_str(), &st) != 0) {
            gConsole.Print("veltjoin: %s: %s.\n", files[i].c_str(), std::strerror(errno));
            return true;
        }
        for (size_t j = 0; j < i; ++j) {
            if (files[j] == files[i] || (seen[j].st_dev == st.st_dev && seen[j].st_ino == st.st_ino)) {
                gConsole.Print("veltjoin: %s: given twice%s%s.\n", files[i].c_str(),
                               files[j] == files[i] ? "" : ", also as ", files[j] == files[i] ? "" : files[j].c_str());
                return true;
            }
        }
        seen.push_back(st);
    }
    return false;
}

// Reads one part file and checks that it is a whole part.
bool ReadPart(const std::string& path, qmImage& part) {
    if (!part.CreateFromFile(path.c_str())) {
        gConsole.Print("veltjoin: %s: cannot be read as a part.\n", path.c_str());
        return false;
    }
    if (part.IsTruncated()) {
        gConsole.Print("veltjoin: %s: truncated (it holds fewer pixels than its header gives).\n", path.c_str());
        return false;
    }
    if (!part.GetPlace().IsSet()) {
        gConsole.Print("veltjoin: %s: not a part (it records no place in a picture; velt writes parts with -part "
                       "or -region).\n",
                       path.c_str());
        return false;
    }
    // The PPM reader keeps the file's order, top row first; the others
    // give the bottom row first, as velt renders.
    if (qmImage::HasExtension(path.c_str(), ".ppm")) part.FlipVertical();
    return true;
}

// Copies part's rows into whole at its place; rows of both run bottom up.
void Paste(const qmImage& part, qmImage& whole) {
    const qmImagePlace& place = part.GetPlace();
    const size_t n = static_cast<size_t>(whole.GetBytesPerPixel());
    const size_t row = static_cast<size_t>(part.GetWidth()) * n;
    // The lowest row of the part, counted from the bottom of whole. In a picture 8 rows high, a
    // part of 3 rows at top 0 gets 8 - 0 - 3 = 5 and fills rows 5 to 7.
    const int bottom = whole.GetHeight() - place.top - part.GetHeight();
    for (int y = 0; y < part.GetHeight(); ++y) {
        const unsigned char* from = part.GetData() + static_cast<size_t>(y) * row;
        unsigned char* to = whole.GetData() +
                            (static_cast<size_t>(bottom + y) * static_cast<size_t>(whole.GetWidth()) +
                             static_cast<size_t>(place.left)) * n;
        std::memcpy(to, from, row);
    }
}

}  // namespace

bool FindUncovered(const std::vector<qmJoinRect>& rects, int W, int H, qmJoinRect& gap) {
    // Between consecutive edges every rect spans a strip of rows wholly or
    // not at all.
    std::vector<int> edges = {0, H};
    for (const qmJoinRect& r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.top + r.height);
    }
    std::sort(edges.begin(), edges.end());
    // Parts side by side repeat the same edges; dropping the repeats leaves every strip at least
    // one row high.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        int left = 0, right = 0;
        if (!GapInStrip(rects, edges[i], edges[i + 1], W, left, right)) continue;
        // The columns stay fixed while the gap grows down, strip by strip, until a rect touches
        // one of them. With W = 10, H = 8 and rects {0, 0, 5, 4} and {0, 4, 8, 4}, the gap starts
        // as columns 5 to 9, and the second strip covers 5 to 7, so it ends at row 4.
        size_t end = i + 1;
        while (end + 1 < edges.size() && !Covered(rects, edges[end], edges[end + 1], left, right)) ++end;
        gap = {left, edges[i], right - left, edges[end] - edges[i]};
        return true;
    }
    return false;
}

bool JoinParts(const std::vector<std::string>& files, qmImage& whole) {
    if (files.empty()) {
        gConsole.Print("veltjoin: no part files given.\n");
        return false;
    }
    // Done before any part is decoded, so a repeated file is reported as such and not as an
    // overlap with itself.
    if (NamedTwice(files)) return false;
    std::vector<qmJoinRect> rects;
    long long area = 0;
    qmImagePlace first;
    for (size_t i = 0; i < files.size(); ++i) {
        const char* path = files[i].c_str();
        // Declared inside the loop, so each part is released before the next is read.
        qmImage part;
        if (!ReadPart(files[i], part)) return false;
        const qmImagePlace& place = part.GetPlace();
        if (i == 0) {
            first = place;
            // whole is allocated here and filled as the loop goes, so after a later failure it can
            // hold a partly joined picture.
            if (!whole.CreateBlank(place.wholeWidth, place.wholeHeight, part.GetBytesPerPixel())) return false;
        } else if (place.wholeWidth != first.wholeWidth || place.wholeHeight != first.wholeHeight) {
            gConsole.Print("veltjoin: %s: a part of a %d x %d picture, but %s is a part of %d x %d.\n", path,
                           place.wholeWidth, place.wholeHeight, files[0].c_str(), first.wholeWidth,
                           first.wholeHeight);
            return false;
        } else if (part.GetBytesPerPixel() != whole.GetBytesPerPixel()) {
            gConsole.Print("veltjoin: %s: %d bytes a pixel, but %s has %d.\n", path, part.GetBytesPerPixel(),
                           files[0].c_str(), whole.GetBytesPerPixel());
            return false;
        }
        const qmJoinRect rect = {place.left, place.top, part.GetWidth(), part.GetHeight()};
        // rects and files share their indexes, which lets the message name the earlier part. The
        // test comes before Paste, so no part overwrites another's pixels.
        for (size_t j = 0; j < rects.size(); ++j) {
            int x = 0, y = 0;
            if (Intersect(rect, rects[j], x, y)) {
                gConsole.Print("veltjoin: %s: overlaps %s (both hold column %d, row %d from the top).\n", path,
                               files[j].c_str(), x, y);
                return false;
            }
        }
        rects.push_back(rect);
        // Widened before multiplying: 50000 x 50000 is 2500000000, too large for a 32-bit int.
        area += static_cast<long long>(rect.width) * rect.height;
        Paste(part, whole);
    }
    qmJoinRect gap;
    // As the parts do not overlap, their areas add up to the area they cover, and the search for a
    // gap is needed only when the sum falls short of the whole picture.
    if (area < static_cast<long long>(first.wholeWidth) * first.wholeHeight &&
        FindUncovered(rects, first.wholeWidth, first.wholeHeight, gap)) {
        gConsole.Print("veltjoin: no part covers %d,%d,%d,%d (columns %d to %d, rows %d to %d from the top); velt "
                       "-region %d,%d,%d,%d renders it.\n",
                       gap.left, gap.top, gap.width, gap.height, gap.left, gap.left + gap.width - 1, gap.top,
                       gap.top + gap.height - 1, gap.left, gap.top, gap.width, gap.height);
        return false;
    }
    return true;
}
