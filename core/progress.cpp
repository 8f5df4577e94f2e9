#include "core/progress.h"

#include <cmath>

#include "core/console.h"

void qmProgress::Advance(int step) {
    done += step;
    if (done >= next || done == total) {
        // The constants are single precision; the products are formed in
        // double, which is what places the thresholds.
        const double hundred = 100.0f, half = 0.5f, hundredth = 0.01f;
        int p = static_cast<int>(std::floor(static_cast<double>(done) * hundred / total + half));
        gConsole.Print("% 4d%%\r", p);
        ++printed;
        next = static_cast<int>(std::floor(static_cast<double>(total) * hundredth * printed));
    }
}
