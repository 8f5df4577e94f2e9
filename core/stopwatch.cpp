/*
 * Accumulates elapsed time over Start and Stop pairs until Reset, since Stop adds to the total
 * instead of replacing it, and formats that total as text.
 */
#include "core/stopwatch.h"

#include <chrono>
#include <cstdio>

namespace {
// Counting from program start keeps the 32-bit start time precise
// however long the machine has been up.
const std::chrono::steady_clock::time_point gEpoch = std::chrono::steady_clock::now();
}

double qmStopwatch::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now() - gEpoch).count();
}

void qmStopwatch::Start() { start = static_cast<float>(Now()); }

void qmStopwatch::Stop() {
    // The start time was rounded to float, perhaps upwards, so a very short interval can come out
    // negative.
    float e = static_cast<float>(elapsed + (Now() - start));
    elapsed = e < 0.0f ? 0.0f : e;
}

std::string qmStopwatch::Format() const { return FormatSeconds(elapsed); }

std::string qmStopwatch::FormatSeconds(float e) {
    const float perHour = 1.0f / 3600.0f, perMinute = 1.0f / 60.0f;
    // Every field truncates, never rounds: 3725.5 seconds gives 01:02:05.5.
    int hours = static_cast<int>(e * perHour) % 3600;
    int minutes = static_cast<int>(e * perMinute) % 60;
    int seconds = static_cast<int>(e) % 60;
    int tenths = static_cast<int>(e * 10.0f) % 10;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%1d", hours, minutes, seconds, tenths);
    return text;
}
