// The shared stock identities check: a shop stocked through its own routines holds every
// identity, and each way the tables can drift apart (stock off its movements, a batch, a
// size's stock, a serial without its unit, one number in stock in two letter cases) is
// named, with the product and the figures.

#include "stockfixture.h"
#include "support/stockidentities.h"
#include "support/testmain.h"

using namespace StockFixture;

// Fills a shop through stockIn and addItemBatch, checks that StockIdentities::faults() is empty,
// then breaks one figure with raw SQL and looks for the fault line that names it. Each data row
// pairs the SQL with the expected line, both written with placeholders because the item and branch
// ids are known only at run time. The session is opened once and reset before every row, so one
// row's drift does not reach the next.
class StockIdentitiesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void eachDriftIsNamed_data()
    {
        QTest::addColumn<QString>("drift");
        QTest::addColumn<QString>("named");
        QTest::newRow("none") << "" << "";
        QTest::newRow("stock off its movements")
            << "UPDATE item_branch_stock SET qty=qty+1 WHERE item_id={kettle}"
            << "Kettle (item {kettle}, branch {branch}): stock 6, movements sum to 5";
        QTest::newRow("a batch off")
            << "UPDATE item_batches SET qty_remaining=qty_remaining-1 WHERE item_id={kettle}"
            << "Kettle (item {kettle}, branch {branch}): stock 5, batches hold 4";
        // Two statements, cut apart at "; " by the test. The second reads last_insert_rowid(), so
        // it must directly follow the first on the same connection. The kettle had no sizes
        // before, so their 3 stands against its stock of 5.
        QTest::newRow("a size's stock off")
            << "INSERT INTO item_variants (item_id, sku, size, color) VALUES ({kettle}, 'KT-M', 'M', ''); "
               "INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
               "VALUES (last_insert_rowid(), {branch}, 0, 3)"
            << "Kettle (item {kettle}, branch {branch}): stock 5, sizes and colours hold 3";
        QTest::newRow("a serial without its unit")
            << "UPDATE item_serials SET status='Sold' WHERE serial_no='SN-A'"
            << "Phone (item {phone}, branch {branch}): stock 2, serials in stock 1";
        // Renaming SN-B still leaves two serials for a stock of 2, so comparing counts would show
        // nothing; the clash with SN-A appears only when letter case is ignored.
        QTest::newRow("one number in two letter cases")
            << "UPDATE item_serials SET serial_no='sn-a' WHERE serial_no='SN-B'"
            << "serial sn-a of item {phone} is in stock 2 times";
    }

    void eachDriftIsNamed()
    {
        QFETCH(QString, drift);
        QFETCH(QString, named);
        DatabaseManager& data = DatabaseManager::instance();
        const int branch = data.currentBranchId();
        QString err;
        const int kettle = newItem(QStringLiteral("Kettle"));
        QVERIFY2(data.stockIn(kettle, 5, 80, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        QVERIFY(data.addItemBatch(kettle, QStringLiteral("B-1"), QStringLiteral("2030-01-01"), 5, QStringLiteral("opening"),
                                  QStringLiteral("OPEN-1")));
        const int phone = newItem(QStringLiteral("Phone"), 500, true);
        QVERIFY2(data.stockIn(phone, 2, 500, QStringLiteral("opening"), {QStringLiteral("SN-A"), QStringLiteral("SN-B")},
                              &err, QString()),
                 qPrintable(err));
        // The figures must agree before the drift, so that a fault found afterwards comes from the
        // drift alone.
        QCOMPARE(StockIdentities::faults(), QStringList());

        const auto filled = [&](QString text) {
            return text.replace(QStringLiteral("{kettle}"), QString::number(kettle))
                .replace(QStringLiteral("{branch}"), QString::number(branch))
                .replace(QStringLiteral("{phone}"), QString::number(phone));
        };
        for (const QString& sql : drift.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            QVERIFY(exec(filled(sql)));
        const QStringList faults = StockIdentities::faults();
        if (named.isEmpty()) {
            QCOMPARE(faults, QStringList());
            return;
        }
        // Looks for the line among others, since one drift can break several identities: a kettle
        // stock of 6 disagrees with the batches' 5 as well as the movements' 5.
        QVERIFY2(faults.contains(filled(named)), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(StockIdentitiesTest)
#include "tst_stockidentities.moc"
