/*
 * Maps a position on a range to a colour by picking one of fifteen constant stop tables and
 * blending the two stops around the position. RampColor clamps x, scales it to t in 0..1, finds
 * the segment that holds t and passes each channel through Lerp. It relies on each table starting
 * at 0, ending at 1 and rising strictly in between. Scheme numbers count from 1, table indices
 * from 0.
 */
#include "rampgen/schemes.h"

namespace {

struct Stop {
    float position;
    float r, g, b;
};

// Points at a constant table without owning it; count is the number of its stops, at least two, so
// that there is a segment to blend.
struct Scheme {
    const Stop* stops;
    int count;
};

// Positions and colour fractions are float constants; the interpolation
// between them runs in double.
const Stop kType1[] = {{0.0f, 0, 0, 1}, {0.25f, 0, 1, 1}, {0.5f, 0, 1, 0}, {0.75f, 1, 1, 0}, {1.0f, 1, 0, 0}};
const Stop kType2[] = {{0.0f, 0, 0, 1}, {1.0f, 1, 0, 0}};
const Stop kType3[] = {{0.0f, 0, 0, 0}, {1.0f, 1, 1, 1}};
// The fractions are divided in float, so a caller's 1.0f / 6.0f on the range 0 to 1 widens to the
// same double and hits the stop exactly.
const Stop kType4[] = {{0.0f, 1, 0, 0},        {1.0f / 6.0f, 1, 1, 0}, {1.0f / 3.0f, 0, 1, 0},
                       {0.5f, 0, 1, 1},        {2.0f / 3.0f, 0, 0, 1}, {5.0f / 6.0f, 1, 0, 1},
                       {1.0f, 1, 0, 0}};
const Stop kType5[] = {{0.0f, 0, 1, 0}, {1.0f, 1, 1, 0}};
const Stop kType6[] = {{0.0f, 0, 1, 0}, {1.0f, 1, 0, 1}};
const Stop kType7[] = {{0.0f, 0, 0, 1}, {0.25f, 0, 1, 0}, {0.5f, 1, 0, 0}, {0.75f, 0, 1, 0}, {1.0f, 0, 0, 1}};
const Stop kType8[] = {{0.0f, 0, 0, 0}, {0.5f, 1, 1, 1}, {1.0f, 0, 0, 0}};
const Stop kType9[] = {{0.0f, 1, 0, 0}, {1.0f / 3.0f, 0, 0, 1}, {2.0f / 3.0f, 0, 1, 1}, {1.0f, 1, 0, 1}};
const Stop kType10[] = {{0.0f, 0, 0, 1}, {0.2f, 0, 1, 1}, {0.4f, 0, 1, 0},
                        {0.6f, 1, 1, 0}, {0.8f, 1, 0, 0}, {1.0f, 1, 1, 1}};
const Stop kType11[] = {{0.0f, 200.0f / 255.0f, 60.0f / 255.0f, 0},
                        {1.0f, 250.0f / 255.0f, 160.0f / 255.0f, 110.0f / 255.0f}};
const Stop kType12[] = {{0.0f, 55.0f / 255.0f, 55.0f / 255.0f, 45.0f / 255.0f},
                        {0.4f, 235.0f / 255.0f, 90.0f / 255.0f, 30.0f / 255.0f},
                        {1.0f, 250.0f / 255.0f, 160.0f / 255.0f, 110.0f / 255.0f}};
const Stop kType13[] = {{0.0f, 0, 1, 0}, {0.3f, 1, 150.0f / 255.0f, 0}, {1.0f, 1, 250.0f / 255.0f, 240.0f / 255.0f}};
const Stop kType14[] = {{0.0f, 1, 0, 0}, {1.0f, 1, 1, 0}};
const Stop kType15[] = {{0.0f, 0, 0, 1}, {0.25f, 0, 1, 1}, {0.5f, 0, 1, 0}, {0.75f, 1, 1, 0}, {1.0f, 1, 1, 1}};

// Takes the count from the array's size, so the argument must be the array itself, not a pointer
// to it.
#define QM_SCHEME(stops) {stops, static_cast<int>(sizeof(stops) / sizeof(stops[0]))}
const Scheme kSchemes[15] = {QM_SCHEME(kType1),  QM_SCHEME(kType2),  QM_SCHEME(kType3),  QM_SCHEME(kType4),
                             QM_SCHEME(kType5),  QM_SCHEME(kType6),  QM_SCHEME(kType7),  QM_SCHEME(kType8),
                             QM_SCHEME(kType9),  QM_SCHEME(kType10), QM_SCHEME(kType11), QM_SCHEME(kType12),
                             QM_SCHEME(kType13), QM_SCHEME(kType14), QM_SCHEME(kType15)};
#undef QM_SCHEME

// Widening b before the subtraction makes the whole expression run in double. With w = 0 it
// returns a exactly.
double Lerp(float a, float b, double w) { return a + (static_cast<double>(b) - a) * w; }

}  // namespace

qmVector RampColor(float x, float lo, float hi, int type) {
    // The bound 15 matches the size of kSchemes; both have to change together when a scheme is
    // added.
    if (type < 1 || type > 15) return qmVector(1.0f, 1.0f, 1.0f);
    const Scheme& scheme = kSchemes[type - 1];

    if (x < lo) x = lo;
    if (x > hi) x = hi;
    double span = static_cast<double>(hi) - lo;
    // A range with no width, or with hi below lo, gives t = 0 and so the first stop's colour.
    double t = span > 0.0 ? (static_cast<double>(x) - lo) / span : 0.0;

    // A position equal to a stop belongs to the segment above it; the last
    // stop is the colour at and beyond its position.
    const Stop& last = scheme.stops[scheme.count - 1];
    // Written as a negation so that a NaN t, which fails every comparison, also ends here instead
    // of reaching the blend.
    if (!(t < last.position)) return qmVector(last.r, last.g, last.b);
    // The bound k + 2 < count keeps stop k + 1 inside the table. For scheme 15 and t = 0.6, k
    // stops at 2, between 0.5 and 0.75; w is then about 0.4 and the colour about (0.4, 1, 0).
    int k = 0;
    while (k + 2 < scheme.count && t >= scheme.stops[k + 1].position) ++k;
    const Stop& a = scheme.stops[k];
    const Stop& b = scheme.stops[k + 1];
    // Strictly rising positions keep this divisor above zero.
    double w = (t - a.position) / (static_cast<double>(b.position) - a.position);
    return qmVector(static_cast<float>(Lerp(a.r, b.r, w)), static_cast<float>(Lerp(a.g, b.g, w)),
                    static_cast<float>(Lerp(a.b, b.b, w)));
}

const char* const rampSchemeList[] = {
    " type == 1  blue -> cyan -> green -> magenta -> red\n",
    "         2  blue -> red\n",
    "         3  grey scale\n",
    "         4  red -> yellow -> green -> cyan -> blue -> magenta -> red\n",
    "         5  green -> yellow\n",
    "         6  green -> magenta\n",
    "         7  blue -> green -> red -> green -> blue\n",
    "         8  white -> black -> white\n",
    "         9  red -> blue -> cyan -> magenta\n",
    "        10  blue -> cyan -> green -> yellow -> red -> white\n",
    "        11  dark brown -> lighter brown (Mars colours, 2 colour transition)\n",
    "        12  3 colour transition mars colours\n",
    "        13  landscape colours, green -> brown -> yellow\n",
    "        14  yellow -> red\n",
    "        15  blue -> cyan -> green -> yellow -> brown -> white\n",
    "\n\n",
    nullptr,
};
