// The warehouse reports. Stock per warehouse comes from the warehouse reads of the data
// layer, which keep to the warehouses the user may read (the current branch's, every
// branch's for an administrator in All Branches, none otherwise); transfers from the
// scoped transfer list; serials in stock from their own statement, in the branch view.

#include "pages/reports/reportswidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

namespace {

QString whText(const QVariantMap& r, const char* key)
{
    return r.value(QString::fromLatin1(key)).toString();
}

double whNumber(const QVariantMap& r, const char* key)
{
    return r.value(QString::fromLatin1(key)).toDouble();
}

// The scope of the warehouse reads: the branch view, but nothing at all in All Branches for
// a user who is not an administrator (the branch filter would show him his own branch).
QString warehouseReportScope(const DatabaseManager& dm, const QString& alias)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches() && !ctx.isAdminLike())
        return QStringLiteral(" AND 0=1");
    return dm.branchFilterSql(alias);
}

} // namespace

bool ReportsWidget::runWarehouseBlock(const QString& key)
{
    if (!key.startsWith(QLatin1String("wh_")))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column price = ReportCells::money(false);
    const ReportCells::Column q = ReportCells::quantity(2);
    const ReportCells::Column minQty = ReportCells::quantity(2, false);
    const auto qty = [&fmt, &q](double v) { return fmt.cell(v, q); };
    QList<QStringList> rows;

    if (key == QLatin1String("wh_stock") || key == QLatin1String("wh_all_stock")) {
        const bool byWarehouse = key == QLatin1String("wh_stock");
        for (const QVariantMap& r : dm.getWarehouseStockList(0, QString(), false)) {
            const double stock = whNumber(r, "qty");
            const double minimum = whNumber(r, "min_stock");
            if (byWarehouse)
                rows.append({whText(r, "warehouse_name"), whText(r, "name"), whText(r, "sku"), qty(stock),
                             fmt.money(whNumber(r, "purchase_price")), fmt.money(whNumber(r, "stock_value")),
                             qty(minimum), ReportCells::stockStatus(stock, minimum)});
            else
                rows.append({whText(r, "name"), whText(r, "sku"), whText(r, "warehouse_name"), qty(stock),
                             fmt.money(whNumber(r, "purchase_price")), fmt.money(whNumber(r, "stock_value"))});
        }
        setReportRows(key, rows, byWarehouse ? QList<ReportCells::Column>{t, t, t, q, price, m, minQty, t}
                                             : QList<ReportCells::Column>{t, t, t, q, price, m});
        return true;
    }

    if (key == QLatin1String("wh_summary")) {
        for (const QVariantMap& w : dm.getAllWarehouses(true)) {
            const QVariantMap d = dm.getWarehouseDetails(w.value(QStringLiteral("id")).toInt());
            rows.append({whText(d, "name"), whText(d, "code"), QString::number(d.value(QStringLiteral("product_count")).toInt()),
                         qty(whNumber(d, "total_qty")), fmt.money(whNumber(d, "total_value"))});
        }
        setReportRows(key, rows, {t, t, ReportCells::count(), q, m});
        return true;
    }

    if (key == QLatin1String("wh_product")) {
        const QList<QVariantMap> warehouses = dm.getAllWarehouses(true);
        for (const QVariantMap& r : dm.getProductStockByWarehouse(QString(), 0, false)) {
            const QVariantMap stock = r.value(QStringLiteral("warehouses")).toMap();
            const QString total = qty(whNumber(r, "total_stock"));
            for (const QVariantMap& w : warehouses)
                rows.append({whText(r, "name"), whText(r, "sku"), whText(w, "name"),
                             qty(stock.value(w.value(QStringLiteral("id")).toString(), 0.0).toDouble()), total});
        }
        // The product's total repeats on each of its rows: it does not add up.
        setReportRows(key, rows, {t, t, t, q, minQty});
        return true;
    }

    if (key == QLatin1String("wh_low_stock")) {
        for (const QVariantMap& r : dm.getWarehouseLowStock(0)) {
            const double stock = whNumber(r, "qty");
            const double minimum = whNumber(r, "min_stock");
            rows.append({whText(r, "warehouse_name"), whText(r, "name"), whText(r, "sku"), qty(stock), qty(minimum),
                         qty(qMax(0.0, minimum - stock))});
        }
        setReportRows(key, rows, {t, t, t, q, minQty, q});
        return true;
    }

    if (key == QLatin1String("wh_out_stock")) {
        for (const QVariantMap& w : dm.getAllWarehouses(true))
            for (const QVariantMap& r : dm.getWarehouseOutOfStock(w.value(QStringLiteral("id")).toInt()))
                rows.append({whText(r, "warehouse_name"), whText(r, "name"), whText(r, "sku"),
                             qty(whNumber(r, "min_stock"))});
        setReportRows(key, rows, {t, t, t, minQty});
        return true;
    }

    if (key == QLatin1String("wh_transfer")) {
        // The scoped transfer list: the transfers that touch a warehouse or branch the user
        // may read, the newest 500 of the period.
        for (const QVariantMap& r : dm.getStockTransfers(QString(), dateFromStr(), dateToStr(), 500, 0))
            rows.append({whText(r, "transfer_no"), whText(r, "transfer_date"), whText(r, "from_name"),
                         whText(r, "to_name"), whText(r, "status"), whText(r, "notes"), whText(r, "created_by")});
        setReportRows(key, rows, {t, t, t, t, t, t, t});
        return true;
    }

    if (key == QLatin1String("wh_serial")) {
        // Serials in stock of the branch view only (a non-administrator in All Branches sees
        // none), the first 2000 by product.
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("serial_no"), QStringLiteral("item"),      QStringLiteral("sku"),
                   QStringLiteral("warehouse"), QStringLiteral("status"),    QStringLiteral("bought"),
                   QStringLiteral("cost")};
        s.summed = {6};
        s.fromWhere = QStringLiteral("FROM (SELECT s.serial_no AS serial_no, i.name AS item, i.sku AS sku, "
                                     "COALESCE(w.name,'Main Store') AS warehouse, s.status AS status, "
                                     "COALESCE(s.purchase_date,'') AS bought, COALESCE(s.purchase_cost,0) AS cost, "
                                     "s.id AS sid FROM item_serials s JOIN items i ON i.id=s.item_id "
                                     "LEFT JOIN warehouses w ON w.id=s.warehouse_id WHERE s.status='In Stock'")
            + warehouseReportScope(dm, QStringLiteral("s"))
            + QStringLiteral(" ORDER BY i.name, s.serial_no, s.id LIMIT 2000) AS serials_in_stock");
        s.orderBy = QStringLiteral("ORDER BY item, serial_no, sid");
        setPagedReport(key, s, {t, t, t, t, t, t, m});
        return true;
    }
    return false;
}
