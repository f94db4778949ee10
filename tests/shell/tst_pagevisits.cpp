// What one visit to a page costs the main window: the order pages (quotations, sale orders,
// purchase orders) read their list once each time they are shown, as every page does; so do
// the pages that read their list as they are built (purchases, HR, expiry exchanges), on their
// first visit too. The purchase pages shown again read nothing while no row of the file
// changed since they read, and read again once one did.

#include "shellfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

using namespace ShellFixture;

class TestPageVisits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    void orderPagesReadTheirListOncePerVisit_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("count");
        // The reads of a show with no row changed since the page last read.
        QTest::addColumn<int>("unchanged");
        QTest::newRow("quotations") << 27 << QStringLiteral("SELECT COUNT(*) FROM quotations") << 1;
        QTest::newRow("sale orders") << 28 << QStringLiteral("SELECT COUNT(*) FROM sale_orders") << 1;
        QTest::newRow("purchase orders") << 29 << QStringLiteral("SELECT COUNT(*) FROM purchase_orders") << 0;
        QTest::newRow("purchases") << 12 << QStringLiteral("SELECT COUNT(*) FROM purchases p") << 0;
        QTest::newRow("HR register") << 6 << QStringLiteral("COALESCE(SUM(lower(a.status)='active'),0)") << 1;
        QTest::newRow("expiry exchanges") << 38 << QStringLiteral("SELECT COUNT(*) FROM expiry_exchanges x") << 1;
    }
    void orderPagesReadTheirListOncePerVisit()
    {
        QFETCH(int, page);
        QFETCH(QString, count);
        QFETCH(int, unchanged);
        setMode(Pharmacy::Hybrid);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.canViewPage(page));
        StatementCounter counter(db());
        QVERIFY(counter.isAttached());
        window.showPage(page); // first visit: built and shown
        QCOMPARE(counter.count(count), 1);
        window.showPage(0);
        counter.clear();
        window.showPage(page); // shown again
        QCOMPARE(counter.count(count), unchanged);
        counter.clear();
        window.showPage(page); // asked for while already shown: read again
        QCOMPARE(counter.count(count), unchanged);
        QSqlQuery write(db());
        QVERIFY(write.exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('visit_note', 'x')")));
        counter.clear();
        window.showPage(page); // a row changed meanwhile
        QCOMPARE(counter.count(count), 1);
    }
};

ORVANE_TEST_MAIN(TestPageVisits)
#include "tst_pagevisits.moc"
