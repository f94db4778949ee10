// The stories of one item's stock: the raw movement list, the breakdown by kind, the
// ledger with its running balance, and the documents that touched the item, each kept
// to the current branch.

#include "stockfixture.h"
#include "support/testmain.h"

using namespace StockFixture;

namespace {

// Turns each row into one line such as "Sale -4 -> 11 @21": label, change, balance after it,
// price. Comparing whole lists checks the order too, and a failure shows the row in readable form.
// A missing number reads as 0.
QStringList ledger(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << QStringLiteral("%1 %2 -> %3 @%4")
                   .arg(r.value("type_label").toString())
                   .arg(r.value("quantity_change").toDouble())
                   .arg(r.value("new_quantity").toDouble())
                   .arg(r.value("price").toDouble());
    return out;
}

} // namespace

// The tests write movements and documents straight into the tables and read them back through
// DatabaseManager. The reading calls take an item and no branch, so the tests count on the main
// branch being the current one after init().
class TstStockHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before each test, so invoice numbers such as INV-1 can be used again from one test to
    // the next.
    void init() { m_session.reset(); }
    // Lets go of env itself once the last test is done, where init() resets the session.
    void cleanupTestCase() { m_session.env.reset(); }

    // Seeds one movement of each kind and checks label, merged quantity, running balance and price
    // of the resulting rows.
    void detailedLedger()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"));
        // The documents come first. Movements refer to them by the number in their note, and a
        // movement whose sale belongs to another branch is left out of the ledger.
        QVERIFY(sale(QStringLiteral("INV-1"), main));
        QVERIFY(purchase(QStringLiteral("PO-1"), main));
        const QString in = QStringLiteral("IN"), out = QStringLiteral("OUT");
        // Booked as a plain IN; the note is what makes the row read "Opening Stock".
        QVERIFY(movement(item, main, 5, 7, in, QStringLiteral("Opening stock"), QStringLiteral("2026-01-01 08:00:00")));
        QVERIFY(movement(item, main, 10, 10, in, QStringLiteral("PO-1"), QStringLiteral("2026-01-02 09:00:00")));
        // One sale of three lines of the item is one row, at the quantity-weighted cost.
        QVERIFY(movement(item, main, -1, 20, out, QStringLiteral("INV-1"), QStringLiteral("2026-01-03 10:00:00")));
        QVERIFY(movement(item, main, -2, 20, out, QStringLiteral("INV-1"), QStringLiteral("2026-01-03 10:00:00")));
        // One second later than the other two lines and still in the same row: 4 pieces at (20 +
        // 40 + 24) / 4 = 21, which takes the balance from 15 to 11.
        QVERIFY(movement(item, main, -1, 24, out, QStringLiteral("INV-1"), QStringLiteral("2026-01-03 10:00:01")));
        // An edit of the sale is a row of its own; an "OUT" stored positive still lowers.
        QVERIFY(movement(item, main, 1, 20, out, QStringLiteral("SALE_UPDATE INV-1"),
                         QStringLiteral("2026-01-04 10:00:00")));
        // Moving stock between the branch's warehouses leaves its balance alone.
        QVERIFY(movement(item, main, 3, 10, QStringLiteral("TRANSFER"), QStringLiteral("TRF-1"),
                         QStringLiteral("2026-01-05 10:00:00")));
        // A leg to another branch does lower the balance, from 10 to 8, unlike the warehouse
        // transfer above. Type OUT with this note gives the label "Branch Transfer Out".
        QVERIFY(movement(item, main, -2, 10, out, QStringLiteral("Transfer OUT North"),
                         QStringLiteral("2026-01-06 10:00:00")));
        QVERIFY(movement(item, main, 4, 0, QStringLiteral("ADJUST"), QStringLiteral("D-SA-000001"),
                         QStringLiteral("2026-01-07 10:00:00")));
        // Newest first, while the balance is built from the oldest on, so the list reads from the
        // bottom up: 5, 15, 11, 10, 10, 8, 12. The warehouse transfer shows its 3 and leaves the
        // balance at 10.
        QCOMPARE(ledger(db.getStockHistoryDetailed(item)),
                 (QStringList{"Stock Adjustment 4 -> 12 @0", "Branch Transfer Out -2 -> 8 @10", "TRANSFER 3 -> 10 @10",
                              "Sale -1 -> 10 @20", "Sale -4 -> 11 @21", "Stock In 10 -> 15 @10",
                              "Opening Stock 5 -> 5 @7"}));
    }

    // Pieces of a carton product sold: the sale's row reads in pieces, at the cost of one
    // piece, as the sale kept them; the balance stays in cartons.
    void aSaleInPiecesReadsInPieces()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Biscuits"));
        QVERIFY(sale(QStringLiteral("INV-P"), main));
        // The line holds the sale in both units: 5 / 12 of a carton at 300, and 5 pieces at 25.
        // Both come to the same total of 125.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, "
                                    "sale_qty, sale_unit_short, sale_unit_price) VALUES ('INV-P', ?, 'Biscuits', ?, 300, "
                                    "125, 5, 'pcs', 25)"),
                     {item, 5.0 / 12.0}));
        QVERIFY(movement(item, main, 10, 240, QStringLiteral("IN"), QStringLiteral("Opening stock"),
                         QStringLiteral("2026-01-01 08:00:00")));
        // The movement knows only cartons, so the pieces have to come from the sale line.
        QVERIFY(movement(item, main, -5.0 / 12.0, 240, QStringLiteral("OUT"), QStringLiteral("INV-P"),
                         QStringLiteral("2026-01-05 10:00:00")));
        const QList<QVariantMap> rows = db.getStockHistoryDetailed(item);
        QCOMPARE(rows.size(), 2);
        // Newest first, so the sale is the first row and the opening stock the last.
        const QVariantMap& soldRow = rows.first();
        QCOMPARE(soldRow.value("type_label").toString(), QStringLiteral("Sale"));
        QCOMPARE(soldRow.value("sold_unit").toString(), QStringLiteral("pcs"));
        // Signed like the change in stock, so 5 pieces sold read as -5. The tolerance is there
        // because a twelfth has no exact binary form.
        QVERIFY(qAbs(soldRow.value("sold_qty").toDouble() + 5.0) < 1e-9);
        // The cost and not the selling price: 5 / 12 of a carton at 240 is 100, spread over 5
        // pieces is 20. The customer paid 25.
        QVERIFY(qAbs(soldRow.value("sold_price").toDouble() - 20.0) < 1e-9);
        // The balance is 10 - 5 / 12, about 9.583 cartons.
        QVERIFY(qAbs(soldRow.value("new_quantity").toDouble() - (10.0 - 5.0 / 12.0)) < 1e-9);
        // A row of the product's own unit reads as before.
        QVERIFY(!rows.last().contains("sold_unit"));
    }

    // Four movements of one item, of which one belongs wholly to the current branch. The movement
    // list, the ledger and the breakdown must each agree on that one.
    void otherBranchesHidden()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"));
        QVERIFY(sale(QStringLiteral("INV-N"), m_session.biz.secondBranch));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('N-WH', 'North', ?)"),
                     {m_session.biz.secondBranch}));
        // The id is given by the database on insert, so it is read back through the code.
        const int northWarehouse = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='N-WH'")).toInt();
        // The only row that may be seen, and the source of the 6 in the breakdown.
        QVERIFY(movement(item, main, 6, 5, QStringLiteral("IN"), QStringLiteral("Stock In"),
                         QStringLiteral("2026-01-01 08:00:00")));
        // Rows that claim this branch but point at another branch's sale or warehouse.
        QVERIFY(movement(item, main, -2, 9, QStringLiteral("OUT"), QStringLiteral("INV-N"),
                         QStringLiteral("2026-01-02 08:00:00")));
        // Written by hand because the movement() helper is given no warehouse.
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, movement, note) "
                                    "VALUES (?, ?, ?, 3, 'IN', 'Stock In')"),
                     {item, main, northWarehouse}));
        // A movement of the other branch itself.
        QVERIFY(movement(item, m_session.biz.secondBranch, 9, 5, QStringLiteral("IN"), QStringLiteral("Stock In"),
                         QStringLiteral("2026-01-01 08:00:00")));

        QCOMPARE(db.getStockMovements(item).size(), 1);
        QCOMPARE(db.getStockHistoryDetailed(item).size(), 1);
        // An incoming row that is neither opening stock nor a transfer counts as purchase, even
        // with no purchase behind it. The row in the other branch's warehouse would make it 9.
        QCOMPARE(db.getStockBreakdown(item).value("total_purchase").toDouble(), 6.0);
    }

    // Gives each kind of movement its own small quantity and checks that every total picks up its
    // own rows. Documents that disagree with the movements are added to show which side the
    // figures follow.
    void breakdown()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"), 80);
        // Sets the held quantity apart from the movements written below, which is what leaves a
        // part unaccounted for.
        QVERIFY(db.setBranchStock(item, main, 17, 0, nullptr));
        QVERIFY(purchase(QStringLiteral("PO-1"), main));
        QVERIFY(sale(QStringLiteral("INV-1"), main));
        const QString in = QStringLiteral("IN");
        // The upper case is deliberate: the note must be recognised as opening stock in any case.
        QVERIFY(movement(item, main, 4, 5, in, QStringLiteral("OPENING balance"), QStringLiteral("2026-01-01 08:00:00")));
        QVERIFY(movement(item, main, 6, 5, in, QStringLiteral("PO-1"), QStringLiteral("2026-01-02 08:00:00")));
        // The note also contains "Opening". It has to count as a transfer in, otherwise opening
        // stock would be 7 and not 4.
        QVERIFY(movement(item, main, 3, 5, in, QStringLiteral("Transfer IN Opening from North"),
                         QStringLiteral("2026-01-03 08:00:00")));
        QVERIFY(movement(item, main, -2, 5, QStringLiteral("OUT"), QStringLiteral("Transfer OUT to North"),
                         QStringLiteral("2026-01-04 08:00:00")));
        // The purchase's lines carry more than its movements.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost) "
                                    "VALUES ('PO-1', ?, 9, 5)"),
                     {item}));
        // These lines say 3 sold, the movement below says 1, and the total must follow the
        // movement.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price) VALUES "
                                    "('INV-1', ?, 2, 20), ('INV-1', ?, 1, 20)"),
                     {item, item}));
        // The figures are the movements' by kind, so they add up: the purchase counts what
        // it moved, the sale's lines without a movement moved nothing, and the stock no
        // movement accounts for (17 held, 11 moved) is shown apart.
        QVERIFY(movement(item, main, 1, 20, QStringLiteral("OUT"), QStringLiteral("INV-1"),
                         QStringLiteral("2026-01-05 08:00:00")));
        QVERIFY(movement(item, main, -1, 0, QStringLiteral("ADJUST"), QStringLiteral("SA-1 | Stock Decrease | Damaged"),
                         QStringLiteral("2026-01-06 08:00:00")));
        // No sale return SR-1 is entered in this test, only a movement that names one.
        QVERIFY(movement(item, main, 1, 20, QStringLiteral("SALE_RETURN"), QStringLiteral("Sale Return SR-1 / INV-1"),
                         QStringLiteral("2026-01-07 08:00:00")));
        const QVariantMap b = db.getStockBreakdown(item);
        QCOMPARE(b.value("total_opening_stock").toDouble(), 4.0);
        QCOMPARE(b.value("total_purchase").toDouble(), 6.0);
        QCOMPARE(b.value("total_transfer_in").toDouble(), 3.0);
        // Totals of outgoing kinds are given as positive quantities: the movement was -2.
        QCOMPARE(b.value("total_transfer_out").toDouble(), 2.0);
        // The movement is an OUT of +1, and it counts as 1 sold, not as a receipt.
        QCOMPARE(b.value("total_sold").toDouble(), 1.0);
        QCOMPARE(b.value("total_adjust_out").toDouble(), 1.0);
        QCOMPARE(b.value("total_sell_return").toDouble(), 0.0); // its return is not in this branch's books
        QCOMPARE(b.value("current_stock").toDouble(), 17.0);
        // 4 + 6 + 3 came in and 2 + 1 + 1 went out, which leaves 9 of the 17 held, so 8 are
        // unrecorded. The return takes no part in the sum.
        QCOMPARE(b.value("total_unrecorded").toDouble(), 17.0 - (4 + 6 + 3 - 2 - 1 - 1));
        // The item's own purchase price, not the 5 the movements carry.
        QCOMPARE(b.value("entry_purchase_price").toDouble(), 80.0);
        // An id with no item behind it must read as no stock.
        QCOMPARE(db.getStockBreakdown(item + 999).value("current_stock").toDouble(), 0.0);
    }

    // An item with sale lines but no movements still gets a history, built from the sales.
    void salesWhenNoMovements()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Cable"));
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch, QStringLiteral("Rahim")));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price) VALUES ('INV-1', ?, 2, 25)"),
                     {item}));
        const QList<QVariantMap> rows = db.getStockHistoryDetailed(item);
        QCOMPARE(rows.size(), 1);
        // These rows are labelled "Sell", while a sale read from its movement is labelled "Sale".
        QCOMPARE(rows.first().value("type_label").toString(), QStringLiteral("Sell"));
        QCOMPARE(rows.first().value("quantity_change").toDouble(), -2.0);
        // With no movements there is nothing to run a balance on, so the row shows 0 and not -2.
        QCOMPARE(rows.first().value("new_quantity").toInt(), 0);
        QCOMPARE(rows.first().value("party_info").toString(), QStringLiteral("Rahim"));
        // The price here is the line's selling price; rows that come from movements show the
        // movement's cost.
        QCOMPARE(rows.first().value("price").toDouble(), 25.0);
    }

    // One row per document, with the lines of the item added up and given in the unit they were
    // traded in.
    void transactionHistory()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"));
        QVERIFY(sale(QStringLiteral("INV-1"), main, QStringLiteral("Rahim")));
        // 40 of 100 paid is what makes the sale "Partial".
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total=100, paid=40 WHERE sale_id='INV-1'")));
        // 1 box at 24 and 3 boxes at 20 give 4 boxes at (24 + 60) / 4 = 21. The 12 and the 2 are
        // the figures in the base unit and must not show.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, sale_qty, "
                                    "sale_unit_price, sale_unit_short) VALUES ('INV-1', ?, 12, 2, 1, 24, 'box'), "
                                    "('INV-1', ?, 12, 2, 3, 20, 'box')"),
                     {item, item}));
        QVERIFY(purchase(QStringLiteral("PO-1"), main));
        // The line holds no number of boxes, so it is worked out from the rate: 24 / 12 = 2 boxes
        // at 12 each.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, conversion_rate, "
                                    "purchase_unit_cost, purchase_unit_short) VALUES ('PO-1', ?, 24, 1, 12, 12, 'box')"),
                     {item}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, return_date, branch_id, "
                                    "total_amount) VALUES ('SR-1', 'INV-1', '2026-01-09', ?, 5)"),
                     {main}));
        // Returned lines state no unit, so the unit is empty and the expected text has two blanks
        // before "Returned".
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, qty, unit_price) "
                                    "VALUES ('SR-1', ?, 1, 5)"),
                     {item}));
        // The other branch's sale is not listed.
        QVERIFY(sale(QStringLiteral("INV-N"), m_session.biz.secondBranch));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty) VALUES ('INV-N', ?, 1)"), {item}));

        const QList<QVariantMap> rows = db.getItemTransactionHistory(item);
        QStringList seen;
        for (const QVariantMap& r : rows)
            seen << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(r.value("transaction_type").toString(), r.value("invoice_no").toString())
                        .arg(r.value("qty").toDouble())
                        .arg(r.value("unit_price").toDouble())
                        .arg(r.value("unit_short").toString(), r.value("payment_status").toString());
        // The second sale, of the other branch, has no row here. A return shows "Returned" where
        // the others show how far they are paid.
        QCOMPARE(seen, (QStringList{"Sale Return SR-1 1 5  Returned", "Sale INV-1 4 21 box Partial",
                                    "Purchase PO-1 2 12 box Paid"}));
    }

    // A sale returned whole, its money refunded: the return wrote its total and its paid
    // amount down to nothing, and its line in the product's trades owes nothing.
    void aSaleReturnedWholeOwesNothing()
    {
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Plate"));
        QVERIFY(sale(QStringLiteral("INV-R"), main, QStringLiteral("Rahim")));
        // The total and the paid amount are both 0 here, so a status that asks for some payment
        // before it says "Paid" would show this sale as owing.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total=0, paid=0 WHERE sale_id='INV-R'")));
        // The line keeps its 2 pieces after the return, so the sale is still listed among the
        // item's trades.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price) VALUES ('INV-R', ?, 2, 50)"),
                     {item}));
        // The 100 is the whole sale, 2 pieces at 50, refunded in full and taken off both the total
        // and the paid amount.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, return_date, branch_id, "
                                    "total_amount, refund_amount, sale_total_lowered, sale_paid_lowered) "
                                    "VALUES ('SR-R', 'INV-R', '2026-01-09', ?, 100, 100, 100, 100)"),
                     {main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, qty, unit_price) "
                                    "VALUES ('SR-R', ?, 2, 50)"),
                     {item}));
        QStringList states;
        for (const QVariantMap& r : DatabaseManager::instance().getItemTransactionHistory(item))
            states << r.value("transaction_type").toString() + QLatin1Char(' ') + r.value("payment_status").toString();
        // Both documents stay in the list: the return as "Returned", the sale as "Paid" with
        // nothing left to pay.
        QCOMPARE(states, (QStringList{"Sale Return Returned", "Sale Paid"}));
    }

    // Read a page at a time, a product's trades come in the same order as read whole: the
    // newest first across sales, purchases and returns, the other branch's left out, each
    // trade once however the pages cut them.
    void transactionHistoryPages()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int main = m_session.biz.mainBranch;
        const int item = newItem(QStringLiteral("Cable"));
        // Nine sales on nine days, and a purchase on every third day, make 12 trades.
        for (int i = 1; i <= 9; ++i) {
            // Day and month have two digits, so the dates sort the same as text and as time.
            const QString date = QStringLiteral("2026-02-%1 10:00:00").arg(i, 2, 10, QLatin1Char('0'));
            const QString sid = QStringLiteral("INV-%1").arg(i);
            QVERIFY(sale(sid, main));
            QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_date=? WHERE sale_id=?"), {date, sid}));
            QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, unit_price) VALUES (?, ?, 1, 5)"),
                         {sid, item}));
            // The purchase is two hours after the sale of its day, so no two trades share a time
            // and the order has a single right answer.
            if (i % 3 == 0) {
                const QString pid = QStringLiteral("PO-%1").arg(i);
                QVERIFY(purchase(pid, main));
                QVERIFY(exec(QStringLiteral("UPDATE purchases SET purchase_date=? WHERE purchase_id=?"),
                             {QStringLiteral("2026-02-%1 12:00:00").arg(i, 2, 10, QLatin1Char('0')), pid}));
                QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost) "
                                            "VALUES (?, ?, 2, 3)"),
                             {pid, item}));
            }
        }
        QVERIFY(sale(QStringLiteral("INV-N"), m_session.biz.secondBranch));
        // Newer than the rest. If it slipped in, it would head the list or, filtered out too late,
        // take a place on the first page.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET sale_date='2026-03-01' WHERE sale_id='INV-N'")));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty) VALUES ('INV-N', ?, 1)"), {item}));

        // Invoice numbers are unique across the documents made here, so they are enough to compare
        // order, gaps and repeats.
        const auto invoices = [](const QList<QVariantMap>& rows) {
            QStringList out;
            for (const QVariantMap& r : rows)
                out << r.value("invoice_no").toString();
            return out;
        };
        // Without a page size the call gives the whole list, which serves as the yardstick for the
        // pages.
        const QStringList whole = invoices(db.getItemTransactionHistory(item));
        QCOMPARE(whole.size(), 12);
        // The purchase at 12:00 on the 9th comes ahead of that day's sale at 10:00.
        QCOMPARE(whole.first(), QStringLiteral("PO-9"));
        QCOMPARE(whole.last(), QStringLiteral("INV-1"));
        QStringList paged;
        // Pages start at 0, 5 and 10, the last with 2 rows. The first is PO-9, INV-9, INV-8,
        // INV-7, PO-6, so sales and purchases have to be merged before the page is cut.
        for (int offset = 0; offset < 14; offset += 5)
            paged += invoices(db.getItemTransactionHistory(item, 5, offset));
        // Equal lists mean that no trade was lost or repeated where one page ends and the next
        // begins.
        QCOMPARE(paged, whole);
    }

private:
    // The one session the tests share, opened once and reset before each of them.
    StockSession m_session;
};

// Stands after the class because it names it, and the moc include follows for the Q_OBJECT
// declared in this .cpp file.
ORVANE_TEST_GUILESS_MAIN(TstStockHistory)
#include "tst_stockhistory.moc"
