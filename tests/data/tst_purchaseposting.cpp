// Posting a purchase invoice: its number, stock, average cost, bonus units, serials,
// batches, its payment inside the same transaction, the outbox rows, and that a refused
// line leaves nothing behind.

#include "purchasefixture.h"
#include "support/testmain.h"

#include <QScopeGuard>

using namespace PurchaseFixture;

// Posts purchase invoices through createPurchase and then reads the outcome back, partly with
// plain SQL and partly with the manager's own getters. A posting answers with its invoice number;
// a refusal answers with an empty string and a message in err, so the tests check both. The tests
// share one session, which init() resets before each of them, and expectations such as the first
// number or an empty purchases table rest on that. Where a test counts outbox rows it empties
// sync_outbox after its own setup, so that only the posting is counted.
class PurchasePostingTest : public QObject
{
    Q_OBJECT

private slots:
    // Opened once for the whole class; if this check fails, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before every test function and before every data row, so no row of a table-driven test
    // sees what the previous one posted.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void numbersPerBranchAndDevice();
    void bonusUnitsShareThePaidValue();
    void serialsAndBonusRow();
    void serialCountMustMatch_data();
    void serialCountMustMatch();
    void serialAlreadyOnFileIsRefused();
    void failingSecondLineLeavesNothing();
    void paymentCommitsWithThePurchase();
    void refusedPaymentLeavesNoPurchase();
    void anotherBranchIsRefused();
    void remoteImportWritesRowsOnly();
    void batchesOfOneItemShareTheBatch();

private:
    PurchaseSession m_session;
};

void PurchasePostingTest::numbersPerBranchAndDevice()
{
    const int item = newItem(QStringLiteral("Cable"), 10);
    QString err;
    const QString first = dm().createPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)}, &err);
    QCOMPARE(first, QStringLiteral("D-PO-00001"));
    // The same header and line a second time is not treated as a duplicate: it posts again under
    // the next number.
    QCOMPARE(dm().createPurchase(purchaseHeader(50), {purchaseLine(item, 5, 10)}, &err), QStringLiteral("D-PO-00002"));

    // Both parts of the prefix change here: the branch code becomes BR2, and the device code "k-7"
    // shows up in the number as K7, upper-cased and without its hyphen.
    exec(QStringLiteral("UPDATE branches SET code='BR2' WHERE id=?"), {m_session.biz.secondBranch});
    QVERIFY(DatabaseManager::adoptAssignedDeviceCode(QStringLiteral("biz1"), QStringLiteral("k-7")));
    // A failing QCOMPARE returns from the function at once, so the device code is put back by a
    // scope guard; otherwise the tests after it would run under K7.
    const auto restoreCode = qScopeGuard(
        [] { DatabaseManager::adoptAssignedDeviceCode(QStringLiteral("biz1"), QStringLiteral("D")); });
    // The current branch is held in two places, the manager and BranchContext, and both are moved
    // together.
    dm().setCurrentBranchId(m_session.biz.secondBranch);
    BranchContext::instance().setCurrentBranch(m_session.biz.secondBranch);
    // Counting starts again at 1 for the new branch and device, although two purchases are already
    // stored under the D prefix.
    QCOMPARE(dm().generatePurchaseId(), QStringLiteral("BR2-K7-PO-00001"));
}

void PurchasePostingTest::bonusUnitsShareThePaidValue()
{
    const int item = newItem(QStringLiteral("Toner"), 0);
    // Ten units paid at 100 and two free ones; the empty braces are the serials.
    QVariantMap l = purchaseLine(item, 10, 100, {}, 2);
    l.insert(QStringLiteral("batch_no"), QStringLiteral("B-7"));
    l.insert(QStringLiteral("expiry_date"), QStringLiteral("2027-01-31"));
    QString err;
    const QString id = dm().createPurchase(purchaseHeader(1000), {l}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));

    QCOMPARE(stockOf(item), 12.0);
    // The 1000 paid is spread over all 12 units, about 83.33 each. The item had no stock before,
    // so nothing else enters the average; the tolerance is there because 1000/12 has no exact
    // binary value.
    QVERIFY(qAbs(branchCost(item, dm().currentBranchId()) - 1000.0 / 12.0) < 1e-9);
    // The movement counts the free units (12) but keeps the invoice's unit cost of 100, not the
    // 83.33 average. The columns hold real numbers, hence the ".0" in the joined text.
    QCOMPARE(scalar(QStringLiteral("SELECT qty || ':' || unit_cost || ':' || movement FROM stock_movements WHERE note=?"),
                    {id})
                 .toString(),
             QStringLiteral("12.0:100.0:IN"));
    // The purchase line, unlike the movement, keeps paid and free units apart: 10 and 2.
    QCOMPARE(scalar(QStringLiteral("SELECT qty || ':' || bonus_qty || ':' || batch_no FROM purchase_lines "
                                   "WHERE purchase_id=?"),
                    {id})
                 .toString(),
             QStringLiteral("10.0:2.0:B-7"));
    // Free units are stock like any other, so the batch holds them too.
    QCOMPARE(scalar(QStringLiteral("SELECT qty_remaining FROM item_batches WHERE source_ref=?"), {id}).toDouble(),
             12.0);
}

void PurchasePostingTest::serialsAndBonusRow()
{
    const int item = newItem(QStringLiteral("Phone"), 0, true);
    QString err;
    // Serials are needed for the two paid units only, not for the free one. The blanks around A1
    // are deliberate: it must be stored trimmed.
    const QString id = dm().createPurchase(
        purchaseHeader(200), {purchaseLine(item, 2, 100, {QStringLiteral(" A1 "), QStringLiteral("B2")}, 1)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QCOMPARE(stockOf(item), 3.0);
    // One line handed in becomes three stored rows: one of qty 1 for each serial, and one of qty 0
    // with bonus_qty 1 for the free unit.
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=? AND qty=1 AND serial_no<>''"), {id}),
             2);
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=? AND qty=0 AND bonus_qty=1"), {id}),
             1);
    // The inner query sorts first so that the joined text comes out in a fixed order.
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(serial_no) FROM (SELECT serial_no FROM item_serials "
                                   "WHERE ref_note=? AND status='In Stock' AND branch_id=? ORDER BY serial_no)"),
                    {id, m_session.biz.mainBranch})
                 .toString(),
             QStringLiteral("A1,B2"));
}

void PurchasePostingTest::serialCountMustMatch_data()
{
    QTest::addColumn<double>("qty");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("error");
    QTest::newRow("three units, two serials") << 3.0 << QStringList{"S1", "S2"} << "Serial count must be 3 for Laptop";
    // The fraction is dropped when serials are counted, so 2.9 units ask for 2 serials; an empty
    // error means the posting must succeed.
    QTest::newRow("2.9 units need two") << 2.9 << QStringList{"S1", "S2"} << QString();
}

void PurchasePostingTest::serialCountMustMatch()
{
    QFETCH(double, qty);
    QFETCH(QStringList, serials);
    QFETCH(QString, error);
    const int item = newItem(QStringLiteral("Laptop"), 0, true);
    QString err;
    const QString id = dm().createPurchase(purchaseHeader(300), {purchaseLine(item, qty, 100, serials)}, &err);
    // The error column decides both checks: with a message the id must be empty, without one there
    // must be an id and err must stay empty.
    QCOMPARE(id.isEmpty(), !error.isEmpty());
    QCOMPARE(err, error);
}

void PurchasePostingTest::serialAlreadyOnFileIsRefused()
{
    const int item = stockedItem(QStringLiteral("Router"), 1, {QStringLiteral("R-1")});
    QString err;
    const QString id =
        dm().createPurchase(purchaseHeader(100), {purchaseLine(item, 1, 100, {QStringLiteral("R-1")})}, &err);
    QVERIFY(id.isEmpty());
    QCOMPARE(err, QStringLiteral("Serial 'R-1': this serial number is already on file for Router."));
    // The one unit is what stockedItem brought in together with R-1; the refused purchase adds
    // nothing to it.
    QCOMPARE(stockOf(item), 1.0);
    QCOMPARE(rows(QStringLiteral("purchases")), 0);

    // The same serial twice on one line is refused the same way.
    QVERIFY(dm().createPurchase(purchaseHeader(200),
                                {purchaseLine(item, 2, 100, {QStringLiteral("R-2"), QStringLiteral("R-2")})}, &err)
                .isEmpty());
    QCOMPARE(err, QStringLiteral("Serial 'R-2': this serial number is already on file for Router."));
}

void PurchasePostingTest::failingSecondLineLeavesNothing()
{
    const int item = newItem(QStringLiteral("Mouse"), 20);
    const int account = depositedAccount(QStringLiteral("Cash"), 1000);
    // The setup may have queued rows of its own; with them gone, the zero expected for sync_outbox
    // below speaks for createPurchase alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    // Total and paid are both 300, matching the lines: 10 × 20 + 1 × 100. _cash_to_post asks for
    // the payment to be booked in the same call, out of _cash_account_id.
    QVariantMap header = purchaseHeader(300, 300);
    header.insert(QStringLiteral("_cash_to_post"), 300);
    header.insert(QStringLiteral("_cash_account_id"), account);
    QString err;
    // The valid line comes first and the unknown item second, so anything written for the first
    // has to be undone when the second is refused.
    const QString id =
        dm().createPurchase(header, {purchaseLine(item, 10, 20), purchaseLine(987654, 1, 100)}, &err);
    QVERIFY(id.isEmpty());
    QCOMPARE(err, QStringLiteral("Item not found."));
    for (const char* table : {"purchases", "purchase_lines", "stock_movements", "sync_outbox"})
        QCOMPARE(rows(QLatin1String(table)), 0);
    QCOMPARE(stockOf(item), 0.0);
    QCOMPARE(branchCost(item, m_session.biz.mainBranch), 20.0);
    QCOMPARE(dm().getAccountBalance(account), 1000.0);
}

void PurchasePostingTest::paymentCommitsWithThePurchase()
{
    const int item = newItem(QStringLiteral("Keyboard"), 20);
    const int account = depositedAccount(QStringLiteral("Bank"), 1000);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVariantMap header = purchaseHeader(400, 300);
    header.insert(QStringLiteral("_cash_to_post"), 300);
    header.insert(QStringLiteral("_cash_account_id"), account);
    QString err;
    // 20 × 20 makes the total of 400; 300 of it is paid now and 100 stays due.
    const QString id = dm().createPurchase(header, {purchaseLine(item, 20, 20)}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QCOMPARE(dm().getAccountBalance(account), 700.0);
    // The account posting is tied to the purchase by its reference, which is the invoice number,
    // and the number is repeated in the description.
    QCOMPARE(scalar(QStringLiteral("SELECT type || '|' || debit || '|' || description FROM account_transactions "
                                   "WHERE reference=?"),
                    {id})
                 .toString(),
             QStringLiteral("Purchase|300.0|Purchase payment — Rahim Traders (%1)").arg(id));

    const QVariantMap payload = outboxPayload(QStringLiteral("purchase"), id);
    QCOMPARE(payload.value(QStringLiteral("purchase_id")).toString(), id);
    QCOMPARE(payload.value(QStringLiteral("branch_uuid")).toString(), QStringLiteral("uuid-main"));
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().size(), 1);
    QCOMPARE(payload.value(QStringLiteral("_cash_account_id")).toInt(), account);
    // The account travels with the record, but the instruction to post cash is taken out of the
    // payload.
    QVERIFY(!payload.contains(QStringLiteral("_cash_to_post")));
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
    // The line was handed in without its SKU: it names its product by the product's own,
    // stored and sent, so another device finds the product instead of making one up.
    const QString sku = scalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {item}).toString();
    QVERIFY(!sku.isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT sku FROM purchase_lines WHERE purchase_id=?"), {id}).toString(), sku);
    QCOMPARE(payload.value(QStringLiteral("lines")).toList().value(0).toMap().value(QStringLiteral("sku")).toString(), sku);
}

void PurchasePostingTest::refusedPaymentLeavesNoPurchase()
{
    const int item = newItem(QStringLiteral("Monitor"), 20);
    const int account = depositedAccount(QStringLiteral("Petty"), 100);
    // The account holds 100 and 500 is to be paid from it, so the payment fails and must take the
    // purchase and its stock down with it.
    QVariantMap header = purchaseHeader(500, 500);
    header.insert(QStringLiteral("_cash_to_post"), 500);
    header.insert(QStringLiteral("_cash_account_id"), account);
    QString err;
    QVERIFY(dm().createPurchase(header, {purchaseLine(item, 5, 100)}, &err).isEmpty());
    QVERIFY2(err.startsWith(QStringLiteral("Insufficient account balance.")), qPrintable(err));
    QCOMPARE(rows(QStringLiteral("purchases")), 0);
    QCOMPARE(stockOf(item), 0.0);

    // 600 is more than the 500 paid and also more than the account's 100. The message is about the
    // paid amount, so that check comes before the one on the balance.
    header.insert(QStringLiteral("_cash_to_post"), 600);
    QVERIFY(dm().createPurchase(header, {purchaseLine(item, 5, 100)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Purchase payment cannot be more than the paid amount."));
}

void PurchasePostingTest::anotherBranchIsRefused()
{
    const int item = newItem(QStringLiteral("Speaker"), 20);
    QVariantMap header = purchaseHeader(100);
    // The current branch is still the main one; a header naming another branch is refused, not
    // posted there.
    header.insert(QStringLiteral("branch_id"), m_session.biz.secondBranch);
    QString err;
    QVERIFY(dm().createPurchase(header, {purchaseLine(item, 5, 20)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Purchase requires an active, authorized current branch."));
    // With all branches shown there is no single branch to post to, so even a header without a
    // foreign branch is refused.
    BranchContext::instance().setAllBranchesMode(true);
    QVERIFY(dm().createPurchase(purchaseHeader(100), {purchaseLine(item, 5, 20)}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Purchase requires an active, authorized current branch."));
    QCOMPARE(rows(QStringLiteral("purchases")), 0);
    // All-branches mode is still on, yet the message is about the missing lines: that check comes
    // before the branch check.
    QVERIFY(dm().createPurchase(QVariantMap(), {}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Add at least one line."));
}

void PurchasePostingTest::remoteImportWritesRowsOnly()
{
    const int item = newItem(QStringLiteral("Tablet"), 50, true);
    QVariantMap header = purchaseHeader(200);
    // These keys mark a purchase that came from another device: it keeps the number it was given,
    // and its branch may differ from the current one, which a local purchase may not do.
    header.insert(QStringLiteral("_sync_remote_import"), true);
    header.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("X-PO-00009"));
    header.insert(QStringLiteral("branch_id"), m_session.biz.secondBranch);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    DatabaseManager::RemoteApplyGuard applying;
    dm().setRemoteSyncInProgress(true);
    const QString id = dm().createPurchase(header, {purchaseLine(item, 2, 100, {"T1", "T2"})}, &err);
    // Switched off before the first comparison, since a failing one would leave the function with
    // the flag still set.
    dm().setRemoteSyncInProgress(false);
    QCOMPARE(id, QStringLiteral("X-PO-00009"));
    QCOMPARE(rows(QStringLiteral("synced_purchase_imports"), QStringLiteral("purchase_id=?"), {id}), 1);
    // Only the documents and serials are written: no movement, no stock, and the average cost
    // stays at 50 although the line came in at 100.
    QCOMPARE(rows(QStringLiteral("stock_movements")), 0);
    QCOMPARE(stockOf(item), 0.0);
    QCOMPARE(branchCost(item, m_session.biz.mainBranch), 50.0);
    // The units belong to the purchase's branch, where its deletion looks for them.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("ref_note=? AND branch_id=?"),
                  {id, m_session.biz.secondBranch}),
             2);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?"), {id}).toInt(),
             m_session.biz.secondBranch);
    // An imported purchase is not queued again, so it does not travel back out to the other
    // devices.
    QCOMPARE(outboxCount(), 0);
}

void PurchasePostingTest::batchesOfOneItemShareTheBatch()
{
    const int item = newItem(QStringLiteral("Syrup"), 10);
    QVariantMap second = purchaseLine(item, 4, 10);
    second.insert(QStringLiteral("batch_no"), QStringLiteral("B"));
    QString err;
    // The first line has no batch number and the second has B. Both end up stored under B, and the
    // stock is the sum of the two, 6 + 4.
    const QString id = dm().createPurchase(purchaseHeader(100), {purchaseLine(item, 6, 10), second}, &err);
    QVERIFY2(!id.isEmpty(), qPrintable(err));
    QCOMPARE(rows(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id=? AND batch_no='B'"), {id}), 2);
    QCOMPARE(stockOf(item), 10.0);
}

ORVANE_TEST_GUILESS_MAIN(PurchasePostingTest)
#include "tst_purchaseposting.moc"
