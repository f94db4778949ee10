// The one rule a sale's and a purchase's figures come of their records by, on every device and
// the server: every refund of its returns counts whole, so refunds made apart that together
// give back more than it was paid leave it paid below nothing, the excess owed back (its due),
// and no money posted leaves the books.

#include "core/recordfigures.h"
#include "support/testmain.h"

#include <QtTest>

class TestRecordFigures : public QObject
{
    Q_OBJECT

private slots:
    void everyRefundCountsWhole_data();
    void everyRefundCountsWhole();
};

void TestRecordFigures::everyRefundCountsWhole_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<double>("posted");
    QTest::addColumn<double>("settled");
    QTest::addColumn<double>("returnedPaid");
    QTest::addColumn<double>("paid");
    QTest::newRow("a sale on credit refunded 600") << true << 0.0 << 0.0 << 600.0 << -600.0;
    QTest::newRow("a sale paid 500 refunded 800") << true << 500.0 << 0.0 << 800.0 << -300.0;
    QTest::newRow("a sale paid 300 and settled 200, refunded 700") << true << 300.0 << 200.0 << 700.0 << -200.0;
    QTest::newRow("a sale paid 1,000 refunded 300") << true << 1000.0 << 0.0 << 300.0 << 700.0;
    QTest::newRow("a purchase paid nothing, 400 refunded by the supplier") << false << 0.0 << 0.0 << 400.0 << -400.0;
    QTest::newRow("a purchase paid 900, 400 refunded") << false << 900.0 << 0.0 << 400.0 << 500.0;
    QTest::newRow("a sale paid back below nothing, refunded 100") << true << -50.0 << 0.0 << 100.0 << -150.0;
    QTest::newRow("a refund below nothing counts as none") << true << 400.0 << 0.0 << -100.0 << 400.0;
}

void TestRecordFigures::everyRefundCountsWhole()
{
    QFETCH(bool, sale);
    QFETCH(double, posted);
    QFETCH(double, settled);
    QFETCH(double, returnedPaid);
    QFETCH(double, paid);
    RecordFigures::Stated stated;
    stated.baseKnown = true;
    stated.baseTotal = 1000.0;
    stated.total = 1000.0;
    RecordFigures::Sums sums;
    sums.posted = posted;
    sums.settledPaid = settled;
    sums.returnedPaid = returnedPaid;
    sums.returnedTotal = sale ? 300.0 : 0.0;
    const RecordFigures::Figures f = RecordFigures::fromRecords(sale, stated, sums);
    QCOMPARE(f.paid, paid);
    QCOMPARE(f.total, sale ? 700.0 : 1000.0);
}

ORVANE_TEST_GUILESS_MAIN(TestRecordFigures)
#include "tst_recordfigures.moc"
