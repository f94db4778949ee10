// The manufacturing table reports. Productions, ledger rows and purchases of a period are
// paged in the database over their branch and date indexes; the material, recipe and
// finished goods lists and the profit and loss summary are read whole on the reports job's
// thread. An item counts as produced when it is an output of a Completed production in the
// branch view, found through the outputs' product index.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgstock.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "data/manufacturing/mfgschema.h"
#include "data/stock/stockvalue.h"

#include <optional>

namespace {

// The output names of production "p", or its own finished product without outputs.
const QString kMfgOutputNames = QStringLiteral(
    "COALESCE((SELECT group_concat(o.product_name, ', ') FROM mfg_production_outputs o WHERE o.production_id=p.id), "
    "p.finished_product_name)");
// A NULL code and an empty one both count as made without a recipe. Like the other two texts here,
// it needs the production to be named p in the statement.
const QString kMfgRecipeOrDirect =
    QStringLiteral("CASE WHEN COALESCE(p.recipe_code,'')='' THEN 'Direct (no recipe)' ELSE p.recipe_code END");
// Adds up the material lines. SUM over no lines is NULL, and the COALESCE makes it 0 so that it
// can be added to other costs.
const QString kMfgMaterialCost =
    QStringLiteral("COALESCE((SELECT SUM(pm.line_cost) FROM mfg_production_materials pm WHERE pm.production_id=p.id),0)");

// The first value of the first row of a statement; nothing when it fails or has no row.
std::optional<double> mfgMetric(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    // Runs on the connection passed in, which is the one given to the job.
    QSqlQuery q(db);
    // A failed statement and one without a row are treated alike. The caller needs to know only
    // that there is no figure.
    if (!ReportReads::run(q, sql, binds) || !q.next())
        return std::nullopt;
    // A NULL would turn into 0 here and look like a real figure. TOTAL gives 0.0 over no rows, so
    // a sum over nothing is a true 0.
    return q.value(0).toDouble();
}

} // namespace

// Works like the employee block: false for a key that is not its own, true once a report has been
// handed on. A key is claimed by its prefix alone, so an unknown one starting with "mfg_" ends in
// the empty report at the bottom.
bool ReportsWidget::runManufacturingBlock(const QString& key)
{
    if (!key.startsWith(QLatin1String("mfg_")))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    // The open makes the tables; this is one read of the marker unless a file skipped it.
    MfgSchema::ensure(dm.database());
    const QString from = dateFromStr();
    // Exclusive bound: the day after the last one, so that times on the last day still fall inside
    // the period.
    const QString end = ReportReads::dayAfter(dateToStr());
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column q3 = ReportCells::quantity(3);
    const ReportCells::Column n = ReportCells::count();
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    // The branch condition is plain text without binds, written for the alias p. It goes into
    // several statements below, which must therefore name the production table p.
    const QString productions = dm.branchFilterSql(QStringLiteral("p"));
    // Tested per item through the outputs' product index; a list in name order stops at
    // the page's last produced item.
    const QString producedItem =
        QStringLiteral("EXISTS(SELECT 1 FROM mfg_production_outputs o JOIN mfg_productions p ON p.id=o.production_id "
                       "WHERE p.status='Completed' AND o.product_id=%1 ")
        + productions + QStringLiteral(")");
    // Holds the two date marks that the default binds below fill. A statement may add conditions
    // after it, as the waste report does.
    const QString productionsOfPeriod =
        QStringLiteral("FROM mfg_productions p WHERE p.production_date >= ? AND p.production_date < ?") + productions;

    // Shared start for the paged reports: the period as binds and the newest production first. A
    // report over another table sets its own order, and one without a period clears the binds.
    ReportReads::PagedStatement s;
    s.binds = {from, end};
    s.orderBy = QStringLiteral("ORDER BY p.production_date DESC, p.id DESC");
    // For lists read whole. The job gets copies because it may run after this method has returned.
    const auto whole = [&](const QString& sql, const QVariantList& binds, const QList<ReportCells::Column>& columns) {
        // The width of the read comes from the number of columns, so the SELECT must return
        // exactly as many values.
        const int width = int(columns.size());
        startGroupedReport(key, [sql, binds, width, columns, fmt](const QSqlDatabase& db) {
            return fmt.rowCells(ReportReads::allRows(db, sql, binds, width), columns, width);
        }, columns);
    };

    if (key == QLatin1String("mfg_daily_report")) {
        // The material cost is added up from the production's lines, so 700 of materials, 200
        // labour and 50 other cost show a total of 950. The whole expression is repeated for the
        // total because a cell cannot refer to another cell's result. The last cell is the same
        // word on every row.
        s.cells = {QStringLiteral("p.production_no"),
                   QStringLiteral("substr(p.production_date,1,10)"),
                   QStringLiteral("p.status"),
                   kMfgRecipeOrDirect,
                   kMfgOutputNames,
                   QStringLiteral("(SELECT COUNT(*) FROM mfg_production_outputs o WHERE o.production_id=p.id)"),
                   QStringLiteral("(SELECT COUNT(*) FROM mfg_production_materials pm WHERE pm.production_id=p.id)"),
                   kMfgMaterialCost,
                   QStringLiteral("COALESCE(p.labour_cost,0)"),
                   QStringLiteral("COALESCE(p.other_cost,0)"),
                   kMfgMaterialCost + QStringLiteral("+COALESCE(p.labour_cost,0)+COALESCE(p.other_cost,0)"),
                   QStringLiteral("'View'")};
        // The two counts are summed along with the four costs.
        s.summed = {5, 6, 7, 8, 9, 10};
        s.fromWhere = productionsOfPeriod;
        setPagedReport(key, s, {t, t, t, t, t, n, n, m, m, m, m, t});
        return true;
    }

    // The statements are put together here, while the job runs them and derives the profit rows.
    // Each line has its own statement, so one that fails leaves the others readable.
    if (key == QLatin1String("mfg_profit_loss")) {
        const QString ledger = dm.branchFilterSql(QStringLiteral("l"));
        const QString purchases = dm.branchFilterSql(QStringLiteral("p"));
        const QString sales = dm.branchFilterSql(QStringLiteral("s"));
        const QString assigned = dm.branchFilterSql(QStringLiteral("ib"));
        // Holds its own copies of text and binds, so the list can be handed to the job.
        struct Line
        {
            QString label;
            QString sql;
            QVariantList binds;
        };
        // The revenue and cost lines bind this twice, once for the sales and once for their
        // returns. Both halves test the date of the sale, so goods sold in March and returned in
        // April lower March, not April.
        const QVariantList period{from, end};
        // The order is fixed: the job picks figures by position, 0 to 2 for stock and draft, 4 to
        // 6 for revenue, cost and rejects, 7 and 8 for the closing rows. A line inserted here
        // shifts those numbers. Raw stock, drafts, finished goods and supplier due ignore the
        // chosen period and show the present state. Where several texts go into one statement, a
        // single arg call fills them together, so a percent sign inside one is not replaced by the
        // next.
        const QList<Line> lines = {
            // Valued as the balance sheet values them.
            {QStringLiteral("Raw Material Closing Stock Value"),
             BalanceSheetReads::rawMaterialValueSql(ledger),
             {ReportReads::dayAfter(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))}},
            {QStringLiteral("Draft (not yet finalized) Production Cost"),
             QStringLiteral("SELECT TOTAL(p.total_cost) FROM mfg_productions p WHERE lower(COALESCE(p.status,''))='draft'")
                 + productions,
             {}},
            // Valued as the balance sheet values stock.
            {QStringLiteral("Finished Goods Inventory Value (produced items)"),
             QStringLiteral("SELECT TOTAL(%1) FROM items i "
                            "JOIN item_branches ib ON ib.item_id=i.id LEFT JOIN item_branch_stock bs "
                            "ON bs.item_id=i.id AND bs.branch_id=ib.branch_id WHERE i.is_active=1")
                     .arg(StockValue::heldSql(dm.database(), QStringLiteral("bs.qty"), QStringLiteral("i.id"),
                                              QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price")))
                 + assigned + QStringLiteral(" AND ") + producedItem.arg(QStringLiteral("i.id")),
             {}},
            {QStringLiteral("Total Production Cost (finalized, in period)"),
             QStringLiteral("SELECT TOTAL(p.total_cost) FROM mfg_productions p WHERE p.status='Completed' "
                            "AND p.production_date >= ? AND p.production_date < ?")
                 + productions,
             period},
            // What the period's sales of produced goods came to and cost, less what their
            // returns took back and brought back into stock.
            {QStringLiteral("Sales Revenue from Produced Finished Goods"),
             QStringLiteral("SELECT (SELECT TOTAL(%4) FROM sale_lines sl JOIN sales s ON s.sale_id=sl.sale_id "
                            "WHERE s.sale_date >= ? AND s.sale_date < ?%1 AND %2) - (SELECT TOTAL(%5) "
                            "FROM sale_returns r JOIN sales s ON s.sale_id=r.sale_invoice AND s.branch_id=r.branch_id "
                            "JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                            "WHERE s.sale_date >= ? AND s.sale_date < ?%1 AND %3)")
                 .arg(sales, producedItem.arg(QStringLiteral("sl.item_id")), producedItem.arg(QStringLiteral("ri.item_id")),
                      BusinessSummaryReads::paidLineSql(QStringLiteral("s"), QStringLiteral("sl.line_total")),
                      BusinessSummaryReads::returnedPaidSql(QStringLiteral("s"), QStringLiteral("ri"))),
             period + period},
            {QStringLiteral("Cost of Produced Goods Sold"),
             QStringLiteral("SELECT (SELECT TOTAL((sl.qty+COALESCE(sl.bonus_qty,0))*COALESCE(sl.unit_cost, i.purchase_price, 0)) "
                            "FROM sale_lines sl JOIN sales s ON s.sale_id=sl.sale_id JOIN items i ON i.id=sl.item_id "
                            "WHERE s.sale_date >= ? AND s.sale_date < ?%1 AND %2) - (SELECT TOTAL(ri.qty * "
                            "COALESCE(ri.unit_cost,0)) FROM sale_returns r JOIN sales s ON s.sale_id=r.sale_invoice "
                            "AND s.branch_id=r.branch_id JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                            "WHERE s.sale_date >= ? AND s.sale_date < ?%1 AND %3)")
                 .arg(sales, producedItem.arg(QStringLiteral("sl.item_id")), producedItem.arg(QStringLiteral("ri.item_id"))),
             period + period},
            {QStringLiteral("Reject / Waste Loss"),
             QStringLiteral("SELECT TOTAL(p.rejected_qty*p.unit_cost) FROM mfg_productions p WHERE p.status='Completed' "
                            "AND p.production_date >= ? AND p.production_date < ?")
                 + productions,
             period},
            {QStringLiteral("Raw Material Purchase Total"),
             QStringLiteral("SELECT TOTAL(p.net_total) FROM mfg_purchases p WHERE p.status='Posted' "
                            "AND p.purchase_date >= ? AND p.purchase_date < ?")
                 + purchases,
             period},
            {QStringLiteral("Supplier Due (current balance)"),
             QStringLiteral("SELECT TOTAL(CASE WHEN p.due_amount>0 THEN p.due_amount ELSE 0 END) FROM mfg_purchases p "
                            "WHERE p.status='Posted'")
                 + purchases,
             {}},
        };
        // A figure that could not be read shows "—", and a figure made from it stays blank,
        // so a missing table never reads as a plausible profit of 0.
        startGroupedReport(key, [lines, fmt](const QSqlDatabase& db) {
            // Keeps the order of lines, including an empty entry for a failed statement, so that
            // the positions still match.
            QList<std::optional<double>> v;
            for (const Line& l : lines)
                v.append(mfgMetric(db, l.sql, l.binds));
            const auto shown = [&fmt](const std::optional<double>& x) {
                return x ? fmt.money(*x) : QStringLiteral("\u2014");
            };
            // Adds the parts, each times its sign. The two lists are walked in step and must be
            // equally long. With revenue 5000, cost 3200 and rejects 300, the gross profit is 1800
            // and the net contribution 1500.
            const auto derived = [&fmt](std::initializer_list<std::optional<double>> parts,
                                        std::initializer_list<int> signs) {
                double sum = 0;
                auto sign = signs.begin();
                for (const std::optional<double>& p : parts) {
                    // One missing part is enough to leave the result blank, because a sum of the
                    // others would look complete.
                    if (!p)
                        return QString();
                    sum += *sign++ * *p;
                }
                return fmt.money(sum);
            };
            QList<QStringList> rows;
            for (int i = 0; i < 7; ++i)
                rows.append({lines.at(i).label, shown(v.at(i))});
            rows.append({QStringLiteral("Manufacturing Gross Profit"), derived({v[4], v[5]}, {1, -1})});
            rows.append({QStringLiteral("Manufacturing Net Contribution (after reject loss)"),
                         derived({v[4], v[5], v[6]}, {1, -1, -1})});
            // Adds raw material stock, draft cost and finished goods value.
            rows.append({QStringLiteral("Total Manufacturing Stock & Draft"), derived({v[0], v[1], v[2]}, {1, 1, 1})});
            for (int i = 7; i < 9; ++i)
                rows.append({lines.at(i).label, shown(v.at(i))});
            return rows;
        }, {t, ReportCells::money(false)});
        return true;
    }

    if (key == QLatin1String("mfg_raw_stock")) {
        // This condition lands in the ON part of the left join. A material without ledger rows in
        // the branch view therefore stays in the list with 0; in a WHERE it would drop out.
        const QString ledger = dm.branchFilterSql(QStringLiteral("l"));
        // Valued as the balance sheet and the productions value it: each row at the cost it
        // carries, the average being that value over what is held.
        const QString onHand = QStringLiteral("COALESCE(SUM(l.qty_in-l.qty_out),0)");
        const QString value = QStringLiteral("TOTAL(%1)").arg(MfgStock::rowValueSql(QStringLiteral("l")));
        // A value of 600 over 40 held gives 15. At 0.0001 or less the average is 0, which avoids
        // dividing by zero or by a rounding remainder. The expressions are repeated because SQL
        // cannot use one output column inside another.
        const QString averageCost = QStringLiteral("CASE WHEN %1 > 0.0001 THEN %2 / %1 ELSE 0 END").arg(onHand, value);
        // The limit itself counts as low: 10 held against a minimum of 10 is 'LOW STOCK', and so
        // is nothing held with no minimum set. The sums run over the ledger rows of any date, as
        // no period is bound.
        const QString sql =
            QStringLiteral("SELECT r.code, r.name, COALESCE(r.warehouse,''), %1, r.base_unit, %2, %3, "
                           "COALESCE(r.min_stock,0), CASE WHEN %1<=COALESCE(r.min_stock,0) THEN 'LOW STOCK' ELSE 'OK' END "
                           "FROM mfg_raw_materials r LEFT JOIN mfg_stock_ledger l ON l.material_code=r.code")
                .arg(onHand, averageCost, value)
            + ledger + QStringLiteral(" GROUP BY r.id ORDER BY r.name");
        whole(sql, {}, {t, t, t, q3, t, ReportCells::money(false), m, ReportCells::quantity(3, false), t});
        return true;
    }

    if (key == QLatin1String("mfg_raw_ledger")) {
        // The balance is the one stored on each ledger row and is not worked out here, so it does
        // not depend on the period or on the page shown.
        s.cells = {QStringLiteral("l.transaction_date"), QStringLiteral("l.material_code"),
                   QStringLiteral("l.transaction_type"), QStringLiteral("l.reference_no"),
                   QStringLiteral("l.qty_in"),           QStringLiteral("l.qty_out"),
                   QStringLiteral("l.balance_qty"),      QStringLiteral("l.unit_cost"),
                   QStringLiteral("l.total_value"),      QStringLiteral("COALESCE(l.warehouse,'')"),
                   QStringLiteral("COALESCE(l.notes,'')"), QStringLiteral("''")};
        // Balance and unit cost are left out, since adding running balances or unit prices gives
        // no meaningful total.
        s.summed = {4, 5, 8};
        s.fromWhere = QStringLiteral("FROM mfg_stock_ledger l WHERE l.transaction_date >= ? AND l.transaction_date < ?")
            + dm.branchFilterSql(QStringLiteral("l"));
        // Replaces the default order, which names the alias p that this statement does not have.
        // The id keeps ledger rows of one day in a fixed order across pages.
        s.orderBy = QStringLiteral("ORDER BY l.transaction_date DESC, l.id DESC");
        setPagedReport(key, s, {t, t, t, t, q3, q3, ReportCells::quantity(3, false), ReportCells::money(false), m, t, t, t});
        return true;
    }

    // Two views of the same purchases of the period. The rows and their order are the same; the
    // cells and their sequence differ.
    if (key == QLatin1String("mfg_purchase_register") || key == QLatin1String("mfg_supplier_due")) {
        const bool reg = key == QLatin1String("mfg_purchase_register");
        const QString date = QStringLiteral("p.purchase_date");
        const QString no = QStringLiteral("p.purchase_no");
        const QString supplier = QStringLiteral("p.supplier");
        const QString method = QStringLiteral("COALESCE(p.payment_method,'')");
        // The register has nine cells. The due list has eight: it starts with the supplier and
        // leaves out the notes.
        s.cells = reg ? QStringList{date, no, supplier, QStringLiteral("COALESCE(p.notes,'')"), QStringLiteral("p.net_total"),
                                    QStringLiteral("p.paid_amount"), QStringLiteral("p.due_amount"),
                                    QStringLiteral("p.status"), method}
                      : QStringList{supplier, no, date, QStringLiteral("p.net_total"), QStringLiteral("p.paid_amount"),
                                    QStringLiteral("p.due_amount"), method, QStringLiteral("p.status")};
        // The three amounts sit one place further right in the register because the notes stand
        // before them. These positions and the columns below must change together with the cells.
        s.summed = reg ? QList<int>{4, 5, 6} : QList<int>{3, 4, 5};
        s.fromWhere = QStringLiteral("FROM mfg_purchases p WHERE p.purchase_date >= ? AND p.purchase_date < ?")
            + dm.branchFilterSql(QStringLiteral("p"));
        s.orderBy = QStringLiteral("ORDER BY p.purchase_date DESC, p.id DESC");
        setPagedReport(key, s, reg ? QList<ReportCells::Column>{t, t, t, t, m, m, m, t, t}
                                   : QList<ReportCells::Column>{t, t, t, m, m, m, t, t});
        return true;
    }

    if (key == QLatin1String("mfg_recipe_cost")) {
        // A recipe without a product name of its own shows its output names, joined by commas. One
        // without items costs 0. Neither period nor branch limits the list, so there is nothing to
        // bind.
        const QString sql = QStringLiteral(
            "SELECT rc.recipe_name, rc.recipe_code, CASE WHEN COALESCE(rc.finished_product_name,'')='' THEN "
            "(SELECT group_concat(ro.product_name, ', ') FROM mfg_recipe_outputs ro WHERE ro.recipe_code=rc.recipe_code) "
            "ELSE rc.finished_product_name END, rc.batch_size, rc.expected_output, "
            "COALESCE((SELECT SUM(ri.line_cost) FROM mfg_recipe_items ri WHERE ri.recipe_code=rc.recipe_code),0), "
            "rc.status FROM mfg_recipes rc ORDER BY rc.recipe_name");
        whole(sql, {}, {t, t, t, ReportCells::quantity(3, false), ReportCells::quantity(3, false), m, t});
        return true;
    }

    if (key == QLatin1String("mfg_consumption")) {
        // The name needs its COALESCE because joining text with NULL gives NULL in SQL. A material
        // M1 missing from the material list then still shows as "M1 - ". The sixth cell is a
        // constant 0 and the seventh repeats the consumed quantity.
        s.cells = {QStringLiteral("p.production_date"),
                   QStringLiteral("p.production_no"),
                   QStringLiteral("p.status"),
                   QStringLiteral("pm.material_code || ' - ' || COALESCE(r.name,'')"),
                   QStringLiteral("pm.consumed_qty"),
                   QStringLiteral("0"),
                   QStringLiteral("pm.consumed_qty"),
                   QStringLiteral("pm.unit_cost"),
                   QStringLiteral("pm.line_cost")};
        // Skips position 7, the unit cost, which is a price and not an amount to add up.
        s.summed = {4, 5, 6, 8};
        // One row per material line. The inner join supplies the date and the branch, while the
        // left join only adds the name and so cannot drop a line.
        s.fromWhere = QStringLiteral("FROM mfg_production_materials pm JOIN mfg_productions p ON p.id=pm.production_id "
                                     "LEFT JOIN mfg_raw_materials r ON r.code=pm.material_code "
                                     "WHERE p.production_date >= ? AND p.production_date < ?")
            + productions;
        // Adds the line id to the default order, because a production has several rows here and
        // paging needs a fixed order among them.
        s.orderBy = QStringLiteral("ORDER BY p.production_date DESC, p.id DESC, pm.id");
        setPagedReport(key, s, {t, t, t, t, q3, q3, q3, ReportCells::money(false), m});
        return true;
    }

    if (key == QLatin1String("mfg_work_orders")) {
        s.cells = {QStringLiteral("p.production_no"), QStringLiteral("p.production_date"), kMfgOutputNames,
                   kMfgRecipeOrDirect, QStringLiteral("p.planned_qty"), QStringLiteral("p.status"),
                   QStringLiteral("COALESCE(p.notes,'')")};
        // The planned quantity is the one figure in this list.
        s.summed = {4};
        s.fromWhere = productionsOfPeriod;
        setPagedReport(key, s, {t, t, t, t, q3, t, t});
        return true;
    }

    if (key == QLatin1String("mfg_production_cost")) {
        // The costs are those stored on the production itself, unlike the daily report, which adds
        // up the material lines. The empty texts and the 0 hold the places of columns without a
        // value here, so that the sixteen cells stay in line with the columns.
        s.cells = {QStringLiteral("p.production_date"), QStringLiteral("p.production_no"), QStringLiteral("''"),
                   kMfgOutputNames,                      QStringLiteral("p.planned_qty"),   QStringLiteral("p.actual_qty"),
                   QStringLiteral("p.accepted_qty"),     QStringLiteral("p.rejected_qty"),  QStringLiteral("0"),
                   QStringLiteral("p.material_cost"),    QStringLiteral("p.labour_cost"),   QStringLiteral("p.other_cost"),
                   QStringLiteral("p.total_cost"),       QStringLiteral("p.unit_cost"),     QStringLiteral("''"),
                   QStringLiteral("p.status")};
        // Quantities and costs are summed up to position 12. The unit cost at 13 is left out.
        s.summed = {4, 5, 6, 7, 8, 9, 10, 11, 12};
        s.fromWhere = productionsOfPeriod;
        setPagedReport(key, s, {t, t, t, t, q3, q3, q3, q3, q3, m, m, m, m, ReportCells::money(false), t, t});
        return true;
    }

    if (key == QLatin1String("mfg_finished_stock")) {
        // Each product's stock as the balance sheet values it, and what a unit of it costs on
        // average.
        const auto valued = [&dm](const auto& term) {
            return term(dm.database(), QStringLiteral("bs.qty"), QStringLiteral("i.id"), QStringLiteral("ib.branch_id"),
                        QStringLiteral("ib.purchase_price"), QString());
        };
        // An item assigned to a branch but without a stock row there has a NULL quantity after the
        // left join, and shows 0.
        s.cells = {QStringLiteral("i.name"),
                   QStringLiteral("i.sku"),
                   QStringLiteral("COALESCE(bs.qty,0)"),
                   QStringLiteral("COALESCE(%1,0)").arg(valued(StockValue::unitCostSql)),
                   valued(StockValue::heldSql),
                   QStringLiteral("CASE WHEN i.is_active<>0 THEN 'Yes' ELSE 'No' END")};
        // Quantity and value are added up. The average cost between them is not.
        s.summed = {2, 4};
        // The list shows present stock and has no date marks, so the period set at the top must go
        // or the binds would not match the statement.
        s.binds.clear();
        // Items first, in the order of their name index (the "+" keeps the planner off the
        // index of active items): the first page stops after twenty rows.
        s.fromWhere = QStringLiteral("FROM items i CROSS JOIN item_branches ib ON ib.item_id=i.id LEFT JOIN "
                                     "item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id "
                                     "WHERE +i.is_active=1 AND ")
            + producedItem.arg(QStringLiteral("i.id")) + QStringLiteral(" ") + dm.branchFilterSql(QStringLiteral("ib"));
        // An item has a row for each branch it is assigned to. Its id and the branch id settle the
        // order among equal names and among the rows of one item.
        s.orderBy = QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id, ib.branch_id");
        setPagedReport(key, s, {t, t, q3, ReportCells::money(false), m, t});
        return true;
    }

    if (key == QLatin1String("mfg_waste")) {
        // A production can have outputs in several units but gets one row, so the smallest unit by
        // text is shown: 'kg' before 'pcs'. The loss is the rejected quantity at the production's
        // unit cost: 5 at 12 gives 60.
        s.cells = {QStringLiteral("p.production_date"),
                   QStringLiteral("''"),
                   QStringLiteral("p.production_no"),
                   kMfgOutputNames,
                   QStringLiteral("p.rejected_qty"),
                   QStringLiteral("COALESCE((SELECT MIN(o.unit) FROM mfg_production_outputs o WHERE o.production_id=p.id),'')"),
                   QStringLiteral("'Rejected in production'"),
                   QStringLiteral("p.rejected_qty*p.unit_cost"),
                   QStringLiteral("p.status")};
        s.summed = {4, 7};
        // Appended after the branch condition and in need of no bind. A NULL quantity fails the
        // test just as 0 does, so productions without rejects stay out.
        s.fromWhere = productionsOfPeriod + QStringLiteral(" AND p.rejected_qty>0");
        setPagedReport(key, s, {t, t, t, t, q3, t, t, m, t});
        return true;
    }

    // "mfg_expiry" and "mfg_audit": nothing is recorded for them yet.
    setReportRows(key, {});
    // Still true, because the key was claimed by its prefix and its report has been set, if
    // without rows.
    return true;
}
