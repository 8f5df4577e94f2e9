// The reading percentage of a load: one meter (qmParserMeter) for the
// bytes of the scene file and of every file it includes, and each file's
// place on it (qmFileMeter).
//
// The meter moves one step per byte read and a step back for each byte
// looked at and left for the next token, and prints when a step reaches
// its next line. Runs of steps that print nothing are taken at once; only
// the printing steps are taken one by one, so the lines are those of the
// byte-by-byte walk, at the same places among the messages.
#pragma once

#include <climits>

#include "core/progress.h"

struct qmParserMeter {
    qmProgress progress;
    long long metered = 0;  // bytes shown so far
    long long total = 0;    // bytes of the files opened so far
    // Totals beyond the meter's int count are shown in units of 2^shift
    // bytes.
    int shift = 0;
    // Adds a file's bytes to the total; the percentage never goes back.
    void Grow(long long size);
};

// One file's bytes on a meter: from its base on in the meter's count, up
// to the size measured at Open (a file that grows while it is read stops
// there). Each file it includes moves the base on by all the bytes it
// brought, its own includes' too.
class qmFileMeter {
public:
    // size 0 shows nothing: the size is unknown, or the file is not shown.
    void Start(qmParserMeter& shared, long long size);
    // No more steps; returns the bytes the includer goes on after, all of
    // this file's, whether or not they were read.
    long long Stop();

    // Moves the meter on to offset in the file, where the scanner is; with
    // look, the byte there was looked at to end a token or comment and
    // left for the next scan, so the meter goes one byte on and back.
    // Within the stretch where no step prints this costs one comparison.
    void Move(long long offset, bool look) {
        if (offset + look > quietUntil) Steps(offset, look);
    }
    // Whether the scanner may go on to offset, with no step printing on
    // the way, without moving the meter.
    bool Quiet(long long offset) const { return offset <= quietUntil; }
    // Shows every byte up to offset.
    void Sync(long long offset) {
        if (counting) Steps(offset, false);
    }
    // An included file's bytes, shown by its own file meter.
    void Pass(long long bytes) { base += bytes; }
    qmParserMeter* Shared() const { return shared; }

private:
    void Steps(long long offset, bool look);
    void Walk(long long steps);

    qmParserMeter* shared = nullptr;
    long long base = 0;
    long long firstBase = 0;  // base at Start
    long long size = 0;
    // No step from the meter's count up to this offset in the file
    // prints, so Move leaves them until it is passed; the walk then takes
    // them first.
    long long quietUntil = LLONG_MAX;
    bool counting = false;
};
