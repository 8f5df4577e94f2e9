// qmSampleKey and qmSampleNumber: the numbers anything sampled is drawn
// from. Each is a pure function of where the ray belongs (the pixel's
// column and row in the whole picture and the antialiasing sub-sample),
// the bounce, the light and the sample index, hashed; nothing depends on
// the thread, the order of rows, the time or the accelerator, so a
// picture and any part of it rendered alone come out the same bytes.
#pragma once

#include <cmath>
#include <cstdint>

// The pixel a ray was cast for: its column and row in the whole picture
// (row 0 at the bottom) and its sub-sample, j * n + i for sub-sample
// (i, j) of -aa n, 0 for a pixel's centre ray.
struct qmSampleKey {
    int x = 0;
    int y = 0;
    int sub = 0;
};

// Which number of a sample: a sample drawn on a square takes two.
enum class qmSampleAxis : int { First = 0, Second = 1 };

namespace qmSampling {

// A bijective 32-bit mix with full avalanche (every input bit flips each
// output bit with probability about one half).
inline uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Folds one more value into the running hash.
inline uint32_t Fold(uint32_t h, int value) { return Mix(h + 0x9e3779b9u + static_cast<uint32_t>(value)); }

}  // namespace qmSampling

// The hash of everything but the sample and the axis, which the samples of
// one light at one point share; qmSampleNumber gives the same number from
// it as from the keys.
inline uint32_t qmSampleSeed(const qmSampleKey& key, int bounce, int light) {
    uint32_t h = qmSampling::Fold(0x5bd1e995u, key.x);
    h = qmSampling::Fold(h, key.y);
    h = qmSampling::Fold(h, key.sub);
    h = qmSampling::Fold(h, bounce);
    return qmSampling::Fold(h, light);
}

namespace qmSampling {

// The top 24 bits of a hash as a number in [0, 1): every value is a float
// exactly and 1 is never reached.
inline float Unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

// The hash a sample's two numbers share.
inline uint32_t SampleHash(uint32_t seed, int sample) { return Fold(seed, sample); }

inline float Number(uint32_t sampleHash, qmSampleAxis axis) {
    return Unit(Fold(sampleHash, static_cast<int>(axis)));
}

}  // namespace qmSampling

// A number in [0, 1) for one axis of one sample.
inline float qmSampleNumber(uint32_t seed, int sample, qmSampleAxis axis) {
    return qmSampling::Number(qmSampling::SampleHash(seed, sample), axis);
}

inline float qmSampleNumber(const qmSampleKey& key, int bounce, int light, int sample, qmSampleAxis axis) {
    return qmSampleNumber(qmSampleSeed(key, bounce, light), sample, axis);
}

struct qmSquarePoint {
    float s, t;
};

// The side m of the largest m x m grid of strata that count samples fill:
// floor(sqrt(count)), at least 1.
inline int qmStrataPerSide(int count) {
    int m = static_cast<int>(std::sqrt(static_cast<double>(count)));
    while (m * m > count) --m;  // the square root rounded either way, made exact
    while ((m + 1) * (m + 1) <= count) ++m;
    return m < 1 ? 1 : m;
}

// Point `sample` of `count` on the unit square, stratified: with m =
// qmStrataPerSide(count), samples 0 to m*m - 1 each fall in their own cell
// of the m x m grid (row by row from the bottom left), at a hashed place
// inside it; the count - m*m samples beyond the square number, if any,
// fall anywhere on the square. Each sample is uniform over the square, so
// the mean over all of them is unbiased whatever the count. What the
// points of one seed and count share is worked out once.
class qmStratifiedPoints {
public:
    qmStratifiedPoints(uint32_t seed, int count)
        : seed(seed), side(qmStrataPerSide(count)), cell(1.0f / static_cast<float>(side)) {}
    qmSquarePoint operator()(int sample) const {
        const uint32_t h = qmSampling::SampleHash(seed, sample);
        const float a = qmSampling::Number(h, qmSampleAxis::First);
        const float b = qmSampling::Number(h, qmSampleAxis::Second);
        if (sample >= side * side) return {a, b};
        return {(static_cast<float>(sample % side) + a) * cell, (static_cast<float>(sample / side) + b) * cell};
    }

private:
    uint32_t seed;
    int side;
    float cell;
};

inline qmSquarePoint qmStratifiedPoint(uint32_t seed, int sample, int count) {
    return qmStratifiedPoints(seed, count)(sample);
}

inline qmSquarePoint qmStratifiedPoint(const qmSampleKey& key, int bounce, int light, int sample, int count) {
    return qmStratifiedPoint(qmSampleSeed(key, bounce, light), sample, count);
}
