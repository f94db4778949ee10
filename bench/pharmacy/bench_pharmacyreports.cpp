// The pharmacy reports and dashboard figures as the pharmacy grows: each of the twenty
// reports (count, totals and one page of 50 over the last thirty days) and the dashboard
// figures are timed on a small pharmacy and again after the same file has grown a
// hundredfold, and printed side by side with their ratio (median of the repeats).
//
// The large pharmacy has (by default) 20,000 medicines with ten batches each (200,000
// batches, each with a stock row and a branch price), 1,000,000 sales of two batch lines
// each over 700 days, 100,000 purchases of three batch lines and 10,000 sale returns; the
// small one a hundredth of each.
//
// Then the stock reports and the dashboard figures of the large pharmacy once one batch in
// a hundred was sold beyond what it held (two devices that sold its last units apart), each
// medicine's stock then read as its batches less what was sold beyond them.
//
// Then, on the large pharmacy, the three slowest reads as the workspace's tabs make them:
// on a thread of their own (ReportJob), timing how long the interface thread is held by
// the request against how long the answer takes to arrive.
//
// Run by hand: ./bench_pharmacyreports [medicines] [sales] [repeats]
// BENCH_SAVE_DB=<file>: a copy of the large pharmacy (for the screenshot script's
// ORVANE_SCREENSHOT_DB, or to read its plans).

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/reports/reportjob.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlError>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Bench;

constexpr int kReportBatches = 10;

struct ReportBenchShop
{
    int branch = 0;
    int store = 0;
};

// Medicines from .. from + count - 1 with their batches, stock and prices; then `sales`
// sales of two lines from those batches, a tenth as many purchases of three lines, and a
// hundredth as many sale returns.
bool fillReportShop(QSqlDatabase db, const ReportBenchShop& s, int from, int count, int sales, int saleFrom)
{
    const QString b = QString::number(s.branch);
    const QString tag = QStringLiteral("R%1-").arg(from);
    const auto firstId = [&db](const QString& sql) {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : 0;
    };
    if (!exec(db, QStringLiteral("BEGIN"))
        || !exec(db, series(count, from) + QStringLiteral(
                         "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_medicine, is_active, "
                         "min_stock) SELECT 'RM-' || printf('%07d', i), 'Medicine ' || i, 'RM-' || printf('%07d', i), 1, "
                         "5, 1, 1, CASE WHEN i % 3 = 0 THEN 2000 ELSE 0 END FROM n"))
        || !exec(db, series(std::max(1, count / 7), from) + QStringLiteral(
                         "INSERT OR IGNORE INTO medicine_generics (uuid, name) SELECT 'g-' || i, 'Generic ' || i FROM n"))
        || !exec(db, series(std::max(1, count / 40), from) + QStringLiteral(
                         "INSERT OR IGNORE INTO medicine_manufacturers (uuid, name) SELECT 'm-' || i, 'Maker ' || i "
                         "FROM n")))
        return false;
    const qint64 item0 = firstId(QStringLiteral("SELECT MIN(id) FROM items WHERE sku >= 'RM-%1'")
                                     .arg(from, 7, 10, QLatin1Char('0')));
    const qint64 generic0 = firstId(QStringLiteral("SELECT MIN(id) FROM medicine_generics WHERE uuid='g-%1'").arg(from));
    const qint64 maker0 = firstId(QStringLiteral("SELECT MIN(id) FROM medicine_manufacturers WHERE uuid='m-%1'").arg(from));
    const QString items = QStringLiteral("id BETWEEN %1 AND %2").arg(item0).arg(item0 + count - 1);
    if (!exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id, generic_id, manufacturer_id, brand_name, "
                                 "strength) SELECT 'md-' || id, id, %1 + (id - %2) % %3, %4 + (id - %2) % %5, name, "
                                 "'500 mg' FROM items WHERE %6")
                      .arg(generic0)
                      .arg(item0)
                      .arg(std::max(1, count / 7))
                      .arg(maker0)
                      .arg(std::max(1, count / 40))
                      .arg(items))
        || !exec(db, QStringLiteral("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < %1) "
                                    "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_price, "
                                    "mrp) SELECT '%2' || i.id || '-' || k.j, i.id, 'B' || k.j, date('now', "
                                    "printf('%+d days', k.j * 60 - 90)), 1, 3 FROM items i, k WHERE i.%3 "
                                    "ORDER BY i.id, k.j")
                         .arg(kReportBatches)
                         .arg(tag, items)))
        return false;
    const qint64 batch0 = firstId(QStringLiteral("SELECT MIN(id) FROM medicine_batches WHERE uuid LIKE '%1%'").arg(tag));
    const qint64 batches = qint64(count) * kReportBatches;
    const QString batchRange = QStringLiteral("id BETWEEN %1 AND %2").arg(batch0).arg(batch0 + batches - 1);
    // Sale k draws batch k % batches, whose medicine is item0 + (k % batches) / 10.
    const QString line = QStringLiteral("%1 + ((i * 2 + %3) % %2)").arg(batch0).arg(batches);
    const QString lineItem =
        QStringLiteral("%1 + ((i * 2 + %4) % %2) / %3").arg(item0).arg(batches).arg(kReportBatches);
    const int purchases = std::max(1, sales / 10);
    const int returns = std::max(1, sales / 100);
    return exec(db, QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                   "SELECT id, %1, %2, 100 FROM medicine_batches WHERE %3")
                        .arg(s.store)
                        .arg(b, batchRange))
        && exec(db, QStringLiteral("INSERT INTO medicine_batch_branch_prices (batch_id, branch_id, purchase_price, mrp) "
                                   "SELECT id, %1, 1, 3 FROM medicine_batches WHERE %2")
                        .arg(b, batchRange))
        && exec(db, series(sales, saleFrom) + QStringLiteral(
                        "INSERT INTO sales (sale_id, customer_name, sale_date, subtotal, total, paid, branch_id) "
                        "SELECT 'RS-' || i, 'Walk-in', datetime('now', '-' || (i % 700) || ' days', '-' || (i % 600) "
                        "|| ' minutes'), 20, 20, 20, %1 FROM n")
                        .arg(b))
        && exec(db, series(sales, saleFrom) + QStringLiteral(
                        "INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, batch_no, expiry_date, "
                        "warehouse_id, branch_id, qty, returned_qty, unit_price, unit_cost) SELECT 'rsl-' || i || '-' || "
                        "j.v, 'RS-' || i, %1, %2, 'B1', '2030-01-01', %3, %4, 2, 0, 5, 1 FROM n, (SELECT 0 AS v UNION "
                        "ALL SELECT 1) j")
                        .arg(lineItem.arg(QStringLiteral("j.v")), line.arg(QStringLiteral("j.v")))
                        .arg(s.store)
                        .arg(b))
        && exec(db, series(purchases, saleFrom) + QStringLiteral(
                        "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, invoice_no, total, "
                        "paid, branch_id) SELECT 'RP-' || i, 'SUP-' || (i % 50), 'Supplier ' || (i % 50), "
                        "datetime('now', '-' || (i % 700) || ' days'), 'INV-' || i, 300, 300 - (i % 3) * 50, %1 FROM n")
                        .arg(b))
        && exec(db, series(purchases, saleFrom) + QStringLiteral(
                        "INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, line_total, batch_id, batch_no, "
                        "expiry_date, free_qty, trade_discount, effective_cost) SELECT 'RP-' || i, %1, 12, 10, 100, %2, "
                        "'B1', '2030-01-01', 2, 0, 8.33 FROM n, (SELECT 0 AS v UNION ALL SELECT 1 UNION ALL SELECT 2) j")
                        .arg(lineItem.arg(QStringLiteral("j.v * 7")), line.arg(QStringLiteral("j.v * 7"))))
        && exec(db, series(returns, saleFrom) + QStringLiteral(
                        "INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, return_date, reason, "
                        "branch_id) SELECT 'RR-' || i, 'RS-' || i, 'Walk-in', date('now', '-' || (i % 700) || ' days'), "
                        "'Wrong', %1 FROM n")
                        .arg(b))
        && exec(db, series(returns, saleFrom) + QStringLiteral(
                        "INSERT INTO sale_return_items (return_invoice, item_id, qty, return_amount, batch_id, batch_no, "
                        "return_condition, restocked_bucket) SELECT 'RR-' || i, %1, 1, 5, %2, 'B1', 'Good', 'good' "
                        "FROM n")
                        .arg(lineItem.arg(QStringLiteral("0")), line.arg(QStringLiteral("0"))))
        && exec(db, QStringLiteral("COMMIT"));
}

struct ReportFigures
{
    std::vector<double> reports; // one per report id
    double dashboard = 0;
    double dashboardNoLists = 0;
    bool ok = true;
};

ReportFigures measureReports(QSqlDatabase db, int repeats)
{
    ReportFigures f;
    Pharmacy::ReportFilter filter;
    filter.from = QDate::currentDate().addDays(-29);
    filter.to = QDate::currentDate();
    for (const Pharmacy::ReportId id : Pharmacy::allReports()) {
        QString error;
        f.reports.push_back(timeMedian(repeats, [&] {
            const Pharmacy::ReportResult r = Pharmacy::runReport(db, id, filter);
            if (!r.ok())
                error = r.error;
        }));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "report %d failed: %s\n", int(id), qPrintable(error));
            f.ok = false;
        }
    }
    f.dashboard = timeMedian(repeats, [&] { Pharmacy::pharmacyDashboard(db, QDate(), QDate(), QDate()); });
    f.dashboardNoLists = timeMedian(repeats, [&] {
        Pharmacy::pharmacyDashboard(db, QDate(), QDate(), QDate(), Pharmacy::MoverLists::Skip);
    });
    return f;
}

struct BackgroundFigure
{
    double held = 0;   // the interface thread, from the request until it is free again
    double ready = 0;  // from the request until the answer is in
};

BackgroundFigure measureInBackground(const QString& path, int repeats,
                                     const std::function<QVariant(const QSqlDatabase&)>& read)
{
    std::vector<double> held;
    std::vector<double> ready;
    for (int i = 0; i < repeats; ++i) {
        ReportJob job;
        QEventLoop loop;
        QObject::connect(&job, &ReportJob::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        if (!job.start(path, [&read](const QSqlDatabase& db, const ReportJob::Control&) { return read(db); }))
            return {};
        held.push_back(msSince(t));
        loop.exec();
        ready.push_back(msSince(t));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    return {median(held), median(ready)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int medicines = countArgument(argc, argv, 20000, 200);
    const int sales = argc > 2 ? std::max(1000, QString::fromLocal8Bit(argv[2]).toInt()) : 1000000;
    const int repeats = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 5;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    ReportBenchShop s;
    s.branch = dm.currentBranchId();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), s.branch);
    QString err;
    if (s.branch <= 0 || !Pharmacy::setSettingValue(db, QStringLiteral("business_mode"), QStringLiteral("Pharmacy"))
        || !Pharmacy::PharmacyService::instance().initialize(&err)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(err));
        return 1;
    }
    s.store = Pharmacy::PharmacyService::instance().mainWarehouse();

    const int smallMedicines = std::max(20, medicines / 100);
    const int smallSales = std::max(100, sales / 100);
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillReportShop(db, s, 1, smallMedicines, smallSales, 1))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("small pharmacy: %d medicines, %d batches, %d sales (%.1f s)\n", smallMedicines,
                smallMedicines * kReportBatches, smallSales, msSince(fillTimer) / 1000.0);
    const ReportFigures small = measureReports(db, repeats);

    fillTimer.restart();
    if (!fillReportShop(db, s, smallMedicines + 1, medicines - smallMedicines, sales - smallSales, smallSales + 1))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("large pharmacy: %d medicines, %d batches, %d sales (%.1f s)\n", medicines, medicines * kReportBatches,
                sales, msSince(fillTimer) / 1000.0);
    const QString copy = qEnvironmentVariable("BENCH_SAVE_DB");
    if (!copy.isEmpty()) {
        QSqlQuery save(db);
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(copy);
        if (!save.exec())
            std::fprintf(stderr, "could not save the copy: %s\n", qPrintable(save.lastError().text()));
    }
    const ReportFigures large = measureReports(db, repeats);

    const auto line = [](const QString& what, double a, double b) {
        std::printf("%-46s %9.2f ms %9.2f ms   ratio %.2f\n", qPrintable(what), a, b, ratio(b, a));
    };
    std::printf("medians of %d                                  small pharmacy  large pharmacy\n", repeats);
    for (int i = 0; i < int(small.reports.size()); ++i)
        line(QStringLiteral("%1 %2").arg(i + 1, 2).arg(Pharmacy::reportTitle(Pharmacy::ReportId(i + 1))).left(46),
             small.reports.at(i), large.reports.at(i));
    line(QStringLiteral("dashboard figures with the mover lists"), small.dashboard, large.dashboard);
    line(QStringLiteral("dashboard figures alone (main dashboard)"), small.dashboardNoLists, large.dashboardNoLists);

    // One batch in a hundred sold beyond what it held by a unit (the shortfall its ledger
    // keeps), as the stock reads meet it.
    if (!exec(db, QStringLiteral("INSERT INTO pharmacy_stock_conflicts (uuid, batch_uuid, warehouse_id, bucket, "
                                 "shortfall_qty, by_ledger) SELECT 'bench-short-' || b.id, b.uuid, s.warehouse_id, 'good', "
                                 "1, 1 FROM medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id "
                                 "WHERE b.id % 100 = 0"))) {
        std::fprintf(stderr, "the oversold batches could not be written\n");
        return 1;
    }
    exec(db, QStringLiteral("ANALYZE"));
    const ReportFigures oversold = measureReports(db, repeats);
    std::printf("medians of %d                                  large pharmacy  1 batch in 100 oversold\n", repeats);
    for (const Pharmacy::ReportId id : {Pharmacy::ReportId::MedicineStock, Pharmacy::ReportId::BatchStock,
                                        Pharmacy::ReportId::Expiry, Pharmacy::ReportId::StockValuation,
                                        Pharmacy::ReportId::Reorder}) {
        const int i = int(id) - 1;
        line(QStringLiteral("%1 %2").arg(i + 1, 2).arg(Pharmacy::reportTitle(id)).left(46), large.reports.at(i),
             oversold.reports.at(i));
    }
    line(QStringLiteral("dashboard figures alone (main dashboard)"), large.dashboardNoLists, oversold.dashboardNoLists);

    // The same reads as the tabs now make them, off the interface thread.
    Pharmacy::ReportFilter period;
    period.from = QDate::currentDate().addDays(-29);
    period.to = QDate::currentDate();
    period.branches = Pharmacy::ReportBranches::current();
    const QString path = dm.databasePath();
    std::printf("large pharmacy, off the interface thread     interface held  answer in\n");
    const auto background = [&](const QString& what, const std::function<QVariant(const QSqlDatabase&)>& read) {
        const BackgroundFigure b = measureInBackground(path, repeats, read);
        std::printf("%-46s %9.3f ms %9.2f ms\n", qPrintable(what), b.held, b.ready);
    };
    for (const Pharmacy::ReportId id : {Pharmacy::ReportId::DeadStock, Pharmacy::ReportId::BatchStock}) {
        background(Pharmacy::reportTitle(id), [id, period](const QSqlDatabase& db) {
            return QVariant::fromValue(Pharmacy::runReport(db, id, period).totalRows);
        });
    }
    const Pharmacy::ReportBranches branches = period.branches.value();
    background(QStringLiteral("dashboard figures with the mover lists"), [branches](const QSqlDatabase& db) {
        return QVariant::fromValue(
            Pharmacy::pharmacyDashboard(db, QDate(), QDate(), QDate(), Pharmacy::MoverLists::Include, branches)
                .cards.size());
    });
    return small.ok && large.ok && oversold.ok ? 0 : 1;
}
