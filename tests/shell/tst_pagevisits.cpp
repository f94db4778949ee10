// What one visit to a page costs the main window: the order pages (quotations, sale orders,
// purchase orders) read their list once each time they are shown, as every page does; so do
// the pages that read their list as they are built (purchases, HR, expiry exchanges), on their
// first visit too.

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
        QTest::newRow("quotations") << 27 << QStringLiteral("SELECT COUNT(*) FROM quotations");
        QTest::newRow("sale orders") << 28 << QStringLiteral("SELECT COUNT(*) FROM sale_orders");
        QTest::newRow("purchase orders") << 29 << QStringLiteral("SELECT COUNT(*) FROM purchase_orders");
        QTest::newRow("purchases") << 12 << QStringLiteral("SELECT COUNT(*) FROM purchases p");
        QTest::newRow("HR register") << 6 << QStringLiteral("COALESCE(SUM(lower(a.status)='active'),0)");
        QTest::newRow("expiry exchanges") << 38 << QStringLiteral("SELECT COUNT(*) FROM expiry_exchanges x");
    }
    void orderPagesReadTheirListOncePerVisit()
    {
        QFETCH(int, page);
        QFETCH(QString, count);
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
        QCOMPARE(counter.count(count), 1);
        counter.clear();
        window.showPage(page); // asked for while already shown: read again
        QCOMPARE(counter.count(count), 1);
    }
};

ORVANE_TEST_MAIN(TestPageVisits)
#include "tst_pagevisits.moc"
