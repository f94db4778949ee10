// The pharmacy reports: the catalogue, every report on a two-branch shop (the other
// branch's rows left out), the branch rule, periods as day ranges on the stored date-times,
// paging with totals over every row, failures, and the CSV and HTML texts.

#include "support/pharmacyreportshop.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyreports_p.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockreads.h"

#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"

#include <QSqlError>
#include <QSqlQuery>

#include <thread>

using namespace PharmacyReportShop;

namespace {

Pharmacy::ReportResult runShopReport(Pharmacy::ReportId id, Pharmacy::ReportFilter f = {})
{
    if (!f.from.isValid())
        f.from = QDate::currentDate().addDays(-7);
    if (!f.to.isValid())
        f.to = QDate::currentDate();
    return Pharmacy::runReport(FixtureBasics::db(), id, f, QDate::currentDate());
}

QStringList reportColumnValues(const Pharmacy::ReportResult& r, const QString& key)
{
    QStringList out;
    for (const QVariantMap& row : r.rows)
        out << row.value(key).toString();
    return out;
}

} // namespace

class TstPharmacyReports : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openReportShop(&m_shop));
    }
    void cleanup() { m_env.reset(); }

    // A report's worker loads the pharmacy's settings on the connection it was given: the
    // shop's name it starts from is read there, never through the window's own connection
    // (used from another thread, it crashed the dashboard's refresh now and then).
    void aWorkerReadsTheSettingsOnItsOwnConnection()
    {
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('business_mode','Pharmacy')")));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('shop_name','Rahman Pharmacy')")));
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='ph_name'")));
        QCOMPARE(Pharmacy::loadConfig(FixtureBasics::db()).pharmacyName, QStringLiteral("Rahman Pharmacy"));
        StatementCounter onMain(FixtureBasics::db());
        QVERIFY(onMain.isAttached());
        QString name;
        QString failure;
        std::thread worker([&] {
            {
                QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report_worker"));
                conn.setDatabaseName(DatabaseManager::instance().databasePath());
                if (conn.open())
                    name = Pharmacy::loadConfig(conn).pharmacyName;
                else
                    failure = conn.lastError().text();
                conn.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("report_worker"));
        });
        worker.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(name, QStringLiteral("Rahman Pharmacy"));
        QVERIFY2(onMain.count() == 0, qPrintable(onMain.statements().join(QLatin1Char('\n'))));
    }

    void catalogueAndDefaults()
    {
        const QList<Pharmacy::ReportId> ids = Pharmacy::allReports();
        QCOMPARE(ids.size(), 20);
        QCOMPARE(ids.first(), Pharmacy::ReportId::MedicineStock);
        QCOMPARE(ids.last(), Pharmacy::ReportId::Reorder);
        QCOMPARE(Pharmacy::reportTitle(Pharmacy::ReportId::FastMoving), QStringLiteral("Fast Moving Medicine"));
        QCOMPARE(Pharmacy::reportTitle(Pharmacy::ReportId::Reorder), QStringLiteral("Reorder Report"));
        QVERIFY(Pharmacy::reportTitle(Pharmacy::ReportId(0)).isEmpty());
        QVERIFY(Pharmacy::reportTitle(Pharmacy::ReportId(21)).isEmpty());
        const Pharmacy::ReportFilter f;
        QVERIFY(!f.from.isValid() && !f.to.isValid());
        QCOMPARE(f.page, 1);
        QCOMPARE(f.pageSize, 50);
        QCOMPARE(f.slowMaxQty, 10);
        QCOMPARE(f.deadDays, 90);
        QCOMPARE(f.topN, 20);
        const Pharmacy::ReportResult r;
        QVERIFY(r.ok());
        QCOMPARE(r.pageCount, 1);
        QCOMPARE(r.pageSize, 50);
        QVERIFY(r.rows.isEmpty());
    }

    // Every report over the last week on the shop: its rows and one total, with the other
    // branch's sales, stock, purchases and returns left out.
    void everyReportOnTheShop_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("total");
        QTest::newRow("1 stock") << 1 << 3 << "good" << 132.0;
        // Sellable units only: A2's 5 in quarantine and B1's 3 damaged are worth nothing here.
        QTest::newRow("2 batches") << 2 << 5 << "cost_value" << 250.0 + 20 + 10;
        QTest::newRow("3 expiry in period") << 3 << 1 << "dmg" << 3.0;
        QTest::newRow("4 near expiry") << 4 << 1 << "good" << 10.0;
        QTest::newRow("5 expired") << 5 << 1 << "dmg" << 3.0;
        QTest::newRow("6 generic") << 6 << 2 << "amount" << 6 * 5.0 + 3 * 2.0;
        QTest::newRow("7 brand") << 7 << 2 << "qty" << 9.0;
        QTest::newRow("8 maker") << 8 << 2 << "cost" << 6 * 2.0 + 3 * 1.0;
        QTest::newRow("9 purchase lines") << 9 << 2 << "free_qty" << 7.0;
        QTest::newRow("10 sales lines") << 10 << 2 << "returned" << 4.0;
        QTest::newRow("11 profit") << 11 << 2 << "profit" << 6 * 3.0 + 3 * 1.0;
        QTest::newRow("12 fast") << 12 << 2 << "amount" << 36.0;
        QTest::newRow("13 slow") << 13 << 2 << "stock_value" << 100 * 2.5 + 10 * 2.0;
        QTest::newRow("14 dead") << 14 << 1 << "stock" << 2.0;
        QTest::newRow("15 supplier") << 15 << 1 << "due" << 60.0;
        QTest::newRow("16 purchase return") << 16 << 1 << "amount" << 1.0;
        QTest::newRow("17 sale return") << 17 << 1 << "amount" << 20.0;
        QTest::newRow("18 free") << 18 << 2 << "free_value" << 2 * 8.33 + 5 * 0.8;
        QTest::newRow("19 valuation") << 19 << 3 << "mrp_val" << 100 * 4.0 + 10 * 3.0 + 2 * 7.0;
        QTest::newRow("20 reorder") << 20 << 1 << "shortfall" << 3.0;
    }
    void everyReportOnTheShop()
    {
        QFETCH(int, id);
        QFETCH(int, rows);
        QFETCH(QString, key);
        QFETCH(double, total);
        const Pharmacy::ReportResult r = runShopReport(Pharmacy::ReportId(id));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.title, Pharmacy::reportTitle(Pharmacy::ReportId(id)));
        QCOMPARE(r.totalRows, rows);
        QCOMPARE(r.rows.size(), rows);
        QVERIFY(qAbs(r.totals.value(key).toDouble() - total) < 1e-6);
        // Each row holds exactly the report's columns.
        QStringList keys;
        for (const Pharmacy::ReportColumn& c : r.columns)
            keys << c.key;
        keys.sort();
        for (const QVariantMap& row : r.rows)
            QCOMPARE(row.keys(), keys);
    }

    void rowsReadAsTheShopHoldsThem()
    {
        const auto row0 = [](Pharmacy::ReportId id, Pharmacy::ReportFilter f = {}) {
            return runShopReport(id, f).rows.value(0);
        };
        // A sale line of 10 with 4 returned: 10 sold, 4 returned, 6 paid for.
        QVariantMap sold = runShopReport(Pharmacy::ReportId::MedicineSales).rows.value(1);
        QCOMPARE(sold.value("medicine").toString(), QStringLiteral("Amoxil"));
        QCOMPARE(sold.value("qty").toDouble(), 10.0);
        QCOMPARE(sold.value("total").toDouble(), 30.0);
        Pharmacy::ReportFilter napa;
        napa.search = QStringLiteral("napa");
        const Pharmacy::ReportResult napaSold = runShopReport(Pharmacy::ReportId::MedicineSales, napa);
        QCOMPARE(reportColumnValues(napaSold, "medicine"), QStringList({"Napa"}));
        QCOMPARE(napaSold.totals.value("total").toDouble(), 6.0);
        QCOMPARE(runShopReport(Pharmacy::ReportId::GenericSales, napa).totals.value("qty").toDouble(), 3.0);
        Pharmacy::ReportFilter amox;
        amox.search = QStringLiteral("amox");
        const Pharmacy::ReportResult amoxBatches = runShopReport(Pharmacy::ReportId::BatchStock, amox);
        QCOMPARE(amoxBatches.totalRows, 2);
        QCOMPARE(amoxBatches.totals.value("cost_value").toDouble(), 270.0); // A2's 5 in quarantine are not sellable
        // A purchase line wholly free has no rate; the paid quantity leaves the free out.
        const Pharmacy::ReportResult bought = runShopReport(Pharmacy::ReportId::MedicinePurchase);
        QCOMPARE(reportColumnValues(bought, "qty"), QStringList({"0", "10"}));
        QVERIFY(bought.rows.value(0).value("rate").isNull());
        QCOMPARE(bought.rows.value(1).value("rate").toDouble(), 11.0);
        QCOMPARE(bought.rows.value(1).value("invoice").toString(), QStringLiteral("PP-1"));
        // The expired batch counts the days past; the one within the warning days is near.
        QCOMPARE(row0(Pharmacy::ReportId::ExpiredMedicine).value("days_left").toInt(), -1);
        QCOMPARE(row0(Pharmacy::ReportId::NearExpiry).value("state").toString(), QStringLiteral("Near Expiry"));
        // The stocked medicine without a sale since the cut-off is dead for 200 days.
        const QVariantMap dead = row0(Pharmacy::ReportId::DeadStock);
        QCOMPARE(dead.value("medicine").toString(), QStringLiteral("Seclo"));
        QCOMPARE(dead.value("idle_days").toInt(), 200);
        QCOMPARE(dead.value("last_sale").toString(), reportShopDay(-200));
        // A batch without a valuation of the branch is worth the product's price there, as the
        // balance sheet carries it: Napa's B2, 20 at 1.5; what the whole stock is worth is the
        // sheet's figure of it.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=1.5 WHERE item_id=? AND branch_id=?"),
                     {m_shop.napa, m_shop.shop.branch}));
        const Pharmacy::ReportResult value = runShopReport(Pharmacy::ReportId::StockValuation);
        QCOMPARE(reportColumnValues(value, "medicine"), QStringList({"Amoxil", "Napa", "Seclo"}));
        QCOMPARE(value.rows.value(1).value("cost_val").toDouble(), 30.0);
        QCOMPARE(value.rows.value(0).value("cost_val").toDouble(), 270.0);
        const BusinessSummaryReads::MedicineBatchValue sheet =
            BusinessSummaryReads::medicineBatchValue(db(), QStringLiteral(" AND ib.branch_id=%1").arg(m_shop.shop.branch));
        QCOMPARE(value.totals.value("cost_val").toDouble(), sheet.sellable);
        // So do the Batch & Expiry page's cards and the batch rows.
        Pharmacy::StockReads::BatchTotals cards;
        QString err;
        QVERIFY2(Pharmacy::StockReads::batchTotals(db(), 90, &cards, &err), qPrintable(err));
        QCOMPARE(cards.worth, sheet.sellable);
        QCOMPARE(runShopReport(Pharmacy::ReportId::BatchStock).totals.value("cost_value").toDouble(), sheet.sellable);
        // The slow movers, least sold first, and the fast ones with the stock held now.
        QCOMPARE(reportColumnValues(runShopReport(Pharmacy::ReportId::SlowMoving), "medicine"),
                 QStringList({"Napa", "Amoxil"}));
        const QVariantMap fast = row0(Pharmacy::ReportId::FastMoving);
        QCOMPARE(fast.value("medicine").toString(), QStringLiteral("Amoxil"));
        QCOMPARE(fast.value("stock").toDouble(), 110.0);
        Pharmacy::ReportFilter top1;
        top1.topN = 0;
        QCOMPARE(runShopReport(Pharmacy::ReportId::FastMoving, top1).totalRows, 1);
        Pharmacy::ReportFilter none;
        none.slowMaxQty = 0;
        QCOMPARE(runShopReport(Pharmacy::ReportId::SlowMoving, none).totalRows, 0);
        // The return's own reason stands in for an empty line reason.
        QCOMPARE(row0(Pharmacy::ReportId::SalesReturn).value("reason").toString(), QStringLiteral("Wrong"));
        QCOMPARE(row0(Pharmacy::ReportId::SupplierPurchase).value("free_qty").toDouble(), 7.0);
        // Search matches a name, a generic or a brand in any letter case.
        Pharmacy::ReportFilter search;
        search.search = QStringLiteral("  PARACET ");
        QCOMPARE(reportColumnValues(runShopReport(Pharmacy::ReportId::MedicineStock, search), "medicine"),
                 QStringList({"Napa"}));
        // A warehouse limits the stock to it.
        Pharmacy::ReportFilter elsewhere;
        elsewhere.warehouseId = m_shop.otherStore;
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineStock, elsewhere).totals.value("good").toDouble(), 0.0);
        // The supplier filter is compared as given.
        Pharmacy::ReportFilter supplier;
        supplier.supplierId = QStringLiteral(" SUP-1");
        QCOMPARE(runShopReport(Pharmacy::ReportId::SupplierPurchase, supplier).totalRows, 0);
        supplier.supplierId = QStringLiteral("SUP-1");
        QCOMPARE(runShopReport(Pharmacy::ReportId::SupplierPurchase, supplier).totalRows, 1);
    }

    void branchRule()
    {
        // All Branches for an administrator: every active branch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineSales).totalRows, 3);
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineStock).totals.value("good").toDouble(), 172.0);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // A user who is none of the branches' users has no branch: nothing but the
        // medicine lists.
        BranchFixture::signIn(QStringLiteral("u-2"), QStringLiteral("cashier"));
        QVERIFY(!BranchContext::instance().canAccessBranch(m_shop.shop.branch));
        QCOMPARE(Pharmacy::branchScope(QStringLiteral("s")), QStringLiteral("0"));
        const Pharmacy::ReportResult stock = runShopReport(Pharmacy::ReportId::MedicineStock);
        QCOMPARE(stock.totalRows, 3);
        QCOMPARE(stock.totals.value("good").toDouble(), 0.0);
        const Pharmacy::ReportResult reorder = runShopReport(Pharmacy::ReportId::Reorder);
        QCOMPARE(reportColumnValues(reorder, "shortfall"), QStringList({"50", "5"}));
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineSales).totalRows, 0);
        QCOMPARE(runShopReport(Pharmacy::ReportId::BatchStock).totalRows, 0);
        // Branches resolved before the run (as a page does before handing it to a worker
        // thread) hold over whoever is signed in when it runs.
        Pharmacy::ReportFilter resolved;
        resolved.branches = Pharmacy::ReportBranches{false, m_shop.shop.branch};
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineStock, resolved).totals.value("good").toDouble(), 132.0);
        resolved.branches = Pharmacy::ReportBranches{true, 0};
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineSales, resolved).totalRows, 3);
        const Pharmacy::Dashboard d = Pharmacy::pharmacyDashboard(FixtureBasics::db(), QDate(), QDate(), QDate(),
                                                                  Pharmacy::MoverLists::Skip,
                                                                  Pharmacy::ReportBranches{false, m_shop.shop.branch});
        QCOMPARE(d.byKey().value(QStringLiteral("stock_qty")), 132.0);
    }

    // The period is a range of days on the stored date-time: the last second of the last
    // day is in, the first second after it is not, and the sale date's index answers it.
    void periodIsADayRangeOnTheStoredTime()
    {
        const QDate day = QDate::currentDate().addDays(-20);
        const QString iso = day.toString(Qt::ISODate);
        QVERIFY(reportShopSale(QStringLiteral("PS-END"), m_shop.shop.branch, iso + QStringLiteral(" 23:59:59"),
                               QStringLiteral("Late")));
        QVERIFY(reportShopSold(QStringLiteral("PS-END"), m_shop.napa, m_shop.b2, "B2", m_shop.shop.branch, 1, 0, 2, 1));
        QVERIFY(reportShopSale(QStringLiteral("PS-NEXT"), m_shop.shop.branch,
                               day.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 00:00:00"),
                               QStringLiteral("Early")));
        QVERIFY(reportShopSold(QStringLiteral("PS-NEXT"), m_shop.napa, m_shop.b2, "B2", m_shop.shop.branch, 1, 0, 2,
                               1));
        Pharmacy::ReportFilter f;
        f.from = day;
        f.to = day;
        const Pharmacy::ReportResult r = runShopReport(Pharmacy::ReportId::MedicineSales, f);
        QCOMPARE(reportColumnValues(r, "invoice"), QStringList({"PS-END"}));
        QCOMPARE(r.rows.value(0).value("date").toString(), iso);

        for (const Pharmacy::ReportId id : {Pharmacy::ReportId::MedicineSales, Pharmacy::ReportId::FastMoving,
                                            Pharmacy::ReportId::MedicinePurchase}) {
            const Pharmacy::ReportEngine::Definition definition =
                Pharmacy::ReportEngine::build(id, f, QDate::currentDate(), 90);
            QSqlQuery q(FixtureBasics::db());
            QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + definition.sql));
            for (const QVariant& v : definition.params)
                q.addBindValue(v);
            QVERIFY(q.exec());
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char('\n');
            QVERIFY2(plan.contains(QStringLiteral("sale_date>? AND sale_date<?"))
                         || plan.contains(QStringLiteral("purchase_date>? AND purchase_date<?")),
                     qPrintable(plan));
        }
    }

    void pagesWithTotalsOverEveryRow()
    {
        QVERIFY(addPagedMedicines(m_shop, 98));
        Pharmacy::ReportFilter f;
        f.page = 3;
        Pharmacy::ReportResult r = runShopReport(Pharmacy::ReportId::MedicineStock, f);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.totalRows, 101);
        QCOMPARE(r.pageCount, 3);
        QCOMPARE(r.page, 3);
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows.value(0).value("medicine").toString(), QStringLiteral("Seclo"));
        QCOMPARE(r.totals.value("good").toDouble(), 132.0 + 98);
        f.page = 2;
        r = runShopReport(Pharmacy::ReportId::MedicineStock, f);
        QCOMPARE(r.rows.size(), 50);
        QCOMPARE(r.rows.value(0).value("good").toDouble(), 1.0);
        QCOMPARE(r.totals.value("good").toDouble(), 230.0);
        for (int page : {0, -2}) {
            f.page = page;
            r = runShopReport(Pharmacy::ReportId::MedicineStock, f);
            QCOMPARE(r.page, 1);
            QCOMPARE(r.rows.value(0).value("medicine").toString(), QStringLiteral("Amoxil"));
            QCOMPARE(r.rows.value(0).value("good").toDouble(), 110.0);
        }
        f.page = 4;
        r = runShopReport(Pharmacy::ReportId::MedicineStock, f);
        QCOMPARE(r.page, 4);
        QVERIFY(r.rows.isEmpty());
        f.page = 2;
        f.pageSize = 0;
        r = runShopReport(Pharmacy::ReportId::MedicineStock, f);
        QCOMPARE(r.rows.size(), 101);
        QCOMPARE(r.page, 1);
        QCOMPARE(r.pageCount, 1);
        QCOMPARE(r.pageSize, 0);
        // A report worked out once per run pages the same way.
        f.pageSize = 2;
        f.page = 2;
        r = runShopReport(Pharmacy::ReportId::StockValuation, f);
        QCOMPARE(r.totalRows, 101);
        QCOMPARE(r.pageCount, 51);
        // Napa's batch without a valuation is worth its price here, nothing, as theirs are.
        QCOMPARE(reportColumnValues(r, "medicine"), QStringList({"Napa", "Page med 001"}));
        QCOMPARE(r.totals.value("good").toDouble(), 230.0);
    }

    void failuresComeBackInTheResult()
    {
        const Pharmacy::ReportResult none = runShopReport(Pharmacy::ReportId(0));
        QVERIFY(!none.ok());
        QVERIFY(none.title.isEmpty());
        QVERIFY(none.columns.isEmpty());
        QVERIFY(exec(QStringLiteral("DROP TABLE sale_return_items")));
        const Pharmacy::ReportResult broken = runShopReport(Pharmacy::ReportId::SalesReturn);
        QVERIFY(!broken.ok());
        QCOMPARE(broken.title, QStringLiteral("Sales Return Report"));
        QVERIFY(broken.rows.isEmpty());
        QCOMPARE(broken.totalRows, 0);
        // A report worked out once leaves no scratch table behind, after a failure too.
        QVERIFY(runShopReport(Pharmacy::ReportId::StockValuation).ok());
        QVERIFY(exec(QStringLiteral("DROP TABLE medicine_batch_branch_prices")));
        QVERIFY(!runShopReport(Pharmacy::ReportId::StockValuation).ok());
        QCOMPARE(FixtureBasics::count(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE type='table'")),
                 0);
    }

    // The eleven cards in their order, each with the report behind it, over the user's
    // branch only; the value card sums the valued stock and leaves the rest to the next.
    // One definition of sellable stock: good units of batches not expired. The expired
    // batch B1 holding 10 good units at 1 and 3 damaged ones: every value and count of
    // sellable stock leaves both out, and the expired units are shown apart.
    void sellableStockLeavesExpiredAndDamagedOut()
    {
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=10 WHERE batch_id=? AND branch_id=?"),
                     {m_shop.b1, m_shop.shop.branch}));
        const Pharmacy::ReportResult batches = runShopReport(Pharmacy::ReportId::BatchStock);
        QCOMPARE(batches.totals.value("cost_value").toDouble(), 280.0);
        QCOMPARE(batches.totals.value("good").toDouble(), 132.0);
        QCOMPARE(batches.totals.value("expired").toDouble(), 10.0);
        QCOMPARE(batches.totals.value("expired_value").toDouble(), 10.0);
        bool expiredRow = false;
        for (const QVariantMap& row : batches.rows) {
            if (row.value("batch_no").toString() != QLatin1String("B1"))
                continue;
            expiredRow = true;
            QCOMPARE(row.value("good").toDouble(), 0.0);
            QCOMPARE(row.value("cost_value").toDouble(), 0.0);
            QCOMPARE(row.value("dmg").toDouble(), 3.0);
        }
        QVERIFY(expiredRow);
        QCOMPARE(runShopReport(Pharmacy::ReportId::MedicineStock).totals.value("good").toDouble(), 132.0);
        QCOMPARE(runShopReport(Pharmacy::ReportId::StockValuation).totals.value("cost_val").toDouble(), 280.0);

        const QDate today = QDate::currentDate();
        const QMap<QString, double> v =
            Pharmacy::pharmacyDashboard(FixtureBasics::db(), today, today, today, Pharmacy::MoverLists::Skip).byKey();
        QCOMPARE(v.value("stock_qty"), 132.0);
        QCOMPARE(v.value("stock_value"), 280.0);
        QCOMPARE(v.value("expired_value"), 10.0);

        // The Batch & Expiry page's cards: the stock value is what can be sold, the expired
        // batch's cost at risk apart.
        Pharmacy::StockReads::BatchTotals cards;
        QString err;
        QVERIFY2(Pharmacy::StockReads::batchTotals(FixtureBasics::db(), 90, &cards, &err), qPrintable(err));
        QCOMPARE(cards.worth, 280.0);
        QCOMPARE(cards.costAtRisk, 10.0);
    }

    void dashboardFigures()
    {
        const QDate today = QDate::currentDate();
        const Pharmacy::Dashboard d = Pharmacy::pharmacyDashboard(FixtureBasics::db(), today, today, today.addDays(-7));
        QStringList keys;
        QStringList labels;
        QList<int> drills;
        for (const Pharmacy::DashboardCard& c : d.cards) {
            keys << c.key;
            labels << c.label;
            drills << int(c.drill);
        }
        QCOMPARE(keys, QStringList({"today_sales", "today_purchase", "today_profit", "stock_qty", "stock_value",
                                    "unvalued_batches", "low_stock", "near_expiry", "expired", "expired_value",
                                    "supplier_due", "today_return"}));
        QCOMPARE(labels, QStringList({"Medicine Sales", "Medicine Purchase", "Medicine Profit", "Total Medicine Stock",
                                      "Total Stock Value", "Batches Requiring Branch Valuation", "Low Stock Medicines",
                                      "Near Expiry Medicines", "Expired Medicines", "Expired Stock Value",
                                      "Pending Supplier Due", "Sale Return"}));
        QCOMPARE(drills, QList<int>({10, 9, 11, 1, 19, 19, 20, 4, 5, 5, 15, 17}));
        const QMap<QString, double> v = d.byKey();
        const QList<double> expected{56, 100, 21, 132, 280, 1, 1, 1, 1, 0, 60, 20};
        for (int i = 0; i < keys.size(); ++i)
            QVERIFY2(qAbs(v.value(keys.at(i)) - expected.at(i)) < 1e-6, qPrintable(keys.at(i)));
        QCOMPARE(d.fastMoving.value(0).value("medicine").toString(), QStringLiteral("Amoxil"));
        QCOMPARE(d.slowMoving.value(0).value("medicine").toString(), QStringLiteral("Napa"));
        QVERIFY(d.fastMoving.size() <= 5);

        // Without dates the period is today alone; the stock cards stay as they are, and a
        // caller that shows no lists gets none.
        const Pharmacy::Dashboard now =
            Pharmacy::pharmacyDashboard(FixtureBasics::db(), QDate(), QDate(), QDate(), Pharmacy::MoverLists::Skip);
        QCOMPARE(now.byKey().value("today_sales"), 0.0);
        QCOMPARE(now.byKey().value("stock_qty"), 132.0);
        QVERIFY(now.fastMoving.isEmpty() && now.slowMoving.isEmpty());
    }

    // What went back to the supplier is not owed: PP-1's 60 less the 25 its return is worth,
    // as the purchase's row and the supplier's ledger read it.
    void theSupplierDueTakesOffWhatWentBack()
    {
        QVERIFY(exec(QStringLiteral("UPDATE purchase_returns SET total_amount=25 WHERE return_invoice='PR-1'")));
        const QDate today = QDate::currentDate();
        const QMap<QString, double> v =
            Pharmacy::pharmacyDashboard(FixtureBasics::db(), today, today, today, Pharmacy::MoverLists::Skip).byKey();
        QCOMPARE(v.value("supplier_due"), 35.0);
    }

    void aBrokenTableZeroesOnlyItsCard()
    {
        const QDate today = QDate::currentDate();
        QVERIFY(exec(QStringLiteral("DROP TABLE sale_return_items")));
        const QMap<QString, double> v =
            Pharmacy::pharmacyDashboard(FixtureBasics::db(), today, today.addDays(-7), today).byKey();
        QCOMPARE(v.size(), 12);
        QCOMPARE(v.value("today_return"), 0.0);
        QCOMPARE(v.value("today_sales"), 56.0);
        QCOMPARE(v.value("supplier_due"), 60.0);
        QCOMPARE(v.value("stock_value"), 280.0);
    }

    void csvText()
    {
        Pharmacy::ReportResult r;
        r.title = QStringLiteral("T");
        r.columns = {{QStringLiteral("name"), QStringLiteral("Medicine"), false, false},
                     {QStringLiteral("note"), QStringLiteral("Note"), false, false},
                     {QStringLiteral("v"), QStringLiteral("Value"), true, true}};
        const QVariantList values{3, 2.99996, 12.5, 1.0 / 3, QVariant(), 987.654, 123456789012.0, -4.0};
        for (const QVariant& v : values)
            r.rows << QVariantMap{{QStringLiteral("name"), QStringLiteral("Say \"hi\", ok")}, {QStringLiteral("v"), v}};
        r.rows << QVariantMap{{QStringLiteral("name"), QStringLiteral("=HYPERLINK(\"x\")")},
                              {QStringLiteral("note"), QStringLiteral("@sum")}};
        r.totals = {{QStringLiteral("v"), 1234.5}};
        const QString csv = Pharmacy::reportToCsv(r);
        QVERIFY(csv.startsWith(QChar(0xFEFF)));
        QVERIFY(!csv.contains(QLatin1Char('\r')));
        QVERIFY(csv.endsWith(QLatin1Char('\n')));
        const QStringList lines = csv.mid(1).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("\"Medicine\",\"Note\",\"Value\""));
        QStringList numbers;
        for (int i = 1; i <= values.size(); ++i) {
            QVERIFY(lines.value(i).startsWith(QStringLiteral("\"Say \"\"hi\"\", ok\",\"\",")));
            numbers << lines.value(i).section(QLatin1Char(','), 3);
        }
        QCOMPARE(numbers, QStringList({"3", "3", "12.50", "0.33", "\"\"", "987.65", "123456789012", "-4"}));
        // A text that a spreadsheet would run is written as text.
        QCOMPARE(lines.value(9), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\",\"'@sum\",\"\""));
        QCOMPARE(lines.value(10), QStringLiteral("\"TOTAL\",\"\",1234.50"));
        QCOMPARE(lines.size(), 12);

        // A quantity column writes what is stored, to the third decimal: 0.335 tablets,
        // never 0.34; whole ones bare.
        Pharmacy::ReportResult stock;
        stock.columns = {{QStringLiteral("qty"), QStringLiteral("Qty"), true, true},
                         {QStringLiteral("days_left"), QStringLiteral("Days Left"), true, false}};
        stock.rows << QVariantMap{{QStringLiteral("qty"), 0.335}, {QStringLiteral("days_left"), -30}}
                   << QVariantMap{{QStringLiteral("qty"), 12.0}, {QStringLiteral("days_left"), 4}};
        stock.totals = {{QStringLiteral("qty"), 12.335}};
        const QStringList stockLines = Pharmacy::reportToCsv(stock).mid(1).split(QLatin1Char('\n'));
        QCOMPARE(stockLines.mid(1, 3), (QStringList{QStringLiteral("0.335,-30"), QStringLiteral("12,4"),
                                                    QStringLiteral("12.335,\"TOTAL\"")}));

        // An empty report: the heads and a TOTAL line of zeros.
        Pharmacy::ReportFilter f;
        f.search = QStringLiteral("no such medicine");
        const Pharmacy::ReportResult empty = runShopReport(Pharmacy::ReportId::MedicineProfit, f);
        QCOMPARE(empty.totalRows, 0);
        QCOMPARE(empty.pageCount, 1);
        QCOMPARE(Pharmacy::reportToCsv(empty),
                 QChar(0xFEFF) + QStringLiteral("\"Medicine\",\"Generic\",\"Qty Sold\",\"Revenue\",\"Cost\",\"Profit\","
                                                "\"Margin %\"\n\"TOTAL\",\"\",0,0,0,0,\"\"\n"));
    }

    void htmlText()
    {
        Pharmacy::ReportFilter f;
        f.from = QDate(2024, 1, 1);
        Pharmacy::ReportResult r = runShopReport(Pharmacy::ReportId::GenericSales);
        r.rows.first()[QStringLiteral("name")] = QStringLiteral("A & \"B\" <c>");
        const QString html = Pharmacy::reportToHtml(r, QStringLiteral("Shop <1>"), f);
        QVERIFY(html.startsWith(QStringLiteral("<html><head><meta charset=\"utf-8\"><style>")));
        QVERIFY(html.contains(QStringLiteral("<h2>Shop &lt;1&gt;</h2><div>Generic-wise Sales Report</div>")));
        QVERIFY(html.contains(QStringLiteral("<div>Period: 2024-01-01 - ...</div>")));
        QVERIFY(html.contains(QStringLiteral("<td>A &amp; &quot;B&quot; &lt;c&gt;</td><td class=\"n\">1</td>")));
        QVERIFY(html.contains(QStringLiteral("<tr class=\"t\"><td>TOTAL</td><td></td><td class=\"n\">9</td>"
                                             "<td class=\"n\">36</td>")));
        QVERIFY(html.endsWith(QStringLiteral("</table><div>2 record(s)</div></body></html>")));
        QVERIFY(!Pharmacy::reportToHtml(r, QString(), Pharmacy::ReportFilter()).contains(QStringLiteral("Period:")));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    ReportShop m_shop;
};

ORVANE_TEST_GUILESS_MAIN(TstPharmacyReports)
#include "tst_pharmacyreports.moc"
