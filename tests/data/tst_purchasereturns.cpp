// Purchase returns: what a supplier's purchases can still send back, the posting of one
// return and of a batch (stock, serials, the purchase's paid, the refund received), the
// stock check before a batch, the refusals, and deleting a return.

#include "salefixture.h"
#include "support/testmain.h"
#include "support/openingswatch.h"

using namespace SaleFixture;

namespace {

// A purchase of the main branch from supplier "S-1", its lines given as (item, qty, cost,
// serials); the goods themselves come in through stock-in.
void storedPurchase(const QString& purchaseId, const QString& date, double total, double paid,
                    const QList<QVariantMap>& lines)
{
    // Written straight into the tables instead of through createPurchase, so total and paid can be
    // chosen freely and need not match the lines: the batch test stores a total of 500 over a
    // single line worth 250. The purchase belongs to whatever branch is current at the time of the
    // call.
    exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, paid, "
                        "branch_id) VALUES (?, 'S-1', 'Rahim Traders', ?, ?, ?, ?)"),
         {purchaseId, date, total, paid, dm().currentBranchId()});
    // The name is looked up from the item, so the item must exist first. Serials go into one row
    // as given, "S1,S2" for instance, while createPurchase stores a row for each serial.
    for (const QVariantMap& l : lines)
        exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, serial_no) "
                            "VALUES (?, ?, (SELECT name FROM items WHERE id=?), ?, ?, ?)"),
             {purchaseId, l.value(QStringLiteral("item_id")), l.value(QStringLiteral("item_id")),
              l.value(QStringLiteral("qty")), l.value(QStringLiteral("unit_cost")), l.value(QStringLiteral("serial_no"))});
}

// Serves both sides: as a line of the stored purchase and as a line of the return. storedPurchase
// does not read return_amount, which is the line's value, 4 × 50 = 200 for example.
QVariantMap bought(int itemId, double qty, double cost, const QString& serials = QString())
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("return_amount"), qty * cost},
            {QStringLiteral("serial_no"), serials}};
}

// The header of a return. The value is taken as given and not added up from the lines, so a test
// can set it apart from them. The refund is the part received back in money, and an accountId of 0
// stands for no account chosen.
QVariantMap supplierReturn(const QString& purchaseId, double value, double refund, int accountId)
{
    return {{QStringLiteral("purchase_invoice"), purchaseId},
            {QStringLiteral("supplier_id"), QStringLiteral("S-1")},
            {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
            {QStringLiteral("total_amount"), value},
            {QStringLiteral("refund_amount"), refund},
            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
            {QStringLiteral("account_id"), accountId}};
}

// A refund lowers the purchase's paid and deleting the return raises it again, so the tests read
// it to see whether money was counted.
double paidOn(const QString& purchaseId)
{
    return scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {purchaseId}).toDouble();
}

} // namespace

// Each test brings goods in with stockedItem, stores a purchase to match with storedPurchase, and
// then sends lines back through createPurchaseReturn or its batch form. Stock and purchase are set
// up independently, which lets a test hold less stock than was bought. An openings watch is
// started once the setup is done and checked again as the test goes on.
class PurchaseReturnsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        // The tests use the invoice number P-1 again and again; lines left over from an earlier
        // one would count as bought on it.
        exec(QStringLiteral("DELETE FROM purchase_lines"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void returningGoodsAndDeletingTheReturn();
    void refusals_data();
    void refusals();
    void batchChecksStockFirst();
    void serialsLeaveAndComeBack();
    void returnableLines();
    void theProductsTransactionsListPurchaseReturns();

private:
    SaleSession m_session;
};

void PurchaseReturnsTest::returningGoodsAndDeletingTheReturn()
{
    const int bolt = stockedItem(QStringLiteral("Bolt"), 10, {}, 50);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    // 400 of 500 paid: of the 200 sent back, 100 comes off the due, and up to 100 of what was
    // paid can come back in money.
    storedPurchase(QStringLiteral("P-1"), QStringLiteral("2026-02-01"), 500, 400, {bought(bolt, 10, 50)});
    // Emptied after the setup so that the outbox counts below concern the return alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // A batch of one document; each entry pairs a return header with its lines.
    const QStringList numbers =
        dm().createPurchaseReturns({{supplierReturn(QStringLiteral("P-1"), 200, 30, till), {bought(bolt, 4, 50)}}},
                                   &err);
    QVERIFY2(numbers.size() == 1, qPrintable(err));
    const QString ret = numbers.first();
    QCOMPARE(ret, QStringLiteral("D-PR-000001"));
    QCOMPARE(stockOf(bolt), 6.0);
    // Goods going out are booked as a negative quantity, at the cost they were bought for.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND movement='PURCHASE_RETURN' "
                                  "AND qty=-4 AND unit_cost=50"),
                   {bolt}),
             1);
    // Only the money received comes off paid, 400 − 30. The 200 of goods sent back does not touch
    // the stored total, which stays at 500.
    QCOMPARE(paidOn(QStringLiteral("P-1")), 370.0);
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM purchases WHERE purchase_id='P-1'")).toDouble(), 500.0);
    QCOMPARE(dm().getAccountBalance(till), 30.0);
    QCOMPARE(scalar(QStringLiteral("SELECT type FROM account_transactions WHERE reference=?"), {ret}).toString(),
             QStringLiteral("Purchase Return Refund"));
    QCOMPARE(outboxCount(QStringLiteral("purchase_return")), 1);
    QCOMPARE(outboxPayload(QStringLiteral("purchase_return"), ret).value(QStringLiteral("lines")).toList().size(), 1);
    // Looked up by purchase, item and serial; the serial is empty for goods that carry none.
    QCOMPARE(dm().getReturnedQtyForPurchaseLine(QStringLiteral("P-1"), bolt, QString()), 4.0);
    QCOMPARE(dm().countPurchaseReturns(QStringLiteral("Rahim")), 1);
    // Zeros as the last two arguments do not cut the list to nothing: the one return is still
    // listed.
    QCOMPARE(dm().getAllPurchaseReturns(QString(), 0, 0).size(), 1);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

    // The refund must still be in its account to be taken back: tea bought out of it, as the
    // expense page books it.
    DatabaseManager::ExpenseInput tea;
    tea.title = QStringLiteral("Tea");
    tea.category = QStringLiteral("Office");
    tea.amount = 20;
    tea.date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    tea.paymentMethod = QStringLiteral("Cash");
    tea.accountId = till;
    QString title;
    // The till held the 30 refunded; the expense leaves 10, too little to give the 30 back.
    QVERIFY2(dm().saveExpense(0, m_session.biz.mainBranch, tea, &title, &err) > 0, qPrintable(err));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QVERIFY(!dm().deletePurchaseReturn(ret, &err));
    QVERIFY2(err.startsWith(QStringLiteral("Insufficient account balance.")), qPrintable(err));
    // The refused deletion has not put the four bolts back either.
    QCOMPARE(stockOf(bolt), 6.0);
    // Brings the till to exactly 30, which is enough: the deletion may empty the account.
    QVERIFY(dm().linkPaymentToAccount(till, 20, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                      QStringLiteral("Cash"), QStringLiteral("DEP-1"), QString(), &err));

    // The queries on sync_outbox below do not filter by record number, so rows left from the
    // posting and the expense would be mixed in with those of the deletion.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QVERIFY2(dm().deletePurchaseReturn(ret, &err), qPrintable(err));
    // Everything the return did is reversed: stock 6 + 4, paid 370 + 30, and the till 30 − 30.
    QCOMPARE(stockOf(bolt), 10.0);
    QCOMPARE(paidOn(QStringLiteral("P-1")), 400.0);
    QCOMPARE(dm().getAccountBalance(till), 0.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);
    // The return's own row is gone, but the stock comes back through a new movement of +4 whose
    // note names the deleted return.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND qty=4"),
                   {QStringLiteral("Purchase Return %1 deleted").arg(ret)}),
             1);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='purchase_return'")).toString(),
             QStringLiteral("delete"));
    // The other devices drop the refund's posting and take the account's new balance.
    QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='account_transactions'"))
                 .toString(),
             QStringLiteral("delete"));
    QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
    // Deleting the same return twice is refused, so stock and paid cannot be put back a second
    // time.
    QVERIFY(!dm().deletePurchaseReturn(ret, &err));
    QCOMPARE(err, QStringLiteral("Purchase return not found."));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void PurchaseReturnsTest::refusals_data()
{
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("refund");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("message");
    // A line with quantity 0 does not count as a line, so the return is treated as empty whatever
    // value its header gives.
    QTest::newRow("only zero quantities") << 0.0 << 100.0 << 0.0 << true << "No return items.";
    QTest::newRow("refund beyond the goods") << 2.0 << 100.0 << 150.0 << true
                                             << "The refund cannot exceed the value of the returned goods.";
    // With 300 still owed, a refund of 30 would also break the limit tested in the next row. The
    // account message wins, so that check comes first.
    QTest::newRow("refund with no account") << 2.0 << 100.0 << 30.0 << false
                                            << "Select the account the refund is received into.";
    // 300 of the 500 is still owed: goods worth 100 come off it, and none of the 200 paid
    // comes back in money; goods worth 350 leave 50 to pay back.
    QTest::newRow("refund while the goods are owed") << 2.0 << 100.0 << 30.0 << true
                                                     << "The refund cannot exceed 0.00, what was paid on invoice P-1 "
                                                        "beyond what is still owed on it.";
    // The limit is 350 − 300 = 50, and one hundredth more is already refused.
    QTest::newRow("refund beyond what the due leaves") << 7.0 << 350.0 << 50.01 << true
                                                       << "The refund cannot exceed 50.00, what was paid on invoice P-1 "
                                                          "beyond what is still owed on it.";
    // 10.001 is above the 10 bought and also above the 8 in stock; the purchase is checked before
    // the stock.
    QTest::newRow("more than bought") << 10.001 << 100.0 << 0.0 << true << "Return qty exceeds purchased qty for Bolt";
    // Nine is within the 10 bought but above the 8 in stock, so only the stock check can stop it.
    QTest::newRow("more than in stock") << 9.0 << 100.0 << 0.0 << true << "Insufficient stock.";
}

void PurchaseReturnsTest::refusals()
{
    QFETCH(double, qty);
    QFETCH(double, value);
    QFETCH(double, refund);
    QFETCH(bool, withAccount);
    QFETCH(QString, message);
    // Fewer in stock than the 10 bought, so that the two quantity limits can be told apart.
    const int bolt = stockedItem(QStringLiteral("Bolt"), 8, {}, 50);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    storedPurchase(QStringLiteral("P-1"), QStringLiteral("2026-02-01"), 500, 200, {bought(bolt, 10, 50)});
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY(dm().createPurchaseReturn(supplierReturn(QStringLiteral("P-1"), value, refund, withAccount ? till : 0),
                                      {bought(bolt, qty, 50)}, &err)
                .isEmpty());
    QCOMPARE(err, message);
    // Whatever the reason for the refusal, the state must be as it was before the call: stock,
    // paid, returns and outbox.
    QCOMPARE(stockOf(bolt), 8.0);
    QCOMPARE(paidOn(QStringLiteral("P-1")), 200.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);
    QCOMPARE(outboxCount(), 0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void PurchaseReturnsTest::batchChecksStockFirst()
{
    // Either return alone would fit into 6.5, the one of 3 as well as the one of 4; only together,
    // at 7, are they too much.
    const int bolt = stockedItem(QStringLiteral("Bolt"), 6.5, {}, 50);
    storedPurchase(QStringLiteral("P-1"), QStringLiteral("2026-02-01"), 500, 0, {bought(bolt, 5, 50)});
    storedPurchase(QStringLiteral("P-2"), QStringLiteral("2026-02-02"), 500, 0, {bought(bolt, 5, 50)});
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY(dm().createPurchaseReturns({{supplierReturn(QStringLiteral("P-1"), 0, 0, 0), {bought(bolt, 3, 50)}},
                                        {supplierReturn(QStringLiteral("P-2"), 0, 0, 0), {bought(bolt, 4, 50)}}},
                                       &err)
                .isEmpty());
    // The batch adds up quantities per item across its documents before posting. Its message gives
    // the item and both figures, unlike the bare "Insufficient stock." of a single return.
    QCOMPARE(err, QStringLiteral("Not enough stock for Bolt (in stock 6.5, returning 7)"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);

    // The second document fails on its own check: the first is not kept either.
    QVERIFY(dm().createPurchaseReturns({{supplierReturn(QStringLiteral("P-1"), 0, 0, 0), {bought(bolt, 3, 50)}},
                                        {supplierReturn(QStringLiteral("P-2"), 100, 30, 0), {bought(bolt, 2, 50)}}},
                                       &err)
                .isEmpty());
    // This time 3 + 2 fits the stock, so the batch passes the first check and fails on the second
    // document, which has a refund of 30 and no account.
    QCOMPARE(err, QStringLiteral("Select the account the refund is received into."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);
    QCOMPARE(stockOf(bolt), 6.5);

    const QStringList numbers =
        dm().createPurchaseReturns({{supplierReturn(QStringLiteral("P-1"), 0, 0, 0), {bought(bolt, 3, 50)}},
                                    {supplierReturn(QStringLiteral("P-2"), 0, 0, 0), {bought(bolt, 2, 50)}}},
                                   &err);
    // Numbering starts at 1: the two refused batches have used up no numbers.
    QCOMPARE(numbers, (QStringList{QStringLiteral("D-PR-000001"), QStringLiteral("D-PR-000002")}));
    QCOMPARE(stockOf(bolt), 1.5);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void PurchaseReturnsTest::serialsLeaveAndComeBack()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {"S1", "S2"}, 100);
    storedPurchase(QStringLiteral("P-1"), QStringLiteral("2026-02-01"), 200, 0,
                   {bought(phone, 2, 100, QStringLiteral("S1,S2"))});
    // Only the serial's status is changed; the item's stock figure stays at 2.
    exec(QStringLiteral("UPDATE item_serials SET status='Sold' WHERE serial_no='S1'"));
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY(dm().createPurchaseReturn(supplierReturn(QStringLiteral("P-1"), 100, 0, 0),
                                      {bought(phone, 1, 100, QStringLiteral("S1"))}, &err)
                .isEmpty());
    QCOMPARE(err, QStringLiteral("Serial S1 is not in stock (status: Sold)"));
    // S1 is sold but S2 is still in stock, so the purchase line is still offered.
    QCOMPARE(dm().getReturnablePurchaseLines(QStringLiteral("S-1")).size(), 1);

    const QString ret = dm().createPurchaseReturn(supplierReturn(QStringLiteral("P-1"), 100, 0, 0),
                                                  {bought(phone, 1, 100, QStringLiteral("S2"))}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    // A serial sent back keeps its row and changes status, which is how deleting the return can
    // set it to In Stock again.
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='S2'")).toString(),
             QStringLiteral("Supplier Return"));
    QCOMPARE(stockOf(phone), 1.0);
    // S1 is sold and S2 has gone back, so nothing is left to return although the stock figure
    // still says 1: for goods with serials, their status decides.
    QVERIFY(dm().getReturnablePurchaseLines(QStringLiteral("S-1")).isEmpty());
    QVERIFY2(dm().deletePurchaseReturn(ret, &err), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='S2'")).toString(),
             QStringLiteral("In Stock"));
    QCOMPARE(stockOf(phone), 2.0);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void PurchaseReturnsTest::returnableLines()
{
    // Seven in stock against twelve bought on the two purchases below, so not everything bought
    // can still go back.
    const int bolt = stockedItem(QStringLiteral("Bolt"), 7, {}, 50);
    storedPurchase(QStringLiteral("P-OLD"), QStringLiteral("2026-01-01"), 100, 100, {bought(bolt, 2, 50)});
    storedPurchase(QStringLiteral("P-NEW"), QStringLiteral("2026-02-01"), 100, 40, {bought(bolt, 10, 10)});
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // The value of 25 is deliberately not the 4 × 10 = 40 of the line, to show which of them the
    // amount due follows.
    QVERIFY2(!dm().createPurchaseReturn(supplierReturn(QStringLiteral("P-NEW"), 25, 0, 0), {bought(bolt, 4, 10)}, &err)
                  .isEmpty(),
             qPrintable(err));
    QCOMPARE(stockOf(bolt), 3.0);

    const QList<QVariantMap> rows = dm().getReturnablePurchaseLines(QStringLiteral("S-1"));
    // One row for two purchases: the 3 left in stock are all offered against P-NEW, and P-OLD is
    // not listed although nothing of it was returned.
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.first();
    QCOMPARE(row.value(QStringLiteral("purchase_id")).toString(), QStringLiteral("P-NEW"));
    // Of the 10 bought, 4 have gone back and 6 remain, but only 3 are in stock; the smaller figure
    // is the limit.
    QCOMPARE(row.value(QStringLiteral("max_qty")).toDouble(), 3.0);
    QCOMPARE(row.value(QStringLiteral("in_stock")).toDouble(), 3.0);
    QCOMPARE(row.value(QStringLiteral("already_returned")).toDouble(), 4.0);
    QCOMPARE(row.value(QStringLiteral("purchased_qty")).toDouble(), 10.0);
    // 100 total − 40 paid − 25 returned = 35. The return's header value counts here, not the sum
    // of its lines.
    QCOMPARE(row.value(QStringLiteral("invoice_due")).toDouble(), 35.0);
    QCOMPARE(row.value(QStringLiteral("purchase_date")).toString(), QStringLiteral("2026-02-01"));

    // A supplier id of blanks matches nothing instead of listing every supplier's lines.
    QVERIFY(dm().getReturnablePurchaseLines(QStringLiteral("  ")).isEmpty());
    // Left to the end because it changes what the lookup answers: without a single current branch
    // nothing is offered for return.
    BranchContext::instance().setAllBranchesMode(true);
    QVERIFY(dm().getReturnablePurchaseLines(QStringLiteral("S-1")).isEmpty());
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

// The product's transactions list what went back to the supplier beside the purchase it came
// from, each once, as a return.
void PurchaseReturnsTest::theProductsTransactionsListPurchaseReturns()
{
    const int bolt = stockedItem(QStringLiteral("Bolt"), 10, {}, 50);
    storedPurchase(QStringLiteral("P-1"), QStringLiteral("2026-02-01"), 500, 500, {bought(bolt, 10, 50)});
    QString err;
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    const QStringList numbers =
        dm().createPurchaseReturns({{supplierReturn(QStringLiteral("P-1"), 150, 0, 0), {bought(bolt, 3, 50)}}}, &err);
    QVERIFY2(numbers.size() == 1, qPrintable(err));
    // Each entry is flattened to type|number|quantity|party|status, so that one comparison covers
    // all five fields.
    QStringList seen;
    for (const QVariantMap& t : dm().getItemTransactionHistory(bolt, 25, 0))
        seen << t.value(QStringLiteral("transaction_type")).toString() + QLatin1Char('|')
                    + t.value(QStringLiteral("invoice_no")).toString() + QLatin1Char('|')
                    + QString::number(t.value(QStringLiteral("qty")).toDouble()) + QLatin1Char('|')
                    + t.value(QStringLiteral("party")).toString() + QLatin1Char('|')
                    + t.value(QStringLiteral("payment_status")).toString();
    // Sorted so that the test does not depend on the order of the history. "Purchase Return" comes
    // before "Purchase|" because a blank sorts before the bar.
    seen.sort();
    // Comparing the whole list also catches an entry listed twice. The return shows its quantity
    // as a positive 3, although returns are booked as negative movements, and the purchase still
    // reads Paid because no money was refunded.
    QCOMPARE(seen, (QStringList{QStringLiteral("Purchase Return|%1|3|Rahim Traders|Returned").arg(numbers.first()),
                                QStringLiteral("Purchase|P-1|10|Rahim Traders|Paid")}));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

ORVANE_TEST_GUILESS_MAIN(PurchaseReturnsTest)
#include "tst_purchasereturns.moc"
