// Returning medicines: with the pharmacy engine installed a sale return books the returned
// quantity back into the batches it was sold from, inside the return's transaction, and
// the only stock movement written is the return's own; a return that booked batches is
// not deleted while that booking cannot be taken back.

#include "salefixture.h"
#include "support/testmain.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"

using namespace SaleFixture;

class SaleReturnPharmacyTest : public QObject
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
    void returnedMedicineGoesBackIntoItsBatch();

private:
    SaleSession m_session;
};

void SaleReturnPharmacyTest::returnedMedicineGoesBackIntoItsBatch()
{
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
    QVERIFY2(engine.openingStock(item, shelf, 20, 2, 0, QStringLiteral("B1"), QStringLiteral("2028-03-31")),
             qPrintable(engine.lastError()));
    QVERIFY2(engine.sell(saleId, 0, item, shelf, 3, 5), qPrintable(engine.lastError()));
    const int movements = count(QStringLiteral("SELECT COUNT(*) FROM stock_movements"));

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
    QCOMPARE(scalar(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE sale_id=?"), {saleId}).toDouble(),
             2.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")).toDouble(), 19.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), movements + 1);
    QVERIFY(scalar(QStringLiteral("SELECT batch_id FROM sale_return_items WHERE return_invoice=?"), {ret}).toLongLong() > 0);

    QVERIFY(!dm().deleteSaleReturn(ret, &err));
    QCOMPARE(err, QStringLiteral("This return booked medicine batches, which cannot be taken back yet; the return was "
                                 "not deleted."));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_returns WHERE return_invoice=?"), {ret}), 1);
}

ORVANE_TEST_GUILESS_MAIN(SaleReturnPharmacyTest)
#include "tst_salereturnpharmacy.moc"
