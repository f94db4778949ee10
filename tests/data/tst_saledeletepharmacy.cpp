// Deleting a sale whose medicine batches were allocated by the pharmacy engine: with the
// engine installed the batches come back through it inside the deletion, and the only
// stock movement written is the deletion's own.

#include "salefixture.h"
#include "support/testmain.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"

using namespace SaleFixture;

// Records one sale of three pieces twice, with createSale for the item's stock and with the engine
// for its batches, then deletes it and checks that both sides return to their opening figures. The
// sale id handed to both calls ties the two records together. The hooks are installed once the
// session is open, so they are in place before the deletion runs.
class SaleDeletePharmacyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
        Pharmacy::installDataLayerHooks();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void medicineBatchesComeBackThroughTheEngine();

private:
    SaleSession m_session;
};

void SaleDeletePharmacyTest::medicineBatchesComeBackThroughTheEngine()
{
    // Checked first, because without the reversal hook the batch figures below would say nothing
    // about the path under test.
    QVERIFY(DatabaseManager::hasPharmacyBatchReversals());
    const int item = stockedItem(QStringLiteral("Napa 500"), 10);
    QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), item}));
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-PH','Shelf',?,1)"),
                 {m_session.biz.mainBranch}));
    const int shelf = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-PH'")).toInt();
    QString err;
    QVariantMap h = header(15);
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {line(item, 3, 5)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));

    Pharmacy::StockEngine engine(dm().database());
    engine.setLegacyMovementLog(false);
    // The batch ledger opens at 20 while the item's own stock is 10, so the two can't be mistaken
    // for each other: selling 3 leaves 17 batch pieces and 7 item pieces.
    QVERIFY2(engine.openingStock(item, shelf, 20, 2, 0, QStringLiteral("B1"), QStringLiteral("2028-03-31")),
             qPrintable(engine.lastError()));
    QVERIFY2(engine.sell(saleId, 0, item, shelf, 3, 5), qPrintable(engine.lastError()));
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 17.0);
    // Counted after both selling calls, so the one extra row expected later can come only from the
    // deletion.
    const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));

    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_line_batches WHERE sale_id=?"), {saleId}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 20.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements WHERE movement_type='SALE_REVERSAL'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements + 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND qty=3"),
                   {QStringLiteral("SALE_DELETE ") + saleId}),
             1);
    // 10 - 3 + 3 = 10; a second return of the same pieces would show up here as 13.
    QCOMPARE(stockOf(item), 10.0);
}

ORVANE_TEST_GUILESS_MAIN(SaleDeletePharmacyTest)
#include "tst_saledeletepharmacy.moc"
