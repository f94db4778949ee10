// The stock reports: branch stock (or stock per warehouse), movements, valuation, low stock,
// batch expiry, the size and colour variant reports and the stock adjustments. Lists that
// grow with the catalogue or the movement book are paged in the database: a page of twenty
// rows plus one count-and-totals pass off the interface thread. The two lists ranked by a
// figure of two tables (valuation, low stock) are read whole, in order, off it instead.
// Periods compare the stored date text with the day bounds, so the branch's date index
// serves them. A quantity is written with its item's units where the item has them, which
// is why such a column adds up in no totals row.

#include "pages/reports/reportswidget.h"

#include "data/reports/businesssummaryreads.h"
#include "data/stock/stockvalue.h"
#include "data/stock/transitstock.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QTableWidget>

namespace {

// The unit joins of items "i" and the values a stock quantity needs after a row's report
// columns: primary unit, secondary units per primary unit, secondary unit, and whether the
// item names a unit at all (a column adds up only while none does).
const QString kStockUnitJoins = QStringLiteral(" LEFT JOIN units u ON u.id=i.unit_id"
                                               " LEFT JOIN units su ON su.id=i.secondary_unit_id");
const QStringList kStockUnitCells = {
    QStringLiteral("COALESCE(NULLIF(TRIM(u.short_name),''),u.name,'')"), QStringLiteral("i.conversion_rate"),
    QStringLiteral("COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'')"),
    QStringLiteral("CASE WHEN COALESCE(NULLIF(TRIM(u.short_name),''),u.name,'')<>'' OR "
                   "COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'')<>'' THEN 1 ELSE 0 END")};

// The one line of the Stock Valuation for the goods in transit, over `pending` (the rows of
// TransitStock::pendingSql): the cells in the report's order, then the unit cells. Its
// quantity and what one unit cost on average are shown while everything on the way is
// counted in the same units.
QStringList transitValuationCells()
{
    return {QStringLiteral("'In Transit'"),
            QStringLiteral("''"),
            QStringLiteral("CASE WHEN v.kinds = 1 THEN v.qty END"),
            QStringLiteral("CASE WHEN v.kinds = 1 THEN v.value / v.qty END"),
            QStringLiteral("v.value"),
            QStringLiteral("v.sale_value"),
            QStringLiteral("v.sale_value - v.value"),
            QStringLiteral("CASE WHEN v.kinds = 1 THEN v.unit ELSE '' END"),
            QStringLiteral("CASE WHEN v.kinds = 1 THEN v.rate ELSE 0 END"),
            QStringLiteral("CASE WHEN v.kinds = 1 THEN v.unit2 ELSE '' END"),
            QStringLiteral("v.has_units")};
}

QString transitValuationFrom(const QString& pending)
{
    const QString unitKey = QStringLiteral("(%1 || char(31) || %3 || char(31) || CASE WHEN %3 <> '' THEN %2 ELSE '' END)")
                                .arg(kStockUnitCells.at(0), kStockUnitCells.at(1), kStockUnitCells.at(2));
    return QStringLiteral("FROM (SELECT TOTAL(p.qty) AS qty, TOTAL(p.qty * p.unit_cost) AS value, "
                          "TOTAL(p.qty * COALESCE(ib.sale_price,0)) AS sale_value, "
                          "COUNT(DISTINCT %1) AS kinds, MIN(%2) AS unit, MIN(%3) AS rate, MIN(%4) AS unit2, "
                          "MAX(%5) AS has_units FROM (")
               .arg(unitKey, kStockUnitCells.at(0), kStockUnitCells.at(1), kStockUnitCells.at(2), kStockUnitCells.at(3))
        + pending
        + QStringLiteral(") p JOIN items i ON i.id = p.item_id LEFT JOIN item_branches ib ON ib.item_id = p.item_id "
                         "AND ib.branch_id = p.from_branch")
        + kStockUnitJoins + QStringLiteral(") v WHERE v.qty > 0");
}

} // namespace

QString ReportsWidget::stockUnitJoins()
{
    return kStockUnitJoins;
}

QStringList ReportsWidget::stockUnitCells()
{
    return kStockUnitCells;
}

QString ReportsWidget::stockMovementOwnershipSql(const QString& alias)
{
    return QStringLiteral(
               " AND (COALESCE(%1.warehouse_id,0)=0 OR EXISTS(SELECT 1 FROM warehouses w WHERE w.id=%1.warehouse_id "
               "AND w.branch_id=%1.branch_id)) AND (NOT EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=%1.note) "
               "OR EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=%1.note AND p.branch_id=%1.branch_id)) "
               "AND (NOT EXISTS(SELECT 1 FROM sales s WHERE s.sale_id=%1.note) OR EXISTS(SELECT 1 FROM sales s "
               "WHERE s.sale_id=%1.note AND s.branch_id=%1.branch_id))")
        .arg(alias);
}

QString ReportsWidget::variantBranchStockSubquery(QVariantList* binds)
{
    const BranchContext& ctx = BranchContext::instance();
    const bool all = ctx.isAllBranches() && RoleManager::instance().isAdminLike();
    const int branchId = ctx.branchId();
    if (!all && !(branchId > 0 && ctx.canAccessBranch(branchId)))
        return QStringLiteral("(SELECT variant_id,0 AS quantity FROM item_variant_stock WHERE 0)");
    if (all)
        return QStringLiteral("(SELECT s.variant_id,SUM(s.quantity) AS quantity FROM item_variant_stock s WHERE "
                              "s.branch_id IN (SELECT id FROM branches WHERE status='Active' AND (deleted_at IS NULL "
                              "OR deleted_at='')) GROUP BY s.variant_id)");
    binds->append(branchId);
    return QStringLiteral("(SELECT s.variant_id,SUM(s.quantity) AS quantity FROM item_variant_stock s "
                          "WHERE s.branch_id=? GROUP BY s.variant_id)");
}

namespace {

const QStringList& stockBlockKeys()
{
    static const QStringList keys = {
        QStringLiteral("current_stock"),       QStringLiteral("stock_movement"),     QStringLiteral("stock_valuation"),
        QStringLiteral("low_stock"),           QStringLiteral("stock_expiry"),       QStringLiteral("variant_size_stock"),
        QStringLiteral("variant_color_stock"), QStringLiteral("variant_stock_matrix"),
        QStringLiteral("variant_low_stock"),   QStringLiteral("variant_best_size"),  QStringLiteral("variant_best_color"),
        QStringLiteral("variant_sales"),       QStringLiteral("stock_adjustment")};
    return keys;
}

} // namespace

bool ReportsWidget::showsStock(const QString& key)
{
    // The business summary shows the stock's value and the products running low; the
    // warehouse reports are stock per warehouse.
    return key == QLatin1String("business_summary") || key.startsWith(QLatin1String("wh_"))
        || stockBlockKeys().contains(key);
}

bool ReportsWidget::runStockBlock(const QString& key)
{
    if (!stockBlockKeys().contains(key))
        return false;

    DatabaseManager& dm = DatabaseManager::instance();
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column price = ReportCells::money(false);
    const ReportCells::Column qty2 = ReportCells::quantity(2);
    const ReportCells::Column minQty = ReportCells::quantity(2, false);
    const QString from = dateFromStr();
    const QString end = ReportReads::dayAfter(dateToStr());
    QTableWidget* table = reportTable(key);

    // A grouped report read whole on the reports job's thread, every value in its column's form.
    const auto grouped = [&](const QString& sql, const QVariantList& binds, const QList<ReportCells::Column>& columns) {
        const int width = int(columns.size());
        startGroupedReport(key, [sql, binds, width, columns, fmt](const QSqlDatabase& db) {
            return fmt.rowCells(ReportReads::allRows(db, sql, binds, width), columns, width);
        }, columns);
    };

    // A product's branch stock "bs" valued as the sheet values it (StockValue): at its branch
    // row "ib"'s price, a medicine's good units at what their batches cost, each size at its
    // own cost; row by row, the unit cost being that value over the quantity.
    const QString heldQty = QStringLiteral("bs.qty");
    const QString heldValue = StockValue::heldSql(dm.database(), heldQty, QStringLiteral("i.id"),
                                                       QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"));
    const QString heldCost = StockValue::unitCostSql(dm.database(), heldQty, QStringLiteral("i.id"),
                                                         QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"));

    if (key == QLatin1String("current_stock")) {
        // The headers are rewritten before any row is made, so the rows always match them.
        if (dm.isWarehouseEnabled()) {
            runCurrentStockByWarehouse(key);
            return true;
        }
        const QStringList headers{QStringLiteral("Product"),    QStringLiteral("SKU"),       QStringLiteral("Category"),
                                  QStringLiteral("Location"),   QStringLiteral("Current Qty"), QStringLiteral("Unit Cost"),
                                  QStringLiteral("Stock Value"), QStringLiteral("Min Stock"),  QStringLiteral("Status")};
        table->setColumnCount(int(headers.size()));
        table->setHorizontalHeaderLabels(headers);
        ReportReads::PagedStatement s;
        s.cells = QStringList{QStringLiteral("i.name"),
                              QStringLiteral("i.sku"),
                              QStringLiteral("COALESCE(c.name,'')"),
                              QStringLiteral("COALESCE(i.location,'Main')"),
                              QStringLiteral("COALESCE(bs.qty,0)"),
                              heldCost,
                              heldValue,
                              QStringLiteral("i.min_stock"),
                              QStringLiteral("CASE WHEN COALESCE(bs.qty,0)<=0 THEN 'Out of Stock' "
                                             "WHEN COALESCE(bs.qty,0)<=i.min_stock THEN 'Low' ELSE 'OK' END")}
            + kStockUnitCells;
        s.summed = {4, 6, 12};
        // Items first, in the order of their name index, so the first page stops after twenty
        // rows instead of sorting the whole catalogue.
        s.fromWhere = QStringLiteral("FROM items i CROSS ") + BusinessSummaryReads::branchItemStockJoin()
            + QStringLiteral(" LEFT JOIN categories c ON c.id=i.category_id") + kStockUnitJoins;
        s.orderBy = QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id, ib.branch_id");
        // After the branches' stock, the goods on their way between two of them (in a view
        // that holds both ends), each under the transfer that carries it.
        auto transit = std::make_shared<ReportReads::PagedStatement>();
        transit->cells = QStringList{QStringLiteral("i.name"),
                                     QStringLiteral("i.sku"),
                                     QStringLiteral("COALESCE(c.name,'')"),
                                     QStringLiteral("p.transfer_no"),
                                     QStringLiteral("p.qty"),
                                     QStringLiteral("p.unit_cost"),
                                     QStringLiteral("p.qty * p.unit_cost"),
                                     QStringLiteral("i.min_stock"),
                                     QStringLiteral("'In Transit'")}
            + kStockUnitCells;
        transit->summed = s.summed;
        transit->fromWhere = QStringLiteral("FROM (") + TransitStock::pendingSql(TransitStock::branchView())
            + QStringLiteral(") p JOIN items i ON i.id = p.item_id LEFT JOIN categories c ON c.id=i.category_id")
            + kStockUnitJoins;
        transit->orderBy = QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id, p.transfer_no");
        s.then = transit;
        setPagedReport(key, s, {t, t, t, t, ReportCells::stockQty(9), price, m, ReportCells::stockQty(9, false), t});
        return true;
    }

    if (key == QLatin1String("stock_movement")) {
        // The newest 500 of the period, each movement on the day it counts at: the movements
        // counted when written and those with a day of their own (a document entered after its
        // date) each walk their date index newest first and stop at the 500th that passes the
        // ownership checks; the newest 500 of the two are shown.
        const auto newestBy = [&](const QString& time, const QString& period) {
            return QStringLiteral("SELECT * FROM (SELECT date(%6) AS day, i.name AS item, i.sku AS sku, "
                                  "CASE WHEN (sm.note LIKE 'Transfer IN %' OR sm.note LIKE 'Transfer OUT %') "
                                  "THEN 'Branch Transfer' ELSE sm.movement END AS ref, sm.qty AS qty, "
                                  "sm.unit_cost AS cost, COALESCE(sm.note,'') AS note, %1 AS unit, %2 AS rate, "
                                  "%3 AS unit2, %4 AS has_units, %6 AS at, sm.id AS mid FROM stock_movements sm "
                                  "JOIN items i ON i.id = sm.item_id%5 WHERE ")
                       .arg(kStockUnitCells.at(0), kStockUnitCells.at(1), kStockUnitCells.at(2), kStockUnitCells.at(3),
                            kStockUnitJoins, time)
                + period + dm.branchFilterSql(QStringLiteral("sm")) + stockMovementOwnershipSql(QStringLiteral("sm"))
                + QStringLiteral(" ORDER BY %1 DESC, sm.id DESC LIMIT 500)").arg(time);
        };
        const QString newest =
            newestBy(QStringLiteral("sm.created_at"),
                     QStringLiteral("sm.movement_date IS NULL AND sm.created_at >= ? AND sm.created_at < ?"))
            + QStringLiteral(" UNION ALL ")
            + newestBy(QStringLiteral("sm.movement_date"),
                       QStringLiteral("sm.movement_date >= ? AND sm.movement_date < ?"))
            + QStringLiteral(" ORDER BY at DESC, mid DESC LIMIT 500");
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("day"),
                   QStringLiteral("item"),
                   QStringLiteral("sku"),
                   QStringLiteral("ref"),
                   QStringLiteral("CASE WHEN qty > 0 THEN qty ELSE 0 END"),
                   QStringLiteral("CASE WHEN qty < 0 THEN ABS(qty) ELSE 0 END"),
                   QStringLiteral("'\u2014'"),
                   QStringLiteral("cost"),
                   QStringLiteral("note"),
                   QStringLiteral("unit"),
                   QStringLiteral("rate"),
                   QStringLiteral("unit2"),
                   QStringLiteral("has_units")};
        s.summed = {4, 5, 12};
        s.fromWhere = QStringLiteral("FROM (") + newest + QStringLiteral(") AS newest_movements");
        s.orderBy = QStringLiteral("ORDER BY at DESC, mid DESC");
        s.binds = {from, end, from, end};
        setPagedReport(key, s, {t, t, t, t, ReportCells::stockQty(9), ReportCells::stockQty(9), t, price, t});
        return true;
    }

    if (key == QLatin1String("stock_valuation")) {
        // Each stocked product's value is read once, in the inner pass, and ranked on it.
        ReportReads::PagedStatement s;
        s.cells = QStringList{QStringLiteral("v.name"),
                              QStringLiteral("v.sku"),
                              QStringLiteral("v.qty"),
                              // What one unit held costs on average: the value over the
                              // quantity, the price itself for a product valued at it.
                              QStringLiteral("CASE WHEN ABS(v.value - v.qty*COALESCE(v.price,0)) < 0.0000005 "
                                             "THEN v.price ELSE v.value/v.qty END"),
                              QStringLiteral("v.value"),
                              QStringLiteral("v.qty*COALESCE(v.sale_price,0)"),
                              QStringLiteral("v.qty*COALESCE(v.sale_price,0)-v.value"),
                              QStringLiteral("v.unit"),
                              QStringLiteral("v.rate"),
                              QStringLiteral("v.unit2"),
                              QStringLiteral("v.has_units")};
        s.summed = {2, 4, 5, 6, 10};
        s.fromWhere = QStringLiteral("FROM (SELECT i.id AS id, i.name AS name, i.sku AS sku, COALESCE(bs.qty,0) AS qty, "
                                     "ib.purchase_price AS price, ib.sale_price AS sale_price, %1 AS value, "
                                     "%2 AS unit, %3 AS rate, %4 AS unit2, %5 AS has_units FROM items i ")
                          .arg(heldValue, kStockUnitCells.at(0), kStockUnitCells.at(1), kStockUnitCells.at(2),
                               kStockUnitCells.at(3))
            + BusinessSummaryReads::branchItemStockJoin() + kStockUnitJoins
            + QStringLiteral(" WHERE COALESCE(bs.qty,0)>0) v");
        s.orderBy = QStringLiteral("ORDER BY v.value DESC, v.name, v.id");
        // After the branches' stock, one line for the goods on their way between two places
        // of the view (there only while there are any), each unit at what it cost and sells
        // for where it was sent from.
        auto transit = std::make_shared<ReportReads::PagedStatement>();
        transit->cells = transitValuationCells();
        transit->summed = s.summed;
        transit->fromWhere = transitValuationFrom(TransitStock::pendingSql(TransitStock::branchView()));
        s.then = transit;
        // The value is the branch stock times the branch price, two tables no index spans:
        // the sort of every stocked item runs on the job's thread, never for a page.
        startOrderedReport(key, s, {t, t, ReportCells::stockQty(7), price, m, m, m});
        return true;
    }

    if (key == QLatin1String("low_stock")) {
        // Out-of-stock items are the lowest of all: listed in one branch as in All Branches.
        const QString shortfall = QStringLiteral("(i.min_stock-COALESCE(bs.qty,0))");
        ReportReads::PagedStatement s;
        s.cells = QStringList{QStringLiteral("i.name"),
                              QStringLiteral("i.sku"),
                              QStringLiteral("COALESCE(bs.qty,0)"),
                              QStringLiteral("i.min_stock"),
                              shortfall,
                              QStringLiteral("CASE WHEN %1>0 THEN %1 ELSE 0 END").arg(shortfall),
                              heldCost}
            + kStockUnitCells;
        s.summed = {2, 4, 5, 10};
        s.fromWhere = QStringLiteral("FROM items i ") + BusinessSummaryReads::branchItemStockJoin() + kStockUnitJoins
            + QStringLiteral(" WHERE COALESCE(bs.qty,0)<=i.min_stock AND i.min_stock>0");
        s.orderBy = QStringLiteral("ORDER BY %1 DESC, i.name, i.id").arg(shortfall);
        const ReportCells::Column sq = ReportCells::stockQty(7);
        // The shortfall is the item's minimum less the branch stock: sorted on the job's
        // thread like the valuation, whether few items are short or thousands.
        startOrderedReport(key, s, {t, t, sq, ReportCells::stockQty(7, false), sq, sq, price});
        return true;
    }

    if (key == QLatin1String("stock_expiry")) {
        // The stock on hand today, whatever the period; ordered by the stored expiry date so
        // the partial index of batches in stock gives the first page without a sort.
        const QDate today = ReportsWidget::today();
        const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
        const QString warnUntil = today.addDays(dm.expiryWarningDays()).toString(QStringLiteral("yyyy-MM-dd"));
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("name"), QStringLiteral("sku"),     QStringLiteral("batch"),
                   QStringLiteral("expiry"), QStringLiteral("remaining"), QStringLiteral("status"),
                   QStringLiteral("days_left")};
        s.summed = {4};
        s.fromWhere =
            QStringLiteral("FROM (SELECT i.name AS name, i.sku AS sku, COALESCE(NULLIF(b.batch_no,''),'\u2014') AS batch, "
                           "date(b.expiry_date) AS expiry, b.qty_remaining AS remaining, "
                           "CASE WHEN date(b.expiry_date) IS NULL THEN 'Valid' WHEN date(b.expiry_date) < ? THEN 'Expired' "
                           "WHEN date(b.expiry_date) <= ? THEN 'Near Expiry' ELSE 'Valid' END AS status, "
                           "CAST(julianday(date(b.expiry_date)) - julianday(?) AS INTEGER) AS days_left, "
                           "b.expiry_date AS stored_expiry, b.batch_no AS batch_no, b.id AS bid "
                           "FROM item_batches b JOIN items i ON i.id=b.item_id "
                           "WHERE b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>''")
            + dm.branchFilterSql(QStringLiteral("b")) + QStringLiteral(") AS batches_in_stock");
        s.orderBy = QStringLiteral("ORDER BY stored_expiry, name COLLATE NOCASE, batch_no, bid");
        s.binds = {todayText, warnUntil, todayText};
        setPagedReport(key, s, {t, t, t, t, ReportCells::quantity(3), t, ReportCells::count(false)});
        return true;
    }

    if (key == QLatin1String("variant_size_stock") || key == QLatin1String("variant_color_stock")) {
        const QString attribute = key == QLatin1String("variant_size_stock") ? QStringLiteral("v.size")
                                                                              : QStringLiteral("v.color");
        QVariantList binds;
        const QString stock = variantBranchStockSubquery(&binds);
        const QString sql = QStringLiteral("SELECT i.name, i.sku, %1, COALESCE(SUM(s.quantity),0), COUNT(DISTINCT v.id), "
                                           "COALESCE(MIN((CASE WHEN COALESCE(v.min_stock,0)>0 THEN v.min_stock ELSE COALESCE(i.min_stock,0) END)),0) FROM item_variants v JOIN items i ON i.id=v.item_id "
                                           "LEFT JOIN %2 s ON s.variant_id=v.id WHERE v.is_active=1 "
                                           "GROUP BY i.id,i.name,i.sku,%1 ORDER BY i.name,%1")
                                .arg(attribute, stock);
        grouped(sql, binds, {t, t, t, qty2, ReportCells::count(), minQty});
        return true;
    }

    if (key == QLatin1String("variant_stock_matrix")) {
        const BranchContext& ctx = BranchContext::instance();
        const bool all = ctx.isAllBranches() && RoleManager::instance().isAdminLike();
        QVariantList binds;
        const int branchId = all ? 0 : ctx.branchId();
        binds << branchId << branchId;
        const QString stock = variantBranchStockSubquery(&binds);
        const QString sale = all ? QStringLiteral("v.sale_price")
                                 : QStringLiteral("COALESCE(vbp.sale_price,ib.sale_price,v.sale_price)");
        const QString purchase = all ? QStringLiteral("v.purchase_price")
                                     : QStringLiteral("COALESCE(vbp.purchase_price,ib.purchase_price,v.purchase_price)");
        const QString sql = QStringLiteral("SELECT i.name, v.size, v.color, v.sku, COALESCE(v.barcode,''), "
                                           "COALESCE(s.quantity,0), (CASE WHEN COALESCE(v.min_stock,0)>0 THEN v.min_stock ELSE COALESCE(i.min_stock,0) END), %1, %2 FROM item_variants v "
                                           "JOIN items i ON i.id=v.item_id "
                                           "LEFT JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? "
                                           "LEFT JOIN item_variant_branch_prices vbp ON vbp.variant_id=v.id "
                                           "AND vbp.branch_id=? LEFT JOIN %3 s ON s.variant_id=v.id "
                                           "WHERE v.is_active=1 ORDER BY i.name,v.size,v.color,v.id")
                                .arg(sale, purchase, stock);
        grouped(sql, binds, {t, t, t, t, t, qty2, minQty, price, price});
        return true;
    }

    if (key == QLatin1String("variant_low_stock")) {
        QVariantList binds;
        const QString stock = variantBranchStockSubquery(&binds);
        const QString sql =
            // A size without its own alert level takes the product's.
            QStringLiteral("SELECT i.name, v.size, v.color, v.sku, COALESCE(s.quantity,0), %2, "
                           "CASE WHEN %2>0 THEN (%2-COALESCE(s.quantity,0)) "
                           "ELSE COALESCE(s.quantity,0)*-1 END FROM item_variants v JOIN items i ON i.id=v.item_id "
                           "LEFT JOIN %1 s ON s.variant_id=v.id WHERE v.is_active=1 AND (COALESCE(s.quantity,0)<=0 OR "
                           "(%2>0 AND COALESCE(s.quantity,0)<=%2)) "
                           "ORDER BY (%2-COALESCE(s.quantity,0)) DESC,i.name")
                .arg(stock, QStringLiteral("(CASE WHEN COALESCE(v.min_stock,0)>0 THEN v.min_stock ELSE COALESCE(i.min_stock,0) END)"));
        grouped(sql, binds, {t, t, t, t, qty2, minQty, qty2});
        return true;
    }

    if (key == QLatin1String("variant_best_size") || key == QLatin1String("variant_best_color")) {
        // The lines of the period sold in this branch view, each under the size or colour
        // written on it when it was sold.
        const QString attribute = key == QLatin1String("variant_best_size")
            ? QStringLiteral("COALESCE(sl.variant_size, v.size, '')")
            : QStringLiteral("COALESCE(sl.variant_color, v.color, '')");
        const QString sql = QStringLiteral("SELECT %1, COALESCE(SUM(sl.qty),0), COUNT(*), COALESCE(SUM(sl.line_total),0) "
                                           "FROM sale_lines sl JOIN sales s ON s.sale_id = sl.sale_id "
                                           "LEFT JOIN item_variants v ON v.id = sl.variant_id "
                                           "WHERE COALESCE(sl.variant_id,0)>0 AND s.sale_date >= ? AND s.sale_date < ?")
                                .arg(attribute)
            + dm.branchFilterSql(QStringLiteral("s")) + QStringLiteral(" GROUP BY 1 ORDER BY SUM(sl.qty) DESC");
        grouped(sql, {from, end}, {t, qty2, ReportCells::count(), m});
        return true;
    }

    if (key == QLatin1String("variant_sales")) {
        const QString sql = QStringLiteral("SELECT date(s.sale_date), s.sale_id, sl.item_name, COALESCE(sl.variant_size,''), "
                                           "COALESCE(sl.variant_color,''), sl.qty, sl.unit_price, sl.line_total "
                                           "FROM sale_lines sl JOIN sales s ON s.sale_id = sl.sale_id "
                                           "WHERE COALESCE(sl.variant_id,0)>0 AND s.sale_date >= ? AND s.sale_date < ?")
            + dm.branchFilterSql(QStringLiteral("s"))
            + QStringLiteral(" ORDER BY s.sale_date DESC, s.sale_id LIMIT 1000");
        grouped(sql, {from, end}, {t, t, t, t, t, qty2, price, m});
        return true;
    }

    // "stock_adjustment": a refusal empties the page, so no other branch's adjustments stay
    // on screen (or in the export) after the branch changed.
    const bool all = BranchContext::instance().isAllBranches();
    const int branchId = dm.currentBranchId();
    if ((all && !BranchContext::instance().isAdminLike())
        || (!all && (branchId < 1 || !BranchContext::instance().canAccessBranch(branchId)))) {
        setReportRows(key, {});
        return true;
    }
    ReportReads::PagedStatement s;
    s.cells = {QStringLiteral("a.adjustment_no"),          QStringLiteral("a.adjustment_date"),
               QStringLiteral("a.adj_type"),               QStringLiteral("COALESCE(a.reason, '')"),
               QStringLiteral("a.total_qty"),              QStringLiteral("a.total_value"),
               QStringLiteral("COALESCE(a.status, 'Posted')"), QStringLiteral("COALESCE(a.created_by, '')"),
               QStringLiteral("COALESCE(a.reference_no, '')")};
    s.summed = {4, 5};
    s.fromWhere = QStringLiteral("FROM stock_adjustments a WHERE a.branch_id>0 AND a.branch_id IN (SELECT id FROM branches "
                                 "WHERE status='Active' AND (deleted_at IS NULL OR deleted_at='')) "
                                 "AND a.adjustment_date >= ? AND a.adjustment_date < ?");
    s.binds = {from, end};
    if (!all) {
        s.fromWhere += QStringLiteral(" AND a.branch_id=?");
        s.binds.append(branchId);
    }
    s.orderBy = QStringLiteral("ORDER BY a.adjustment_date DESC, a.id DESC");
    setPagedReport(key, s, {t, t, t, t, ReportCells::quantity(0), m, t, t, t});
    return true;
}
