/*
 * Counts units of work and prints a percentage line when the count reaches a threshold. Advance
 * prints what Shown returns, then has Next set the following threshold; Retotal rebases both on
 * the last line printed.
 */
#include "core/progress.h"

#include <cmath>

#include "core/console.h"

namespace {

// The constants are single precision; the products are formed in double,
// which is what places the thresholds.
const double kHundred = 100.0f, kHalf = 0.5f, kHundredth = 0.01f;

int Percent(int done, int total) {
    return static_cast<int>(std::floor(static_cast<double>(done) * kHundred / total + kHalf));
}

int Threshold(int total, int printed) {
    // As a double, 0.01f lies just below 0.01, so 1000 units with one line printed give 9, not 10.
    return static_cast<int>(std::floor(static_cast<double>(total) * kHundredth * printed));
}

}  // namespace

int qmProgress::Shown() const {
    if (!retotalled) return Percent(done, total);
    if (total <= from) return 100;
    if (done <= from) return fromPercent;
    const double left = 100 - fromPercent;
    return fromPercent + static_cast<int>(std::floor(static_cast<double>(done - from) * left / (total - from) + kHalf));
}

int qmProgress::Next() const {
    if (!retotalled) return Threshold(total, printed);
    const int left = 100 - fromPercent;
    if (left <= 0) return total;
    const long long line = printed - fromPrinted + 1;
    // Growing from 1000 to 3000 units at 500 done, with 50 % shown, leaves 2500 units for 50
    // lines: the next is due at 550.
    return from + static_cast<int>(static_cast<long long>(total - from) * line / left);
}

void qmProgress::Advance(int step) {
    done += step;
    // The last unit prints even when next already lies beyond total.
    if (done >= next || done == total) {
        shown = Shown();
        gConsole.Print("% 4d%%\r", shown);
        ++printed;
        next = Next();
    }
}

void qmProgress::Retotal(int newTotal, int newDone) {
    total = newTotal;
    done = newDone;
    if (printed == 0) return;  // nothing shown yet: the plain meter of the new total
    retotalled = true;
    from = newDone;
    fromPercent = shown;
    fromPrinted = printed;
    next = Next();
    if (next <= done) next = done + 1;
}
