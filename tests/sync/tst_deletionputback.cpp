// A sale's deletion put back moves no more stock than its lines still need: a sale deleted
// once and brought back by movements of its own (the change it met chosen), then deleted
// again, puts back the stock of one deletion only, whichever deletions' movements it holds,
// and a put-back done again moves nothing.

#include "sync/deletionputback.h"
#include "support/testmain.h"
#include "syncfixture.h"

#include <QtTest>

#include <memory>

using namespace SyncFixture;

class TestDeletionPutBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aPutBackMovesNoMoreThanTheLinesStillNeed();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestDeletionPutBack::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
}

void TestDeletionPutBack::cleanupTestCase()
{
    m_env.reset();
}

void TestDeletionPutBack::aPutBackMovesNoMoreThanTheLinesStillNeed()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    const int item = dm.addItem({{QStringLiteral("name"), QStringLiteral("Kettle")},
                                 {QStringLiteral("sku"), QStringLiteral("K1")},
                                 {QStringLiteral("sale_price"), 100},
                                 {QStringLiteral("purchase_price"), 60},
                                 {QStringLiteral("is_active"), 1},
                                 {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                {}, &err);
    QVERIFY2(item > 0, qPrintable(err));
    QVERIFY2(dm.stockIn(item, 10, 60, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
    const QString sale = dm.createSale({{QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                        {QStringLiteral("sale_date"), QStringLiteral("2026-03-10 10:00:00")},
                                        {QStringLiteral("subtotal"), 300},
                                        {QStringLiteral("total"), 300},
                                        {QStringLiteral("paid"), 0},
                                        {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
                                       {{{QStringLiteral("item_id"), item},
                                         {QStringLiteral("item_name"), QStringLiteral("Kettle")},
                                         {QStringLiteral("qty"), 3},
                                         {QStringLiteral("unit_price"), 100},
                                         {QStringLiteral("line_total"), 300}}},
                                       &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    const int branch = dm.currentBranchId();
    // Deleted once, its units taken out again by movements of its own as the change it met
    // came back, and deleted again.
    const struct
    {
        double qty;
        const char* kind;
        QString note;
        const char* id;
    } moves[] = {{3, "IN", QStringLiteral("SALE_DELETE ") + sale, "movement_first_deletion"},
                 {-3, "OUT", QStringLiteral("SALE_CONFLICT ") + sale, "movement_taken_out_again"},
                 {3, "IN", QStringLiteral("SALE_DELETE ") + sale, "movement_second_deletion"}};
    for (const auto& m : moves)
        exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, firestore_id) "
                            "VALUES (?,?,?,60,?,?,?)"),
             {item, branch, m.qty, QLatin1String(m.kind), m.note, QLatin1String(m.id)});
    const auto moved = [&] {
        return scalar(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) WHEN "
                                     "UPPER(movement)='IN' THEN ABS(qty) ELSE qty END),0) FROM stock_movements WHERE "
                                     "item_id=? AND note IN (?,?,?,?)"),
                      {item, sale, QStringLiteral("SALE_UPDATE ") + sale, QStringLiteral("SALE_DELETE ") + sale,
                       QStringLiteral("SALE_CONFLICT ") + sale})
            .toDouble();
    };
    QCOMPARE(moved(), 0.0);

    bool changed = false;
    QVERIFY2(DeletionPutBack::putBack(QStringLiteral("sale"), sale, &err, &changed), qPrintable(err));
    QVERIFY(changed);
    // The sale's movements take out what its lines hold, once.
    QCOMPARE(moved(), -3.0);
    QCOMPARE(dm.branchStock(item, branch), 7.0);
    QVERIFY2(DeletionPutBack::putBack(QStringLiteral("sale"), sale, &err, &changed), qPrintable(err));
    QVERIFY(!changed);
    QCOMPARE(moved(), -3.0);
    QCOMPARE(dm.branchStock(item, branch), 7.0);
}

ORVANE_TEST_GUILESS_MAIN(TestDeletionPutBack)
#include "tst_deletionputback.moc"
