// Cost of the reserved stock of a product on a shop with a long order history: 50,000
// items, 50,000 sale orders of four lines each, of which 500 are still open.
//
// The reserved figure is read per line of every order save and per product of the order
// form's search (twenty products a keystroke). Timed:
// - one keystroke's twenty reads through getReservedStock;
// - the save of a new five-line order;
// - baseline from the same run, on the same file: the same twenty sums read by scanning
//   every order line (the shape before the open-order indexes).
// The ratio printed last is the keystroke against that baseline.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kOrders = 50000;
constexpr int kLinesPerOrder = 4;
constexpr int kOpenEvery = 100; // every hundredth order is still open
constexpr int kSuggestions = 20;

bool fill(QSqlDatabase db, int branchId)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, item_type, stock) SELECT 'IT' || i, 'Item ' || i, 'SKU' || i, "
        "'Product', 1000000 FROM n"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO item_branches (item_id, branch_id) SELECT i, %1 FROM n").arg(b));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT i, %1, 1000000 FROM n").arg(b));
    ok = ok && exec(db, series(kOrders) + QStringLiteral(
        "INSERT INTO sale_orders (order_id, customer_id, status, branch_id) SELECT 'H-SO-' || i, 'C' || (i % 2000), "
        "CASE WHEN i % %1 = 0 THEN 'Confirmed' ELSE 'Converted' END, %2 FROM n")
                            .arg(kOpenEvery)
                            .arg(b));
    ok = ok && exec(db, series(kOrders * kLinesPerOrder) + QStringLiteral(
        "INSERT INTO sale_order_lines (order_id, item_id, qty, unit_price, line_total) "
        "SELECT 'H-SO-' || (1 + (i - 1) / %1), 1 + (i * 7) % %2, 1 + i % 3, 10, 10 FROM n")
                            .arg(kLinesPerOrder)
                            .arg(kItems));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// The former shape: every line of the item, then its order's status and branch.
double scannedReserved(QSqlDatabase db, int itemId, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(l.qty),0) FROM sale_order_lines l NOT INDEXED "
                             "JOIN sale_orders o ON o.order_id=l.order_id WHERE l.item_id=? AND o.branch_id=? "
                             "AND COALESCE(o.status,'') NOT IN ('Converted','Cancelled')"));
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toDouble() : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 20, 3);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    BranchContext::instance().refreshBranches();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branchId <= 0 || !fill(db, branchId)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d items, %d orders (%d open), %d lines in %.1f s\n", kItems, kOrders, kOrders / kOpenEvery,
                kOrders * kLinesPerOrder, double(fillTimer.elapsed()) / 1000.0);

    // The same products in both: those of the open orders' lines, so the sums are not 0.
    double same = 0;
    for (int item = 1; item <= kSuggestions; ++item)
        same += std::abs(dm.getReservedStock(item * 700) - scannedReserved(db, item * 700, branchId));
    if (same > 1e-9) {
        std::fprintf(stderr, "the two reads disagree by %.3f\n", same);
        return 1;
    }

    const std::vector<double> keystrokeMs = timeRuns(repeats, [&](int run) {
        for (int i = 0; i < kSuggestions; ++i)
            dm.getReservedStock(1 + (run * 997 + i * 701) % kItems);
        return true;
    });
    const std::vector<double> scanMs = timeRuns(3, [&](int run) {
        for (int i = 0; i < kSuggestions; ++i)
            if (scannedReserved(db, 1 + (run * 997 + i * 701) % kItems, branchId) < 0)
                return false;
        return true;
    });
    QString err;
    const std::vector<double> saveMs = timeRuns(repeats, [&](int run) {
        QList<QVariantMap> lines;
        for (int i = 0; i < 5; ++i)
            lines.append({{QStringLiteral("item_id"), 1 + (run * 31 + i * 1009) % kItems},
                          {QStringLiteral("item_name"), QStringLiteral("Item")},
                          {QStringLiteral("qty"), 1},
                          {QStringLiteral("unit_price"), 10},
                          {QStringLiteral("line_total"), 10}});
        return !dm.createSaleOrder({{QStringLiteral("customer_name"), QStringLiteral("Bench")}}, lines, &err).isEmpty();
    });
    if (keystrokeMs.empty() || scanMs.empty() || saveMs.empty()) {
        std::fprintf(stderr, "a run failed: %s\n", qPrintable(err));
        return 1;
    }

    std::printf("keystroke, %d reserved reads (median):  %10.3f ms\n", kSuggestions, median(keystrokeMs));
    std::printf("five-line order save (median):          %10.3f ms\n", median(saveMs));
    std::printf("baseline: %d sums over every line:      %10.2f ms\n", kSuggestions, median(scanMs));
    std::printf("keystroke / baseline: %.4f\n", ratio(median(keystrokeMs), median(scanMs)));
    return 0;
}
