// Weighted average cost: folding one receipt in, replaying an item's movements, and the
// incremental rebuild that replays only items whose movements changed.

#include "stockfixture.h"
#include "support/testmain.h"

#include <cmath>

using namespace StockFixture;

namespace {

// One stock movement as a replay() row states it. The table fills it with braces in field order,
// so {30, 8, in} is 30 pieces at 8 of type IN, and a reordered field would silently change the
// meaning of the rows.
struct Move
{
    // Signed: 10 brings stock in and -15 takes it out, whatever the type says.
    double qty;
    double cost;
    QString type;
    // The default lets rows that don't care about the note stop after three values; only the
    // transfer legs set it, because there the text decides how the movement is treated.
    QString note = QString(); // empty: a note of its own
};

} // namespace

// The column carries the list through a QVariant. The macro specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace and after Move is complete.
Q_DECLARE_METATYPE(QList<Move>)

class TstStockCost : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the class. If the session does not open, Qt Test runs none of the tests below.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each data row as well as before each plain test, so a row can
    // create its own "Cable" without building on the row before it.
    void init() { m_session.reset(); }
    // This is the reset() of env alone, not the session's reset() that init() calls between tests.
    void cleanupTestCase() { m_session.env.reset(); }

    // Where both sides carry a cost, the expected value is (stock * cost + inQty * inCost) /
    // (stock + inQty): (30 * 8 + 10 * 12) / 40 = 9. The other rows pin the cases that leave this
    // formula.
    void applyReceipt_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("inQty");
        QTest::addColumn<double>("inCost");
        QTest::addColumn<double>("expected");
        // Empty means the call must succeed. Any other text means it must fail with exactly that
        // message.
        QTest::addColumn<QString>("error");
        QTest::newRow("empty stock takes the receipt's cost") << 0.0 << 50.0 << 10.0 << 12.0 << 12.0 << "";
        // The plain formula would give 240 / 40 = 6. A cost of 0 is taken as none stated, so the
        // average of 8 stands.
        QTest::newRow("free receipt keeps the cost") << 30.0 << 8.0 << 10.0 << 0.0 << 8.0 << "";
        QTest::newRow("30 at 8 then 10 at 12 gives 9") << 30.0 << 8.0 << 10.0 << 12.0 << 9.0 << "";
        // Taken at its word, -4 would pull the average down to (240 - 40) / 40 = 5.
        QTest::newRow("negative cost counts as free") << 30.0 << 8.0 << 10.0 << -4.0 << 8.0 << "";
        // With nothing held there is no average to keep, so the old 8 is dropped and not carried
        // on to the free goods.
        QTest::newRow("free receipt into empty stock costs 0") << 0.0 << 8.0 << 5.0 << 0.0 << 0.0 << "";
        // For a refused receipt the expected column holds the old cost, since the price must be
        // left as it was.
        QTest::newRow("zero quantity") << 30.0 << 8.0 << 0.0 << 12.0 << 8.0
                                       << "Invalid item or quantity for average cost.";
        // NaN makes each ordered comparison false, so a check for zero or below alone would let it
        // through and turn the stored cost into NaN.
        QTest::newRow("not a number") << 30.0 << 8.0 << std::nan("") << 12.0 << 8.0
                                      << "Invalid item or quantity for average cost.";
    }
    // Sets up held stock and a starting cost, folds in one receipt, then checks the result, the
    // message, the new cost and the untouched stock.
    void applyReceipt()
    {
        QFETCH(double, stock);
        QFETCH(double, cost);
        QFETCH(double, inQty);
        QFETCH(double, inCost);
        QFETCH(double, expected);
        QFETCH(QString, error);
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"), cost);
        // The held quantity is the weight of the old cost, so it has to be in place before the
        // receipt is folded in.
        QVERIFY(db.setBranchStock(item, branch, stock, 0, nullptr));
        QString err;
        // No stock figure is handed over here, only -1, so the expected costs come out only if the
        // quantity held is read from the branch.
        QCOMPARE(db.applyWeightedAverageCost(item, inQty, inCost, -1, &err), error.isEmpty());
        // Checked on success too: a call that worked must leave the message empty.
        QCOMPARE(err, error);
        // QCOMPARE on doubles is a relative comparison. Against an expected 0 it passes only for
        // exactly 0.
        QCOMPARE(branchCost(item, branch), expected);
        // The stock itself is the caller's business.
        QCOMPARE(db.branchStock(item, branch), stock);
    }

    // Provokes three refusals in a row and proves with a single query at the end that none of them
    // wrote to item_branches.
    void refusedWritesNothing()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Cable"), 8);
        // Stamps each row with a known old time, so a write that refreshes the time is caught even
        // if it puts the same price back.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET updated_at='2020-01-01 00:00:00'")));
        // With the view across branches switched on there is no single branch whose price the
        // receipt could change, so the call has to refuse.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QString err;
        QVERIFY(!db.applyWeightedAverageCost(item, 10, 12, 30, &err));
        QCOMPARE(err, QStringLiteral("Could not update the purchase price."));
        // Switched back before the next case. Both refusals give the same text, so a mode left on
        // would hide whether the second one fails for its own reason.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // An item of another branch only.
        db.setCurrentBranchId(m_session.biz.secondBranch);
        // The database manager and the branch context each hold a current branch, and the test
        // moves both so that they agree on the second one.
        BranchContext::instance().setCurrentBranch(m_session.biz.secondBranch);
        // Cleared because the next message is the same text as the last; a leftover would pass the
        // comparison.
        err.clear();
        QVERIFY(!db.applyWeightedAverageCost(item, 10, 12, 30, &err));
        QCOMPARE(err, QStringLiteral("Could not update the purchase price."));
        // An id beyond the items created here. It must be told apart from an item that exists but
        // has no price in the current branch.
        QVERIFY(!db.applyWeightedAverageCost(item + 1000, 10, 12, 30, &err));
        QCOMPARE(err, QStringLiteral("Item not found."));

        // A row counts if its time or its price moved, so 0 covers the three refusals together.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE updated_at<>'2020-01-01 00:00:00' "
                                      "OR purchase_price<>8")),
                 0);
    }

    // The item starts at a cost of 80 in replay() and no row expects 80, so a replay that writes
    // nothing fails each of them.
    void replay_data()
    {
        QTest::addColumn<QList<Move>>("moves");
        QTest::addColumn<double>("expected");
        using L = QList<Move>;
        const QString in = QStringLiteral("IN"), out = QStringLiteral("OUT"), ret = QStringLiteral("SALE_RETURN");
        QTest::newRow("30 at 8 then 10 at 12") << L{{30, 8, in}, {10, 12, in}} << 9.0;
        // 10 - 15 is held at 0, so the 4 at 9 set the cost alone. Carried on as -5 at 5, the sum
        // would be (-25 + 36) / -1 = -11.
        QTest::newRow("over-selling clamps to 0, next receipt resets")
            << L{{10, 5, in}, {-15, 20, out}, {4, 9, in}} << 9.0;
        // After the sale 8 are held at 10. The return's 31 is above three times the average, so it
        // comes in at 10; at its own cost the result would be (80 + 62) / 10 = 14.2.
        QTest::newRow("sale return far above the cost counts at the average")
            << L{{10, 10, in}, {-2, 40, out}, {2, 31, ret}} << 10.0;
        // The other side of the limit: 30 is three times 10 but not above it, so (80 + 60) / 10 =
        // 14.
        QTest::newRow("sale return at exactly three times counts at its own cost")
            << L{{10, 10, in}, {-2, 40, out}, {2, 30, ret}} << 14.0;
        QTest::newRow("free receipt keeps the average") << L{{10, 10, in}, {10, 0, in}} << 10.0;
        // Movements that left stock at no cost give 0, unlike an item with no movements, which
        // replayFallbacks() expects to keep its price.
        QTest::newRow("only zero costs with stock stores 0") << L{{5, 0, in}} << 0.0;
        // Skipping the transfer leaves 5 at 10 after the sale, then (50 + 80) / 10 = 13. Counted
        // as a receipt it would lead to (15 * 30 + 5 * 16) / 20 = 26.5.
        QTest::newRow("a transfer inside the branch is no receipt")
            << L{{10, 10, in}, {10, 50, QStringLiteral("TRANSFER")}, {-5, 20, out}, {5, 16, in}} << 13.0;
        // The sign decides, not the type: (10 * 10 + 10 * 20) / 20 = 15.
        QTest::newRow("positive OUT row counts as incoming") << L{{10, 10, in}, {10, 20, out}} << 15.0;
        // Counted, the leg that left would empty the stock before the 20 receipt, and the
        // uncosted arrival would then come in at 20.
        QTest::newRow("branch transfer legs are no movement of cost")
            << L{{10, 10, in}, {-10, 0, out, QStringLiteral("Transfer OUT TRF-1")}, {10, 20, in},
                 {10, 0, in, QStringLiteral("Transfer IN TRF-1")}}
            << 15.0;
    }
    // Writes the row's movements as history, replays them and compares the price stored for the
    // branch.
    void replay()
    {
        QFETCH(QList<Move>, moves);
        QFETCH(double, expected);
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"), 80);
        // Spaces the movements a minute apart, so the replay takes them in the order the row lists
        // them.
        int minute = 0;
        for (const Move& m : moves)
            QVERIFY(movement(item, branch, m.qty, m.cost, m.type,
                             m.note.isEmpty() ? QStringLiteral("S-%1").arg(minute) : m.note,
                             QStringLiteral("2026-01-01 10:%1:00").arg(minute++, 2, 10, QLatin1Char('0'))));
        QString err;
        QVERIFY2(db.recalculateItemWeightedAverageCost(item, &err), qPrintable(err));
        // An absolute tolerance, because averages built step by step carry rounding and one row
        // expects 0, where a relative comparison allows none.
        QVERIFY2(std::fabs(branchCost(item, branch) - expected) < 1e-9,
                 qPrintable(QString::number(branchCost(item, branch))));
    }

    // What the recalculation falls back on when the movements give no cost: first the purchase
    // lines, then the price already stored.
    void replayFallbacks()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        QString err;
        QVERIFY(!db.recalculateItemWeightedAverageCost(0, &err));
        QCOMPARE(err, QStringLiteral("Invalid item id."));

        // Nothing to replay and nothing bought: the cost stays as it is.
        const int idle = newItem(QStringLiteral("Idle"), 80);
        QVERIFY(db.recalculateItemWeightedAverageCost(idle, &err));
        QCOMPARE(branchCost(idle, branch), 80.0);

        // No movements, but purchase lines: their mean of positive costs.
        const int bought = newItem(QStringLiteral("Bought"), 80);
        // The lines below name no branch, so the purchase they belong to has to exist in this one.
        QVERIFY(purchase(QStringLiteral("PO-1"), branch));
        // Both lines have the same quantity, so the plain mean (10 + 20) / 2 and the weighted mean
        // 60 / 4 are both 15.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost) VALUES "
                                    "('PO-1', ?, 2, 10), ('PO-1', ?, 2, 20)"),
                     {bought, bought}));
        QVERIFY(db.recalculateItemWeightedAverageCost(bought, &err));
        QCOMPARE(branchCost(bought, branch), 15.0);

        // Production receipts booked without a cost take the item's average.
        const int made = newItem(QStringLiteral("Made"), 80);
        QVERIFY(movement(made, branch, 10, 6, QStringLiteral("IN"), QStringLiteral("PO-9"), QStringLiteral("2026-01-01 09:00:00")));
        // The average is 6 when this row is reached, and the word in its note marks it as a
        // production receipt.
        QVERIFY(movement(made, branch, 10, 0, QStringLiteral("IN"), QStringLiteral("PRD-1 Manufacturing"),
                         QStringLiteral("2026-01-01 10:00:00")));
        QVERIFY(db.recalculateItemWeightedAverageCost(made, &err));
        // The recalculation writes to the movement row itself here, not just to the item's price.
        // At 6 it leaves the average at (60 + 60) / 20 = 6.
        QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM stock_movements WHERE note='PRD-1 Manufacturing'"))
                     .toDouble(),
                 6.0);
        QCOMPARE(branchCost(made, branch), 6.0);
    }

    // The cost kept receipt by receipt is the cost a replay of the history finds.
    void replayEqualsIncremental()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"), 80);
        QString err;
        // The kept cost goes from 8 to 360 / 40 = 9 with the second receipt.
        QVERIFY2(db.stockIn(item, 30, 8, QString(), {}, &err, QString()), qPrintable(err));
        QVERIFY(db.stockIn(item, 10, 12, QString(), {}, &err, QString()));
        // A sale of 25 (rows of one run keep their insertion order in the replay).
        QVERIFY(db.adjustBranchStock(item, branch, -25, 0, &err));
        // The sale is entered twice on purpose: above as held quantity, which the next receipt is
        // weighted by, and here as a movement, which the replay reads. Its 30 must not touch the
        // average of 9.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
                                    "VALUES (?, ?, -25, 30, 'OUT', 'INV-1')"),
                     {item, branch}));
        // 15 are held at 9 and 5 more arrive without a cost, so 20 are held at 9, worth 180.
        QVERIFY(db.stockIn(item, 5, 0, QString(), {}, &err, QString()));
        QVERIFY(db.stockIn(item, 15, 10.5, QString(), {}, &err, QString()));
        const double incremental = branchCost(item, branch);
        // 180 plus 15 * 10.5 = 157.5 makes 337.5 for 35 pieces, about 9.643.
        QVERIFY(std::fabs(incremental - 337.5 / 35) < 1e-9);

        // Spoils the stored price, so the comparison below holds only if the replay works the cost
        // out again and writes it.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=1")));
        QVERIFY(db.recalculateItemWeightedAverageCost(item, &err));
        QVERIFY2(std::fabs(branchCost(item, branch) - incremental) < 1e-9,
                 qPrintable(QStringLiteral("%1 vs %2").arg(branchCost(item, branch)).arg(incremental)));
    }

    // A replay continued from the kept checkpoints ends where a replay of the whole history
    // ends, whatever changed in the movements since the checkpoints were written.
    void checkpointsReplayAsWhole_data()
    {
        // An SQL statement with %1 where the item's id goes.
        QTest::addColumn<QString>("change");
        // How many of the three checkpoints outlive the statement itself, before the next
        // recalculation. Those at or after the place it touches must go.
        QTest::addColumn<int>("keptBefore");
        // 700 movements a minute apart from 2026-01-01 00:00: a receipt of 3 (note S-<i>,
        // i a multiple of 3) then two sales of 1, so the history never runs dry.
        // Checkpoints after movements 256, 512 and 700.
        QTest::newRow("re-priced receipt after the first checkpoint")
            << "UPDATE stock_movements SET unit_cost=99 WHERE item_id=%1 AND note='S-402'" << 1;
        // Minute 120.5 lies before movement 256, which is at minute 255, so each checkpoint was
        // built without this receipt and none may stay.
        QTest::newRow("receipt pulled with an old time")
            << "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) "
               "VALUES (%1, 50, 1, 'IN', 'PULLED', '2026-01-01 02:00:30')"
            << 0;
        // S-301 is movement 302, counted from S-0, so the checkpoint after 256 stays and the two
        // later ones go.
        QTest::newRow("deleted sale") << "DELETE FROM stock_movements WHERE item_id=%1 AND note='S-301'" << 1;
        // Both places count. It lands near the end at minute 690.5, but it leaves minute 3, which
        // is ahead of the first checkpoint.
        QTest::newRow("receipt moved later in time")
            << "UPDATE stock_movements SET created_at='2026-01-01 11:30:30' WHERE item_id=%1 AND note='S-3'" << 0;
        // Minute 300.5, between the first and second checkpoint. Compared as plain text, the T
        // would sort after the blank in the other times and the row would seem to come last.
        QTest::newRow("time written in another form")
            << "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) "
               "VALUES (%1, 40, 2, 'IN', 'ISO', '2026-01-01T05:00:30.250Z')"
            << 1;
        // A time that can't be read gives no place in the order, so no checkpoint can be relied on
        // to come before it.
        QTest::newRow("movement without a valid time")
            << "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) "
               "VALUES (%1, 30, 1, 'IN', 'BAD', 'no time')"
            << 0;
        // Later than the last movement, so the three checkpoints stand and the replay has one
        // movement to add.
        QTest::newRow("new receipt at the end")
            << "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) "
               "VALUES (%1, 30, 40, 'IN', 'LATE', '2026-02-01 00:00:00')"
            << 3;
    }
    // Builds a long history, changes it behind the recalculation's back, then compares a replay
    // continued from the remaining checkpoints with one that has none to start from.
    void checkpointsReplayAsWhole()
    {
        QFETCH(QString, change);
        QFETCH(int, keptBefore);
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"), 80);
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        for (int i = 0; i < 700; ++i) {
            const bool receipt = i % 3 == 0;
            // Receipt costs run from 10 to 16, so a receipt left out or counted twice shows in the
            // average. The sales' 25 lies outside that range and would show if it were averaged
            // in.
            QVERIFY(movement(item, branch, receipt ? 3 : -1, receipt ? 10 + i % 7 : 25, receipt ? "IN" : "OUT",
                             QStringLiteral("S-%1").arg(i),
                             start.addSecs(60 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        }
        QString err;
        QVERIFY2(db.recalculateItemWeightedAverageCost(item, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_checkpoints WHERE item_id=%1").arg(item)), 3);

        QVERIFY(exec(change.arg(item)));
        // Read before any recalculation: the statement alone must have dropped the stale
        // checkpoints.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_checkpoints WHERE item_id=%1").arg(item)),
                 keptBefore);
        QVERIFY(db.recalculateItemWeightedAverageCost(item, &err));
        const double continued = branchCost(item, branch);

        // The inner query sorts first because group_concat takes the rows as they come, and the
        // two lists are compared as text.
        const QString movedCosts = QStringLiteral("SELECT group_concat(movement_id || ':' || unit_cost, ' ') FROM "
                                                  "(SELECT movement_id, unit_cost FROM stock_cost_moves WHERE item_id=%1 "
                                                  "ORDER BY movement_id)")
                                       .arg(item);
        // Read now, since the whole replay below writes these costs again.
        const QString continuedMoves = scalar(movedCosts).toString();
        // With no checkpoint left, the next run has to start from the first movement.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_cost_checkpoints")));
        QVERIFY(db.recalculateItemWeightedAverageCost(item, &err));
        const double whole = branchCost(item, branch);
        QVERIFY2(std::fabs(continued - whole) < 1e-9, qPrintable(QStringLiteral("%1 vs %2").arg(continued).arg(whole)));
        // Every movement moved at the cost a whole replay moves it at.
        QCOMPARE(continuedMoves, scalar(movedCosts).toString());
        // A second run with nothing new changes nothing.
        QVERIFY(db.recalculateItemWeightedAverageCost(item, &err));
        QCOMPARE(branchCost(item, branch), whole);
    }

    // Follows the incremental rebuild through a first run, a run with nothing new, an added
    // movement and deleted ones. The number returned is the count of items rebuilt.
    void changedItemsOnly()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        QList<int> items;
        // Item i gets 10 at 10 + i and 10 at 20 + i, so its average is 15 + i and a mix-up between
        // items shows.
        for (int i = 0; i < 4; ++i) {
            items << newItem(QStringLiteral("Item %1").arg(i), 80);
            QVERIFY(movement(items.last(), branch, 10, 10 + i, QStringLiteral("IN"), QStringLiteral("A"),
                             QStringLiteral("2026-01-01 10:00:00")));
            QVERIFY(movement(items.last(), branch, 10, 20 + i, QStringLiteral("IN"), QStringLiteral("B"),
                             QStringLiteral("2026-01-01 11:00:00")));
        }
        // A service has movements but no cost to keep. Its row still counts in the totals below.
        const int service = newItem(QStringLiteral("Repair"), 80);
        QVERIFY(exec(QStringLiteral("UPDATE items SET item_type='Service' WHERE id=?"), {service}));
        QVERIFY(movement(service, branch, 1, 5, QStringLiteral("IN"), QStringLiteral("A"), QStringLiteral("2026-01-01 10:00:00")));

        // No watermark yet: everything costed is rebuilt, the service is not.
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 4);
        QCOMPARE(branchCost(items[1], branch), 16.0);
        QCOMPARE(branchCost(service, branch), 80.0);
        // The service's movement was added last, so the mark has to cover movements of items that
        // are not rebuilt too.
        const QString maxId = scalar(QStringLiteral("SELECT MAX(id) FROM stock_movements")).toString();
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='wac_last_mov_id'")).toString(), maxId);
        // Four items with two movements each, plus the service's one.
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='wac_last_mov_count'")).toString(),
                 QStringLiteral("9"));

        // Nothing new: nothing is replayed or written.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=1")));
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE purchase_price<>1")), 0);

        // A new movement: only its item.
        QVERIFY(movement(items[2], branch, 20, 40, QStringLiteral("IN"), QStringLiteral("C"), QStringLiteral("2026-01-01 12:00:00")));
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 1);
        // 20 held at 17 and 20 more at 40: (340 + 800) / 40 = 28.5.
        QCOMPARE(branchCost(items[2], branch), 28.5);
        QCOMPARE(branchCost(items[0], branch), 1.0);

        // A deleted movement (the newest one, too): only its item, at a full replay's cost.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_movements WHERE item_id=? AND note='B'"), {items[3]}));
        // This takes away the newest movement, so the highest id falls below the stored mark.
        // Looking for ids above the mark would miss it.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_movements WHERE note='C'")));
        // Items 2 and 3 each lost a movement. Ten rows less two leaves the 8 checked next.
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='wac_last_mov_count'")).toString(),
                 QStringLiteral("8"));
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 0);
        QList<double> incremental;
        for (int id : std::as_const(items))
            incremental << branchCost(id, branch);
        // Items 0 and 1 still carry the marker 1, item 2 is back at 17 without C, and item 3 is at
        // 13 with only A left.
        QCOMPARE(incremental, (QList<double>{1.0, 1.0, 17.0, 13.0}));

        // The full rebuild takes the four items and leaves out the service, and must agree with
        // what the incremental runs stored.
        QCOMPARE(db.recalculateAllItemWeightedAverageCosts(), 4);
        QCOMPARE(branchCost(items[2], branch), incremental[2]);
        QCOMPARE(branchCost(items[3], branch), incremental[3]);
    }

    // Rows that went missing without a record (the record table emptied behind the
    // rebuild's back) still force a full rebuild.
    void unrecordedLossRebuildsAll()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int a = newItem(QStringLiteral("A"), 80);
        const int b = newItem(QStringLiteral("B"), 80);
        QVERIFY(movement(a, branch, 10, 10, QStringLiteral("IN"), QStringLiteral("A"), QStringLiteral("2026-01-01 10:00:00")));
        QVERIFY(movement(b, branch, 10, 10, QStringLiteral("IN"), QStringLiteral("B"), QStringLiteral("2026-01-01 10:00:00")));
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 2);
        // Leaves one movement where the last run counted two.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_movements WHERE item_id=?"), {b}));
        // Takes away the only hint as to which item lost the row.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_cost_changes")));
        // The count no longer fits and nothing says why, so both items are rebuilt, b included
        // although it has no movements left.
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 2);
    }

    // Each movement keeps the cost it moved the stock's value at: a receipt its own (the
    // average when it states none), a sale the average it left at, goods sent back their
    // own; a transfer's leg none. A file that kept none yet has its costs rebuilt whole once.
    void everyMovementKeepsTheCostItMovedAt()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int branch = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Lamp"), 80);
        const int other = newItem(QStringLiteral("Bulb"), 80);
        // Each entry is quantity, cost, type and note, split at the bar below, so a note here
        // can't contain one.
        const QStringList moves{QStringLiteral("10|10|IN|A"),       QStringLiteral("10|20|IN|B"),
                                QStringLiteral("-5|900|OUT|S-1"),   QStringLiteral("3|0|IN|FREE"),
                                QStringLiteral("-2|20|PURCHASE_RETURN|R-1"), QStringLiteral("-4|0|OUT|Transfer OUT T-1")};
        for (int i = 0; i < moves.size(); ++i) {
            const QStringList m = moves.at(i).split(QLatin1Char('|'));
            // The pattern holds a single digit for the minute, which is enough for up to ten
            // entries.
            QVERIFY(movement(item, branch, m.at(0).toDouble(), m.at(1).toDouble(), m.at(2), m.at(3),
                             QStringLiteral("2026-01-01 10:0%1:00").arg(i)));
        }
        QVERIFY(movement(other, branch, 4, 5, QStringLiteral("IN"), QStringLiteral("A"), QStringLiteral("2026-01-01 10:00:00")));
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 2);
        // The join drops movements without a kept cost, and the inner sort by id puts the rest in
        // the order they were entered.
        const QString kept = QStringLiteral("SELECT group_concat(m.note || '@' || k.unit_cost, ' ') FROM (SELECT * FROM "
                                            "stock_movements ORDER BY id) m JOIN stock_cost_moves k ON k.movement_id = m.id "
                                            "WHERE m.item_id=%1")
                                 .arg(item);
        // S-1 leaves at (100 + 200) / 20 = 15 and not at its 900, and FREE takes the same 15. The
        // transfer leg has no entry at all.
        QCOMPARE(scalar(kept).toString(), QStringLiteral("A@10.0 B@20.0 S-1@15.0 FREE@15.0 R-1@20.0"));

        // An older file: no costs kept, no table for them. Opened again, everything costed is
        // rebuilt and every movement has its cost.
        QVERIFY(exec(QStringLiteral("DROP TABLE stock_cost_moves")));
        // Dropped separately because it outlives the table: SQLite removes along with a table only
        // the triggers attached to that table.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_stock_cost_moved_gone")));
        db.ensureStockCostTracking();
        // No movement changed since the last run, yet both items are rebuilt: the costs that went
        // missing outweigh the stored mark.
        QCOMPARE(db.recalculateChangedItemWeightedAverageCosts(), 2);
        QCOMPARE(scalar(kept).toString(), QStringLiteral("A@10.0 B@20.0 S-1@15.0 FREE@15.0 R-1@20.0"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_moves WHERE item_id=%1").arg(other)), 1);
        // A movement gone takes its cost with it.
        QVERIFY(exec(QStringLiteral("DELETE FROM stock_movements WHERE item_id=?"), {other}));
        // No recalculation runs in between, so the delete itself must have removed the kept cost.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_cost_moves WHERE item_id=%1").arg(other)), 0);
    }

private:
    // Shared by the tests of the class; init() resets it between them.
    StockSession m_session;
};

// The moc include has to follow the class: Q_OBJECT in a .cpp file needs its meta-object code
// compiled in the same file.
ORVANE_TEST_GUILESS_MAIN(TstStockCost)
#include "tst_stockcost.moc"
