#include "scene/parser_meter.h"

#include <algorithm>

// A size beyond the meter's int count is shown in coarser units.
void qmParserMeter::Grow(long long size) {
    total += size;
    while ((total >> shift) > INT_MAX) ++shift;
    progress.Retotal(static_cast<int>(total >> shift), static_cast<int>(metered >> shift));
}

void qmFileMeter::Start(qmParserMeter& meter, long long fileSize) {
    shared = &meter;
    counting = fileSize > 0;
    size = counting ? fileSize : 0;
    base = firstBase = meter.metered;
    quietUntil = counting ? -1 : LLONG_MAX;
}

long long qmFileMeter::Stop() {
    counting = false;
    quietUntil = LLONG_MAX;
    return base - firstBase + size;
}

void qmFileMeter::Walk(long long steps) {
    qmProgress& progress = shared->progress;
    while (steps > 0) {
        const long long quiet = progress.QuietSteps();
        if (quiet >= steps) {
            progress.Skip(static_cast<int>(steps));
            return;
        }
        progress.Skip(static_cast<int>(quiet));
        progress.Advance(1);
        steps -= quiet + 1;
    }
}

void qmFileMeter::Steps(long long offset, bool look) {
    if (!counting) return;
    if (offset > size) offset = size;
    qmParserMeter& m = *shared;
    // An included file that grew since it was foreseen is shown no
    // further than the total.
    const long long at = std::min(base + offset, m.total);
    if (at > m.metered) {
        Walk((at >> m.shift) - (m.metered >> m.shift));
        m.metered = at;
    }
    // A byte beyond the measured size is not shown; in coarse units the
    // step back is left out, so those meters only go forward.
    if (look && m.shift == 0 && offset < size && m.progress.QuietSteps() < 1) {
        m.progress.Advance(1);
        m.progress.Advance(-1);
    }
    const long long quiet = m.progress.QuietSteps();
    const long long quietAt =
        m.shift == 0 ? m.metered + quiet : (((m.metered >> m.shift) + quiet + 1) << m.shift) - 1;
    quietUntil = quietAt - base;
}
