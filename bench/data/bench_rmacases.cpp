// The RMA page's reads in a large shop: 1,000,000 sales lines with a serial each, 300,000
// purchase lines and 20,000 RMA cases of the branch, a third of them with a supplier track.
// Measured: the old serial look-up of a serial sold long ago, one list refresh (count and a
// page of 25), a keystroke's search, and the dashboard's figures. The baseline is the
// statement that reads every case of the branch with its supplier track, as a list cut in
// memory would.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/rmaentry.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

// These sizes are fixed, as the command line sets only the repeats. kCases is also the exact
// result that the list and dashboard runs check for, so the branch must hold no other cases.
constexpr int kSales = 1000000;
constexpr int kPurchaseLines = 300000;
constexpr int kCases = 20000;

// The three sources of a serial share one numbering: sale line i and purchase line i both carry
// serial SN followed by i and the same item id. The item names are stored on the sale lines and
// cases themselves; no items are inserted here.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_name, sale_date, total, paid, branch_id) "
        "SELECT 'INV-' || i, 'Customer ' || (i % 20000), datetime('2023-01-01', '+' || (i / 2) || ' minutes'), "
        "100, 100, %1 FROM n").arg(branch));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, serial_no, warranty_end) "
        "SELECT 'INV-' || i, 1 + i % 50000, 'Item ' || (i % 50000), 'SKU' || (i % 50000), 1, 'SN' || i, "
        "'2026-01-01' FROM n"));
    ok = ok && exec(db, series(kPurchaseLines / 10 + 1, 0) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, purchase_date, branch_id) "
        "SELECT 'P-' || i, 'Supplier ' || (i % 50), date('2022-01-01', '+' || (i / 30) || ' days'), %1 FROM n")
                                    .arg(branch));
    ok = ok && exec(db, series(kPurchaseLines) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, qty, unit_cost, serial_no) "
        "SELECT 'P-' || (i / 10), 1 + i % 50000, 1, 10, 'SN' || i FROM n"));
    // Serials are spread in steps of 37, so the last case has SN740000, still within the million
    // sold. Every case therefore names a serial that has a sale line.
    ok = ok && exec(db, series(kCases) + QStringLiteral(
        "INSERT INTO rma_records (rma_no, old_serial, item_name, customer, customer_status, supplier_name, "
        "branch_id) SELECT 'RMA-B-' || i, 'SN' || (i * 37), 'Item ' || (i % 500), 'Customer ' || (i % 3000), "
        "CASE i % 3 WHEN 0 THEN 'Pending' WHEN 1 THEN 'Replaced' ELSE 'Received' END, 'Supplier ' || (i % 40), %1 FROM n")
                                    .arg(branch));
    // Must follow the cases, since it copies their ids. It adds at most one supplier row per case,
    // so the baseline's join returns each case once.
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO rma_supplier_returns (rma_id, supplier_name, supplier_status, expected_return_date, branch_id) "
        "SELECT id, supplier_name, 'Sent to Supplier', '2024-01-01', branch_id FROM rma_records WHERE id % 3 = 0"));
    return ok && exec(db, QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 9, 1);
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.mainBranchId();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(db, branch))
        return 1;
    std::printf("filled %d sale lines, %d purchase lines and %d cases in %.1f s\n", kSales, kPurchaseLines, kCases,
                double(fillTimer.elapsed()) / 1000.0);
    // The RmaEntry calls below are given no branch, so the filled one is made current before
    // anything is timed.
    BranchContext::instance().refreshBranches();
    BranchContext::instance().setCurrentBranch(branch);

    // Each run asks for another serial. SN1000, for example, was sold 500 minutes after the start
    // of 2023 and bought on P-100, so it has both a sale and a purchase to find. The returned
    // value says whether the sale was found.
    const double lookup = median(timeRuns(repeats, [&](int run) {
        return !RmaEntry::lookupSerial(QStringLiteral("SN%1").arg(1000 + run)).sale.isEmpty();
    }));
    // Count and page are timed together as one refresh. The page is read only if the count is
    // exactly kCases, so a wrong count fails the run instead of passing as a fast one.
    const double refresh = median(timeRuns(repeats, [&](int) {
        RmaEntry::ListFilter filter;
        return RmaEntry::countCases(filter) == kCases && RmaEntry::casesPage(filter, 0, 25).size() == 25;
    }));
    const double search = median(timeRuns(repeats, [&](int) {
        RmaEntry::ListFilter filter;
        // Seven cases have this customer: 707, 3707 and so on up to 18707. Customer numbers stop
        // at 2999, so no longer name begins with it, and the check asks only for some result, not
        // a full page.
        filter.search = QStringLiteral("Customer 707");
        return RmaEntry::countCases(filter) > 0 && !RmaEntry::casesPage(filter, 0, 25).isEmpty();
    }));
    const double dashboard = median(timeRuns(repeats, [&](int) {
        // A missing total reads as 0 and so fails the check as well.
        return RmaEntry::dashboard().value(QStringLiteral("total")).toInt() == kCases;
    }));
    // Three runs are enough for the slow side of the comparison. The left join keeps the two
    // thirds of the cases without a supplier row, and with no limit all 20,000 are read to the
    // end.
    const double baseline = median(timeRuns(3, [&](int) {
        QSqlQuery all(db);
        all.prepare(QStringLiteral("SELECT r.id, r.rma_no, r.old_serial, r.item_name, r.customer, s.supplier_name, "
                                   "s.supplier_status FROM rma_records r LEFT JOIN rma_supplier_returns s "
                                   "ON s.rma_id = r.id WHERE r.branch_id = ? ORDER BY r.id DESC"));
        all.addBindValue(branch);
        return drainRows(all);
    }));
    std::printf("old serial look-up of a serial sold long ago, median of %d: %.2f ms\n", repeats, lookup);
    std::printf("list refresh (count + 25 rows): %.2f ms\n", refresh);
    std::printf("list search \"Customer 707\" (count + first page), once per typing pause: %.2f ms\n", search);
    std::printf("dashboard figures, supplier rows and recent cases: %.2f ms\n", dashboard);
    std::printf("baseline: every case of the branch with its supplier track: %.2f ms\n", baseline);
    // Below 1, a refresh costs less than reading every case of the branch.
    std::printf("ratio refresh / baseline: %.4f\n", ratio(refresh, baseline));
    return 0;
}
