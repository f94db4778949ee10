// The pharmacy facade's reports, dashboard and sync: a report paged with its totals over
// every row, the report list, the dashboard cards, the invoice on each paper and a sync
// without the cloud.

#include "data/reports/backgroundread.h"
#include "pharmacy/pharmacybridge.h"
#include "pharmacybridgefixture.h"
#include "pharmacy/pharmacyinvoice.h"
#include "support/heldbackgroundreads.h"
#include "support/testmain.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace PharmacyBridgeFixture;

// Each test builds its own bridge as a local, so the bridge is destroyed before cleanup() takes
// the environment away from under it.
class TstPharmacyBridgeReports : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    // Runs after a failed test too. Without the reset, the next make_unique would build its
    // environment while the old one was still alive, since the assignment destroys the old one
    // last.
    void cleanup() { m_env.reset(); }

    // 120 medicines in pages of 50: three pages, the last of 20, the totals over all 120.
    void reportPagesWithTotalsOverAllRows()
    {
        QVERIFY(db().transaction());
        QList<int> items;
        // Padding to three digits makes the order by name the same as the order of insertion.
        // Unpadded, "Paging 99" would sort after "Paging 120" and the last row could differ.
        for (int i = 1; i <= 120; ++i)
            items << addPharmacyItem(QStringLiteral("Paging %1").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(db().commit());
        QVERIFY(!items.contains(0));
        // The stocked medicines are numbers 1, 75 and 120, one on each page of 50. Their
        // quantities make 7 + 11 + 13 = 31, whereas a total over the shown page alone would be 7
        // on page 1 and 13 on page 3.
        QVERIFY(stockBatch(items.at(0), m_shop.mainWh, QStringLiteral("PG1"), 7, isoInDays(300)) > 0);
        QVERIFY(stockBatch(items.at(74), m_shop.mainWh, QStringLiteral("PG75"), 11, isoInDays(300)) > 0);
        QVERIFY(stockBatch(items.at(119), m_shop.mainWh, QStringLiteral("PG120"), 13, isoInDays(300)) > 0);

        PharmacyBridge bridge;
        const QString search = QStringLiteral("Paging");
        // The first page is full and the last is not: 120 rows less two pages of 50 leave 20.
        for (int page : {1, 3}) {
            const QVariantMap r = bridge.report(1, QString(), QString(), search, page, 50);
            QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
            QCOMPARE(r.value(QStringLiteral("totalRows")).toInt(), 120);
            QCOMPARE(r.value(QStringLiteral("pageCount")).toInt(), 3);
            QCOMPARE(r.value(QStringLiteral("page")).toInt(), page);
            QCOMPARE(r.value(QStringLiteral("rows")).toList().size(), page == 3 ? 20 : 50);
            QCOMPARE(r.value(QStringLiteral("totals")).toMap().value(QStringLiteral("good")).toDouble(), 31.0);
            QCOMPARE(r.value(QStringLiteral("title")).toString(), QStringLiteral("Medicine Stock Report"));
        }
        const QVariantMap last = bridge.report(1, QString(), QString(), search, 3, 50);
        QCOMPARE(last.value(QStringLiteral("rows")).toList().last().toMap().value(QStringLiteral("medicine")).toString(),
                 QStringLiteral("Paging 120"));
        // Taken by index, so the place of the column is checked along with its content.
        const QVariantMap column = last.value(QStringLiteral("columns")).toList().at(5).toMap();
        QCOMPARE(column.value(QStringLiteral("key")).toString(), QStringLiteral("good"));
        QCOMPARE(column.value(QStringLiteral("total")).toBool(), true);
        QCOMPARE(column.size(), 3);

        // Page 0 is page 1; page size 0 is every row; a date that is none leaves that end open.
        QCOMPARE(bridge.report(1, QString(), QString(), search, 0, 50).value(QStringLiteral("page")).toInt(), 1);
        // Month 13 makes the start no date. Page 2 is asked for although size 0 leaves a single
        // page, and all 120 rows still come back.
        const QVariantMap everything = bridge.report(1, QStringLiteral("2026-13-01"), QString(), search, 2, 0);
        QCOMPARE(everything.value(QStringLiteral("rows")).toList().size(), 120);
        QCOMPARE(everything.value(QStringLiteral("pageCount")).toInt(), 1);
        // The report list runs from 1 to 20, so 21 is the first id past its end.
        QVERIFY(!bridge.report(21, QString(), QString(), QString(), 1, 50).value(QStringLiteral("ok")).toBool());
    }

    void reportListAndDashboard()
    {
        PharmacyBridge bridge;
        const QVariantList reports = bridge.reportList();
        QCOMPARE(reports.size(), 20);
        for (int i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports.at(i).toMap().value(QStringLiteral("id")).toInt(), i + 1);
            QVERIFY(!reports.at(i).toMap().value(QStringLiteral("title")).toString().isEmpty());
        }

        const QVariantMap d = bridge.dashboard();
        QVERIFY(d.value(QStringLiteral("ok")).toBool());
        QStringList keys;
        for (const QVariant& v : d.value(QStringLiteral("cards")).toList()) {
            const QVariantMap c = v.toMap();
            keys << c.value(QStringLiteral("key")).toString();
            // Nothing has been stocked or sold in this test, so a card with any other figure has
            // counted something it should not.
            QCOMPARE(c.value(QStringLiteral("value")).toDouble(), 0.0);
            QCOMPARE(c.size(), 5);
        }
        QCOMPARE(keys, (QStringList{"today_sales", "today_purchase", "today_profit", "stock_qty", "stock_value",
                                    "unvalued_batches", "low_stock", "near_expiry", "expired", "expired_value",
                                    "supplier_due", "today_return"}));
        const QVariantMap first = d.value(QStringLiteral("cards")).toList().first().toMap();
        QCOMPARE(first.value(QStringLiteral("drill")).toInt(), 10);
        QCOMPARE(first.value(QStringLiteral("money")).toBool(), true);
        QVERIFY(d.value(QStringLiteral("fast")).toList().isEmpty());
        QVERIFY(d.value(QStringLiteral("slow")).toList().isEmpty());

        // The same figures read off the interface thread: the call returns while the read is
        // held where it runs, and the answer follows, the same as the waiting form's.
        HeldBackgroundReads held;
        QSignalSpy read(&bridge, &PharmacyBridge::dashboardRead);
        {
            // Releases the read even when a check in this block fails and returns early; otherwise
            // it would stay held. It is declared after the holder, so it runs while the holder
            // still exists.
            const auto release = qScopeGuard([&held] { held.release(); });
            QVERIFY(bridge.requestDashboard());
            // The read cannot have finished while it is held, so a signal here would mean that the
            // call had answered without it.
            QCOMPARE(read.count(), 0);
            QTRY_VERIFY(held.apart());
        }
        // Waited for outside the block, because inside it the read is still held. The waiting form
        // of the check also turns the event loop, which a signal from another thread needs in
        // order to arrive.
        QTRY_COMPARE(read.count(), 1);
        QCOMPARE(read.first().first().toMap(), d);
    }

    // The paper text picks the layout; an unknown sale, or one of another branch, has none.
    void invoiceOnTheChosenPaper()
    {
        const int napa = addPharmacyItem(QStringLiteral("Napa"), true, 10);
        QVERIFY(stockBatch(napa, m_shop.mainWh, QStringLiteral("N1"), 5, isoInDays(300)) > 0);
        PharmacyBridge bridge;
        const QVariantList cart{QVariantMap{{QStringLiteral("itemId"), napa},
                                            {QStringLiteral("qty"), 1},
                                            {QStringLiteral("unitPrice"), 8}}};
        const QVariantMap sold = bridge.sale(cart, 0, 0, QStringLiteral("Cash"), QString(), {}, 0);
        QVERIFY2(sold.value(QStringLiteral("ok")).toBool(), qPrintable(sold.value(QStringLiteral("error")).toString()));
        const QString id = sold.value(QStringLiteral("id")).toString();
        // The expected text comes straight from the invoice builder, so the checks below cover the
        // choice of layout and not the wording of the invoice.
        const auto rendered = [&](Pharmacy::PaperSize size) { return Pharmacy::buildInvoiceHtml(db(), id, size); };
        QVERIFY(!rendered(Pharmacy::A4).isEmpty());
        // Were two papers to give the same text, the comparisons below could not tell which layout
        // was chosen.
        QVERIFY(rendered(Pharmacy::A4) != rendered(Pharmacy::Thermal58));
        // The leading blank and the word after the size do not matter, and the bare number below
        // works as well.
        QCOMPARE(bridge.invoiceHtml(id, QStringLiteral(" 58mm roll")), rendered(Pharmacy::Thermal58));
        QCOMPARE(bridge.invoiceHtml(id, QStringLiteral("80")), rendered(Pharmacy::Thermal80));
        QCOMPARE(bridge.invoiceHtml(id, QString()), rendered(Pharmacy::A4));
        QVERIFY(bridge.invoiceHtml(QStringLiteral("NO-SUCH-SALE"), QStringLiteral("a4")).isEmpty());
        // Comes last because it moves the current branch. The id and the paper are good, so only
        // the branch can empty the answer.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(bridge.invoiceHtml(id, QStringLiteral("a4")).isEmpty());
    }

    // Without the cloud the sync fails in its own words and still reports what waits.
    void syncWithoutCloudReportsCounts()
    {
        PharmacyBridge bridge;
        const QVariantMap r = bridge.syncNow();
        QCOMPARE(r.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("error")).toString(), QStringLiteral("The active cloud business ID is invalid"));
        // Asked for by presence, because a missing key would read as 0 just like a count of
        // nothing.
        QVERIFY(r.contains(QStringLiteral("pending")));
        QCOMPARE(r.value(QStringLiteral("conflicts")).toInt(), 0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file;
// without it the class's meta-object would be missing at link time.
ORVANE_TEST_MAIN(TstPharmacyBridgeReports)
#include "tst_pharmacybridgereports.moc"
