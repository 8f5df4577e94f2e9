// qmStopwatch: times one phase with a monotonic clock and formats the
// result as HH:MM:SS.t for the driver's timing lines.
#pragma once

#include <string>

class qmStopwatch {
public:
    qmStopwatch() = default;
    void Reset() { elapsed = 0.0f; }
    void Start();
    void Stop();
    float Seconds() const { return elapsed; }
    std::string Format() const;

    // For tests: the text Format gives for a given number of seconds.
    static std::string FormatSeconds(float elapsed);

private:
    static double Now();
    float start = 0.0f;
    float elapsed = 0.0f;
};
