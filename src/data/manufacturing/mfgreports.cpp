/*
 * Turns a report key and a branch into everything needed to show that report: its title, the SQL
 * with its bound values, a matching row count and the column names. No query runs here; the caller
 * gets text and binds. Three things must stay in step within each report: the placeholders with
 * the binds, the selected columns with the column list, and the filter with the one in the count.
 * A separate helper turns the column names into readable headers.
 */
#include "data/manufacturing/mfgreports.h"
#include "data/manufacturing/mfgstock.h"

#include <initializer_list>

namespace {

QStringList mfgReportColumns(std::initializer_list<const char*> names)
{
    QStringList columns;
    for (const char* name : names)
        columns << QLatin1String(name);
    return columns;
}

} // namespace

namespace MfgReports {

Report report(const QString& key, int branchId)
{
    Report r;
    // The default for statements with a single branch placeholder; a report with more of them has
    // to replace it, as "finished" does.
    r.statement.binds = {branchId};
    if (key == QLatin1String("stock")) {
        r.key = key;
        r.title = QStringLiteral("1. Raw Material Stock Report");
        // The ledger's kept sums (MfgStockSums), the figures of the raw materials list:
        // one row per material however long its history, valued as the balance sheet and
        // the productions value it (MfgStock).
        r.statement.sql = QStringLiteral(
            "SELECT r.code, r.name, r.base_unit, COALESCE(s.opening_micro,0)/1000000.0 AS opening_stock, "
            "COALESCE(s.net_micro,0)/1000000.0 AS stock, "
            "%1 AS average_cost, %2 AS value FROM mfg_raw_materials r LEFT JOIN mfg_stock_sums s "
            "ON s.material_code=r.code AND s.branch_id=? WHERE COALESCE(r.active,'Yes')<>'No' ORDER BY r.name")
                              .arg(MfgStock::keptAverageSql(QStringLiteral("s")),
                                   MfgStock::keptValueSql(QStringLiteral("s")));
        // Has no binds because it has no placeholder: the materials are shared, and the branch
        // only decides which sums are joined to them.
        r.count = {QStringLiteral("SELECT COUNT(*) FROM mfg_raw_materials r WHERE COALESCE(r.active,'Yes')<>'No'"), {}};
        r.columns = mfgReportColumns({"code", "name", "base_unit", "opening_stock", "stock", "average_cost", "value"});
    } else if (key == QLatin1String("purchase")) {
        r.key = key;
        r.title = QStringLiteral("2. Material Purchase Report");
        // Ordered by id, so the latest entered comes first whatever its purchase date. Purchases
        // of every status are listed, Drafts included.
        r.statement.sql =
            QStringLiteral("SELECT purchase_no, purchase_date, supplier, net_total, paid_amount, due_amount, "
                           "status FROM mfg_purchases WHERE branch_id=? ORDER BY id DESC");
        r.count = {QStringLiteral("SELECT COUNT(*) FROM mfg_purchases WHERE branch_id=?"), {branchId}};
        r.columns = mfgReportColumns(
            {"purchase_no", "purchase_date", "supplier", "net_total", "paid_amount", "due_amount", "status"});
    } else if (key == QLatin1String("production")) {
        r.key = key;
        r.title = QStringLiteral("3. Production Report \u2014 Outputs, Consumed Materials & Status");
        // Outputs and materials are gathered in subqueries to keep one row per run; joining both
        // tables directly would turn 2 outputs and 3 materials into 6 rows. The units go through
        // COALESCE because || with a NULL gives NULL, and group_concat would then drop that entry
        // from the text. Runs of every status appear, and batch_no is the production number again
        // under a second name.
        r.statement.sql = QStringLiteral(
            "SELECT p.production_no,p.production_date,p.recipe_code,p.allocation_method,"
            "COALESCE((SELECT group_concat(o.product_name || ' \u2014 ' || o.output_qty || ' ' || COALESCE(o.unit,'') "
            "|| ' \u2014 \u09F3 ' || printf('%.2f',o.line_cost) || ' (' || printf('%.4f',o.unit_cost) || '/' || "
            "COALESCE(o.unit,'') || ')', '; ') FROM mfg_production_outputs o WHERE o.production_id=p.id),'') "
            "AS production_outputs,"
            "COALESCE((SELECT group_concat(r.name || ' \u2014 ' || pm.consumed_qty || ' ' || COALESCE(r.base_unit,''), "
            "'; ') FROM mfg_production_materials pm JOIN mfg_raw_materials r ON r.code=pm.material_code "
            "WHERE pm.production_id=p.id),'') AS consumed_materials,"
            "p.material_cost,p.labour_cost,p.other_cost,p.total_cost,p.status,p.production_no AS batch_no,"
            "COALESCE(p.expiry_date,'') AS expiry_date FROM mfg_productions p WHERE p.branch_id=? "
            "ORDER BY p.production_date DESC,p.id DESC");
        r.count = {QStringLiteral("SELECT COUNT(*) FROM mfg_productions p WHERE p.branch_id=?"), {branchId}};
        r.columns = mfgReportColumns({"production_no", "production_date", "recipe_code", "allocation_method",
                                      "production_outputs", "consumed_materials", "material_cost", "labour_cost",
                                      "other_cost", "total_cost", "status", "batch_no", "expiry_date"});
    } else if (key == QLatin1String("finished")) {
        r.key = key;
        r.title = QStringLiteral("4. Finished Product Report");
        // The kept sums of the Completed runs' outputs (MfgFinishedSums): one row per product
        // and unit, in name order off their key, however many runs made them.
        r.statement.sql = QStringLiteral(
            "SELECT s.product_name,s.unit,s.qty_micro/1000000.0 AS produced,"
            "CASE WHEN s.qty_micro>0 THEN CAST(s.cost_micro AS REAL)/s.qty_micro ELSE 0 END AS avg_cost,"
            "COALESCE((SELECT MIN(b.expiry_date) FROM item_batches b WHERE b.item_id=s.product_id AND b.branch_id=? "
            "AND b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>''),'') AS nearest_expiry "
            "FROM mfg_finished_sums s WHERE s.branch_id=? AND s.row_count>0 ORDER BY s.product_name");
        // Two placeholders, the expiry subquery's and the outer filter's, both for the same
        // branch.
        r.statement.binds = {branchId, branchId};
        r.count = {QStringLiteral("SELECT COUNT(*) FROM mfg_finished_sums s WHERE s.branch_id=? AND s.row_count>0"),
                   {branchId}};
        r.columns = mfgReportColumns({"product_name", "unit", "produced", "avg_cost", "nearest_expiry"});
    } else if (key == QLatin1String("cost")) {
        r.key = key;
        r.title = QStringLiteral("5. Manufacturing Cost Report");
        // The product text falls back to the run's own finished_product_name when it has no output
        // rows, as group_concat over nothing is NULL. Only Completed runs count, in the statement
        // and the count alike.
        r.statement.sql = QStringLiteral(
            "SELECT p.production_no,p.production_date,p.allocation_method,"
            "COALESCE((SELECT group_concat(o.product_name || ' (' || o.output_qty || ' ' || COALESCE(o.unit,'') || "
            "', \u09F3 ' || printf('%.2f',o.line_cost) || ', ' || printf('%.4f',o.unit_cost) || '/' || "
            "COALESCE(o.unit,'') || ')', ', ') FROM mfg_production_outputs o WHERE o.production_id=p.id),"
            "p.finished_product_name) AS products,p.material_cost,p.labour_cost,p.other_cost,p.total_cost,"
            "COALESCE(p.expiry_date,'') AS expiry_date FROM mfg_productions p WHERE p.status='Completed' "
            "AND p.branch_id=? ORDER BY p.production_date DESC,p.id DESC");
        r.count = {
            QStringLiteral("SELECT COUNT(*) FROM mfg_productions p WHERE p.status='Completed' AND p.branch_id=?"),
            {branchId}};
        r.columns = mfgReportColumns({"production_no", "production_date", "allocation_method", "products",
                                      "material_cost", "labour_cost", "other_cost", "total_cost", "expiry_date"});
    } else {
        // The key is set outright instead of copied, so a caller passing an unknown key can see
        // from the result which report it got.
        r.key = QStringLiteral("waste");
        r.title = QStringLiteral("6. Waste Report");
        // A run with 3 rejects at a unit cost of 12.5 shows a waste value of 37.5. A NULL
        // rejected_qty fails the > 0 test, so such runs are left out like those with 0.
        r.statement.sql = QStringLiteral(
            "SELECT p.production_no,p.production_date,COALESCE((SELECT group_concat(o.product_name, ', ') "
            "FROM mfg_production_outputs o WHERE o.production_id=p.id),p.finished_product_name) AS finished_products,"
            "p.rejected_qty,(p.rejected_qty*p.unit_cost) AS waste_value FROM mfg_productions p "
            "WHERE p.status='Completed' AND p.rejected_qty>0 AND p.branch_id=? "
            "ORDER BY p.production_date DESC,p.id DESC");
        r.count = {QStringLiteral("SELECT COUNT(*) FROM mfg_productions p WHERE p.status='Completed' "
                                  "AND p.rejected_qty>0 AND p.branch_id=?"),
                   {branchId}};
        r.columns =
            mfgReportColumns({"production_no", "production_date", "finished_products", "rejected_qty", "waste_value"});
    }
    return r;
}

QString headerOf(const QString& columnName)
{
    QString header = columnName;
    // Has to come before the loop, which recognises the start of a word by the blank in front of
    // it.
    header.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool startOfWord = true;
    for (QChar& c : header) {
        // Only first letters are touched; the rest of a word keeps the case it has in the column
        // name.
        if (startOfWord)
            c = c.toUpper();
        startOfWord = c == QLatin1Char(' ');
    }
    return header;
}

} // namespace MfgReports
