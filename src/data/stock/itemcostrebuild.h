#pragma once

#include "data/backgroundfilerun.h"

#include <functional>

// Keeps the items' weighted average costs up to date for the figures that read them (the
// dashboard's stock value, the stock report), without holding the window. A few changed
// items (a sale, a purchase) are rebuilt at once on the caller's connection; a whole rebuild
// (the first start of a file on this version, a record of changes found missing) or many
// items (after a pull) run on a thread of their own, on their own connection to the file, in
// short transactions that each take their items off a queue kept in the file: a run stopped
// by a quit or a crash goes on from there at the next start. Until it is done, the figures
// that need it say so (see isPending and progress).
//
// Start-up holds background runs until the main window is on screen.
class ItemCostRebuild : public BackgroundFileRun
{
    Q_OBJECT

public:
    static ItemCostRebuild& instance();

    // Items at most rebuilt at once on the caller's connection.
    static constexpr int kFewItems = 32;

    // Brings the costs up to date before figures that need them are read: true when they
    // are (now, or there was nothing to do); false while a background run does it (one is
    // started, or kept waiting while held). A run's progress (done, total) counts items
    // rebuilt and items to rebuild (queued since the queue was last empty, a run before a
    // quit included).
    bool bringUpToDate();

    // Tests: items at most per transaction of a background run (0: by time, as the program
    // does), and a look after every item a run rebuilds (the run's items so far), where
    // false ends the run at once, its transaction unfinished, as a killed program would.
    static void setItemsPerTransaction(int items);
    static void setItemWatch(std::function<bool(qint64 items)> watch);

private:
    ItemCostRebuild();
    Work work() override;
    void resetTests() override;
};
