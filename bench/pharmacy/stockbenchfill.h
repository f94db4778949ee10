/*
 * Builds a pharmacy of a chosen size in the open database and runs a caller's measurement on it at
 * two sizes. openStockBenchPharmacy() comes first, because the branch and store ids it hands back
 * go into every row that fillStockMedicines() ties to a place. Each fill covers one run of
 * medicine numbers, so a later call with the next numbers grows the same file instead of starting
 * over. measureSmallThenLarge() relies on that: it fills, measures, adds the rest and measures
 * again through the same callback. The functions return false on failure, and the caller is
 * expected to stop there.
 */
#pragma once

// The stocked pharmacy of the stock benchmarks: medicines with ten batches each, expiring
// from 90 days ago to 15 months ahead, all held in one store of the branch with a branch
// price, added in one transaction.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"

#include <QSqlDatabase>
#include <QString>

#include <cstdio>
#include <functional>

namespace Bench {

// Also sets each medicine's branch total in the fill and the row counts the benchmarks print, so
// they stay in step when it changes. A higher value pushes the last expiry date out by 50 days per
// batch.
constexpr int kStockBenchBatches = 10;

// Medicines `from` to `from + count - 1` ("Brand <n>", SKU "SB-<n>").
inline bool fillStockMedicines(QSqlDatabase db, int branch, int store, int from, int count)
{
    // Turns the SKU range into an id range that the later inserts share. SKUs compare as text, so
    // the padding to seven digits is what makes SB-0000200 sort before SB-0001000. It also relies
    // on ids rising with the medicine numbers.
    const QString range = QStringLiteral("id BETWEEN (SELECT MIN(id) FROM items WHERE sku >= 'SB-%1') AND "
                                         "(SELECT MAX(id) FROM items WHERE sku <= 'SB-%2')")
                              .arg(from, 7, 10, QLatin1Char('0'))
                              .arg(from + count - 1, 7, 10, QLatin1Char('0'));
    // Kept as text because the arg() overload that fills two markers in one call takes strings.
    const QString b = QString::number(branch);
    // The && chain stops at the first failing statement, so COMMIT runs only after every insert
    // succeeded. The order matters: batches select from the new items, and stock and prices select
    // from the new batches. Batch j expires j * 50 - 90 days from today: batch 1 went out 40 days
    // ago, batch 2 has 10 days left and batch 10 has 410. Each batch holds 100, so
    // item_branch_stock gets 100 * 10 = 1000 per medicine, which must match the sum of its
    // batches.
    return exec(db, QStringLiteral("BEGIN"))
        && exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                   "INSERT INTO items (item_code, name, sku, barcode, item_type, purchase_price, "
                                   "sale_price, min_stock, is_medicine, is_active) SELECT 'SBM-' || printf('%07d', i), "
                                   "'Brand ' || i, 'SB-' || printf('%07d', i), '77' || printf('%08d', i), 'Medicine', 1, "
                                   "3, 5, 1, 1 FROM n")
                        .arg(from)
                        .arg(from + count - 1))
        && exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id, brand_name, strength, mrp) SELECT "
                                   "'sd-' || id, id, name, '500 mg', 4 FROM items WHERE %1")
                        .arg(range))
        && exec(db, QStringLiteral("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < %1) "
                                   "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, status) SELECT "
                                   "'sb-' || i.id || '-' || k.j, i.id, 'B' || k.j, date('now', printf('%+d days', "
                                   "k.j * 50 - 90)), 'Active' FROM items i, k WHERE i.%2")
                        .arg(kStockBenchBatches)
                        .arg(range))
        && exec(db, QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                   "SELECT id, %1, %2, 100 FROM medicine_batches WHERE item_id IN (SELECT id FROM items "
                                   "WHERE %3)")
                        .arg(store)
                        .arg(b, range))
        && exec(db, QStringLiteral("INSERT INTO medicine_batch_branch_prices (batch_id, branch_id, purchase_price, mrp) "
                                   "SELECT id, %1, 1, 4 FROM medicine_batches WHERE item_id IN (SELECT id FROM items "
                                   "WHERE %2)")
                        .arg(b, range))
        && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                   "%2 FROM items WHERE %3")
                        .arg(b)
                        .arg(100 * kStockBenchBatches)
                        .arg(range))
        && exec(db, QStringLiteral("COMMIT"));
}

// Opens the data layer as an administrator of a Pharmacy business: the branch and its main
// store, or false with the reason on stderr.
inline bool openStockBenchPharmacy(int* branch, int* store)
{
    if (!openAsOwner())
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    *branch = dm.currentBranchId();
    // Set before the setting is written and the service initialised, so both run under the admin
    // role in this branch.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), *branch);
    QString err;
    // Evaluated left to right: the business mode is stored before initialize() runs, and neither
    // step is tried without a valid branch id.
    if (*branch <= 0 || !Pharmacy::setSettingValue(dm.database(), QStringLiteral("business_mode"),
                                                   QStringLiteral("Pharmacy"))
        || !Pharmacy::PharmacyService::instance().initialize(&err)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(err));
        return false;
    }
    *store = Pharmacy::PharmacyService::instance().mainWarehouse();
    return *store > 0;
}

// Measures a pharmacy of a hundredth of `medicines`, then the same file grown to all of
// them; false when a fill failed.
template <typename Figures>
bool measureSmallThenLarge(int medicines, int branch, int store, const std::function<Figures()>& measure,
                           Figures* small, Figures* large)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    // A hundredth, but at least 20: 20,000 medicines give 200, while 1,500 give 20 rather than 15.
    // The total must be larger than this, since the second fill adds the difference and its number
    // series yields a first row even for a count of 0.
    const int smallMedicines = std::max(20, medicines / 100);
    if (!fillStockMedicines(db, branch, store, 1, smallMedicines))
        return false;
    // Gives SQLite's query planner statistics for the rows just added. It is repeated after the
    // growth, as otherwise the large pharmacy would be queried with plans chosen for the small
    // one.
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("small pharmacy: %d medicines, %d stocked batches\n", smallMedicines, smallMedicines * kStockBenchBatches);
    *small = measure();
    // Starts one past the last small medicine, so no SKU is inserted twice: after 1 to 200 come
    // 201 to 20,000.
    if (!fillStockMedicines(db, branch, store, smallMedicines + 1, medicines - smallMedicines))
        return false;
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("large pharmacy: %d medicines, %d stocked batches\n", medicines, medicines * kStockBenchBatches);
    *large = measure();
    return true;
}

} // namespace Bench
