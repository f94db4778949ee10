// Cost of the variant reads and of one variant stock change on a large clothing shop:
// 20,000 products of 12 variants each (240,000 variants), each variant with stock in two
// branches and a price row in one, and 1,000,000 stock movements. Measured: one variant
// by id, by barcode and by SKU, a product's variant list and matrix, and one stock change
// (with its movement and sync records). References from the same run: a bare read of the
// same variant row by id, and of the product's variant rows, with plain SQL.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "variant/variantservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

// Fills a fresh shop in one transaction, then times the variant service against plain SQL on the
// same rows, so each printed ratio shows what the service adds to the bare read. The branches must
// exist before the fill, and the keys used for the timings are read back through the service
// afterwards. Reads are timed first and the stock change last, as it is the one timed step that
// writes. The exit code tells where a run ended: 1 for opening or filling, 2 for unexpected data,
// 3 for the stock change.
constexpr int kProducts = 20000;
constexpr int kPerProduct = 12;
constexpr int kVariants = kProducts * kPerProduct;
constexpr int kMovements = 1000000;

// Each step runs only if the one before it succeeded, COMMIT included, so false means the fill was
// not committed. The later inserts rely on item and variant ids counting up from 1.
bool fill(QSqlDatabase db, int branch, int otherBranch)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kProducts) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, wholesale_price, has_variants) "
        "SELECT 'ITM-' || printf('%06d', i), 'Shirt ' || i, 'SH' || i, 100, 150, 130, 1 FROM n"));
    // A row already there for the item and branch is kept and does not fail the fill.
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, sale_price) "
                                       "SELECT id, %1, 160 FROM items").arg(branch));
    // Integer division groups twelve consecutive numbers under one item: i = 25 gives item 1 + 25
    // / 12 = 3, SKU SH3-1, size S1 and colour C1. Four sizes and three colours share no factor, so
    // the twelve variants of a product all differ in size and colour.
    ok = ok && exec(db, series(kVariants, 0) + QStringLiteral(
        "INSERT INTO item_variants (item_id, sku, barcode, size, color, purchase_price, sale_price, "
        "wholesale_price) SELECT 1 + i / %1, 'SH' || (1 + i / %1) || '-' || (i % %1), "
        "printf('%012d', 500000000000 + i), 'S' || (i % 4), 'C' || (i % 3), 100, 150, 130 FROM n")
                                 .arg(kPerProduct));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                                       "SELECT id, %1, 0, 5 FROM item_variants").arg(branch));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) "
                                       "SELECT id, %1, 0, 7 FROM item_variants").arg(otherBranch));
    // The item's own total must agree with its variants in this branch: 12 variants of 5 make 60.
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, %2 FROM items").arg(branch).arg(5 * kPerProduct));
    // Even ids alone get a branch price, 120,000 rows; the variant measured below has an even id
    // and so is among them.
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_variant_branch_prices (variant_id, branch_id, sale_price) "
                                       "SELECT id, %1, 170 FROM item_variants WHERE id % 2 = 0").arg(branch));
    // The remainders spread the movements evenly: 50 for each item and 4 or 5 for each variant.
    ok = ok && exec(db, series(kMovements) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, variant_id) "
        "SELECT 1 + i % %1, %2, 1, 10, 'IN', 'PO-' || i, 1 + i % %3 FROM n").arg(kProducts).arg(branch).arg(kVariants));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Preparing the statement is part of the measured cost. False means the query failed or found no
// row.
bool bareRows(QSqlDatabase db, const QString& sql, const QVariant& key)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec())
        return false;
    int n = 0;
    // SQLite produces rows as they are stepped through, so without this walk the list baseline
    // would leave out most of its reading.
    while (q.next())
        ++n;
    return n > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 9, 1);
    quietLogging();

    TestEnvironment env;
    OwnerPolicy owner;
    // The context is handed a pointer to a local object, which is why it is cleared again before
    // the final return.
    BranchContext::setAccessPolicy(&owner);
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    QSqlDatabase db = dm.database();
    exec(db, QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status) "
                            "VALUES ('default', 'bench-other', 'Other', 'OTH', 'Active')"));
    // The branch was inserted with plain SQL, past the context, so its list has to be read again.
    BranchContext::instance().refreshBranches();
    const int branch = dm.currentBranchId();
    QSqlQuery other(db);
    // Zero stands for a branch that was not found, which also catches a failed insert above.
    const int otherBranch = other.exec(QStringLiteral("SELECT id FROM branches WHERE code='OTH'")) && other.next()
        ? other.value(0).toInt() : 0;
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (branch <= 0 || otherBranch <= 0 || !fill(db, branch, otherBranch))
        return 1;
    std::printf("filled %d products, %d variants, %d stock rows, %d movements in %.1f s\n", kProducts, kVariants,
                2 * kVariants, kMovements, double(fillTimer.elapsed()) / 1000.0);

    Variant::VariantService& vs = Variant::VariantService::instance();
    // Variant 120,000 comes from i = 119,999, so it is the last variant of item 10,000, with SKU
    // SH10000-11.
    const int variant = kVariants / 2;
    const int item = vs.getVariant(variant).value(QStringLiteral("item_id")).toInt();
    const QString sku = vs.getVariant(variant).value(QStringLiteral("sku")).toString();
    const QString barcode = vs.getVariant(variant).value(QStringLiteral("barcode")).toString();
    // Confirms that the fill gave the product its twelve variants before anything is timed against
    // it.
    if (item <= 0 || vs.variantsForItem(item).size() != kPerProduct)
        return 2;

    const double bareOne = timeMedian(repeats, [&] {
        bareRows(db, QStringLiteral("SELECT * FROM item_variants WHERE id=?"), variant);
    });
    const double bareList = timeMedian(repeats, [&] {
        bareRows(db, QStringLiteral("SELECT * FROM item_variants WHERE item_id=?"), item);
    });
    struct Case
    {
        const char* label;
        std::function<void()> run;
        double baseline;
    };
    // Single-variant reads are set against the one-row baseline, the list and matrix against the
    // product's twelve rows.
    const Case cases[] = {
        {"getVariant", [&] { vs.getVariant(variant); }, bareOne},
        {"getVariantByBarcode", [&] { vs.getVariantByBarcode(barcode); }, bareOne},
        {"getVariantBySku", [&] { vs.getVariantBySku(sku); }, bareOne},
        {"variantsForItem (12)", [&] { vs.variantsForItem(item, false); }, bareList},
        {"variantMatrix (12)", [&] { vs.variantMatrix(item, 0); }, bareList},
    };
    for (const Case& c : cases) {
        const double ms = timeMedian(repeats, c.run);
        std::printf("%s: %.3f ms, bare read %.3f ms, ratio %.1f\n", c.label, ms, c.baseline, ratio(ms, c.baseline));
    }
    QString err;
    // Even runs add one piece and odd runs take one away, so the stock swings by one instead of
    // drifting with the number of repeats.
    const std::vector<double> changes = timeRuns(repeats, [&](int i) {
        return vs.adjustVariantStock(variant, (i % 2) ? -1.0 : 1.0, 0, QStringLiteral("bench"), 0, &err);
    });
    if (changes.empty()) {
        std::fprintf(stderr, "stock change failed: %s\n", qPrintable(err));
        return 3;
    }
    const double changeMs = median(changes);
    std::printf("adjustVariantStock (with movement and sync records): %.3f ms, ratio to bare read %.1f\n", changeMs,
                ratio(changeMs, bareOne));
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
