// Cost of the product list of one branch on a large shop: 50,000 items assigned to the
// branch with stock and prices, 100,000 serials, 10,000 variants and 2,000,000 stock
// movements. Measured: a page of 40 (the sales document search, with and without a
// search text) and the whole list, each read through getAllItems.
// Two references from the same run: the former way of reading the list (the item query,
// then the stock and price rows of every item of the branch, joined in memory), whose
// rows must equal getAllItems' rows, and a bare read of the same rows by id.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

// The fill spreads its rows with 1 + i % kItems, which gives item ids from 1 to 50,000, so it
// relies on the items table numbering its rows from 1. Per item that makes 100,000 / 50,000 = 2
// serials and 2,000,000 / 50,000 = 40 movements, while the 10,000 variants reach only a fifth of
// the items.
constexpr int kItems = 50000;
constexpr int kSerials = 100000;
constexpr int kVariants = 10000;
constexpr int kMovements = 2000000;

// Runs every insert in one transaction. After a failed step the rest is skipped, COMMIT included,
// and main ends the run on the false returned.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral("INSERT INTO categories (name) SELECT 'Category ' || i FROM n"));
    ok = ok && exec(db, series(50) + QStringLiteral("INSERT INTO brands (name) SELECT 'Brand ' || i FROM n"));
    // 7919 shares no factor with 50000, so the names are all different but far from id order: i =
    // 1 gives 'Item 007919', i = 2 'Item 015838'. Sorting by name therefore has real work and no
    // ties. The 50000 in the text must stay equal to kItems for this to hold.
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, barcode, model, category_id, brand_id, purchase_price, "
        "sale_price, wholesale_price, min_stock, is_active) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || printf('%06d', (i * 7919) % 50000), "
        "'SKU-' || printf('%06d', i), '89' || printf('%010d', i), 'Model ' || (i % 300), 1 + i % 20, "
        "1 + i % 50, 10 + i % 90, 20 + i % 90, 15 + i % 90, i % 5, 1 FROM n"));
    // Branch prices differ from the item's own on purpose, so a read that takes the wrong one
    // shows up in sameRows. Every third id has no branch sale price and must fall back to the
    // item's: id 4 goes from 24 to 26, id 3 keeps 23.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, wholesale_price, "
        "assigned_by) SELECT id, %1, purchase_price + 1, CASE WHEN id % 3 = 0 THEN NULL ELSE sale_price + 2 END, "
        "wholesale_price, 'app' FROM items").arg(branch));
    // Quantities run from 0 to 12, so items without stock are in the list too; id 13, for one, has
    // 0.
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, id % 13 FROM items")
                                 .arg(branch));
    // The two arg calls fill %1 and %2, the lowest markers, and leave printf's %08d for SQLite.
    ok = ok && exec(db, series(kSerials) + QStringLiteral(
        "INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
        "SELECT 1 + i % %1, 'SN' || printf('%08d', i), 'In Stock', %2 FROM n").arg(kItems).arg(branch));
    ok = ok && exec(db, series(kVariants) + QStringLiteral(
        "INSERT INTO item_variants (item_id, sku, barcode, size, color) "
        "SELECT 1 + i % %1, 'VAR-' || i, 'VB' || i, 'S' || i, 'C' || i FROM n").arg(kItems));
    // Pure ballast for the comparison: formerList reads no movements, so its rows do not depend on
    // them.
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % %1, %2, 1, 10, 'IN', 'PO-' || i FROM n").arg(kItems).arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// The former read: item query with every filter, then the branch's whole stock and
// price tables, joined in memory.
QList<QVariantMap> formerList(QSqlDatabase db, int branch, const QString& search, int limit)
{
    // Together with stock_total, added further down, these are the keys a row of getAllItems must
    // have, since sameRows also compares the number of keys. A column added there has to be added
    // here.
    static const char* const keys[] = {
        "id", "item_code", "name", "sku", "barcode", "model", "item_type", "category_id", "brand_id", "unit_id",
        "secondary_unit_id", "warranty_id", "conversion_rate", "unit_conversion_id", "track_serial", "supplier_id",
        "purchase_price", "sale_price", "wholesale_price", "min_stock", "stock", "location", "description",
        "image_path", "is_active", "has_variants", "gender", "size_system", "collection", "category_name",
        "brand_name", "unit_short", "secondary_unit_short", "warranty_name", "warranty_duration",
        "warranty_duration_type", "supplier_name"};
    // The left joins keep items without a category, unit or supplier, and COALESCE turns their
    // missing names into empty text. A blank short unit name gives way to the full name. EXISTS
    // filters by branch without multiplying rows.
    QString sql = QStringLiteral(
        "SELECT i.*, COALESCE(c.name,'') AS category_name, COALESCE(b.name,'') AS brand_name, "
        "COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') AS unit_short, "
        "COALESCE(NULLIF(TRIM(u2.short_name),''), u2.name, '') AS secondary_unit_short, "
        "COALESCE(w.name,'') AS warranty_name, COALESCE(w.duration,0) AS warranty_duration, "
        "COALESCE(w.duration_type,'') AS warranty_duration_type, COALESCE(s.name,'') AS supplier_name "
        "FROM items i LEFT JOIN categories c ON c.id=i.category_id LEFT JOIN brands b ON b.id=i.brand_id "
        "LEFT JOIN units u ON u.id=i.unit_id LEFT JOIN units u2 ON u2.id=i.secondary_unit_id "
        "LEFT JOIN warranties w ON w.id=i.warranty_id LEFT JOIN suppliers s ON s.supplier_id=i.supplier_id "
        "WHERE 1=1 AND EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id AND ibs.branch_id=?)");
    // Values are bound by position, so they must be appended in the order of the question marks:
    // the branch, then the search patterns, then the exact matches of the sort.
    QVariantList binds{branch};
    if (!search.isEmpty()) {
        sql += QStringLiteral(" AND (i.name LIKE ? OR i.sku LIKE ? OR i.barcode LIKE ? OR i.model LIKE ? OR "
                              "i.item_code LIKE ? OR i.id IN (SELECT item_id FROM item_serials WHERE serial_no LIKE ?) "
                              "OR i.id IN (SELECT item_id FROM item_variants WHERE sku LIKE ? OR barcode LIKE ?))");
        // Eight patterns for eight question marks: five item columns, the serial number, and the
        // variant's SKU and barcode.
        for (int i = 0; i < 8; ++i)
            binds << QStringLiteral("%") + search + QStringLiteral("%");
    }
    // Only a searched page puts exact code matches first, so that the limit cannot cut them off
    // behind names that sort earlier. The whole list is sorted by name alone.
    if (limit > 0 && !search.isEmpty()) {
        sql += QStringLiteral(" ORDER BY (CASE WHEN i.barcode=? OR i.sku=? OR i.item_code=? THEN 0 ELSE 1 END), "
                              "i.name COLLATE NOCASE");
        binds << search << search << search;
    } else {
        sql += QStringLiteral(" ORDER BY i.name COLLATE NOCASE");
    }
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // A failed query gives an empty list, which sameRows reports as a difference unless
    // getAllItems came back empty as well.
    QList<QVariantMap> rows;
    if (!q.exec())
        return rows;
    // Stock and prices are read for the whole branch even when the page has 40 rows; that is part
    // of the cost being compared.
    QHash<int, double> stock;
    QSqlQuery s(db);
    s.prepare(QStringLiteral("SELECT item_id, COALESCE(qty,0) FROM item_branch_stock WHERE branch_id=?"));
    s.addBindValue(branch);
    if (s.exec())
        while (s.next())
            stock.insert(s.value(0).toInt(), s.value(1).toDouble());
    QHash<int, QVariantMap> prices;
    s.prepare(QStringLiteral("SELECT item_id, purchase_price, sale_price, wholesale_price FROM item_branches "
                             "WHERE branch_id=?"));
    s.addBindValue(branch);
    if (s.exec()) {
        while (s.next()) {
            QVariantMap p;
            static const char* const names[] = {"purchase_price", "sale_price", "wholesale_price"};
            // A NULL branch price is left out of the map, so the later overlay does not touch the
            // item's own price.
            for (int i = 0; i < 3; ++i)
                if (!s.value(i + 1).isNull())
                    p.insert(QLatin1String(names[i]), s.value(i + 1).toDouble());
            prices.insert(s.value(0).toInt(), p);
        }
    }
    // Column positions are looked up once here instead of by name for each of up to 50,000 rows.
    std::vector<int> columns;
    for (const char* key : keys)
        columns.push_back(q.record().indexOf(QLatin1String(key)));
    while (q.next()) {
        QVariantMap row;
        for (size_t k = 0; k < columns.size(); ++k)
            row.insert(QLatin1String(keys[k]), q.value(columns[k]));
        const int id = row.value(QStringLiteral("id")).toInt();
        // Replaces whatever the item query gave for stock; an item without a stock row counts as
        // 0. Only one branch is read, so the total is the same number.
        row.insert(QStringLiteral("stock"), stock.value(id, 0.0));
        row.insert(QStringLiteral("stock_total"), stock.value(id, 0.0));
        // Runs after the columns are copied, so that a branch price overwrites the item's price.
        const QVariantMap p = prices.value(id);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            row.insert(it.key(), it.value());
        rows.append(row);
    }
    return rows;
}

// The bare read of the rows a page shows, by id.
int bareRead(QSqlDatabase db, const QList<QVariantMap>& rows)
{
    QStringList ids;
    for (const QVariantMap& r : rows)
        ids << r.value(QStringLiteral("id")).toString();
    QSqlQuery q(db);
    // The ids stand in the statement as plain numbers, because the whole list would need 50,000
    // bound values, more than SQLite accepts by default.
    q.exec(QStringLiteral("SELECT * FROM items WHERE id IN (%1)").arg(ids.join(QLatin1Char(','))));
    int n = 0;
    while (q.next())
        ++n;
    return n;
}

// Compares row by row in order, so the same rows sorted differently count as different. Values are
// compared as text: an integer 5 equals a double 5.0, and NULL equals an empty string.
bool sameRows(const QList<QVariantMap>& a, const QList<QVariantMap>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        for (auto it = a[i].cbegin(); it != a[i].cend(); ++it) {
            const QVariant other = b[i].value(it.key());
            if (it.value().toString() != other.toString())
                return false;
        }
        // The loop above walks only the keys of a; a row with more keys in b is caught here.
        if (a[i].size() != b[i].size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 7, 1);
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
    // A copy to look at the plans by hand.
    if (qEnvironmentVariableIsSet("BENCH_ITEMS_COPY"))
        exec(db, QStringLiteral("VACUUM INTO '%1'").arg(qEnvironmentVariable("BENCH_ITEMS_COPY").replace(QLatin1Char('\''), QString())));
    // The time is taken after the optional copy, so it includes VACUUM INTO when BENCH_ITEMS_COPY
    // is set.
    std::printf("filled %d items, %d serials, %d variants, %d stock movements in %.1f s\n", kItems, kSerials,
                kVariants, kMovements, double(fillTimer.elapsed()) / 1000.0);

    struct Case
    {
        const char* label;
        QString search;
        // 0 reads the whole list.
        int limit;
    };
    // Against the filled data, 'Item 0123' matches the 100 names from 012300 to 012399 and is cut
    // to 40. The SKU finds one item, and the serial finds one through item_serials: i = 4242
    // belongs to item 1 + 4242 = 4243.
    const Case cases[] = {
        {"page of 40, no search", QString(), 40},
        {"page of 40, search 'Item 0123'", QStringLiteral("Item 0123"), 40},
        {"page of 40, exact SKU 'SKU-012345'", QStringLiteral("SKU-012345"), 40},
        {"page of 40, serial 'SN00004242'", QStringLiteral("SN00004242"), 40},
        {"whole list", QString(), 0},
    };
    bool allSame = true;
    for (const Case& c : cases) {
        QList<QVariantMap> now;
        // Each run overwrites the list, so the rows of the last run are the ones compared, and
        // their ids are what bareRead fetches.
        const double newMs = timeMedian(repeats, [&] { now = dm.getAllItems(c.search, 0, 0, false, {}, 0, -1, -1, c.limit); });
        QList<QVariantMap> before;
        const double oldMs = timeMedian(repeats, [&] { before = formerList(db, branch, c.search, c.limit); });
        const double bareMs = timeMedian(repeats, [&] { bareRead(db, now); });
        const bool same = sameRows(now, before);
        // A difference does not stop the loop; the remaining cases are still timed and printed.
        allSame = allSame && same;
        // Both ratios have getAllItems on top: below 1 against the former read means it is faster,
        // and the one against the bare read shows the overhead over fetching the rows alone.
        std::printf("%s: %d rows, getAllItems %.2f ms, former read %.2f ms, bare read %.2f ms; "
                    "ratio to former %.3f, to bare %.1f; rows identical: %s\n",
                    c.label, int(now.size()), newMs, oldMs, bareMs, ratio(newMs, oldMs), ratio(newMs, bareMs),
                    same ? "yes" : "NO");
    }
    BranchContext::setAccessPolicy(nullptr);
    // Exit code 2 means the rows differed, 1 that opening or filling failed.
    return allSame ? 0 : 2;
}
