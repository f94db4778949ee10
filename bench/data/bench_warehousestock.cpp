// Cost of the warehouse page's stock table on a large shop: 50,000 items assigned to the
// branch, stocked in three warehouses (150,000 item x warehouse rows), and 1,000,000 sales.
// Measured: a page of 100 rows read through StockPageReads::warehouseStock at the start,
// deep in the list, for a search, and for the low- and out-of-stock views.
// Reference from the same run: the whole list as getWarehouseStockList reads it, whose
// slices must equal the pages.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stockpagereads.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kSales = 1000000;
// Serves as the limit of each page read and as the length of the slice that measure cuts from the
// whole list, so the two stay in step.
constexpr int kPage = 100;

// The first failing step skips the rest through ok, so main gets false and stops. ANALYZE comes
// after COMMIT, so that the planner's statistics describe the filled tables.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, min_stock, is_active) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || printf('%06d', (i * 7919) % 50000), "
        "'SKU-' || printf('%06d', i), 10 + i % 90, 20 + i % 90, i % 5, 1 FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price + 1, sale_price, 'app' FROM items").arg(branch));
    for (int w = 1; w <= 3; ++w) {
        ok = ok && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main, is_active) "
                                           "VALUES ('WH%1', 'Warehouse %1', %2, %3, 1)")
                                .arg(w)
                                .arg(branch)
                                .arg(w == 1 ? 1 : 0));
        // Quantities run from 0 to 10, so the low- and out-of-stock views have rows to find: item
        // 12 holds 1 against a minimum of 2, item 33 holds 0 in the main and second warehouses. An
        // item that a warehouse does not stock gets no row at all, such as item 1 in the second.
        ok = ok && exec(db, QStringLiteral(
            "INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
            "SELECT id, (SELECT id FROM warehouses WHERE code='WH%1'), %2, (id % 11) FROM items "
            "WHERE %1 = 1 OR (%1 = 2 AND id % 3 = 0) OR (%1 = 3 AND id % 5 = 0)").arg(w).arg(branch));
    }
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) "
        "SELECT 'S-' || i, 'C' || (i % 20000), 100, 100, %1 FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && exec(db, QStringLiteral("ANALYZE"));
    return ok;
}

// Rows compared on what every view carries: the item, its warehouse (by name) and the quantity.
QStringList keys(const QList<QVariantMap>& rows)
{
    // Values go through toString, so a number and the same number held as text compare equal.
    // Order is kept, as the page has to match the slice row by row.
    QStringList out;
    for (const QVariantMap& r : rows)
        out << QStringLiteral("%1|%2|%3").arg(r.value(QStringLiteral("item_id")).toString(),
                                              r.value(QStringLiteral("warehouse_name")).toString(),
                                              r.value(QStringLiteral("qty")).toString());
    return out;
}

using Read = std::function<QList<QVariantMap>()>;

// Times the page read and the whole read of the same view; true when the page is the
// whole read's slice.
bool measure(const char* what, int repeats, const Read& page, const Read& whole, int offset)
{
    QList<QVariantMap> pageRows;
    QList<QVariantMap> wholeRows;
    // The results are assigned inside the timed calls and outlive them; the last run's rows are
    // the ones compared.
    const double pageMs = timeMedian(repeats, [&] { pageRows = page(); });
    const double wholeMs = timeMedian(repeats, [&] { wholeRows = whole(); });
    // offset has to be the one the page reader uses. mid returns fewer rows near the end of the
    // list, so a short last page can still match.
    const bool same = keys(pageRows) == keys(wholeRows.mid(offset, kPage));
    std::printf("%s: page of %d %.2f ms, whole list (%d rows) %.1f ms; ratio %.4f; rows identical: %s\n", what,
                int(pageRows.size()), pageMs, int(wholeRows.size()), wholeMs, ratio(pageMs, wholeMs),
                same ? "yes" : "NO");
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 5, 1);
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branch <= 0 || !fill(dm.database(), branch))
        return 1;
    std::printf("filled %d items in 3 warehouses and %d sales in %.1f s\n", kItems, kSales,
                double(fillTimer.elapsed()) / 1000.0);
    // Needs the warehouses that fill made. Index 1 is the second entry of the list; a missing
    // entry would turn into id 0, which the calls below pass for all warehouses.
    const int second = dm.getAllWarehouses(true).value(1).value(QStringLiteral("id")).toInt();

    using StockPageReads::StockQuery;
    using StockPageReads::StockView;
    bool ok = true;
    // &= evaluates its right side even when ok is already false, so the remaining views are still
    // measured and printed after a mismatch.
    ok &= measure("first page, all warehouses", repeats,
                  [] { return StockPageReads::warehouseStock(StockQuery{}, kPage, 0); },
                  [&] { return dm.getWarehouseStockList(0, QString(), false); }, 0);
    // 60000 is given twice, to the page read and to the slice, and the two have to be equal.
    ok &= measure("page at row 60,000", repeats,
                  [] { return StockPageReads::warehouseStock(StockQuery{}, kPage, 60000); },
                  [&] { return dm.getWarehouseStockList(0, QString(), false); }, 60000);
    // The name formula yields each number from 000000 to 049999 once, so this matches 10,000
    // items, 010000 to 019999, far more than one page.
    ok &= measure("search 'Item 01'", repeats,
                  [] { return StockPageReads::warehouseStock(StockQuery{0, QStringLiteral("Item 01"), StockView::All},
                                                             kPage, 0); },
                  [&] { return dm.getWarehouseStockList(0, QStringLiteral("Item 01"), false); }, 0);
    ok &= measure("low stock, all warehouses", repeats,
                  [] { return StockPageReads::warehouseStock(StockQuery{0, QString(), StockView::LowStock}, kPage, 0); },
                  [&] { return dm.getWarehouseStockList(0, QString(), true); }, 0);
    // This view has its own whole-list call, whose rows need only share the three fields that keys
    // reads.
    ok &= measure("out of stock, second warehouse", repeats,
                  [&] { return StockPageReads::warehouseStock(StockQuery{second, QString(), StockView::OutOfStock},
                                                              kPage, 0); },
                  [&] { return dm.getWarehouseOutOfStock(second); }, 0);
    BranchContext::setAccessPolicy(nullptr);
    // Exit code 2 reports at least one view whose page differed; a failed set-up returns 1.
    return ok ? 0 : 2;
}
