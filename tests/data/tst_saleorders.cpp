// Sale orders: what an open order holds of stock and serials, the checks of each line,
// the advance that only grows, the branch rule, deletion and the reads.

#include "salefixture.h"
#include "support/testmain.h"

using namespace SaleFixture;

namespace {

// Subtotal and total are equal and the discount is 0, so a test changes one figure to change the
// order's value. Without a customer id the order still has a name and phone; tests that record a
// real advance pass an id.
QVariantMap orderHeader(double total, const QString& customerId = QString())
{
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Rahim")},
            {QStringLiteral("customer_phone"), QStringLiteral("01811000000")},
            {QStringLiteral("order_date"), QStringLiteral("2026-03-10")},
            {QStringLiteral("delivery_date"), QStringLiteral("2026-03-15")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total}};
}

// The map is taken by value, so the caller's header stays as it was and the call can be nested
// inside createSaleOrder.
QVariantMap orderAdvance(QVariantMap h, double amount, int accountId)
{
    h.insert(QStringLiteral("advance_amount"), amount);
    h.insert(QStringLiteral("advance_account_id"), accountId);
    h.insert(QStringLiteral("advance_payment_method"), QStringLiteral("Card"));
    return h;
}

QVariantMap withBonus(QVariantMap l, double bonus)
{
    l.insert(QStringLiteral("bonus_qty"), bonus);
    return l;
}

// Status and note come back as one text, such as "Reserved/D-SO-00001", so a single comparison
// checks both. COALESCE is needed because joining a NULL note with || would make the whole result
// NULL and lose the status.
QString serialState(const QString& serial)
{
    return scalar(QStringLiteral("SELECT status || '/' || COALESCE(ref_note,'') FROM item_serials WHERE serial_no=?"),
                  {serial})
        .toString();
}

} // namespace

// The session is opened once but reset before each test and each data row, so a test can rely on
// an empty order table and on D-SO-00001 as the first id. Orders are mostly made and edited
// through dm(), while states such as Cancelled, Converted or a missing branch are written straight
// into the tables with exec.
class SaleOrdersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void reservesSerialsAndQuantities();
    void reservedStockCountsOpenOrdersOfTheBranch();
    void stockCheckCountsBonusAndEarlierLines();
    void refusedLines_data();
    void refusedLines();
    void failedUpdateKeepsTheOldOrder();
    void advanceOnlyGrows();
    void branchRuleAndDeletion();
    void readsFollowTheBranch();

private:
    SaleSession m_session;
};

// Follows the serials of one order through creation, a rival order and an edit, then repeats a
// creation with tracking switched off.
void SaleOrdersTest::reservesSerialsAndQuantities()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("SN1"), QStringLiteral("SN2"),
                                                               QStringLiteral("SN3")});
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    // The spaces around SN1 are deliberate: the serial must be found, reserved and stored without
    // them.
    const QString id = dm().createSaleOrder(orderAdvance(orderHeader(500, QStringLiteral("C-1")), 100, till),
                                            {line(phone, 1, 500, QStringLiteral(" SN1 "))}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QCOMPARE(id, QStringLiteral("D-SO-00001"));
    QCOMPARE(serialState(QStringLiteral("SN1")), QStringLiteral("Reserved/") + id);
    // An order only holds stock: one unit counts as reserved while the quantity on hand stays 3.
    QCOMPARE(dm().getReservedStock(phone), 1.0);
    QCOMPARE(stockOf(phone), 3.0);
    // No WHERE is needed, as the advance is the only posting in the reset database.
    QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions")).toDouble(), 100.0);
    QCOMPARE(scalar(QStringLiteral("SELECT type || '|' || description FROM account_transactions")).toString(),
             QStringLiteral("Sale Order Advance|Advance received for sale order D-SO-00001"));
    QCOMPARE(dm().getSaleOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
    QCOMPARE(dm().getSaleOrderLines(id).first().value(QStringLiteral("serial_no")).toString(), QStringLiteral("SN1"));
    QCOMPARE(outboxPayload(QStringLiteral("sale_order"), id).value(QStringLiteral("lines")).toList().size(), 1);

    // The same serial cannot be held twice; an edit moves the reservation to the new serial.
    QVERIFY(dm().createSaleOrder(orderHeader(500), {line(phone, 1, 500, QStringLiteral("SN1"))}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Serial 'SN1' is not available for reservation."));
    // The advance fields are left out, which is accepted although 100 is on record. The customer
    // must still be C-1, since a change of customer is refused once an advance exists.
    QVariantMap edited = orderHeader(500, QStringLiteral("C-1"));
    QVERIFY2(dm().updateSaleOrder(id, edited, {line(phone, 1, 500, QStringLiteral("SN2"))}, &err), qPrintable(err));
    // Release also clears the note, so the serial does not go back to the "opening" it had when
    // stocked.
    QCOMPARE(serialState(QStringLiteral("SN1")), QStringLiteral("In Stock/"));
    QCOMPARE(serialState(QStringLiteral("SN2")), QStringLiteral("Reserved/") + id);

    // Serial tracking switched off: nothing is checked or stored.
    exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='serial_tracking_enabled'"));
    // The order below must wait for this, or the old setting would still apply to it. QTRY_VERIFY
    // polls for five seconds by default, longer than the setting takes to be read again.
    QTRY_VERIFY(!dm().isSerialTrackingEnabled());
    // With tracking on this line would fail twice over: two serials for a quantity of 1, and SN2
    // is already held by the first order.
    const QString untracked =
        dm().createSaleOrder(orderHeader(500), {line(phone, 1, 500, QStringLiteral("SN2,SN3"))}, &err);
    QVERIFY2(!untracked.isEmpty(), qPrintable(err));
    QCOMPARE(dm().getSaleOrderLines(untracked).first().value(QStringLiteral("serial_no")).toString(), QString());
    // The setting is read again at most every two seconds; the next test needs it on.
    exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='serial_tracking_enabled'"));
    QTRY_VERIFY(dm().isSerialTrackingEnabled());
}

// Six orders differ only in status or branch, and each holds 5 + 1 bonus = 6 of the same cable, so
// an order wrongly counted or left out shifts the result by a visible amount.
void SaleOrdersTest::reservedStockCountsOpenOrdersOfTheBranch()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 100);
    const int main = m_session.biz.mainBranch;
    const int second = m_session.biz.secondBranch;
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, status, branch_id) VALUES ('O-OPEN', 'Draft', ?), "
                        "('O-CONF', 'Confirmed', ?), ('O-CANC', 'Cancelled', ?), ('O-CONV', 'Converted', ?), "
                        "('O-ELSE', 'Draft', ?), ('O-NONE', 'Draft', 0)"),
         {main, main, main, main, second});
    // New rows take the current branch; a legacy order has none.
    exec(QStringLiteral("UPDATE sale_orders SET branch_id=0 WHERE order_id='O-NONE'"));
    for (const char* order : {"O-OPEN", "O-CONF", "O-CANC", "O-CONV", "O-ELSE", "O-NONE"})
        exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, qty, bonus_qty) VALUES (?, ?, 5, 1)"),
             {QLatin1String(order), cable});
    // Were the bonus of -3 added as it stands, this line would pull the total down to 11 instead
    // of raising it from 12 to 14.
    exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, qty, bonus_qty) VALUES ('O-OPEN', ?, 2, -3)"),
         {cable});

    // 5 + 1 bonus, 2 with a negative bonus counting none, and 5 + 1: open orders of this branch.
    QCOMPARE(dm().getReservedStock(cable), 14.0);
    // The order named in the second argument is left out, here 14 - 6 = 8. An edit needs this so
    // as not to compete with its own lines.
    QCOMPARE(dm().getReservedStock(cable, QStringLiteral("O-CONF")), 8.0);
    QCOMPARE(dm().getReservedStock(0), 0.0);

    // A file whose open-orders index could not be made still counts what is reserved.
    const QString openIndex = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND "
                                                    "name='idx_sale_orders_open_branch'"))
                                  .toString();
    // An empty text would mean the index is missing or renamed, and then the drop and the rebuild
    // below would test nothing.
    QVERIFY(!openIndex.isEmpty());
    exec(QStringLiteral("DROP INDEX idx_sale_orders_open_branch"));
    QCOMPARE(dm().getReservedStock(cable), 14.0);
    // sqlite_master keeps the CREATE statement, so running it again restores the same index.
    exec(openIndex);
    QCOMPARE(dm().getReservedStock(cable), 14.0);

    // An administrator in All Branches mode counts every live branch, never orders without one.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    // The 6 of O-ELSE join the 14 of the main branch; O-NONE stays out, or this would be 26.
    QCOMPARE(dm().getReservedStock(cable), 20.0);
    exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {second});
    // With the second branch inactive, the 6 of O-ELSE drop out again.
    QCOMPARE(dm().getReservedStock(cable), 14.0);
    QVERIFY(BranchContext::instance().setAllBranchesMode(false));

    // O-NONE also has branch 0, so a plain match on the branch id would return 6 here. No current
    // branch has to mean nothing is counted.
    dm().setCurrentBranchId(0);
    QCOMPARE(dm().getReservedStock(cable), 0.0);
}

// Of 5 cables O-1 holds 3, which leaves 2 to reserve. All the refusals and successes below turn on
// that remainder.
void SaleOrdersTest::stockCheckCountsBonusAndEarlierLines()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 5);
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, status, branch_id) VALUES ('O-1', 'Draft', ?)"),
         {m_session.biz.mainBranch});
    exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, qty) VALUES ('O-1', ?, 3)"), {cable});
    QString err;
    // 2 + 1 bonus makes 3, one more than is free. The message names only the 2 ordered, although
    // the bonus is what tips the check.
    QVERIFY(dm().createSaleOrder(orderHeader(200), {withBonus(line(cable, 2, 100), 1)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Not enough stock to reserve Cable. Actual stock: 5, already reserved: 3, "
                                 "requested: 2"));
    // Two lines of one item: the second counts the first.
    QVERIFY(dm().createSaleOrder(orderHeader(200), {line(cable, 1, 100), line(cable, 1.5, 100)}, &err).isEmpty());
    // The first line takes 1, so 3 + 1 = 4 count as reserved and the 1.5 of the second line no
    // longer fits into the 1 that is left.
    QCOMPARE(err, QStringLiteral("Not enough stock to reserve Cable. Actual stock: 5, already reserved: 4, "
                                 "requested: 1.5"));
    // Taking exactly the 2 that are free is allowed.
    const QString id = dm().createSaleOrder(orderHeader(200), {line(cable, 2, 100)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    // An edit counts the bonus too, and never its own old lines.
    QVERIFY(!dm().updateSaleOrder(id, orderHeader(200), {withBonus(line(cable, 2, 100), 1)}, &err));
    // Reserved is 3 and not 5 because the order's own 2 are left out; 2 + 1 bonus still exceeds
    // the 2 free.
    QCOMPARE(err, QStringLiteral("Not enough stock to reserve Cable. Actual stock: 5, other reserved: 3, "
                                 "requested: 2"));
    // Saving the order with the same quantity must pass even though stock is now fully reserved,
    // which works only if its own lines are not counted against it.
    QVERIFY2(dm().updateSaleOrder(id, orderHeader(200), {line(cable, 2, 100)}, &err), qPrintable(err));

    // A service is never stock-checked.
    exec(QStringLiteral("UPDATE items SET item_type='Service' WHERE id=?"), {cable});
    QVERIFY2(!dm().createSaleOrder(orderHeader(200), {line(cable, 50, 100)}, &err).isEmpty(), qPrintable(err));
}

// Qt Test runs refusedLines once for each row. A row carries two messages because creating and
// editing word the same refusal differently, except for an unknown serial.
void SaleOrdersTest::refusedLines_data()
{
    QTest::addColumn<QString>("serials");
    QTest::addColumn<double>("qty");
    QTest::addColumn<bool>("missingItem");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("updated");
    QTest::newRow("item missing") << QString() << 1.0 << true << QStringLiteral("Item not found.")
                                  << QStringLiteral("Invalid product or quantity.");
    QTest::newRow("zero quantity") << QString() << 0.0 << false << QStringLiteral("Invalid quantity.")
                                   << QStringLiteral("Invalid product or quantity.");
    // The number of serials needed is the quantity cut down to a whole number, 2 for 2.7 and not
    // 3, so a single serial is too few.
    QTest::newRow("2.7 needs two serials") << QStringLiteral("A1") << 2.7 << false
                                           << QStringLiteral("Select 2 serial(s) for Phone")
                                           << QStringLiteral("Serial count does not match quantity.");
    // Two pieces match the quantity of 2, so the count passes and the refusal comes from comparing
    // serials without regard to case.
    QTest::newRow("A1 and a1") << QStringLiteral("A1,a1") << 2.0 << false
                               << QStringLiteral("Duplicate or empty serial selected.")
                               << QStringLiteral("Duplicate or empty serial.");
    // The blank counts as a piece: three pieces for a quantity of 3 get past the count and are
    // then refused for the empty one. If blanks were dropped first, the message would be about the
    // count.
    QTest::newRow("a blank piece") << QStringLiteral("A1, ,A2") << 3.0 << false
                                   << QStringLiteral("Duplicate or empty serial selected.")
                                   << QStringLiteral("Duplicate or empty serial.");
    // A1 is free and the count is right, so ZZ alone causes the refusal.
    QTest::newRow("unknown serial") << QStringLiteral("A1,ZZ") << 2.0 << false
                                    << QStringLiteral("Serial 'ZZ' is not available for reservation.")
                                    << QStringLiteral("Serial 'ZZ' is not available for reservation.");
}

// Each bad line is tried twice, in a new order and in an edit of a good one, and neither attempt
// may leave a trace.
void SaleOrdersTest::refusedLines()
{
    QFETCH(QString, serials);
    QFETCH(double, qty);
    QFETCH(bool, missingItem);
    QFETCH(QString, created);
    QFETCH(QString, updated);
    // Five units with one held by the good order leave four, more than the 3 the largest row asks
    // for, so no row fails for lack of stock instead of its own reason.
    const int phone = stockedItem(QStringLiteral("Phone"), 5, {QStringLiteral("A1"), QStringLiteral("A2"),
                                                               QStringLiteral("A3"), QStringLiteral("A4"),
                                                               QStringLiteral("A5")});
    QString err;
    const QString id = dm().createSaleOrder(orderHeader(100), {line(phone, 1, 100, QStringLiteral("A3"))}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    const QVariantMap bad = line(missingItem ? phone + 1000 : phone, qty, 100, serials);
    QVERIFY(dm().createSaleOrder(orderHeader(100), {bad}, &err).isEmpty());
    QCOMPARE(err, created);
    QVERIFY(!dm().updateSaleOrder(id, orderHeader(100), {bad}, &err));
    QCOMPARE(err, updated);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_orders")), 1);
    // The good order must still hold A3 after the refused edit, and the count below shows that A1
    // or A2 was not left reserved by a half-done attempt.
    QCOMPARE(serialState(QStringLiteral("A3")), QStringLiteral("Reserved/") + id);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Reserved'")), 1);
}

// The first line of the edit is fine by itself and the second asks for 9 of 1 cable, so header,
// lines, serials and outbox must all stay as they were.
void SaleOrdersTest::failedUpdateKeepsTheOldOrder()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("K1"), QStringLiteral("K2")});
    const int cable = stockedItem(QStringLiteral("Cable"), 1);
    QString err;
    const QString id = dm().createSaleOrder(orderHeader(100), {line(phone, 1, 100, QStringLiteral("K1"))}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    // Emptied after the creation, so that the count of 0 at the end speaks only for the failed
    // edit.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // The total of 900 and the serial K2 differ from the stored order on purpose, so anything
    // written by mistake would show.
    QVERIFY(!dm().updateSaleOrder(id, orderHeader(900),
                                  {line(phone, 1, 100, QStringLiteral("K2")), line(cable, 9, 100)}, &err));
    QCOMPARE(err, QStringLiteral("Not enough stock to reserve Cable. Actual stock: 1, other reserved: 0, requested: 9"));
    QCOMPARE(dm().getSaleOrder(id).value(QStringLiteral("total")).toDouble(), 100.0);
    QCOMPARE(dm().getSaleOrderLines(id).size(), 1);
    QCOMPARE(serialState(QStringLiteral("K1")), QStringLiteral("Reserved/") + id);
    // The note is still "opening": a serial that was reserved and then released would read "In
    // Stock/" with no note.
    QCOMPARE(serialState(QStringLiteral("K2")), QStringLiteral("In Stock/opening"));
    QCOMPARE(outboxCount(), 0);
}

// One order with 100 received is edited with a slightly lower, a lower and a higher advance, then
// without its customer, and finally deleted.
void SaleOrdersTest::advanceOnlyGrows()
{
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    const int cable = stockedItem(QStringLiteral("Cable"), 10);
    const QList<QVariantMap> lines{line(cable, 1, 100)};
    QString err;
    const QString id = dm().createSaleOrder(orderAdvance(orderHeader(500, QStringLiteral("C-1")), 100, till), lines, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    // 99.995 is only 0.005 under the recorded 100 and passes as the same amount; the stored
    // advance stays 100. One step further, 99.99 is a full 0.01 under and is refused.
    QVERIFY2(dm().updateSaleOrder(id, orderAdvance(orderHeader(500, QStringLiteral("C-1")), 99.995, till), lines, &err),
             qPrintable(err));
    QCOMPARE(dm().getSaleOrder(id).value(QStringLiteral("advance_amount")).toDouble(), 100.0);
    QVERIFY(!dm().updateSaleOrder(id, orderAdvance(orderHeader(500, QStringLiteral("C-1")), 99.99, till), lines, &err));
    QCOMPARE(err, QStringLiteral("A recorded advance cannot be reduced or removed while editing."));
    QVERIFY2(dm().updateSaleOrder(id, orderAdvance(orderHeader(500, QStringLiteral("C-1")), 150, till), lines, &err),
             qPrintable(err));
    // Raising 100 to 150 posts only the difference of 50. Posting the new amount in full would
    // give 250.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(credit) FROM account_transactions WHERE account_id=?"), {till}).toDouble(),
             150.0);
    // This header has no advance fields either, yet the refusal is about the customer.
    QVariantMap noCustomer = orderHeader(500);
    noCustomer.remove(QStringLiteral("customer_id"));
    QVERIFY(!dm().updateSaleOrder(id, noCustomer, lines, &err));
    QCOMPARE(err, QStringLiteral("The customer cannot be changed after an advance is received."));
    QVERIFY(!dm().deleteSaleOrder(id, &err));
    QCOMPARE(err, QStringLiteral("This sale order has a recorded advance. Convert it or arrange a refund before "
                                 "deleting it."));

    // 0.009 counts as no advance: nothing posted, nobody needed, and the order can go.
    const QString small = dm().createSaleOrder(orderAdvance(orderHeader(500), 0.009, 0), lines, &err);
    QVERIFY2(!small.isEmpty(), qPrintable(err));
    QVERIFY2(dm().deleteSaleOrder(small, &err), qPrintable(err));
    // The two rows are the 100 and the 50 of the first order. The small order named account 0,
    // which did not matter because nothing was posted for it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 2);
}

// Both serials are held by one order, which is then tried in All Branches mode, as a converted
// order and after its deletion.
void SaleOrdersTest::branchRuleAndDeletion()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("D1"), QStringLiteral("D2")});
    QString err;
    const QString id =
        dm().createSaleOrder(orderHeader(100), {line(phone, 2, 100, QStringLiteral("D1,D2"))}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));

    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    QVERIFY(dm().createSaleOrder(orderHeader(100), {line(phone, 1, 100)}, &err).isEmpty());
    // The line has no serial and no phone is free, so this message also shows that the branch is
    // checked before the lines.
    QCOMPARE(err, QStringLiteral("Select an authorized branch before creating a sale order."));
    QVERIFY(!dm().deleteSaleOrder(id, &err));
    // In All Branches mode no single branch is current, so even an order of the main branch cannot
    // be deleted.
    QCOMPARE(err, QStringLiteral("Sale order belongs to another or unresolved branch."));
    QVERIFY(BranchContext::instance().setAllBranchesMode(false));

    // The lower-case status is deliberate: the refusal to edit must not depend on how it is
    // spelled.
    exec(QStringLiteral("UPDATE sale_orders SET status='converted' WHERE order_id=?"), {id});
    QVERIFY(!dm().updateSaleOrder(id, orderHeader(100), {line(phone, 1, 100)}, &err));
    QCOMPARE(err, QStringLiteral("Already converted — cannot edit."));
    // A converted order cannot be edited but can be deleted, and serials it still holds go back to
    // stock.
    QVERIFY2(dm().deleteSaleOrder(id, &err), qPrintable(err));
    QCOMPARE(serialState(QStringLiteral("D1")), QStringLiteral("In Stock/"));
    QCOMPARE(serialState(QStringLiteral("D2")), QStringLiteral("In Stock/"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_order_lines")), 0);
    // The highest rowid picks the newest row, since the creation of the order queued one of its
    // own before.
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale_order' ORDER BY rowid "
                                   "DESC LIMIT 1"))
                 .toString(),
             QStringLiteral("delete"));
    // A second deletion is an error, not a silent success.
    QVERIFY(!dm().deleteSaleOrder(id, &err));
    QCOMPARE(err, QStringLiteral("Not found."));
}

// Sets up three orders of this branch, one of them cancelled, and two of the same customer outside
// it, so each read has something it must leave out.
void SaleOrdersTest::readsFollowTheBranch()
{
    const int cable = stockedItem(QStringLiteral("Cable"), 10);
    QString err;
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!dm().createSaleOrder(orderHeader(100, QStringLiteral("C-9")), {line(cable, 1, 100)}, &err).isEmpty(),
                 qPrintable(err));
    exec(QStringLiteral("UPDATE sale_orders SET status='Cancelled' WHERE order_id='D-SO-00002'"));
    exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, branch_id) VALUES ('O-ELSE', 'C-9', ?), "
                        "('O-NONE', 'C-9', 0)"),
         {m_session.biz.secondBranch});
    exec(QStringLiteral("UPDATE sale_orders SET branch_id=0 WHERE order_id='O-NONE'"));
    // O-ELSE gets a real line, so that the empty list expected below comes from the branch rule
    // and not from an order without lines.
    exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, qty) VALUES ('O-ELSE', ?, 1)"), {cable});

    QCOMPARE(dm().countSaleOrders(QString()), 3);
    // "cancel" finds the status Cancelled, so the filter matches part of the text and ignores
    // case.
    QCOMPARE(dm().countSaleOrders(QStringLiteral("cancel")), 1);
    // The limit of 2 cuts three orders to two, and a third argument of -1 still yields the page
    // that begins with the newest order.
    const QList<QVariantMap> page = dm().getAllSaleOrders(QString(), 2, -1);
    QCOMPARE(page.size(), 2);
    // Pins the number of fields in each row; a field added to or removed from this read has to be
    // changed here too.
    QCOMPARE(page.first().size(), 21);
    QCOMPARE(page.first().value(QStringLiteral("order_id")).toString(), QStringLiteral("D-SO-00003"));
    QVERIFY(dm().getSaleOrder(QStringLiteral("O-ELSE")).isEmpty());
    QVERIFY(dm().getSaleOrderLines(QStringLiteral("O-ELSE")).isEmpty());
    // Three orders less the cancelled one. O-ELSE and O-NONE have the same customer but are not
    // orders of this branch.
    QCOMPARE(dm().getOpenSaleOrdersForCustomer(QStringLiteral("C-9")).size(), 2);
    // A blank id must not be taken as a match for orders that have no customer.
    QVERIFY(dm().getOpenSaleOrdersForCustomer(QStringLiteral("  ")).isEmpty());

    // Every branch for an administrator in All Branches mode, never the orders without one.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    // The three of the main branch and O-ELSE; O-NONE would make it five.
    QCOMPARE(dm().countSaleOrders(QString()), 4);
    QVERIFY(dm().getSaleOrder(QStringLiteral("O-NONE")).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(SaleOrdersTest)
#include "tst_saleorders.moc"
