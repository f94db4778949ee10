// Deleting a purchase invoice: what goes back (stock, warehouse bins, models, serials,
// batches, payments and balances, the purchase price), what blocks it, and a purchase made
// on another device.

#include "purchasefixture.h"
#include "data/purchases/purchaseedits.h"
#include "support/testmain.h"

using namespace PurchaseFixture;

// Most tests follow one path: build stock with the fixture helpers, post a purchase, change
// something that matters to the deletion, then call deletePurchase. Where the deletion is refused,
// the test compares the exact message and then checks that stock, serials, lines or the purchase
// itself are as before, because a refusal must not leave a half-undone purchase.
class PurchaseDeleteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each test function and each data row. Checks such as "one purchase
    // left" count whole tables, so they rely on starting from the reset state.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void restoresEverythingPostingChanged();
    void returnsAndRmaBlock_data();
    void returnsAndRmaBlock();
    void soldSerialBlocks();
    void missingStockBlocks();
    void negativeAccountBlocks();
    void deletionOfAPurchaseMadeElsewhereTakesItsStockHere();
    void priceFallsBackToLatestPurchase();
    void allBranchesIsRefused();
    void documentsFromBeforeWarehouseStockGoBackThroughTheMainStore();

private:
    PurchaseSession m_session;
};

// Posts one purchase that touches every kind of record listed here, then deletes it and compares
// with the values from before. The lines add up to the header's 820: 10 x 50 for the charger, 2 x
// 100 for the handsets and 4 x 30 for the earbuds.
void PurchaseDeleteTest::restoresEverythingPostingChanged()
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    const int store = dm().getMainWarehouseId();
    QVERIFY(store > 0);
    const int plain = stockedItem(QStringLiteral("Charger"), 5, {}, 40);
    const int phone = newItem(QStringLiteral("Handset"), 0, true);
    const int brand = dm().addMaster(QStringLiteral("brands"), {{"name", "Acme"}});
    QString err;
    const int model = dm().addBrandModel(brand, QStringLiteral("X1"), {}, &err);
    const int modelled = newItem(QStringLiteral("Earbuds"), 30);
    QVERIFY(dm().setItemModels(modelled, {{{"model_id", model}}}, false, &err));
    const int account = depositedAccount(QStringLiteral("Till"), 1000);
    // Read instead of assumed, so the later checks hold whatever the bin contained before the
    // purchase.
    const double binBefore = dm().getWarehouseStock(plain, store);

    // Ten paid units and two free ones. Stock and bin both rise by 12, so the charger goes from 5
    // to 17.
    QVariantMap batched = purchaseLine(plain, 10, 50, {}, 2);
    batched.insert(QStringLiteral("batch_no"), QStringLiteral("LOT-1"));
    QVariantMap withModel = purchaseLine(modelled, 4, 30);
    withModel.insert(QStringLiteral("model_id"), model);
    QVariantMap header = purchaseHeader(820, 500);
    // Of the 820 only 500 is paid, from the account that holds 1000, which leaves 500 there until
    // the deletion gives it back.
    header.insert(QStringLiteral("_cash_to_post"), 500);
    header.insert(QStringLiteral("_cash_account_id"), account);
    const QString id = postPurchase(header, {batched, purchaseLine(phone, 2, 100, {"H1", "H2"}), withModel});
    QVERIFY(!id.isEmpty());
    QCOMPARE(stockOf(plain), 17.0);
    QCOMPARE(dm().getWarehouseStock(plain, store), binBefore + 12);
    QCOMPARE(dm().getAccountBalance(account), 500.0);
    // Empties the queue of what the setup and the posting put there, so that the counts at the end
    // cover the deletion alone.
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QVERIFY2(dm().deletePurchase(id, &err), qPrintable(err));
    QCOMPARE(stockOf(plain), 5.0);
    QCOMPARE(dm().getWarehouseStock(plain, store), binBefore);
    QCOMPARE(stockOf(phone), 0.0);
    QCOMPARE(stockOf(modelled), 0.0);
    // The model stays attached to the item; just its stock returns to zero.
    QCOMPARE(dm().getItemModels(modelled).first().value(QStringLiteral("stock")).toDouble(), 0.0);
    // The handsets' serial rows are removed altogether, not kept under another status, so the same
    // numbers can be received again.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("item_id=?"), {phone}), 0);
    QCOMPARE(rows(QStringLiteral("item_batches"), QStringLiteral("source_ref=?"), {id}), 0);
    QCOMPARE(rows(QStringLiteral("purchase_lines")), 0);
    QCOMPARE(rows(QStringLiteral("purchases")), 0);
    QCOMPARE(rows(QStringLiteral("account_transactions"), QStringLiteral("reference=?"), {id}), 0);
    QCOMPARE(rows(QStringLiteral("payment_links"), QStringLiteral("invoice_ref=?"), {id}), 0);
    // The ledger and the stored balance agree: moved once, not twice.
    QCOMPARE(dm().getAccountBalance(account), 1000.0);
    QCOMPARE(scalar(QStringLiteral("SELECT balance FROM accounts WHERE id=?"), {account}).toDouble(), 1000.0);
    // The deletion leaves its own movement, tagged with the purchase id, instead of erasing
    // history. It takes back 12, the free units included.
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM stock_movements WHERE note=? AND item_id=?"),
                    {QStringLiteral("PURCHASE_DELETE ") + id, plain})
                 .toDouble(),
             -12.0);
    QCOMPARE(rows(QStringLiteral("sync_outbox"), QStringLiteral("record_type='purchase' AND operation='delete'")), 1);
    QCOMPARE(outboxCount(QStringLiteral("account_transactions")), 1);
    QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
    // One movement for each of the three items on the purchase.
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 3);
}

// Each row holds a statement that ties a return or an RMA record to the purchase, and the message
// expected for it. A return may name the purchase in two ways, by its id or by the supplier's
// invoice number, and either must block.
void PurchaseDeleteTest::returnsAndRmaBlock_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error");
    const QString returns = QStringLiteral("This purchase has purchase returns and cannot be deleted.");
    QTest::newRow("return by purchase number")
        << "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, branch_id) "
           "VALUES ('PR-1', :id, 'SUP-0001', :branch)"
        << returns;
    QTest::newRow("return by the supplier's invoice number")
        << "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, branch_id) "
           "VALUES ('PR-1', 'RT-77', 'SUP-0001', :branch)"
        << returns;
    QTest::newRow("RMA case") << "INSERT INTO rma_records (purchase_id, branch_id) VALUES (:id, :branch)"
                              << "This purchase is linked to an RMA record and cannot be deleted.";
}

void PurchaseDeleteTest::returnsAndRmaBlock()
{
    QFETCH(QString, sql);
    QFETCH(QString, error);
    const int item = newItem(QStringLiteral("Fan"), 10);
    const QString id = postPurchase(purchaseHeader(100), {purchaseLine(item, 10, 10)});
    QVERIFY(!id.isEmpty());
    QSqlQuery q(dm().database());
    q.prepare(sql);
    // The row that uses the supplier's invoice number has no :id placeholder, and binding a value
    // the statement has no place for would make exec fail.
    if (sql.contains(QLatin1String(":id")))
        q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":branch"), m_session.biz.mainBranch);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QString err;
    QVERIFY(!dm().deletePurchase(id, &err));
    QCOMPARE(err, error);
    // All ten units and the purchase row are still there after the refusal.
    QCOMPARE(stockOf(item), 10.0);
    QCOMPARE(rows(QStringLiteral("purchases")), 1);
}

void PurchaseDeleteTest::soldSerialBlocks()
{
    const int item = newItem(QStringLiteral("Camera"), 0, true);
    const QString id = postPurchase(purchaseHeader(200), {purchaseLine(item, 2, 100, {"C1", "C2"})});
    QVERIFY(!id.isEmpty());
    // Marks one of the two serials as sold directly in the table, without a sale, because the
    // serial's status alone should be enough to block.
    exec(QStringLiteral("UPDATE item_serials SET status='Sold', ref_note='D-INV-00001' WHERE serial_no='C2'"));
    QString err;
    QVERIFY(!dm().deletePurchase(id, &err));
    QCOMPARE(err, QStringLiteral("Serial C2 is no longer available; this purchase cannot be deleted."));
    // C1 could have been taken back on its own. It must still be in stock, since one missing
    // serial refuses the whole deletion.
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("serial_no='C1' AND status='In Stock'")), 1);
}

void PurchaseDeleteTest::missingStockBlocks()
{
    const int item = newItem(QStringLiteral("Lamp"), 10);
    const QString id = postPurchase(purchaseHeader(100), {purchaseLine(item, 10, 10, {}, 2)});
    QVERIFY(!id.isEmpty());
    // The purchase brought in 10 + 2 free = 12 units. With 11 left the paid quantity is covered
    // but the total is not, so this fails only if free units are counted too.
    exec(QStringLiteral("UPDATE item_branch_stock SET qty=11 WHERE item_id=?"), {item});
    QString err;
    QVERIFY(!dm().deletePurchase(id, &err));
    QCOMPARE(err, QStringLiteral("Not enough stock to reverse purchase line for Lamp."));
    QCOMPARE(rows(QStringLiteral("purchase_lines")), 1);
}

// Reversing a purchase also reverses the money linked to it, and here that would overdraw the
// account. The balance runs 100 + 200 refund = 300, then 300 - 200 spent = 100; taking the refund
// back would give 100 - 200 = -100.
void PurchaseDeleteTest::negativeAccountBlocks()
{
    const int item = newItem(QStringLiteral("Desk"), 10);
    const int account = depositedAccount(QStringLiteral("Drawer"), 100);
    const QString id = postPurchase(purchaseHeader(100), {purchaseLine(item, 10, 10)});
    QVERIFY(!id.isEmpty());
    // A refund of 200 on the purchase's reference: taking it back would leave -100.
    QString err;
    QVERIFY(dm().linkPaymentToAccount(account, 200, true, QStringLiteral("Purchase"), QStringLiteral("refund"),
                                      QStringLiteral("Cash"), id + QStringLiteral("-R"), id, &err));
    // The expense is worked out from the balance read here, so exactly 100 remains. It carries no
    // link to the purchase, so the deletion has no claim on it.
    const double before = dm().getAccountBalance(account);
    // Take the deposit out, so only the refund holds the balance up.
    QVERIFY(dm().linkPaymentToAccount(account, before - 100, false, QStringLiteral("Expense"), QStringLiteral("spent"),
                                      QStringLiteral("Cash"), QStringLiteral("EXP-1"), QString(), &err));
    QVERIFY(!dm().deletePurchase(id, &err));
    QCOMPARE(err, QStringLiteral("The linked payment cannot be reversed because account %1 would have a negative "
                                 "balance (৳ -100.00). Add funds or reconcile the account, then try again.")
                      .arg(account));
    QCOMPARE(dm().getAccountBalance(account), 100.0);
    QCOMPARE(rows(QStringLiteral("purchases")), 1);
}

// A purchase made on another device, deleted here: its stock leaves this device as a
// local deletion's does, with a movement of this device's own, queued to travel; its
// serials and dated batches go with it.
void PurchaseDeleteTest::deletionOfAPurchaseMadeElsewhereTakesItsStockHere()
{
    const int item = stockedItem(QStringLiteral("Printer"), 3, {}, 70);
    const int phone = newItem(QStringLiteral("Handset"), 0, true);
    QVariantMap header = purchaseHeader(300);
    header.insert(QStringLiteral("_sync_remote_import"), true);
    header.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("Z-PO-00001"));
    header.insert(QStringLiteral("branch_id"), m_session.biz.mainBranch);
    QVariantMap batched = purchaseLine(item, 2, 100);
    batched.insert(QStringLiteral("batch_no"), QStringLiteral("LOT-Z"));
    QString id;
    {
        // The guard lasts to the end of this block. The import runs under it as a remote change,
        // while the deletion further down must run outside it, as a local one.
        DatabaseManager::RemoteApplyGuard applying;
        id = postPurchase(header, {batched, purchaseLine(phone, 1, 100, {"Z1"})});
    }
    QCOMPARE(id, QStringLiteral("Z-PO-00001"));
    pulledMovement(item, 2, id, QStringLiteral("mv-z1-printer"));
    pulledMovement(phone, 1, id, QStringLiteral("mv-z1-phone"));
    // Import and pulled movement together count the goods once: 3 + 2 = 5, not 7.
    QCOMPARE(stockOf(item), 5.0);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QString err;
    QVERIFY2(dm().deletePurchase(id, &err), qPrintable(err));
    QCOMPARE(stockOf(item), 3.0);
    QCOMPARE(stockOf(phone), 0.0);
    // The sum of the movements must equal the stored stock, or a later recount from them would
    // change it. The handset's movements cancel out as +1 and -1.
    QCOMPARE(movementSum(item), 3.0);
    QCOMPARE(movementSum(phone), 0.0);
    QCOMPARE(rows(QStringLiteral("stock_movements"), QStringLiteral("note='PURCHASE_DELETE Z-PO-00001'")), 2);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
    QCOMPARE(rows(QStringLiteral("item_serials"), QStringLiteral("serial_no='Z1'")), 0);
    QCOMPARE(rows(QStringLiteral("item_batches"), QStringLiteral("source_ref='Z-PO-00001'")), 0);
    // The mark of the import goes as well, so nothing still refers to the deleted purchase.
    QCOMPARE(rows(QStringLiteral("synced_purchase_imports")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='purchase'")).toString(),
             QStringLiteral("delete"));
}

// After the newest purchase is gone, the branch cost must come from the latest one left that has a
// price: 15, not the deleted 20, the older 10 or the free unit's nothing. Stock goes from 1 + 2 +
// 1 = 4 to 3.
void PurchaseDeleteTest::priceFallsBackToLatestPurchase()
{
    const int item = newItem(QStringLiteral("Scanner"), 5, true);
    QVariantMap first = purchaseHeader(10);
    first.insert(QStringLiteral("purchase_date"), QStringLiteral("2026-03-01"));
    QVERIFY(!postPurchase(first, {purchaseLine(item, 1, 10, {"S1"})}).isEmpty());
    // The middle purchase's free unit has a row of its own, which carries no price.
    QVariantMap middle = purchaseHeader(15);
    middle.insert(QStringLiteral("purchase_date"), QStringLiteral("2026-03-05"));
    QVERIFY(!postPurchase(middle, {purchaseLine(item, 1, 15, {"S2"}, 1)}).isEmpty());
    const QString latest = postPurchase(purchaseHeader(20), {purchaseLine(item, 1, 20, {"S3"})});
    QVERIFY(!latest.isEmpty());
    QString err;
    QVERIFY2(dm().deletePurchase(latest, &err), qPrintable(err));
    QCOMPARE(branchCost(item, m_session.biz.mainBranch), 15.0);
    QCOMPARE(stockOf(item), 3.0);
}

void PurchaseDeleteTest::allBranchesIsRefused()
{
    const int item = newItem(QStringLiteral("Clock"), 10);
    const QString id = postPurchase(purchaseHeader(100), {purchaseLine(item, 1, 10)});
    // The purchase was posted while a single branch was current, so the mode alone causes the
    // refusal.
    BranchContext::instance().setAllBranchesMode(true);
    QString err;
    QVERIFY(!dm().deletePurchase(id, &err));
    QCOMPARE(err, QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only."));
    // BranchContext is a shared instance, so the mode is switched back. It also has to be off for
    // the next call to get as far as looking for the purchase.
    BranchContext::instance().setAllBranchesMode(false);
    QVERIFY(!dm().deletePurchase(QStringLiteral("D-PO-99999"), &err));
    QCOMPARE(err, QStringLiteral("Purchase not found."));
}

// Documents made before warehouse stock was switched on name no bin: deleting an earlier
// sale, editing an earlier purchase and deleting it take their stock back through the Main
// Store, which the switch filled; a switch off and on again after such a change brings the
// bins up to the branch's stock instead of refusing.
void PurchaseDeleteTest::documentsFromBeforeWarehouseStockGoBackThroughTheMainStore()
{
    const int fan = stockedItem(QStringLiteral("Fan"), 30, {}, 100);
    QString err;
    // Stock so far runs 30 - 2 - 1 + 5 = 32, with no bin recorded on any of the three documents.
    const QString first = dm().createSale(header(200), {line(fan, 2, 100)}, &err);
    QVERIFY2(!first.isEmpty(), qPrintable(err));
    const QString second = dm().createSale(header(100), {line(fan, 1, 100)}, &err);
    QVERIFY2(!second.isEmpty(), qPrintable(err));
    const QString bought = postPurchase(purchaseHeader(500), {purchaseLine(fan, 5, 100)});
    QVERIFY(!bought.isEmpty());
    QCOMPARE(stockOf(fan), 32.0);

    QVERIFY2(dm().setWarehouseEnabled(true, &err), qPrintable(err));
    const int store = dm().getMainWarehouseId();
    // Reads the bin table directly, to be compared with the branch's stock after each step.
    // COALESCE turns the null sum of no rows into 0.
    const auto inStore = [fan, store] {
        return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_warehouse_stock WHERE item_id=? "
                                     "AND warehouse_id=?"),
                      {fan, store})
            .toDouble();
    };
    QCOMPARE(inStore(), 32.0);

    // Undoing the sale puts 2 back: 32 + 2 = 34 in both places.
    QVERIFY2(dm().deleteSale(first, &err), qPrintable(err));
    QCOMPARE(stockOf(fan), 34.0);
    QCOMPARE(inStore(), 34.0);
    // The purchase shrinks from 5 to 3, so 2 units leave. The deletion after it must take the
    // edited 3, not the first 5: 34 - 2 - 3 = 29.
    QVERIFY2(PurchaseEdits::updatePurchase(bought, purchaseHeader(300), {purchaseLine(fan, 3, 100)}, &err),
             qPrintable(err));
    QCOMPARE(stockOf(fan), 32.0);
    QCOMPARE(inStore(), 32.0);
    QVERIFY2(dm().deletePurchase(bought, &err), qPrintable(err));
    QCOMPARE(stockOf(fan), 29.0);
    QCOMPARE(inStore(), 29.0);

    // Off, an earlier sale deleted, on again: the bins take what moved meanwhile.
    QVERIFY2(dm().setWarehouseEnabled(false, &err), qPrintable(err));
    // With warehouses off only the branch's stock moves, to 30, while the bins last held 29.
    // Switching on again must close that gap of one.
    QVERIFY2(dm().deleteSale(second, &err), qPrintable(err));
    QCOMPARE(stockOf(fan), 30.0);
    QVERIFY2(dm().setWarehouseEnabled(true, &err), qPrintable(err));
    QCOMPARE(inStore(), 30.0);
    QCOMPARE(movementSum(fan), 30.0);
    QVERIFY2(dm().setWarehouseEnabled(false, &err), qPrintable(err));
}

ORVANE_TEST_GUILESS_MAIN(PurchaseDeleteTest)
#include "tst_purchasedelete.moc"
