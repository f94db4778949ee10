// The warranty tracking page's reads in a large shop: 1,000,000 sales over two branches, one
// line each, 93% of them sold with a warranty ending on one of 1,500 days around today; 300,000
// purchase lines, one in ten listing two serials.
// Measured: one page refresh with no search (the three figures, the filtered total and one
// page of 25 rows), the same with the "Expiring soon" filter and at the last page, the
// details dialog's purchase look-up of a serial, the search of a rare text (a serial) on the
// page and the repair counter's warranty look-up of a whole serial and of part of one. The
// baseline is the statement that reads every warranty line of the branch joined to its
// sale, as a list without kept lines would; the searches print the plain statements they
// ran before beside them.
// Run by hand: ./bench_warranties [repeats, default 9] [sales, default 1000000]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/warrantylist.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Bench;

int kSales = 1000000;
int kPurchaseLines = 300000;

bool fill(QSqlDatabase db, int branchA, int branchB)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
        "SELECT 'INV-' || i, 'Customer ' || (i % 20000), datetime('2023-01-01', '+' || (i / 2) || ' minutes'), "
        "100, 100, CASE WHEN i % 4 = 0 THEN %1 ELSE %2 END FROM n").arg(branchB).arg(branchA));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, serial_no, warranty_id, warranty_label, "
        "warranty_end) SELECT 'INV-' || i, 1 + i % 50000, 'Item ' || (i % 50000), 'SKU' || (i % 50000), 1, "
        "'SN' || i, CASE WHEN i % 14 = 0 THEN 0 ELSE 1 END, '1 Year', "
        "date('now', '-1000 days', '+' || (i % 1500) || ' days') FROM n"));
    ok = ok && exec(db, series(kPurchaseLines / 10 + 1, 0) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, purchase_date, branch_id) "
        "SELECT 'P-' || i, 'Supplier ' || (i % 50), date('2022-01-01', '+' || (i / 30) || ' days'), %1 FROM n")
                                    .arg(branchA));
    ok = ok && exec(db, series(kPurchaseLines) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, serial_no) "
        "SELECT 'P-' || (i / 10), 1 + i % 50000, 1, 10, "
        "CASE WHEN i % 10 = 0 THEN 'SN' || i || ', SN' || (i + 1) ELSE 'SN' || i END FROM n"));
    return ok && exec(db, QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 9, 1);
    // A second argument sets the shop's size (sales; purchase lines are 30% of it).
    if (argc > 2) {
        kSales = std::max(1000, QString::fromLocal8Bit(argv[2]).toInt());
        kPurchaseLines = kSales * 3 / 10;
    }
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchA = dm.mainBranchId();
    const int branchB = addBranch(db, QStringLiteral("bench-second-branch"), QStringLiteral("Second"), QStringLiteral("SEC"));
    if (branchB <= 0)
        return 1;
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(db, branchA, branchB))
        return 1;
    std::printf("filled %d sales and %d purchase lines in %.1f s\n", kSales, kPurchaseLines,
                double(fillTimer.elapsed()) / 1000.0);
    BranchContext::instance().refreshBranches();
    BranchContext::instance().setCurrentBranch(branchA);
    const QDate today = QDate::currentDate();

    auto refresh = [&](WarrantyList::Filter filter, bool lastPage) {
        WarrantyList::Counts counts;
        if (!WarrantyList::counts(QString(), today, &counts))
            return false;
        const int total = counts.total(filter);
        QList<QVariantMap> rows;
        const int offset = lastPage ? qMax(0, (total - 1) / 25 * 25) : 0;
        return WarrantyList::rows(QString(), filter, today, 25, offset, &rows) && !rows.isEmpty();
    };
    const double firstPage = median(timeRuns(repeats, [&](int) { return refresh(WarrantyList::Filter::All, false); }));
    const double soonPage =
        median(timeRuns(repeats, [&](int) { return refresh(WarrantyList::Filter::ExpiringSoon, false); }));
    const double lastPage = median(timeRuns(repeats, [&](int) { return refresh(WarrantyList::Filter::All, true); }));
    const double details = median(timeRuns(repeats, [&](int run) {
        // A line whose serial was bought on a line listing two serials.
        return !WarrantyList::details(10 * (run + 1) + 1).isEmpty();
    }));
    const double search =
        median(timeRuns(3, [&](int) {
            QList<WarrantyList::Match> found;
            QList<QVariantMap> rows;
            if (!WarrantyList::matches(QStringLiteral("Customer 707"), &found))
                return false;
            WarrantyList::countMatches(found, today);
            QList<int> ids;
            for (int i = 0; i < found.size() && i < 25; ++i)
                ids << found.at(i).lineId;
            return WarrantyList::rowsByIds(ids, today, &rows);
        }));
    const double baseline = median(timeRuns(3, [&](int) {
        QSqlQuery all(db);
        all.prepare(QStringLiteral("SELECT l.id, s.sale_id, s.sale_date, s.customer_name, l.item_name, l.serial_no, "
                                   "l.warranty_label, l.warranty_end FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                                   "WHERE l.warranty_id > 0 AND l.warranty_end IS NOT NULL AND l.warranty_end <> '' "
                                   "AND s.branch_id = ? ORDER BY l.warranty_end"));
        all.addBindValue(branchA);
        return drainRows(all);
    }));
    // A rare text: one serial, then a part of one, as the warranty page and the repair
    // counter's look-up search it, beside the plain statements they ran before.
    const auto pageSearch = [&](const QString& text) {
        QList<WarrantyList::Match> found;
        QList<QVariantMap> rows;
        if (!WarrantyList::matches(text, &found))
            return false;
        WarrantyList::countMatches(found, today);
        QList<int> ids;
        for (int i = 0; i < found.size() && i < 25; ++i)
            ids << found.at(i).lineId;
        return WarrantyList::rowsByIds(ids, today, &rows) && !rows.isEmpty();
    };
    // A serial of a line that has a warranty (every fourteenth has none) in the main branch.
    int rare = kSales - 12345 % (kSales / 2);
    while (rare % 14 == 0 || rare % 4 == 0)
        --rare;
    const QString serial = QStringLiteral("SN%1").arg(rare);
    const QString part = serial.mid(1, serial.size() - 2);
    const double rareSearch = median(timeRuns(repeats, [&](int) { return pageSearch(serial); }));
    const double oldRareSearch = median(timeRuns(3, [&](int) {
        QSqlQuery all(db);
        const QString like = QLatin1Char('%') + serial + QLatin1Char('%');
        all.prepare(QStringLiteral("SELECT w.line_id, w.warranty_end FROM sale_lines l CROSS JOIN warranty_lines w "
                                   "CROSS JOIN sales s WHERE w.line_id = l.id AND s.sale_id = l.sale_id AND +w.branch_id = ? "
                                   "AND (l.serial_no LIKE ? OR s.sale_id LIKE ? OR s.customer_name LIKE ? "
                                   "OR l.item_name LIKE ? OR l.sku LIKE ?) ORDER BY w.warranty_end, w.line_id"));
        all.addBindValue(branchA);
        for (int i = 0; i < 5; ++i)
            all.addBindValue(like);
        return drainRows(all);
    }));
    const double counterWhole = median(timeRuns(repeats, [&](int) {
        return !RepairJobs::findSoldProductByInvoiceOrSerial(serial).isEmpty();
    }));
    const double counterPart = median(timeRuns(repeats, [&](int) {
        return !RepairJobs::findSoldProductByInvoiceOrSerial(part).isEmpty();
    }));
    const double oldCounterPart = median(timeRuns(3, [&](int) {
        QSqlQuery all(db);
        const QString like = QLatin1Char('%') + part + QLatin1Char('%');
        all.prepare(QStringLiteral("SELECT sl.sale_id, sl.serial_no FROM sale_lines sl CROSS JOIN sales s "
                                   "ON s.sale_id=sl.sale_id WHERE (sl.sale_id LIKE ? OR sl.serial_no LIKE ? "
                                   "OR s.sale_id LIKE ?) AND s.branch_id = ? ORDER BY s.sale_date DESC LIMIT 20"));
        for (int i = 0; i < 3; ++i)
            all.addBindValue(like);
        all.addBindValue(branchA);
        return drainRows(all);
    }));
    std::printf("search of a rare text (one serial), figures + first page: before %.1f ms, after %.2f ms\n",
                oldRareSearch, rareSearch);
    std::printf("repair counter's look-up: a whole serial %.2f ms; part of one: before %.1f ms, after %.2f ms\n",
                counterWhole, oldCounterPart, counterPart);
    std::printf("refresh, no search, first page (figures + total + 25 rows), median of %d: %.2f ms\n", repeats,
                firstPage);
    std::printf("refresh, \"Expiring soon\" filter, first page: %.2f ms\n", soonPage);
    std::printf("refresh, last page: %.2f ms\n", lastPage);
    std::printf("details dialog look-ups of one line: %.2f ms\n", details);
    std::printf("search \"Customer 707\" (figures + first page), once per typing pause: %.1f ms\n", search);
    std::printf("baseline: every warranty line of the branch joined to its sale: %.1f ms\n", baseline);
    std::printf("ratio refresh / baseline: %.4f\n", ratio(firstPage, baseline));
    // What a file from before the lines' search index pays once, when it first opens.
    for (const char* drop : {"DROP TRIGGER sale_lines_search_ai", "DROP TRIGGER sale_lines_search_ad",
                             "DROP TRIGGER sale_lines_search_au", "DROP TABLE sale_lines_search"})
        exec(db, QLatin1String(drop));
    QElapsedTimer build;
    build.start();
    WarrantyList::ensureSchema(db);
    std::printf("the lines' search index made on a file without it (once): %.1f s\n", msSince(build) / 1000.0);
    return 0;
}
