// Random: a fixed linear congruential generator for the geometry tests, so
// every run and every platform sees the same random scenes.
#pragma once

#include <cstdint>

class Random {
public:
    explicit Random(uint32_t seed) : state(seed) {}
    float Uniform(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
    int Below(int n) { return static_cast<int>(Uniform(0, 1) * n) % n; }

private:
    uint32_t state;
};
