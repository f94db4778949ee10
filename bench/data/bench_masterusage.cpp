// Cost of the product counts of the master data screens on a large shop: 50,000 items
// assigned to the branch across 20 categories, 50 brands, 10 units (half of the items with
// a second unit) and 5 warranties, beside 2,000,000 stock movements. The screens show one
// count per entry on every keystroke of their search.
// Reference from the same run: the former way, every item of the branch read through
// getAllItems and walked once per entry; its counts must equal the grouped read's.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlDatabase>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kMovements = 2000000;

// Works in one transaction; a failed step skips all later ones, COMMIT included, and returns
// false.
bool fill(QSqlDatabase db, int branch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral("INSERT INTO categories (name) SELECT 'BCat ' || i FROM n"));
    ok = ok && exec(db, series(50) + QStringLiteral("INSERT INTO brands (name) SELECT 'BBrand ' || i FROM n"));
    ok = ok && exec(db, series(10) + QStringLiteral("INSERT INTO units (name, short_name) SELECT 'BUnit ' || i, 'u' || i FROM n"));
    ok = ok && exec(db, series(5) + QStringLiteral(
        "INSERT INTO warranties (name, duration, duration_type) SELECT 'BWar ' || i, i, 'Month' FROM n"));
    // Offsets start at the lowest id of each table, so the rows need not begin at 1. Each category
    // gets 2,500 items, each brand 1,000. When i is a multiple of 20, both units are the same one:
    // the unit at offset 0 is then used by 5,000 items, not 7,500, because such an item counts
    // once. The other nine units reach 7,500 each.
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, category_id, brand_id, unit_id, secondary_unit_id, warranty_id) "
        "SELECT 'MU-' || i, 'Item ' || i, 'MUSKU-' || i, "
        "(SELECT MIN(id) FROM categories) + i % 20, (SELECT MIN(id) FROM brands) + i % 50, "
        "(SELECT MIN(id) FROM units) + i % 10, "
        "CASE WHEN i % 2 = 0 THEN (SELECT MIN(id) FROM units) + (i / 2) % 10 ELSE NULL END, "
        "(SELECT MIN(id) FROM warranties) + i % 5 FROM n"));
    // Items already assigned to the branch keep their row.
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items")
                            .arg(branch));
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % %1, %2, 1, 10, 'IN', 'PO-' || i FROM n").arg(kItems).arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Returns the number of products per entry id. An empty column name stands for units, where an
// item counts if either of its two units matches.
QHash<int, int> formerCounts(DatabaseManager& dm, const QString& table, const QString& column)
{
    // Read once per call, with no row limit, then walked for every entry: 50 brands over 50,000
    // items make 2,500,000 comparisons.
    const QList<QVariantMap> items = dm.getAllItems(QString(), 0, 0, false, QString(), 0, -1, -1, 0, false);
    QHash<int, int> counts;
    for (const QVariantMap& entry : dm.getMasterList(table)) {
        const int id = entry.value(QStringLiteral("id")).toInt();
        int n = 0;
        for (const QVariantMap& item : items) {
            // The two unit tests are joined by "or", so an item with the same unit twice adds 1. A
            // missing second unit reads as 0 and matches none of the filled units.
            if (column.isEmpty()
                    ? (item.value(QStringLiteral("unit_id")).toInt() == id
                       || item.value(QStringLiteral("secondary_unit_id")).toInt() == id)
                    : item.value(column).toInt() == id)
                ++n;
        }
        // Unused entries are left out. The caller compares whole hashes, so an entry stored with 0
        // would differ from a hash that lacks it.
        if (n > 0)
            counts.insert(id, n);
    }
    return counts;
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
    if (branch <= 0 || !fill(db, branch))
        return 1;
    std::printf("filled %d items and %d stock movements\n", kItems, kMovements);

    // The table name goes to both reads, the column only to the former one; the empty column of
    // units selects the test on both unit columns.
    const struct
    {
        const char* table;
        const char* column;
    } cases[] = {{"categories", "category_id"}, {"brands", "brand_id"}, {"units", ""}, {"warranties", "warranty_id"}};
    bool allSame = true;
    for (const auto& c : cases) {
        const QString table = QLatin1String(c.table);
        QHash<int, int> now;
        // The hash of the last run is kept for the comparison below.
        const double newMs = timeMedian(repeats, [&] { now = dm.masterProductCounts(table); });
        QHash<int, int> before;
        const double oldMs = timeMedian(repeats, [&] { before = formerCounts(dm, table, QLatin1String(c.column)); });
        const bool same = now == before;
        allSame = allSame && same;
        // The first number is the entries with at least one product, not the size of the table.
        // The ratio has the former time on top, so above 1 means the grouped read is faster.
        std::printf("%s: %d entries counted, grouped read %.2f ms, former walk %.2f ms, same counts: %s, "
                    "former / grouped = %.1f\n",
                    c.table, int(now.size()), newMs, oldMs, same ? "yes" : "NO", ratio(oldMs, newMs));
    }
    // Exit code 2 reports differing counts, apart from the 1 of a failed opening or fill.
    return allSame ? 0 : 2;
}
