// Cost of the manufacturing page and its shared readers on a busy manufacturer's file:
// a given number of raw materials (default 5,000) with 200 ledger rows each in the branch
// (1,000,000 rows) and 40 more in a second branch, 100,000 material purchases with three
// lines each, 20,000 returns with three lines each, and 500,000 rows in the sync outbox.
//
// Times, median of the repeats, on the same file in the same run:
// - the raw materials list as the page loads it (first page and count, from the ledger's
//   kept sums), and a search keystroke's reload; beside it the statement the list was first
//   written as (five correlated sums per material over the ledger, with the (material,
//   branch) index present) and a plain read of the branch's ledger, the least any sum over
//   the history would read;
// - the purchase list (whole, and one month), the return list;
// - one stock and one moving-average read of a material (200 rows);
// - the next number of three series, and the schema check every page show makes.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_manufacturing [materials] [repeats] [copy.db]
// With a third argument the filled file is also written there (for scripts/screenshot).

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/manufacturing/mfglists.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

constexpr int kMfgBenchRowsPerMaterial = 200;
constexpr int kMfgBenchOtherRows = 40;
constexpr int kMfgBenchPurchases = 100000;
constexpr int kMfgBenchReturns = 20000;
constexpr int kMfgBenchOutbox = 500000;

bool fillManufacturer(QSqlDatabase db, int branch, int other, int materials)
{
    const QString tag = DatabaseManager::numberingDeviceTag();
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(materials) + QStringLiteral(
        "INSERT INTO mfg_raw_materials (code, name, category, base_unit, purchase_price, average_cost, min_stock) "
        "SELECT 'RM-%1-' || printf('%05d', i), "
        "CASE i % 5 WHEN 0 THEN 'Cotton ' WHEN 1 THEN 'Polyester ' WHEN 2 THEN 'Dye ' WHEN 3 THEN 'Button ' "
        "ELSE 'Thread ' END || i, CASE i % 3 WHEN 0 THEN 'Fabric' WHEN 1 THEN 'Chemicals' ELSE 'Trims' END, "
        "CASE i % 2 WHEN 0 THEN 'KG' ELSE 'PCS' END, 5 + i % 40, 5 + i % 40, 50 FROM n").arg(tag));
    // Per material: an opening, then purchases and issues in turn.
    ok = ok && exec(db, series(materials * kMfgBenchRowsPerMaterial, 0) + QStringLiteral(
        "INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, reference_no, qty_in, "
        "qty_out, unit_cost, total_value, branch_id) "
        "SELECT date('2022-01-01', '+' || (i / %1 % 1000) || ' days'), 'RM-%2-' || printf('%05d', i % %3 + 1), "
        "CASE WHEN i < %3 THEN 'Opening' WHEN i % 3 = 0 THEN 'Production Issue' ELSE 'Purchase' END, "
        "'MPUR-%2-' || printf('%05d', i / 10 + 1), CASE WHEN i % 3 = 0 AND i >= %3 THEN 0 ELSE 10 END, "
        "CASE WHEN i % 3 = 0 AND i >= %3 THEN 12 ELSE 0 END, 5 + i % 7, 10 * (5 + i % 7), %4 FROM n")
                            .arg(materials * 2).arg(tag).arg(materials).arg(branch));
    ok = ok && exec(db, series(materials * kMfgBenchOtherRows, 0) + QStringLiteral(
        "INSERT INTO mfg_stock_ledger (transaction_date, material_code, transaction_type, reference_no, qty_in, "
        "unit_cost, total_value, branch_id) SELECT '2023-01-01', 'RM-%1-' || printf('%05d', i % %2 + 1), 'Purchase', "
        "'MPUR-X', 7, 9, 63, %3 FROM n").arg(tag).arg(materials).arg(other));
    ok = ok && exec(db, series(kMfgBenchPurchases) + QStringLiteral(
        "INSERT INTO mfg_purchases (purchase_no, purchase_date, supplier, subtotal, net_total, paid_amount, due_amount, "
        "status, payment_method, branch_id) SELECT 'MPUR-%1-' || printf('%05d', i), "
        "date('2020-01-01', '+' || (i / 40) || ' days'), 'Supplier ' || (i % 300), 1000, 1000, "
        "CASE WHEN i % 4 = 0 THEN 0 ELSE 1000 END, CASE WHEN i % 4 = 0 THEN 1000 ELSE 0 END, "
        "CASE WHEN i % 10 = 0 THEN 'Draft' ELSE 'Posted' END, 'Cash', %2 FROM n").arg(tag).arg(branch));
    ok = ok && exec(db, series(kMfgBenchPurchases * 3, 0) + QStringLiteral(
        "INSERT INTO mfg_purchase_items (purchase_no, material_code, quantity, unit, unit_price, line_total, branch_id) "
        "SELECT 'MPUR-%1-' || printf('%05d', i / 3 + 1), 'RM-%1-' || printf('%05d', i % %2 + 1), 10, 'KG', 33, 330, %3 "
        "FROM n").arg(tag).arg(materials).arg(branch));
    ok = ok && exec(db, series(kMfgBenchReturns) + QStringLiteral(
        "INSERT INTO mfg_purchase_returns (return_no, purchase_no, return_date, supplier, total_amount, refund_amount, "
        "refund_method, adjusted, branch_id) SELECT 'MRET-%1-' || printf('%05d', i), 'MPUR-%1-' || printf('%05d', i * 5), "
        "date('2020-01-01', '+' || (i / 8) || ' days'), 'Supplier ' || (i % 300), 99, 20, 'Cash', 1, %2 FROM n")
                            .arg(tag).arg(branch));
    ok = ok && exec(db, series(kMfgBenchReturns * 3, 0) + QStringLiteral(
        "INSERT INTO mfg_purchase_return_items (return_no, material_code, quantity, unit, unit_price, line_total) "
        "SELECT 'MRET-%1-' || printf('%05d', i / 3 + 1), 'RM-%1-' || printf('%05d', i % %2 + 1), 1, 'KG', 33, 33 FROM n")
                            .arg(tag).arg(materials));
    ok = ok && exec(db, series(kMfgBenchOutbox) + QStringLiteral(
        "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, payload, status) "
        "SELECT 'bench-' || i, 'mfg_raw_materials', 'RM-%1-' || printf('%05d', i % %2 + 1), 'upsert', '{}', 'synced' "
        "FROM n")
                            .arg(tag).arg(materials));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// The raw materials statement as first written: opening, stock, and the average twice,
// each a sum over the material's ledger rows in the branch.
QString correlatedRawMaterials(int branch)
{
    const QString cond = QStringLiteral("l.branch_id=%1").arg(branch);
    const QString avg = QStringLiteral("COALESCE((SELECT SUM(l2.qty_in*COALESCE(l2.unit_cost,0))/NULLIF(SUM(l2.qty_in),0) "
                                       "FROM mfg_stock_ledger l2 WHERE l2.material_code=r.code AND l2.qty_in>0 "
                                       "AND l2.branch_id=%1),0)")
                            .arg(branch);
    return QStringLiteral("SELECT r.id, r.code, r.name, r.category, r.base_unit, COALESCE((SELECT SUM(l.qty_in) FROM "
                          "mfg_stock_ledger l WHERE l.material_code=r.code AND l.transaction_type='Opening' AND %1),0), "
                          "COALESCE((SELECT SUM(l.qty_in-l.qty_out) FROM mfg_stock_ledger l WHERE l.material_code=r.code "
                          "AND %1),0), %2, COALESCE((SELECT SUM(l.qty_in-l.qty_out) FROM mfg_stock_ledger l "
                          "WHERE l.material_code=r.code AND %1),0)*(%2), r.active FROM mfg_raw_materials r "
                          "WHERE COALESCE(r.active,'Yes')<>'No' ORDER BY r.name COLLATE NOCASE")
        .arg(cond, avg);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    const int materials = countArgument(argc, argv, 5000, 50);
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.currentBranchId();
    QSqlQuery other(db);
    if (!other.exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                   "VALUES ('default', 'bench-north', 'North', 'NTH', 'Active', 0)")))
        return 1;
    const int north = other.lastInsertId().toInt();
    std::printf("filling %d materials, %d ledger rows, %d purchases, %d returns, %d outbox rows...\n", materials,
                materials * (kMfgBenchRowsPerMaterial + kMfgBenchOtherRows), kMfgBenchPurchases, kMfgBenchReturns,
                kMfgBenchOutbox);
    std::fflush(stdout);
    if (!fillManufacturer(db, branch, north, materials))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));

    std::printf("%-40s %12s\n", "read", "ms");
    const auto report = [](const char* name, double ms) { std::printf("%-40s %12.3f\n", name, ms); };

    auto pageHolder = std::make_unique<ManufacturingWidget>();
    ManufacturingWidget& page = *pageHolder;
    auto* count = page.findChild<QLabel*>(QStringLiteral("mfgCount"));
    const double rawList = timeMedian(repeats, [&] { page.loadSection(QStringLiteral("raw")); });
    report("raw materials list (page)", rawList);
    std::printf("  listed: %s\n", qPrintable(count->text()));
    const double floor = timeMedian(repeats, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT material_code, qty_in, qty_out, unit_cost FROM mfg_stock_ledger "
                                 "WHERE branch_id=?"));
        q.addBindValue(branch);
        drainRows(q);
    });
    report("  the branch's ledger, read once", floor);
    const MfgLists::ListQuery search = MfgLists::rawMaterials(branch, QStringLiteral("Cotton 12"));
    const double keystroke = timeMedian(repeats, [&] {
        QSqlQuery q(db);
        MfgLists::run(q, search.rows);
        while (q.next()) {
        }
        QSqlQuery c(db);
        MfgLists::run(c, search.count);
    });
    report("raw materials search \"Cotton 12\"", keystroke);
    const double correlated = timeMedian(1, [&] {
        QSqlQuery q(db);
        q.prepare(correlatedRawMaterials(branch));
        drainRows(q);
    });
    report("  baseline: five correlated sums (1 run)", correlated);
    std::printf("  ratio baseline / page: %.2f, ledger read / page: %.2f\n", ratio(correlated, rawList),
                ratio(floor, rawList));

    page.loadSection(QStringLiteral("purchase"));
    report("purchase list (page)", timeMedian(repeats, [&] { page.loadSection(QStringLiteral("purchase")); }));
    const MfgLists::ListQuery month =
        MfgLists::purchases(branch, QString(), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"));
    report("purchase list, one month (all rows)", timeMedian(repeats, [&] {
               QSqlQuery q(db);
               MfgLists::run(q, month.rows);
               while (q.next()) {
               }
           }));
    report("return list (page)", timeMedian(repeats, [&] { page.loadSection(QStringLiteral("return")); }));

    const QString code = QStringLiteral("RM-%1-%2").arg(DatabaseManager::numberingDeviceTag()).arg(materials / 2, 5, 10,
                                                                                                   QLatin1Char('0'));
    double stock = 0.0;
    double cost = 0.0;
    report("currentMaterialStock (one material)",
           timeMedian(repeats * 20, [&] { stock = ManufacturingWidget::currentMaterialStock(code); }));
    report("currentMaterialAvgCost (one material)",
           timeMedian(repeats * 20, [&] { cost = ManufacturingWidget::currentMaterialAvgCost(code); }));
    std::printf("  %s: stock %.2f, moving average %.4f\n", qPrintable(code), stock, cost);

    QString drawn;
    for (const auto& [table, column, prefix] :
         {std::tuple{"mfg_raw_materials", "code", "RM-"}, std::tuple{"mfg_purchases", "purchase_no", "MPUR-"},
          std::tuple{"mfg_productions", "production_no", "PRD-"}}) {
        QElapsedTimer first;
        first.start();
        drawn = ManufacturingWidget::nextNo(QLatin1String(table), QLatin1String(column), QLatin1String(prefix));
        const double firstMs = msSince(first);
        const double again = timeMedian(repeats * 20, [&] {
            ManufacturingWidget::nextNo(QLatin1String(table), QLatin1String(column), QLatin1String(prefix));
        });
        std::printf("nextNo %-8s first %8.3f ms, then %8.3f ms  (%s)\n", prefix, firstMs, again, qPrintable(drawn));
    }
    report("ensureSchema (every page show)", timeMedian(repeats * 20, [] { ManufacturingWidget::ensureSchema(); }));

    if (argc > 3) {
        // The page's lists hold their statements open; a copy waits for none.
        pageHolder.reset();
        QSqlQuery copy(db);
        copy.prepare(QStringLiteral("VACUUM INTO ?"));
        copy.addBindValue(QString::fromLocal8Bit(argv[3]));
        if (!copy.exec()) {
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(copy.lastError().text()));
            return 1;
        }
    }
    return 0;
}
