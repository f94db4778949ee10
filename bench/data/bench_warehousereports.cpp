// Cost of the product-by-warehouse stock report on a large shop: 50,000 items assigned to
// the branch with stock in three warehouses, 2,000,000 stock movements, 1,000,000 sales
// with their postings and 20,000 customers. Measured: the whole report, a page of 50 and
// a search, each read through getProductStockByWarehouse.
// Reference from the same run: the former way of building the report (the item query,
// then one bin read with its access check per item and warehouse), whose rows must equal
// the new rows.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

// That is 40 movements per item and 50 sales per customer. The name formula in fill repeats 50000
// as a literal, so a larger kItems without a change there would give repeated names.
constexpr int kItems = 50000;
constexpr int kMovements = 2000000;
constexpr int kSales = 1000000;
constexpr int kCustomers = 20000;

// Runs in one transaction and stops at the first failure, as each step is guarded by ok; COMMIT is
// then skipped too and the caller has to give up. Assignments, bins and totals select from rows
// inserted before them, so the order counts.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral("INSERT INTO categories (name) SELECT 'Category ' || i FROM n"));
    // 7919 shares no factor with 50000, so all names differ and run in another order than the ids:
    // item 1 is 'Item 007919', item 2 'Item 015838'. No .arg() may be applied to this text, as it
    // would take the %06 of printf for a place marker.
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, category_id, purchase_price, sale_price, min_stock, is_active) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || printf('%06d', (i * 7919) % 50000), "
        "'SKU-' || printf('%06d', i), 1 + i % 20, 10 + i % 90, 20 + i % 90, i % 5, 1 FROM n"));
    // Every seventh item gets no branch purchase price (NULL), which formerReport counts as 0.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, CASE WHEN id % 7 = 0 THEN NULL ELSE purchase_price + 1 END, sale_price, 'app' FROM items")
                                 .arg(branch));
    // The quarter keeps every bin above zero and adds up exactly in a double. Item 15 lies in all
    // three warehouses with 15 % 11 + 0.25 = 4.25 each, item 7 in the main one alone.
    for (int w = 1; w <= 3; ++w) {
        ok = ok && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main, is_active) "
                                           "VALUES ('WH%1', 'Warehouse %1', %2, %3, 1)")
                                .arg(w)
                                .arg(branch)
                                .arg(w == 1 ? 1 : 0));
        // Most items lie in the main warehouse, every third also in the second, every fifth in the third.
        ok = ok && exec(db, QStringLiteral(
            "INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
            "SELECT id, (SELECT id FROM warehouses WHERE code='WH%1'), %2, (id % 11) + 0.25 FROM items "
            "WHERE %1 = 1 OR (%1 = 2 AND id % 3 = 0) OR (%1 = 3 AND id % 5 = 0)").arg(w).arg(branch));
    }
    // formerReport takes totals from this table and the spread from the bins, so the two have to
    // agree: item 15 gets 3 x 4.25 = 12.75.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT ws.item_id, %1, SUM(ws.qty) "
        "FROM item_warehouse_stock ws GROUP BY ws.item_id").arg(branch));
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % %1, %2, 1, 10, 'IN', 'PO-' || i FROM n").arg(kItems).arg(branch));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) "
        "SELECT 'S-' || i, 'C' || (i % %1), 100, 100, %2 FROM n").arg(kCustomers).arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash', 'Asset', %1)")
                            .arg(branch));
    // Each posting names its sale by the same 'S-' number. MAX(id) picks the account inserted just
    // before.
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, reference, credit, branch_id) "
        "SELECT (SELECT MAX(id) FROM accounts), 'Sell', 'S-' || i, 100, %1 FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // Makes C0 to C19999, the ids that i % 20000 gave the sales.
    return ok && fillCustomers(db, kCustomers);
}

// The former report: the item rows, then one access-checked bin read per item and warehouse.
QList<QVariantMap> formerReport(DatabaseManager& dm, const QString& search)
{
    const QList<QVariantMap> warehouses = dm.getAllWarehouses(true);
    // The branch filter is joined straight onto the ON condition, so it has to bring its own
    // leading AND. Column 6 is the stock value, from which the average price is worked out below.
    // i.id settles the order of equal names, which a row-by-row comparison needs.
    QString sql = QStringLiteral(
        "SELECT i.id, i.item_code, i.name, i.sku, i.min_stock, SUM(COALESCE(bs.qty,0)) AS total_stock, "
        "SUM(COALESCE(bs.qty,0)*COALESCE(ib.purchase_price,0)) FROM items i JOIN item_branches ib "
        "ON ib.item_id=i.id%1 LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id "
        "WHERE i.is_active=1%2 GROUP BY i.id ORDER BY i.name, i.id")
                      .arg(dm.branchFilterSql(QStringLiteral("ib")),
                           search.isEmpty() ? QString() : QStringLiteral(" AND (i.name LIKE ? OR i.sku LIKE ? OR i.item_code LIKE ?)"));
    QSqlQuery q(dm.database());
    q.prepare(sql);
    if (!search.isEmpty()) {
        for (int i = 0; i < 3; ++i)
            q.addBindValue(QLatin1Char('%') + search + QLatin1Char('%'));
    }
    QList<QVariantMap> rows;
    if (!q.exec())
        return rows;
    while (q.next()) {
        const int itemId = q.value(0).toInt();
        const double total = q.value(5).toDouble();
        QVariantMap spread;
        // An entry is written for each warehouse, also where the item has no bin. With three
        // warehouses this makes 150,000 reads for the whole report.
        for (const QVariantMap& w : warehouses) {
            const int wid = w.value(QStringLiteral("id")).toInt();
            spread.insert(QString::number(wid), dm.getWarehouseStock(itemId, wid));
        }
        // The price is the stock value divided by the total, so a total of zero is given 0.0 to
        // avoid dividing by it. Item 15: 12.75 x 26 / 12.75 = 26.
        rows.append(QVariantMap{{QStringLiteral("item_id"), itemId},
                                {QStringLiteral("item_code"), q.value(1)},
                                {QStringLiteral("name"), q.value(2)},
                                {QStringLiteral("sku"), q.value(3)},
                                {QStringLiteral("min_stock"), q.value(4)},
                                {QStringLiteral("purchase_price"), total == 0.0 ? 0.0 : q.value(6).toDouble() / total},
                                {QStringLiteral("total_stock"), total},
                                {QStringLiteral("warehouses"), spread}});
    }
    return rows;
}

// Compares by position, and each map by all its keys and values, so a different order or an extra
// field counts as a difference.
bool sameRows(const QList<QVariantMap>& a, const QList<QVariantMap>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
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
    QSqlDatabase db = dm.database();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branch <= 0 || !fill(db, branch))
        return 1;
    std::printf("filled %d items in 3 warehouses, %d stock movements, %d sales and postings, %d customers "
                "in %.1f s\n",
                kItems, kMovements, kSales, kCustomers, double(fillTimer.elapsed()) / 1000.0);

    // The former report is slow by nature; once is enough to compare against.
    QList<QVariantMap> former;
    const double formerMs = timeMedian(1, [&] { former = formerReport(dm, QString()); });
    QList<QVariantMap> whole;
    const double wholeMs = timeMedian(repeats, [&] { whole = dm.getProductStockByWarehouse(QString(), 0, false); });
    const bool same = sameRows(whole, former);
    std::printf("whole report: %d rows, joined read %.1f ms, former read %.1f ms; ratio %.3f; rows identical: %s\n",
                int(whole.size()), wholeMs, formerMs, ratio(wholeMs, formerMs), same ? "yes" : "NO");

    // The page starts halfway down the 50,000 rows and has to equal the same slice of the whole
    // report.
    QList<QVariantMap> page;
    const double pageMs = timeMedian(repeats, [&] { page = dm.getProductStockByWarehouse(QString(), 0, false, 50, 25000); });
    const bool pageSame = sameRows(page, whole.mid(25000, 50));
    // What any offset page pays: walking the item names up to its first row.
    const double walkMs = timeMedian(repeats, [&] {
        QSqlQuery walk(db);
        walk.exec(QStringLiteral("SELECT i.id FROM items i WHERE i.is_active=1 ORDER BY i.name, i.id LIMIT 50 OFFSET 25000"));
        // SQLite finds rows as they are stepped to, so the loop has to fetch them for the walk to
        // be timed.
        while (walk.next()) {
        }
    });
    std::printf("page of 50 at row 25,000: %.2f ms; ratio to whole %.4f; bare name walk to the page %.2f ms; "
                "rows identical: %s\n",
                pageMs, ratio(pageMs, wholeMs), walkMs, pageSame ? "yes" : "NO");

    QList<QVariantMap> found;
    // Matches the 100 names from 'Item 012300' to 'Item 012399'; codes and SKUs start differently.
    const double searchMs = timeMedian(repeats, [&] { found = dm.getProductStockByWarehouse(QStringLiteral("Item 0123"), 0, false); });
    QList<QVariantMap> formerFound;
    const double formerSearchMs = timeMedian(1, [&] { formerFound = formerReport(dm, QStringLiteral("Item 0123")); });
    const bool searchSame = sameRows(found, formerFound);
    std::printf("search 'Item 0123': %d rows, joined read %.2f ms, former read %.2f ms; ratio %.3f; rows identical: %s\n",
                int(found.size()), searchMs, formerSearchMs, ratio(searchMs, formerSearchMs),
                searchSame ? "yes" : "NO");
    // Lets go of the policy object that openAsOwner handed over, before static objects are
    // destroyed at exit.
    BranchContext::setAccessPolicy(nullptr);
    // Exit code 2 means the rows differ, 1 that the set-up failed.
    return same && pageSame && searchSame ? 0 : 2;
}
