// qmProgress: the percentage meter printing "% 4d%%\r" each time another
// hundredth of its total is done.
#pragma once

class qmProgress {
public:
    explicit qmProgress(int total_ = 0) : total(total_) {}
    void Advance(int step);
    int Printed() const { return printed; }

private:
    int total;
    int done = 0;
    int next = 1;
    int printed = 0;
};
