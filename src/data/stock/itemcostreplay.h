#pragma once

// The replay behind an item's weighted average cost, on any connection to the shop's file:
// the item's movements in replay order from its last checkpoint, the running average, the
// checkpoints kept along the way, and the branch price written only when it moved. Used by
// the data layer's own rebuilds on the main connection and by the background rebuild on a
// connection of its own.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <utility>
#include <vector>

namespace ItemCost {

enum class MovementDirection { Incoming, Outgoing, Skip };

// How a stock movement row counts in a cost replay. The quantity test comes first, so a
// positive "OUT" row counts as incoming. The back-fill takes a row as outgoing on its
// type or on a clearly negative quantity only; the item rebuild on any negative one.
MovementDirection classifyMovement(double qty, const QString& upperType, const QString& note,
                                   bool anyNegativeIsOutgoing = false);

// Running weighted average over one item's movements.
struct CostReplay
{
    double stock = 0;
    double average = 0;

    void receive(double quantity, double unitCost, bool saleReturn);
    // The cost a receipt comes in at: its own, the running average when it states none or
    // (a sale's return) one far above it.
    double receiptCost(double unitCost, bool saleReturn) const;
    void issue(double quantity);
    // A receipt taken back out: its value leaves at the cost it came in at, so the
    // average is the one from before it. Taken out of stock it alone held, it leaves no
    // cost at all: the cost it came in at was never paid for anything the shop holds (the
    // writer that takes it back puts the item's earlier cost in place).
    void unreceive(double quantity, double unitCost);
};

// Whether an outgoing movement takes goods back out at the cost they came in at rather
// than issuing them at the running average: a receipt taken back (ReceiptReversal), goods
// sent back to their supplier, whose return leaves at what they cost on their purchase (the
// money or credit it brings back is that value, so the rest keeps what it cost), and the
// goods of a deleted sale return, which leave at the cost the return brought them back at,
// and stock counted down (an adjustment, or the reversal of one that counted it up), which
// leaves at the cost its adjustment states: the loss the statements book is what the stock
// lost.
bool takesBackAtCost(const QString& upperType, const QString& note);

// Items that carry a cost: not a service, not a menu entry, active.
extern const char kCostedItemFilter[];

// Goods taken back out at their own cost (takesBackAtCost) leave the rest of the stock its
// value. When they are the last the stock holds, and they were carried at other than that
// cost (the units sold before them left at the running average), the value the stock is
// left with, or lacks, belongs to none of its units: it is lost (or gained) on the
// movement's day. The replay keeps each such residual in "stock_cost_residuals", one row
// per movement (movement_id, item_id, branch_id, day, at_time, value: a loss, negative for
// a gain), rewritten with the movements it replays; the statements read it with the stock
// written off.
extern const char kResidualsTable[];

// The cost each movement moved its stock's value at, as the replay that keeps the average
// moved it: a receipt at the cost it came in at (the running average when it states none),
// goods taken back at their own cost, and everything else that left at the running average
// it left at (what a sale's line cost). One row per movement (movement_id, item_id,
// unit_cost), rewritten with the movements it replays; a movement the replay does not count
// (a transfer's leg) has none. What the stock was worth on an earlier day is what it is
// worth now less what the movements dated after that day moved at these costs (and what
// their residuals left), so a cost that moved since reads as it stood on the day.
extern const char kMovedCostsTable[];

struct CostResidual
{
    qint64 movementId = 0;
    int branchId = 0;
    QString day;  // the movement's day
    QString time; // its place in the replay order
    double value = 0;
};

// The branch whose cost a rebuild writes: the current one when it may be written, else 0.
int currentCostBranch();

// The checkpoints of the replay, the index that reads an item's movements in replay order
// from any point, and the triggers that drop the checkpoints a change of the movements makes
// stale; the queue of items whose cost is still to be rebuilt. Installed once.
void ensureTables(const QSqlDatabase& db);

// Statements of one connection, prepared once, that rebuild item after item. The price is
// the branch's: `branchId` 0 or less when the branch may not be written (All Branches, a
// branch out of reach), and then every rebuild that would store a price fails as a price
// that could not be stored does.
class Replayer
{
public:
    Replayer(const QSqlDatabase& db, int branchId);

    // Rebuilds one item's cost by replaying its movements; false with the reason.
    bool replay(int itemId, QString* err = nullptr);
    // Prices that moved (the others were left as they were, their triggers quiet).
    int pricesWritten() const { return m_pricesWritten; }

private:
    bool storePrice(int itemId, double price);
    // Each size and colour of the item costs what its own movements make of it, the same
    // replay over them alone: its cost in the branch (SizeCost) written where it moved.
    bool replaySizes(int itemId);
    // The residuals of the movements after (fromTime, fromId) in replay order, in place of
    // those kept for them (all of the item's when fromId is 0 or less).
    void storeResiduals(int itemId, const QString& fromTime, qint64 fromId, const std::vector<CostResidual>& residuals);
    // The costs the movements replayed moved at (kMovedCostsTable), where they changed.
    void storeMovedCosts(int itemId, const std::vector<std::pair<qint64, double>>& moved);

    QSqlDatabase m_db;
    int m_branch = 0;
    int m_pricesWritten = 0;
    QSqlQuery m_lastCheckpoint;
    QSqlQuery m_movementsAll;
    QSqlQuery m_movementsAfterTime;
    QSqlQuery m_movementsAfterUntimed;
    QSqlQuery m_saveCheckpoint;
    QSqlQuery m_pruneCheckpoints;
    QSqlQuery m_purchaseFallback;
    QSqlQuery m_writePrice;
    QSqlQuery m_assigned;
    QSqlQuery m_fillProduction;
    QSqlQuery m_clearResiduals;
    QSqlQuery m_writeResidual;
    QSqlQuery m_writeMovedCost;
    QSqlQuery m_hasSizes;
    QSqlQuery m_sizeMovements;
    QSqlQuery m_writeSizeCost;
    bool m_sizes = false;
};

// What changed since the cost was last brought up to date, put in the queue of items to
// rebuild (stock_cost_rebuild): every costed item when the record of changes is missing,
// else the items of movements added or deleted since. The record moves on in the same
// write, so a change is queued once. Run inside the caller's transaction; returns the items
// newly queued, -1 when a statement failed.
int queueChanges(const QSqlDatabase& db);

struct QueueState
{
    qint64 waiting = 0; // items in the queue
    qint64 total = 0;   // items queued since the queue was last empty
};
QueueState queueState(const QSqlDatabase& db);

// Cheaply, for the interface: whether anything waits or changed, and whether it is little
// enough to rebuild at once: at most `fewItems` items changed and none queued before, or a
// whole rebuild of a shop that small, with few movements.
struct Outlook
{
    bool upToDate = true;
    bool few = true;
};
Outlook outlook(const QSqlDatabase& db, int fewItems);

// Rebuilds queued items in queue order and takes them off the queue, until the queue is
// empty or `more` says stop (it is asked after every item with the number done so far).
// Returns the rebuilds that succeeded; `done` gets the items taken off.
template <typename More>
int replayQueued(const QSqlDatabase& db, Replayer& replayer, More more, int* done = nullptr);

// The queue's next items, at most `limit`, and the removal of one.
std::vector<int> nextQueued(const QSqlDatabase& db, int limit);
bool unqueue(QSqlQuery& remove, int itemId);
QSqlQuery prepareUnqueue(const QSqlDatabase& db);

template <typename More>
int replayQueued(const QSqlDatabase& db, Replayer& replayer, More more, int* done)
{
    int succeeded = 0;
    int taken = 0;
    QSqlQuery remove = prepareUnqueue(db);
    for (;;) {
        const std::vector<int> ids = nextQueued(db, 256);
        if (ids.empty())
            break;
        for (int id : ids) {
            if (replayer.replay(id))
                ++succeeded;
            unqueue(remove, id);
            ++taken;
            if (!more(taken)) {
                if (done)
                    *done = taken;
                return succeeded;
            }
        }
    }
    if (done)
        *done = taken;
    return succeeded;
}

} // namespace ItemCost
