#pragma once

#include "data/backgroundfilerun.h"

#include <functional>

// The identity marks of the kept account sums of a file opened for the first time since
// before the sums held them (a large ledger: a small one has them summed in the open's own
// transaction). The open adds the column and notes every account and branch as due, in one
// transaction; this run, on a thread of its own once the window shows, reads the marks of
// the postings in one read of the file (in slices of the ledger, telling its progress) and
// writes each due pair's marks, taking it off the list, in one short write: a posting the
// program writes meanwhile moves the marks through the triggers, and the run adds only what
// the ledger held when it read it. A run stopped by a quit or a crash leaves the pairs due;
// the next open starts it again. Until then the marks of those pairs are not yet the
// postings' (only the till's stamp reads them: its figure is taken for a new one).
//
// Start-up holds the run until the main window is on screen.
class AccountMarksFill : public BackgroundFileRun
{
    Q_OBJECT

public:
    static AccountMarksFill& instance();

    // The open left marks due (on the next turn of the event loop, after the hold).
    void request();

    // Tests: postings read per slice (0 puts back the program's own), and a look after every
    // slice a run has read (the slices so far), on the run's thread; false ends the run
    // there, nothing written, as a program killed at that point would.
    static void setSlicePostings(int postings);
    static void setSliceWatch(std::function<bool(qint64 slices)> watch);

private:
    AccountMarksFill();
    Work work() override;
    void resetTests() override;
};
