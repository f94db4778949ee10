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
// - the next number of three series, and the schema check every page show makes;
// - the writes of the material side on that file: a raw material saved with its opening
//   stock and deleted, a purchase saved with its payment, posted and reversed, a payment
//   and its refund, a return saved and deleted, a supplier-wise return over two purchases;
// - what the return dialogs read: the branch's suppliers (beside the grouped statement
//   first written for it, which reads every purchase of the branch), and everything
//   returnable from one supplier of about 330 purchases (beside the first form: one
//   already-returned statement and one stock read per purchase and material);
// - the production side on 2,000 recipes and 40,000 runs of the branch (two outputs and
//   five materials each): the recipe and production lists, production searches as the list
//   reads them (first page and count; a rare text, one every run holds, none, and one and two
//   letters; beside the scan over every run the search was first written as), the six
//   reports (the production report beside its form without the runs' date index, the
//   finished report beside the grouped sum over every run it was first written as), and a
//   run of five materials and two products saved, finalized with its others cost paid and
//   reversed;
// - the dialogs as they open: a new purchase, a new production run (its pickers over ten
//   products in the branch per material, 50,000 beside 5,000 materials, read a page at a
//   time), the supplier-wise return with a supplier chosen, a return's view; and what one
//   keystroke in the production run's pickers reads.
// Run by hand:
//   QT_QPA_PLATFORM=offscreen ./bench_manufacturing [materials] [repeats] [copy.db] [pictures]
// With a third argument the filled file is also written there (for scripts/screenshot);
// with a fourth, the dialogs are pictured into that folder at the size they take on a
// 1280x720 screen, on the empty file first ("empty_*.png") and then on the filled one.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/manufacturing/mfglists.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgpicks.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgreports.h"
#include "data/manufacturing/mfgreturnallocation.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/manufacturing/mfgstock.h"
#include "data/parties/mfgpurchasedue.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgreturnkit.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace Bench;

constexpr int kMfgBenchRowsPerMaterial = 200;
constexpr int kMfgBenchOtherRows = 40;
constexpr int kMfgBenchPurchases = 100000;
constexpr int kMfgBenchReturns = 20000;
constexpr int kMfgBenchOutbox = 500000;
constexpr int kMfgBenchRuns = 40000;
constexpr int kMfgBenchRecipes = 2000;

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

// Finished products the branch stocks: "Shirt 00001" on, a tenth of them "Scarf".
bool fillProducts(QSqlDatabase db, int branch, int products)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(products) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, item_type) "
        "SELECT 'MFG-' || printf('%06d', i), CASE WHEN i % 10 = 0 THEN 'Scarf ' ELSE 'Shirt ' END || printf('%05d', i), "
        "'MS-' || i, 40, 90, 1, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 40, 90 FROM items").arg(branch));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// Recipes with two outputs each, and the branch's production runs (four in five
// Completed) with two outputs and five materials each.
bool fillProductions(QSqlDatabase db, int branch, int materials)
{
    const QString tag = DatabaseManager::numberingDeviceTag();
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kMfgBenchRecipes) + QStringLiteral(
        "INSERT INTO mfg_recipes (recipe_code, recipe_name, batch_size, estimated_cost, allocation_method, status) "
        "SELECT 'RCP-%1-' || printf('%05d', i), 'Recipe ' || i, 1, 100 + i % 50, 'percentage', 'Active' FROM n").arg(tag));
    ok = ok && exec(db, series(kMfgBenchRecipes * 2, 0) + QStringLiteral(
        "INSERT INTO mfg_recipe_outputs (recipe_code, product_id, product_name, output_qty, unit, allocation_value) "
        "SELECT 'RCP-%1-' || printf('%05d', i / 2 + 1), 1, CASE i % 2 WHEN 0 THEN 'Shirt ' ELSE 'Scarf ' END || (i / 2), "
        "10, 'pcs', 50 FROM n").arg(tag));
    QSqlQuery q(db);
    const qlonglong base = q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0)+1 FROM mfg_productions")) && q.next()
                               ? q.value(0).toLongLong()
                               : 1;
    q.finish();
    ok = ok && exec(db, series(kMfgBenchRuns) + QStringLiteral(
        "INSERT INTO mfg_productions (id, production_no, production_date, recipe_code, finished_product_id, "
        "finished_product_name, planned_qty, actual_qty, accepted_qty, rejected_qty, material_cost, labour_cost, "
        "other_cost, total_cost, unit_cost, status, allocation_method, branch_id) "
        "SELECT %3 + i - 1, 'PRD-%1-' || printf('%05d', i), date('2021-01-01', '+' || (i / 30) || ' days'), "
        "'RCP-%1-' || printf('%05d', i % %4 + 1), 1, 'Shirt ' || (i % 500), 10, 10, 10, i % 3, 80, 15, 5, 100, 6, "
        "CASE WHEN i % 5 = 0 THEN 'Draft' ELSE 'Completed' END, 'percentage', %2 FROM n")
                            .arg(tag).arg(branch).arg(base).arg(kMfgBenchRecipes));
    ok = ok && exec(db, series(kMfgBenchRuns * 2, 0) + QStringLiteral(
        "INSERT INTO mfg_production_outputs (production_id, product_id, product_name, output_qty, unit, unit_cost, "
        "line_cost, allocation_value) SELECT %1 + i / 2, 1 + i % 2, CASE i % 2 WHEN 0 THEN 'Shirt ' ELSE 'Scarf ' END "
        "|| (i / 2 % 500), 10, 'pcs', 5, 50, 50 FROM n").arg(base));
    ok = ok && exec(db, series(kMfgBenchRuns * 5, 0) + QStringLiteral(
        "INSERT INTO mfg_production_materials (production_id, material_code, required_qty, consumed_qty, unit_cost, "
        "line_cost) SELECT %1 + i / 5, 'RM-%2-' || printf('%05d', i % %3 + 1), 2, 2, 8, 16 FROM n")
                            .arg(base).arg(tag).arg(materials));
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


// A money account of the branch with plenty in it (its balance is its postings' sum).
int mfgBenchAccount(QSqlDatabase db, int branch)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, balance, is_closed, branch_id) "
                             "VALUES ('Bench Cash','Asset',0,0,?)"));
    q.addBindValue(branch);
    if (!q.exec())
        return 0;
    const int id = q.lastInsertId().toInt();
    q.prepare(QStringLiteral("INSERT INTO account_transactions (account_id, type, reference, debit, credit, branch_id) "
                             "VALUES (?,'Opening Balance','BENCH-OPEN',0,100000000,?)"));
    q.addBindValue(id);
    q.addBindValue(branch);
    return q.exec() ? id : 0;
}

QString mfgBenchCode(int n)
{
    return QStringLiteral("RM-%1-%2").arg(DatabaseManager::numberingDeviceTag()).arg(n, 5, 10, QLatin1Char('0'));
}

MfgPurchases::Save mfgBenchPurchase(int firstMaterial, double paid, int account, const QString& supplier)
{
    MfgPurchases::Save r;
    r.purchase.date = QStringLiteral("2025-06-01");
    r.purchase.supplier = supplier;
    for (int i = 0; i < 3; ++i)
        r.purchase.lines.append({mfgBenchCode(firstMaterial + i), 10, QStringLiteral("KG"), 7.5});
    r.paidChanged = paid > 0.0;
    r.paid = paid;
    r.method = QStringLiteral("Cash");
    r.accountId = account;
    return r;
}

// The return dialogs' loading as first written: one already-returned statement and one
// stock read per returnable slice of the supplier's purchases.
int mfgBenchSlicesFirstForm(QSqlDatabase db, int branch, const QString& supplier)
{
    QSqlQuery slices(db);
    slices.prepare(QStringLiteral(
        "SELECT pi.purchase_no, pi.material_code, SUM(pi.quantity) FROM mfg_purchase_items pi "
        "JOIN mfg_purchases p ON p.purchase_no=pi.purchase_no LEFT JOIN mfg_raw_materials r ON r.code=pi.material_code "
        "WHERE p.status='Posted' AND p.branch_id=? AND LOWER(TRIM(p.supplier))=LOWER(TRIM(?)) "
        "GROUP BY pi.purchase_no, pi.material_code ORDER BY p.purchase_date, p.id, MIN(pi.id)"));
    slices.addBindValue(branch);
    slices.addBindValue(supplier);
    if (!slices.exec())
        return 0;
    QSqlQuery already(db);
    already.prepare(QStringLiteral("SELECT COALESCE(SUM(ri.quantity),0) FROM mfg_purchase_return_items ri "
                                   "JOIN mfg_purchase_returns rh ON rh.return_no=ri.return_no "
                                   "WHERE rh.purchase_no=? AND ri.material_code=?"));
    int count = 0;
    while (slices.next()) {
        already.addBindValue(slices.value(0));
        already.addBindValue(slices.value(1));
        if (already.exec() && already.next())
            ++count;
        already.finish();
        MfgStock::onHand(db, slices.value(1).toString(), branch);
    }
    return count;
}

// Pictures the dialogs a test would drive, each at the size it takes on a 1280x720 screen.
void mfgBenchPictures(QApplication& app, ManufacturingWidget& page, const QString& folder, const QString& prefix,
                      const QString& purchaseNo, const QString& returnNo, const QString& supplier)
{
    QDir().mkpath(folder);
    Dialogs::ScriptedHandler dialogs;
    const auto shoot = [&](const QString& name, const std::function<void(QDialog*)>& prepare) {
        dialogs.answerDialog([&app, folder, prefix, name, prepare](QDialog* dlg) {
            if (!dlg)
                return int(QMessageBox::Ok);
            // As fitDialogSize sizes it on a 1280x720 screen.
            const QSize preferred = dlg->property("mfgPreferredSize").toSize();
            const QSize wanted = (preferred.isValid() ? preferred : dlg->sizeHint().expandedTo(dlg->minimumSize()))
                                     .boundedTo(QSize(1240, 660));
            dlg->setMinimumSize(dlg->minimumSize().boundedTo(wanted));
            dlg->resize(wanted);
            if (prepare)
                prepare(dlg);
            dlg->show();
            app.processEvents();
            dlg->grab().save(QDir(folder).filePath(prefix + name + QStringLiteral(".png")), "PNG");
            dlg->hide();
            return int(QDialog::Rejected);
        });
    };
    shoot(QStringLiteral("raw_material"), nullptr);
    page.showRawMaterialDialog(-1);
    shoot(QStringLiteral("purchase_new"), [](QDialog* d) {
        if (auto* material = d->findChild<QComboBox*>(QStringLiteral("barMaterial")))
            material->setCurrentIndex(material->count() > 0 ? 0 : -1);
    });
    page.showPurchaseDialog(QString());
    if (!purchaseNo.isEmpty()) {
        shoot(QStringLiteral("purchase_posted"), nullptr);
        page.showPurchaseDialog(purchaseNo);
        shoot(QStringLiteral("due_payment"), nullptr);
        page.showDuePaymentDialog(purchaseNo);
    }
    shoot(QStringLiteral("supplier_return"), [supplier](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("srSupplier"));
        if (combo && !supplier.isEmpty())
            combo->setCurrentIndex(combo->findData(supplier));
        if (auto* table = d->findChild<QTableWidget*>(QStringLiteral("srMaterials"))) {
            const QList<QDoubleSpinBox*> spins = table->findChildren<QDoubleSpinBox*>();
            if (!spins.isEmpty())
                spins.first()->setValue(std::min(spins.first()->maximum(), 4.0));
        }
    });
    page.showSupplierReturnDialog();
    if (!returnNo.isEmpty()) {
        shoot(QStringLiteral("return_view"), nullptr);
        page.showPurchaseReturnView(returnNo);
        shoot(QStringLiteral("return_edit"), nullptr);
        page.showPurchaseReturnDialog(returnNo);
    }
    QWidget host;
    double refund = 0;
    QString method;
    int account = 0;
    shoot(QStringLiteral("refund_prompt"), nullptr);
    askRefund(&host, 300, 200, 100, supplier.isEmpty() ? QStringLiteral("Mill Co") : supplier, nullptr, refund, method,
              account);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    const int materials = countArgument(argc, argv, 5000, 50);
    const int repeats = repeatsArgument(argc, argv, 5);
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.currentBranchId();
    // The page's writes ask for the manufacturing rights.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), branch);
    const int north = addBranch(db, QStringLiteral("bench-north"), QStringLiteral("North"), QStringLiteral("NTH"));
    if (north <= 0)
        return 1;
    if (argc > 4) {
        ManufacturingWidget emptyPage;
        emptyPage.resize(1280, 720);
        mfgBenchPictures(app, emptyPage, QString::fromLocal8Bit(argv[4]), QStringLiteral("empty_"), QString(), QString(),
                         QString());
    }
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


    // ---- The material side's writes and the return dialogs' reads ---------------------
    const int cash = mfgBenchAccount(db, branch);
    {
        MfgMaterials::Material m;
        m.name = QStringLiteral("Bench material");
        m.openingQty = 12;
        m.purchasePrice = 3;
        int n = 0;
        report("raw material saved with opening, deleted", timeMedian(repeats, [&] {
                   m.code = QStringLiteral("RM-BENCH-%1").arg(++n);
                   int id = 0;
                   MfgMaterials::save(-1, m, &id);
                   MfgMaterials::remove(id);
               }));
    }
    int first = 100;
    QString draft;
    report("purchase saved, 3 lines, paid (new)", timeMedian(repeats, [&] {
               MfgPurchases::save(mfgBenchPurchase(first += 3, 100, cash, QStringLiteral("Supplier 7")), &draft);
           }));
    std::vector<double> posts;
    std::vector<double> reversals;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        MfgPurchases::post(draft);
        posts.push_back(msSince(t));
        t.restart();
        MfgPurchases::reverse(draft);
        reversals.push_back(msSince(t));
    }
    report("purchase posted (3 lines)", median(posts));
    report("purchase reversed (3 lines)", median(reversals));
    report("payment and its refund", timeMedian(repeats, [&] {
               MfgPurchases::recordPayment(draft, 10, QStringLiteral("Cash"), cash, false);
               MfgPurchases::recordPayment(draft, 10, QStringLiteral("Cash"), cash, true);
           }));
    report("next payment reference", timeMedian(repeats * 20, [&] {
               MfgPurchaseDue::nextPaymentRef(db, draft, false);
           }));
    MfgPurchases::post(draft);

    QStringList suppliers;
    report("suppliers of the branch (one seek each)",
           timeMedian(repeats, [&] { suppliers = MfgReturns::suppliers(branch); }));
    const double groupedSuppliers = timeMedian(repeats, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT TRIM(supplier) FROM mfg_purchases WHERE status='Posted' AND branch_id=? "
                                 "AND TRIM(COALESCE(supplier,''))<>'' GROUP BY LOWER(TRIM(supplier)) "
                                 "ORDER BY LOWER(TRIM(supplier))"));
        q.addBindValue(branch);
        drainRows(q);
    });
    report("  baseline: grouped over every purchase", groupedSuppliers);
    std::printf("  %lld suppliers\n", static_cast<long long>(suppliers.size()));
    const QString supplier = QStringLiteral("Supplier 7");
    MfgReturnAllocation::Supplier loaded;
    const double load = timeMedian(repeats, [&] { MfgReturnAllocation::load(branch, supplier, &loaded); });
    report("supplier's returnables (Supplier 7)", load);
    int slices = 0;
    const double firstForm = timeMedian(1, [&] { slices = mfgBenchSlicesFirstForm(db, branch, supplier); });
    report("  baseline: a statement per slice (1 run)", firstForm);
    std::printf("  %lld purchases, %lld materials, %d slices; ratio baseline / load: %.2f\n",
                static_cast<long long>(loaded.invOrder.size()), static_cast<long long>(loaded.mats.size()), slices,
                ratio(firstForm, load));

    QString returnNo;
    std::vector<double> returnSaves;
    std::vector<double> returnDeletes;
    for (int i = 0; i < repeats; ++i) {
        QString number;
        QElapsedTimer t;
        t.start();
        MfgReturns::save(QString(), draft, QDate(2025, 6, 2), QString(), QString(),
                         {{mfgBenchCode(first), 2.0, QStringLiteral("KG"), 7.5}}, 10, QStringLiteral("Cash"), cash, &number,
                         nullptr);
        returnSaves.push_back(msSince(t));
        t.restart();
        MfgReturns::remove(number);
        returnDeletes.push_back(msSince(t));
    }
    report("return saved (one line, refund)", median(returnSaves));
    report("return deleted", median(returnDeletes));
    {
        const QMap<QString, MfgReturnAllocation::Alloc> allocs = MfgReturnAllocation::allocate(
            loaded.mats, QList<double>(loaded.mats.size() > 0 ? 1 : 0, loaded.mats.isEmpty() ? 0.0 : 15.0), false);
        MfgReturnAllocation::Plan plan = MfgReturnAllocation::plan(allocs, loaded);
        MfgReturnAllocation::spreadRefund(plan.parts, plan.maxes, plan.suggs, plan.suggested);
        QElapsedTimer t;
        t.start();
        QStringList numbers;
        QString err;
        const bool saved = MfgReturns::saveSupplierWise(QDate(2025, 6, 3), QString(), QString(), plan.parts,
                                                        QStringLiteral("Cash"), cash, &numbers, &err);
        report("supplier-wise return (15 of one material)", msSince(t));
        std::printf("  %s over %lld purchases\n", saved ? "saved" : qPrintable(err),
                    static_cast<long long>(numbers.size()));
        returnNo = numbers.value(0);
    }

    // ---- Recipes and production ---------------------------------------------------------
    std::printf("filling %d recipes, %d production runs...\n", kMfgBenchRecipes, kMfgBenchRuns);
    std::fflush(stdout);
    if (!fillProductions(db, branch, materials))
        return 1;
    std::printf("filling %d products...\n", materials * 10);
    std::fflush(stdout);
    if (!fillProducts(db, branch, materials * 10))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));
    report("recipe list (page)", timeMedian(repeats, [&] { page.loadSection(QStringLiteral("recipe")); }));
    report("production list (page)", timeMedian(repeats, [&] { page.loadSection(QStringLiteral("production")); }));
    // A search as the page's list reads it: its first page and its count.
    const auto listed = [&](const MfgLists::ListQuery& query) {
        return timeMedian(repeats, [&] {
            MfgLists::Statement first = query.rows;
            first.sql += QStringLiteral(" LIMIT 256 OFFSET 0");
            QSqlQuery q(db);
            MfgLists::run(q, first);
            while (q.next()) {
            }
            QSqlQuery c(db);
            MfgLists::run(c, query.count);
        });
    };
    for (const QString& text : {QStringLiteral("Scarf 12"), QStringLiteral("PRD-"), QStringLiteral("zzq"),
                                QStringLiteral("Sc"), QStringLiteral("a")}) {
        const MfgLists::ListQuery runSearch = MfgLists::productions(branch, text);
        QSqlQuery c(db);
        const qlonglong found = MfgLists::run(c, runSearch.count) && c.next() ? c.value(0).toLongLong() : -1;
        const double ms = listed(runSearch);
        std::printf("%-40s %12.3f  (%lld runs)\n", qPrintable(QStringLiteral("production search \"%1\"").arg(text)),
                    ms, found);
        // What the page reads on the interface thread when the first page is full: the page
        // alone (its count is read on a connection of its own).
        const double first = timeMedian(repeats, [&] {
            MfgLists::Statement page = runSearch.rows;
            page.sql += QStringLiteral(" LIMIT 256 OFFSET 0");
            QSqlQuery q(db);
            MfgLists::run(q, page);
            while (q.next()) {
            }
        });
        std::printf("%-40s %12.3f\n", qPrintable(QStringLiteral("  its first page alone")), first);
    }
    {
        // The search as first written: every run of the branch and its outputs' names read.
        const QString pattern = QStringLiteral("%Scarf 12%");
        MfgLists::ListQuery scan = MfgLists::productions(branch, QString());
        const QString condition = QStringLiteral(
            " AND (p.production_no LIKE ? ESCAPE '\\' OR p.finished_product_name LIKE ? ESCAPE '\\' OR p.status "
            "LIKE ? ESCAPE '\\' OR p.production_date LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
            "mfg_production_outputs o WHERE o.production_id=p.id AND o.product_name LIKE ? ESCAPE '\\')) ");
        for (MfgLists::Statement* st : {&scan.rows, &scan.count}) {
            st->sql.replace(QStringLiteral("WHERE p.branch_id=? "), QStringLiteral("WHERE p.branch_id=? ") + condition);
            st->binds << pattern << pattern << pattern << pattern << pattern;
        }
        report("  baseline: \"Scarf 12\" over every run", listed(scan));
    }
    page.loadSection(QStringLiteral("reports"));
    auto* reportSelect = page.findChild<QComboBox*>(QStringLiteral("mfgReportSelect"));
    for (const char* key : {"stock", "purchase", "production", "finished", "cost", "waste"}) {
        const QString name = QStringLiteral("report \"%1\" (page)").arg(QLatin1String(key));
        report(qPrintable(name), timeMedian(repeats, [&] {
                   reportSelect->setCurrentIndex(reportSelect->findData(QLatin1String(key)));
                   page.loadSection(QStringLiteral("reports"));
               }));
    }
    {
        // The production report without the index on the branch's runs by date: every run's
        // texts are built before the sort.
        exec(db, QStringLiteral("DROP INDEX idx_mfg_productions_branch_date"));
        const MfgReports::Report runs = MfgReports::report(QStringLiteral("production"), branch);
        MfgLists::Statement firstPage = runs.statement;
        firstPage.sql += QStringLiteral(" LIMIT 256");
        report("  baseline: without the date index (1 run)", timeMedian(1, [&] {
                   QSqlQuery q(db);
                   MfgLists::run(q, firstPage);
                   while (q.next()) {
                   }
               }));
        exec(db, QStringLiteral("CREATE INDEX idx_mfg_productions_branch_date ON mfg_productions(branch_id,production_date,id)"));
    }
    {
        // The finished report as first written: a grouped sum over every Completed run's
        // outputs of the branch, then sorted.
        MfgLists::Statement grouped{QStringLiteral(
            "SELECT o.product_name,COALESCE(o.unit,'') AS unit,SUM(o.output_qty) AS produced,"
            "CASE WHEN SUM(o.output_qty)>0 THEN SUM(o.line_cost)/SUM(o.output_qty) ELSE 0 END AS avg_cost,"
            "COALESCE((SELECT MIN(b.expiry_date) FROM item_batches b WHERE b.item_id=o.product_id AND b.branch_id=? "
            "AND b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>''),'') AS nearest_expiry "
            "FROM mfg_production_outputs o JOIN mfg_productions p ON p.id=o.production_id "
            "WHERE p.status='Completed' AND p.branch_id=? GROUP BY o.product_id,o.product_name,o.unit "
            "ORDER BY o.product_name LIMIT 256"),
                                      {branch, branch}};
        MfgLists::Statement groups{QStringLiteral(
            "SELECT COUNT(*) FROM (SELECT 1 FROM mfg_production_outputs o JOIN mfg_productions p "
            "ON p.id=o.production_id WHERE p.status='Completed' AND p.branch_id=? "
            "GROUP BY o.product_id,o.product_name,o.unit)"),
                                   {branch}};
        report("  baseline: \"finished\" summed over every run", timeMedian(repeats, [&] {
                   QSqlQuery q(db);
                   MfgLists::run(q, grouped);
                   while (q.next()) {
                   }
                   QSqlQuery c(db);
                   MfgLists::run(c, groups);
               }));
    }
    {
        // A run of five materials and two products, saved, finalized with its others cost,
        // reversed; the products are real items of the branch.
        QString itemError;
        const int shirt = dm.addItem({{QStringLiteral("name"), QStringLiteral("Bench shirt")},
                                      {QStringLiteral("sale_price"), 100.0},
                                      {QStringLiteral("is_active"), 1},
                                      {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                     {}, &itemError);
        const int scarf = dm.addItem({{QStringLiteral("name"), QStringLiteral("Bench scarf")},
                                      {QStringLiteral("sale_price"), 100.0},
                                      {QStringLiteral("is_active"), 1},
                                      {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                     {}, &itemError);
        MfgProductions::Save run;
        run.run.date = QStringLiteral("2025-06-01");
        run.run.labourCost = 40;
        run.run.otherCost = 12;
        run.run.otherCostMethod = QStringLiteral("Cash");
        run.run.otherCostAccountId = cash;
        for (int i = 0; i < 5; ++i)
            run.run.materials.append({mfgBenchCode(materials / 3 + i), 1, 6.5});
        run.run.outputs = {{shirt, QStringLiteral("Bench shirt"), 10, QStringLiteral("pcs"), 0},
                           {scarf, QStringLiteral("Bench scarf"), 5, QStringLiteral("pcs"), 0}};
        std::vector<double> saves;
        std::vector<double> finals;
        std::vector<double> reverses;
        QString err;
        int id = 0;
        for (int i = 0; i < repeats; ++i) {
            run.run.number = MfgNumbers::next(db, MfgNumbers::Series::Production);
            QElapsedTimer t;
            t.start();
            MfgProductions::save(run, &id, nullptr, &err);
            saves.push_back(msSince(t));
            t.restart();
            const bool finalized = MfgProductions::finalize(id, &err);
            finals.push_back(msSince(t));
            t.restart();
            const bool reversed = finalized && MfgProductions::reverse(id, &err);
            reverses.push_back(msSince(t));
            if (!reversed)
                std::printf("  run %d: %s\n", i, qPrintable(err));
        }
        report("production saved (5 materials, 2 outputs)", median(saves));
        report("production finalized (others cost paid)", median(finals));
        report("production reversed", median(reverses));
    }

    Dialogs::ScriptedHandler benchDialogs;
    const auto opened = [&](const std::function<void()>& open, const std::function<void(QDialog*)>& prepare) {
        return timeMedian(repeats, [&] {
            benchDialogs.answerDialog([prepare](QDialog* d) {
                if (prepare)
                    prepare(d);
                return int(QDialog::Rejected);
            });
            open();
        });
    };
    report("new purchase dialog opened (every material)",
           opened([&] { page.showPurchaseDialog(QString()); }, nullptr));
    report("new production dialog opened", opened([&] { page.showProductionDialog(-1); }, nullptr));
    {
        // What one keystroke of the run's pickers reads: a rare text, a common one, a
        // letter, a text no product holds, and the whole name typed out.
        const QString last = QStringLiteral("Shirt %1").arg(materials * 10 - 1, 5, 10, QLatin1Char('0'));
        for (const QString& text : {last, QStringLiteral("Shirt"), QStringLiteral("a"), QStringLiteral("zq"),
                                    QStringLiteral("nothing like it")}) {
            int found = 0;
            const double ms = timeMedian(repeats * 4, [&] { found = int(MfgPicks::products(branch, text).size()); });
            std::printf("%-40s %12.3f  (%d offered)\n", qPrintable(QStringLiteral("  product picker \"%1\"").arg(text)),
                        ms, found);
        }
        report("  product named in full", timeMedian(repeats * 4, [&] { MfgPicks::productNamed(branch, last); }));
        for (const QString& text : {QStringLiteral("Cotton 12"), QStringLiteral("o"), QStringLiteral("nothing")}) {
            int found = 0;
            const double ms = timeMedian(repeats * 4, [&] { found = int(MfgPicks::materials(text).size()); });
            std::printf("%-40s %12.3f  (%d offered)\n", qPrintable(QStringLiteral("  material picker \"%1\"").arg(text)),
                        ms, found);
        }
    }
    report("supplier-wise return opened, supplier chosen", opened([&] { page.showSupplierReturnDialog(); },
                                                                  [supplier](QDialog* d) {
                                                                      auto* c = d->findChild<QComboBox*>(
                                                                          QStringLiteral("srSupplier"));
                                                                      c->setCurrentIndex(c->findData(supplier));
                                                                  }));
    report("return view opened", opened([&] { page.showPurchaseReturnView(returnNo); }, nullptr));
    page.loadSection(QStringLiteral("return"));
    report("return list after a save (page)", timeMedian(repeats, [&] { page.loadSection(QStringLiteral("return")); }));
    if (argc > 4) {
        page.resize(1280, 720);
        mfgBenchPictures(app, page, QString::fromLocal8Bit(argv[4]), QStringLiteral("large_"), draft, returnNo, supplier);
    }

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
