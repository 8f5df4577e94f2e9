// qmProgress: the percentage meter printing "% 4d%%\r" each time another
// hundredth of its total is done.
#pragma once

class qmProgress {
public:
    explicit qmProgress(int total_ = 0) : total(total_) {}
    void Advance(int step);
    int Printed() const { return printed; }
    // How many Advance(+1) calls in a row would print nothing. A run of
    // +1 steps within it, each -1 step undoing one of them, may be taken
    // at once with Skip of the net count.
    int QuietSteps() const {
        long long quiet = static_cast<long long>(next) - 1 - done;
        if (total > done && total - 1LL - done < quiet) quiet = total - 1LL - done;
        return quiet > 0 ? static_cast<int>(quiet) : 0;
    }
    void Skip(int steps) { done += steps; }
    // The total grows to newTotal (at least the old one), done now being
    // newDone, as when more work turns up on the way. Prints nothing. From
    // here the percentages left after the last line shown are spread
    // evenly over the units left, a line each, so the meter never goes
    // back and reaches 100 at the new total.
    void Retotal(int newTotal, int newDone);

private:
    int total;
    int done = 0;
    int next = 1;
    int printed = 0;
    int shown = 0;  // the percentage of the last line
    // Since the last Retotal, if any: the count, the percentage shown and
    // the lines printed then.
    bool retotalled = false;
    int from = 0, fromPercent = 0, fromPrinted = 0;

    int Shown() const;
    int Next() const;
};
