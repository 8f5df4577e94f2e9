// qmStopwatch: times one phase with a monotonic clock and formats the
// result as HH:MM:SS.t for the driver's timing lines.
#pragma once

class qmStopwatch {
public:
    qmStopwatch() = default;
    void Reset() { elapsed = 0.0f; }
    void Start();
    void Stop();
    float Seconds() const { return elapsed; }
    // Returns a program-wide buffer that the next call overwrites.
    const char* Format() const;

    // For tests: the text Format gives for a given number of seconds.
    static const char* FormatSeconds(float elapsed);

private:
    static double Now();
    float start = 0.0f;
    float elapsed = 0.0f;
};
