#pragma once

#include "data/backgroundfilerun.h"

#include <functional>

// Fills the kept period sums of the top lists (PeriodListSums) on a thread of its own, on
// its own connection to the file, one month to a short transaction, when the file opened
// with months listed to fill: the first start of a file on this version, or sums found
// wrong. What is left stays listed in the file, so a run stopped by a quit or a crash goes
// on at the next start. Until the list is empty the top lists read the documents. A run's
// progress (done, total) counts months filled and months listed. The same run makes the
// customer due report's ranking (OpenDueRanking) and fills its day sums (OpenDueSums) first,
// when a file lacks them.
//
// Start-up holds the run until the main window is on screen.
class PeriodListFill : public BackgroundFileRun
{
    Q_OBJECT

public:
    static PeriodListFill& instance();

    // Starts a run when months are listed to fill on the open file (after the hold, and
    // after the opening under way).
    void request();

    // Once the window shows: a run that holds the kept month of a sale picked at random
    // against its documents, row by row (the open's own check holds it against the day
    // sums only), and fills the sums afresh when they differ. A fill under way does it.
    void requestCheck();

    // Tests: a look after every month a run has filled (the months so far), on the run's
    // thread; false ends the run there, the rest left listed.
    static void setMonthWatch(std::function<bool(qint64 months)> watch);

private:
    PeriodListFill();
    Work work() override;
    void resetTests() override;

    bool m_checkWanted = false;
};
