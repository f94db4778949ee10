// Cost of the branch transfer page's product suggestions on a large shop: 50,000 items,
// each assigned to two branches with stock and prices at the source, and 1,000,000 sales.
// Measured: a page of 40 suggestions without a search and with a typed search, read
// through TransferItems::sourcePage with the source branch's stock and prices.
// Reference from the same run: reading every product with its stock map and one price
// read per product, as a whole-catalogue list would; the page's rows must match its rows.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/transferitems.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kSales = 1000000;
constexpr int kPage = 40;

bool fill(QSqlDatabase db, int source, int destination)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || printf('%06d', (i * 7919) % 50000), "
        "'SKU-' || printf('%06d', i), 10 + i % 90, 20 + i % 90, 1, CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, "
        "CASE WHEN i % 40 = 0 THEN 'Service' ELSE 'Product' END FROM n"));
    for (int branch : {source, destination})
        ok = ok && exec(db, QStringLiteral(
            "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
            "SELECT id, %1, CASE WHEN id % 7 = 0 THEN NULL ELSE purchase_price + %1 END, sale_price, 'app' FROM items")
                                     .arg(branch));
    // Every tenth product has run out at the source.
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, CASE WHEN id % 10 = 0 THEN 0 ELSE (id % 13) + 0.5 END FROM items")
                            .arg(source));
    ok = ok && exec(db, series(kSales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) SELECT 'S-' || i, 'C' || (i % 20000), "
        "100, 100, %1 FROM n").arg(source));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // The planner's statistics, as the program's own upkeep leaves them on a shop in use.
    return ok && exec(db, QStringLiteral("ANALYZE"));
}

struct Suggestion
{
    int id;
    double stock;
    double cost;
    bool operator==(const Suggestion&) const = default;
};

QList<Suggestion> fromPage(const QList<QVariantMap>& rows)
{
    QList<Suggestion> out;
    for (const QVariantMap& r : rows)
        out << Suggestion{r.value(QStringLiteral("id")).toInt(), r.value(QStringLiteral("stock")).toDouble(),
                          r.value(QStringLiteral("purchase_price")).toDouble()};
    return out;
}

// Every product, the source's stock map, and one price read per product; the first
// `limit` offered ones.
QList<Suggestion> wholeCatalogue(DatabaseManager& dm, int source, const QString& search, int limit)
{
    const QList<QVariantMap> items = dm.getAllItems(search, 0, 0, false, QString(), 0, 1, 0, 0, true);
    const QHash<int, double> stock = dm.branchStockMap(source);
    QList<Suggestion> out;
    for (const QVariantMap& item : items) {
        const int id = item.value(QStringLiteral("id")).toInt();
        if (item.value(QStringLiteral("item_type")).toString() == QLatin1String("Service")
            || stock.value(id, 0) <= 0.0001)
            continue;
        const QVariantMap prices = dm.itemBranchPrices(id, source);
        const double cost = prices.contains(QStringLiteral("purchase_price"))
                                ? prices.value(QStringLiteral("purchase_price")).toDouble()
                                : item.value(QStringLiteral("purchase_price")).toDouble();
        if (out.size() < limit)
            out << Suggestion{id, stock.value(id), cost};
    }
    return out;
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
    const int source = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (source <= 0)
        return 1;
    const int destination =
        addBranch(db, QStringLiteral("uuid-bench-north"), QStringLiteral("North"), QStringLiteral("NORTH"));
    BranchContext::instance().refreshBranches();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (destination <= 0 || !fill(db, source, destination))
        return 1;
    std::printf("filled %d items in two branches and %d sales in %.1f s\n", kItems, kSales,
                double(fillTimer.elapsed()) / 1000.0);

    bool allSame = true;
    for (const QString& search : {QString(), QStringLiteral("Item 0123")}) {
        QList<QVariantMap> page;
        const double pageMs = timeMedian(repeats, [&] { page = TransferItems::sourcePage(source, search, kPage); });
        QList<Suggestion> whole;
        const double wholeMs = timeMedian(1, [&] { whole = wholeCatalogue(dm, source, search, kPage); });
        const bool same = fromPage(page) == whole;
        allSame = allSame && same;
        std::printf("%s: %d suggestions in %.2f ms; whole-catalogue read %.1f ms; ratio %.4f; rows identical: %s\n",
                    search.isEmpty() ? "no search" : qPrintable(QStringLiteral("search '%1'").arg(search)),
                    int(page.size()), pageMs, wholeMs, ratio(pageMs, wholeMs), same ? "yes" : "NO");
    }
    BranchContext::setAccessPolicy(nullptr);
    return allSame ? 0 : 2;
}
