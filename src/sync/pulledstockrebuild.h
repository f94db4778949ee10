#pragma once

#include "data/backgroundfilerun.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// Brings branch and warehouse stock in line with the pulled movements. A pulled plain
// movement marks its product and branch in the file, in the transaction that writes it
// (after a pull from the start of the feed, every product with movements is marked); what
// is marked is rebuilt from the movements after the pull run: a few pairs at once on the
// caller's connection, more on a thread of its own and its own connection, in short
// transactions that each take their pairs off the marks. A run stopped by a quit or a crash
// goes on from the marks left at the next start or pull.
//
// A pair's branch stock becomes the signed sum of its movements (those that name no branch
// count for the main branch; those of a branch that is gone are left out), and with
// warehouses each warehouse row of the branch the sum of its own movements (movements of
// no warehouse of the branch are the main warehouse's). A pair holding stock in a branch
// its product is not assigned to gets that assignment.
class PulledStockRebuild : public BackgroundFileRun
{
    Q_OBJECT

public:
    static PulledStockRebuild& instance();

    // Pairs at most rebuilt at once on the caller's connection.
    static constexpr int kFewPairs = 64;

    // Marks a product and the branch its movement names (0: none) for the rebuild, on
    // `db` inside the caller's transaction.
    static bool mark(const QSqlDatabase& db, int itemId, int branchId);
    // Marks every product with movements (a pull from the start of the feed).
    static bool markAll(const QSqlDatabase& db);
    // Marks the products and branches of this file's movements under these sync ids, as
    // their pull would: what the cloud acknowledged of this device's movements is not read
    // back (see OwnVersions), and its stock is rebuilt all the same. Any connection.
    static bool markMovements(const QSqlDatabase& db, const QStringList& movementSyncIds);

    // Rebuilds what is marked: true when nothing is left (done now, or nothing marked);
    // false while a background run does it.
    bool bringUpToDate();

    // Rebuilds everything marked in one transaction on `db`: false when it failed and
    // left the marks as they were.
    static bool rebuildAllNow(const QSqlDatabase& db);

    // Tests: pairs at most per transaction of a background run (0: by time, as the
    // program does), and a look after each transaction's work, before its commit (the
    // pairs so far), where false ends the run with that transaction unfinished, as a
    // killed program would.
    static void setPairsPerTransaction(int pairs);
    static void setStepWatch(std::function<bool(qint64 pairs)> watch);

signals:
    // A background rebuild has ended with no further run to follow: the stock figures of
    // the pulled products have changed, and a page showing stock reads them again. (A few
    // pairs rebuilt at once inside the pull need no word of their own: the sync's end
    // tells the pages.)
    void stockRebuilt();

private:
    PulledStockRebuild();
    Work work() override;
    void resetTests() override;

    // Marks were added while a run was under way: it runs again after it ends.
    bool m_again = false;
};
