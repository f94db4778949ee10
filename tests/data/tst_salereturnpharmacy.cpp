// Returning medicines: with the pharmacy engine installed a sale return books the returned
// quantity back into the batches it was sold from, inside the return's transaction, queues
// those batch records for the other devices, and the only stock movement written is the
// return's own; deleting the return takes the booking back, unless the medicine has been
// sold again since.

#include "salefixture.h"
#include "support/stockidentities.h"
#include "support/testmain.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"

using namespace SaleFixture;

// Runs a medicine's sale, return and deletion of the return through the data layer and the
// pharmacy engine on one database, then reads the batch tables directly. The session is opened and
// reset once, and there is no init() between tests, so items, batches and the W-PH shelf stay for
// the next test and the next data row. A new test must therefore bring its own item and batch
// number, or filter its queries by item.
class SaleReturnPharmacyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
        // The hooks are what let the data layer's returns reach the medicine batches. Without the
        // module, a return of a sale that has batch rows is refused, as tst_salereturns.cpp
        // checks.
        Pharmacy::installDataLayerHooks();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void returnedMedicineGoesBackIntoItsBatch();
    void theReasonSetsTheCondition_data();
    void theReasonSetsTheCondition();

private:
    SaleSession m_session;
};

// Good stock of the one batch runs 20 opened, 17 after the sale, 19 after the return, 17 after its
// deletion, 19 after the second return and 0 once the rest is sold. The second deletion then has
// nothing to take back.
void SaleReturnPharmacyTest::returnedMedicineGoesBackIntoItsBatch()
{
    const int item = stockedItem(QStringLiteral("Napa 500"), 10);
    QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), item}));
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-PH','Shelf',?,1)"),
                 {m_session.biz.mainBranch}));
    const int shelf = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-PH'")).toInt();
    QString err;
    QVariantMap h = header(15);
    // Nothing of the 15 is paid, so the returns below carry goods only and name no refund or
    // account.
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {line(item, 3, 5)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    Pharmacy::StockEngine engine(dm().database());
    engine.setLegacyMovementLog(false);
    // The batch opens after createSale(), so the sale is tied to it by the engine.sell() call with
    // the same sale id. That call leaves the sale_line_batches row whose returned_qty the return
    // raises.
    QVERIFY2(engine.openingStock(item, shelf, 20, 2, 0, QStringLiteral("B1"), QStringLiteral("2028-03-31")),
             qPrintable(engine.lastError()));
    QVERIFY2(engine.sell(saleId, 0, item, shelf, 3, 5), qPrintable(engine.lastError()));
    // Counted after the engine's own bookings, so the one extra movement expected later can only
    // be the return's.
    const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));
    QString initErr;
    QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&initErr), qPrintable(initErr));
    // Counted after initialize(), so that records this call may queue are not taken for the
    // return's.
    const int queued = count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox"));

    const QVariantMap back{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), QStringLiteral("Napa 500")},
                           {QStringLiteral("qty"), 2},
                           {QStringLiteral("unit_price"), 5},
                           {QStringLiteral("return_condition"), QStringLiteral("Good")}};
    const QString ret = dm().createSaleReturn({{QStringLiteral("sale_invoice"), saleId},
                                               {QStringLiteral("total_amount"), 10},
                                               {QStringLiteral("warehouse_id"), shelf}},
                                              {back}, &err);
    QVERIFY2(!ret.isEmpty(), qPrintable(err));
    // Two of the three sold tablets are marked as returned on the sale's batch row.
    QCOMPARE(scalar(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE sale_id=?"), {saleId}).toDouble(),
             2.0);
    // 20 opened - 3 sold + 2 returned = 19. The sum has no item filter, so it holds only while B1
    // is the only batch: this test has to run before the one below, which opens a batch for each
    // data row.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 19.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements + 1);
    // The return line keeps the batch it went back into.
    QVERIFY(scalar(QStringLiteral("SELECT batch_id FROM sale_return_items WHERE return_invoice=?"), {ret}).toLongLong() > 0);

    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox")) > queued);

    // Deleted, the return gives the two tablets up again and the sold line can come back.
    QVERIFY2(dm().deleteSaleReturn(ret, &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE return_invoice=?"), {ret}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE sale_id=?"), {saleId}).toDouble(),
             0.0);
    // The deletion takes the two out of the good bucket again, 19 - 2 = 17, and the check after it
    // finds the reversal in the medicine's own ledger under the return's number.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 17.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE movement_type="
                                  "'SALE_RETURN_REVERSAL' AND ref_id=?"),
                   {ret}),
             1);

    // Returned again and then sold on: the tablets are gone, so the return stays whole.
    const QString again = dm().createSaleReturn({{QStringLiteral("sale_invoice"), saleId},
                                                 {QStringLiteral("total_amount"), 10},
                                                 {QStringLiteral("warehouse_id"), shelf}},
                                                {back}, &err);
    QVERIFY2(!again.isEmpty(), qPrintable(err));
    // Sells all 17 + 2 = 19 good tablets, so the batch stands at 0 and can't give up the two the
    // return put in. The sale id is only a reference here; no such sale is posted.
    QVERIFY2(engine.sell(QStringLiteral("OTHER-SALE"), 0, item, shelf, 19, 5), qPrintable(engine.lastError()));
    QVERIFY(!dm().deleteSaleReturn(again, &err));
    QVERIFY2(err.startsWith(QStringLiteral("Cannot delete return %1: the medicine it took back is no longer in stock")
                                .arg(again)),
             qPrintable(err));
    // A refused deletion must not be half done: the return, its mark on the sold batch and the
    // empty stock all stay as they were.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE return_invoice=?"), {again}), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE sale_id=?"), {saleId}).toDouble(),
             2.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 0.0);
}

// A line sent without a condition comes back as its reason says (the line's, else the
// return's): damaged or expired tablets go to the damaged bucket, not back on sale; a
// condition the line names stands.
void SaleReturnPharmacyTest::theReasonSetsTheCondition_data()
{
    // The last two columns are the batch's buckets after 20 opened, 3 sold and 2 returned: 17 + 2
    // = 19 good when the tablets can be sold again, else 17 good and 2 damaged.
    QTest::addColumn<QString>("lineReason");
    QTest::addColumn<QString>("headerReason");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<double>("good");
    QTest::addColumn<double>("damaged");
    QTest::newRow("damaged, no condition") << "Damaged Product" << "" << "" << 17.0 << 2.0;
    QTest::newRow("the return's reason") << "" << "Damaged Product" << "" << 17.0 << 2.0;
    QTest::newRow("expired, no condition") << "Expired Product" << "" << "" << 17.0 << 2.0;
    QTest::newRow("wrong product") << "Wrong Product" << "" << "" << 19.0 << 0.0;
    QTest::newRow("damaged, said good") << "Damaged Product" << "" << "Good" << 19.0 << 0.0;
}

void SaleReturnPharmacyTest::theReasonSetsTheCondition()
{
    QFETCH(QString, lineReason);
    QFETCH(QString, headerReason);
    QFETCH(QString, condition);
    QFETCH(double, good);
    QFETCH(double, damaged);
    // The data row's tag makes the product name, and with it the batch number, different for each
    // row, as nothing is reset between rows.
    const QString name = QStringLiteral("Ace %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    // The product starts with 0, so its stock comes from the batch opened below and can be
    // compared with that batch at the end.
    const int item = stockedItem(name, 0);
    QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), item}));
    // The shelf may be there already from the test above or an earlier row; the insert then does
    // nothing and the existing one is read.
    exec(QStringLiteral("INSERT OR IGNORE INTO warehouses (code, name, branch_id, is_main) VALUES ('W-PH','Shelf',?,1)"),
         {m_session.biz.mainBranch});
    const int shelf = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-PH'")).toInt();
    // A pharmacy keeps its stock in its store's bins.
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    Pharmacy::StockEngine engine(dm().database());
    engine.setLegacyMovementLog(false);
    QVERIFY2(engine.openingStock(item, shelf, 20, 2, 0, QStringLiteral("B-") + name, QStringLiteral("2028-03-31")),
             qPrintable(engine.lastError()));
    QString err;
    QVariantMap h = header(15);
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {line(item, 3, 5)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QVERIFY2(engine.sell(saleId, 0, item, shelf, 3, 5), qPrintable(engine.lastError()));
    QVariantMap back{{QStringLiteral("item_id"), item}, {QStringLiteral("item_name"), name},
                     {QStringLiteral("qty"), 2},        {QStringLiteral("unit_price"), 5},
                     {QStringLiteral("reason"), lineReason}};
    // The key is left out, not sent empty, when the row names no condition: that is the case in
    // which the reason decides.
    if (!condition.isEmpty())
        back.insert(QStringLiteral("return_condition"), condition);
    QVERIFY2(!dm().createSaleReturn({{QStringLiteral("sale_invoice"), saleId},
                                     {QStringLiteral("total_amount"), 10},
                                     {QStringLiteral("reason"), headerReason},
                                     {QStringLiteral("warehouse_id"), shelf}},
                                    {back}, &err)
                  .isEmpty(),
             qPrintable(err));
    // %1 takes the bucket's column name. The join keeps the sum to this row's item, because the
    // batches of earlier rows are still in the table.
    const QString batchSql = QStringLiteral("SELECT SUM(%1) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                            "ON b.id=s.batch_id WHERE b.item_id=?");
    QCOMPARE(scalar(batchSql.arg(QLatin1String("qty_good")), {item}).toDouble(), good);
    QCOMPARE(scalar(batchSql.arg(QLatin1String("qty_damaged")), {item}).toDouble(), damaged);
    // The tablets' stock is what their batches hold for sale. (The return's movement
    // says two came back, whichever bucket they went to.)
    StockIdentities::Options identities;
    // Only this row's product is checked, not those left by earlier rows and the other test.
    identities.items = {item};
    identities.medicineMovements = false;
    const QStringList faults = StockIdentities::faults(identities);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

ORVANE_TEST_GUILESS_MAIN(SaleReturnPharmacyTest)
#include "tst_salereturnpharmacy.moc"
