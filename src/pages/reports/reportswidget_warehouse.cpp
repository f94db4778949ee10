// The warehouse reports and the current stock by warehouse. They keep to the warehouses the
// user may read (the current branch's, every branch's for an administrator in All Branches,
// none otherwise), decided once per refresh by the data layer's rules; the item × warehouse
// lists are then paged in the database, walking the items in name order, so a catalogue of
// 50,000 items shows its first page without reading the rest. The low-stock list, which may
// find its twenty rows only near the end of that walk, is read whole off the interface
// thread instead. Transfers come from the scoped transfer list, serials in stock from their
// own statement in the branch view.

#include "pages/reports/reportswidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stockvalue.h"
#include "data/stock/stockpagereads.h"
#include "data/stock/transitstock.h"

#include <QTableWidget>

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

// Whether the user may see no warehouse stock at all: All Branches without being an
// administrator, or no usable current branch.
bool warehouseScopeRefused(const DatabaseManager& dm)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return !ctx.isAdminLike();
    const int branch = dm.currentBranchId();
    return !(branch >= 1 && ctx.canAccessBranch(branch));
}

// An item's bin in warehouse `id` of branch `branch` (SQL text for each: a column or a
// number), counted only when the item is assigned to that branch; 0 without a bin.
QString warehouseBinSql(const QString& id, const QString& branch)
{
    return QStringLiteral("COALESCE((SELECT SUM(ws.qty) FROM item_warehouse_stock ws WHERE ws.item_id=i.id "
                          "AND ws.warehouse_id=%1 AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=%2) "
                          "AND EXISTS(SELECT 1 FROM item_branches wb WHERE wb.item_id=i.id AND wb.branch_id=%2)),0)")
        .arg(id, branch);
}

} // namespace

ReportsWidget::ItemWarehouseScope ReportsWidget::itemWarehouseScope()
{
    DatabaseManager& dm = DatabaseManager::instance();
    ItemWarehouseScope scope;
    scope.warehouses = dm.getAllWarehouses(true);
    for (const QVariantMap& w : std::as_const(scope.warehouses)) {
        const int id = w.value(QStringLiteral("id")).toInt();
        if (dm.canAccessWarehouse(id, false, nullptr))
            scope.readable.append(QString::number(id));
    }
    const QString itemsInScope = QStringLiteral("+i.is_active=1 AND EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id")
        + dm.branchFilterSql(QStringLiteral("ib")) + QStringLiteral(")")
        + (warehouseScopeRefused(dm) ? QStringLiteral(" AND 0=1") : QString());
    scope.items = itemsInScope;
    scope.totalStock = QStringLiteral("(SELECT COALESCE(SUM(COALESCE(bs.qty,0)),0) FROM item_branches ib "
                                      "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id AND bs.branch_id=ib.branch_id "
                                      "WHERE ib.item_id=i.id")
        + dm.branchFilterSql(QStringLiteral("ib")) + QStringLiteral(")");
    return scope;
}

void ReportsWidget::runCurrentStockByWarehouse(const QString& key)
{
    const ItemWarehouseScope scope = itemWarehouseScope();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column q = ReportCells::quantity(2);
    QStringList headers{QStringLiteral("Product"), QStringLiteral("SKU")};
    ReportReads::PagedStatement s;
    s.cells = QStringList{QStringLiteral("i.name"), QStringLiteral("i.sku")};
    QList<ReportCells::Column> columns{t, t};
    for (const QVariantMap& w : scope.warehouses) {
        const QString id = w.value(QStringLiteral("id")).toString();
        headers.append(w.value(QStringLiteral("name")).toString());
        s.summed.append(int(s.cells.size()));
        s.cells.append(scope.readable.contains(id)
                           ? warehouseBinSql(id, QString::number(w.value(QStringLiteral("branch_id")).toInt()))
                           : QStringLiteral("0"));
        columns.append(q);
    }
    headers << QStringLiteral("Total Stock") << QStringLiteral("Status");
    s.summed.append(int(s.cells.size()));
    s.cells << scope.totalStock
            << QStringLiteral("CASE WHEN %1<=0 THEN 'Out of Stock' WHEN i.min_stock>0 AND %1<=i.min_stock THEN 'Low' "
                              "ELSE 'OK' END")
                   .arg(scope.totalStock);
    columns << q << t;
    // Each quantity in its product's units (5 ctn 7 pcs, 17.755 kg); a column adds up only
    // while no product names a unit, so cartons are never added to kilograms.
    const int unitsAt = int(s.cells.size());
    s.cells << stockUnitCells();
    s.summed.append(unitsAt + 3);
    for (int c = 2; c < unitsAt; ++c) {
        if (columns.at(c).format == ReportCells::Format::Quantity)
            columns[c] = ReportCells::stockQty(unitsAt);
    }
    // The headers first: the rows read after them always match them.
    QTableWidget* table = reportTable(key);
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    s.fromWhere = QStringLiteral("FROM items i") + stockUnitJoins() + QStringLiteral(" WHERE ") + scope.items;
    s.orderBy = QStringLiteral("ORDER BY i.name, i.id");
    // After the warehouses' stock, the goods on their way between two places of the view, in
    // no warehouse yet.
    auto transit = std::make_shared<ReportReads::PagedStatement>();
    transit->cells = QStringList{QStringLiteral("i.name"), QStringLiteral("i.sku")};
    for (qsizetype c = 2; c < unitsAt - 2; ++c)
        transit->cells.append(QStringLiteral("0"));
    transit->cells << QStringLiteral("p.qty") << QStringLiteral("'In Transit'") << stockUnitCells();
    transit->summed = s.summed;
    transit->fromWhere = QStringLiteral("FROM (") + TransitStock::pendingSql(TransitStock::branchView())
        + QStringLiteral(") p JOIN items i ON i.id = p.item_id") + stockUnitJoins();
    transit->orderBy = QStringLiteral("ORDER BY i.name, i.id, p.transfer_no");
    s.then = transit;
    setPagedReport(key, s, columns);
}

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

    // Item × warehouse rows as the warehouse page lists them, in the order of the items'
    // name index: a page at a time, or read whole on the job's thread (`whole`) where a
    // condition may pass over most of the catalogue before a page is full.
    const auto itemWarehouseRows = [&](StockPageReads::StockView view, const QStringList& cells,
                                       const QList<int>& summed, const QList<ReportCells::Column>& columns,
                                       bool whole = false,
                                       const std::shared_ptr<const ReportReads::PagedStatement>& then = {}) {
        StockPageReads::StockQuery query;
        query.view = view;
        const StockPageReads::StockStatement statement = StockPageReads::warehouseStockStatement(query);
        if (!statement.ok) {
            setReportRows(key, {}, columns);
            return;
        }
        ReportReads::PagedStatement s;
        s.cells = cells;
        s.summed = summed;
        s.fromWhere = statement.fromWhere;
        s.orderBy = statement.orderBy;
        s.binds = statement.binds;
        s.then = then;
        if (whole)
            startOrderedReport(key, s, columns);
        else
            setPagedReport(key, s, columns);
    };
    const QString binQty = QStringLiteral("COALESCE(ws.qty,0)");
    // A bin's stock as the sheet values it (a medicine's good units there at what their
    // batches cost, each size at its own), and what one unit of it costs on average.
    const QString binValue = StockValue::heldSql(dm.database(), QStringLiteral("ws.qty"), QStringLiteral("i.id"),
                                                      QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"),
                                                      QStringLiteral("w.id"));
    const QString binCost = StockValue::unitCostSql(dm.database(), QStringLiteral("ws.qty"), QStringLiteral("i.id"),
                                                        QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"),
                                                        QStringLiteral("w.id"));

    // After the warehouses' rows, the goods on their way between two places of the view, in
    // no warehouse yet: a row a product under "In Transit", at what they cost.
    const bool transitShown = !warehouseScopeRefused(dm);
    const QString pending = TransitStock::pendingSql(TransitStock::branchView());
    const auto transitRows = [&](const QStringList& cells, const QList<int>& summed) {
        if (!transitShown)
            return std::shared_ptr<const ReportReads::PagedStatement>();
        auto transit = std::make_shared<ReportReads::PagedStatement>();
        transit->cells = cells;
        transit->summed = summed;
        transit->fromWhere = QStringLiteral("FROM (SELECT p.item_id AS item_id, TOTAL(p.qty) AS qty, "
                                            "TOTAL(p.qty * p.unit_cost) AS value FROM (")
            + pending + QStringLiteral(") p GROUP BY p.item_id) g JOIN items i ON i.id = g.item_id");
        transit->orderBy = QStringLiteral("ORDER BY i.name, i.id");
        return std::shared_ptr<const ReportReads::PagedStatement>(transit);
    };

    if (key == QLatin1String("wh_stock")) {
        itemWarehouseRows(StockPageReads::StockView::All,
                          {QStringLiteral("w.name"), QStringLiteral("i.name"), QStringLiteral("i.sku"), binQty,
                           binCost, binValue, QStringLiteral("i.min_stock"),
                           QStringLiteral("CASE WHEN COALESCE(ws.qty,0)<=0 THEN 'Out of Stock' WHEN i.min_stock>0 AND "
                                          "COALESCE(ws.qty,0)<=i.min_stock THEN 'Low' ELSE 'OK' END")},
                          {3, 5}, {t, t, t, q, price, m, minQty, t}, false,
                          transitRows({QStringLiteral("'In Transit'"), QStringLiteral("i.name"), QStringLiteral("i.sku"),
                                       QStringLiteral("g.qty"), QStringLiteral("g.value / g.qty"),
                                       QStringLiteral("g.value"), QStringLiteral("i.min_stock"),
                                       QStringLiteral("'In Transit'")},
                                      {3, 5}));
        return true;
    }
    if (key == QLatin1String("wh_all_stock")) {
        itemWarehouseRows(StockPageReads::StockView::All,
                          {QStringLiteral("i.name"), QStringLiteral("i.sku"), QStringLiteral("w.name"), binQty,
                           binCost, binValue},
                          {3, 5}, {t, t, t, q, price, m}, false,
                          transitRows({QStringLiteral("i.name"), QStringLiteral("i.sku"), QStringLiteral("'In Transit'"),
                                       QStringLiteral("g.qty"), QStringLiteral("g.value / g.qty"),
                                       QStringLiteral("g.value")},
                                      {3, 5}));
        return true;
    }
    if (key == QLatin1String("wh_low_stock")) {
        itemWarehouseRows(StockPageReads::StockView::LowStock,
                          {QStringLiteral("w.name"), QStringLiteral("i.name"), QStringLiteral("i.sku"), binQty,
                           QStringLiteral("i.min_stock"),
                           QStringLiteral("CASE WHEN i.min_stock-COALESCE(ws.qty,0)>0 THEN i.min_stock-COALESCE(ws.qty,0) "
                                          "ELSE 0 END")},
                          {3, 5}, {t, t, t, q, minQty, q}, true);
        return true;
    }

    if (key == QLatin1String("wh_summary")) {
        for (const QVariantMap& w : dm.getAllWarehouses(true)) {
            const QVariantMap d = dm.getWarehouseDetails(w.value(QStringLiteral("id")).toInt());
            rows.append({whText(d, "name"), whText(d, "code"), QString::number(d.value(QStringLiteral("product_count")).toInt()),
                         qty(whNumber(d, "total_qty")), fmt.money(whNumber(d, "total_value"))});
        }
        // And a line for the goods on their way between two places of the view, in none of
        // the warehouses yet, while there are any.
        double products = 0, onTheWay = 0, worth = 0;
        if (transitShown
            && ReportReads::firstRow(dm.database(),
                                     QStringLiteral("SELECT COUNT(DISTINCT p.item_id), TOTAL(p.qty), "
                                                    "TOTAL(p.qty * p.unit_cost) FROM (%1) p")
                                         .arg(pending),
                                     {}, {&products, &onTheWay, &worth})
            && onTheWay > 0)
            rows.append({QStringLiteral("In Transit"), QString(), QString::number(qint64(products)), qty(onTheWay),
                         fmt.money(worth)});
        setReportRows(key, rows, {t, t, ReportCells::count(), q, m});
        return true;
    }

    if (key == QLatin1String("wh_product")) {
        // Every product under every warehouse in scope, also where it has no bin.
        const ItemWarehouseScope scope = itemWarehouseScope();
        QStringList ids;
        for (const QVariantMap& w : scope.warehouses)
            ids.append(w.value(QStringLiteral("id")).toString());
        if (ids.isEmpty()) {
            setReportRows(key, {}, {t, t, t, q, minQty});
            return true;
        }
        ReportReads::PagedStatement s;
        const QString bin = scope.readable.isEmpty()
            ? QStringLiteral("0")
            : QStringLiteral("CASE WHEN w.id IN (%1) THEN %2 ELSE 0 END")
                  .arg(scope.readable.join(QLatin1Char(',')), warehouseBinSql(QStringLiteral("w.id"), QStringLiteral("w.branch_id")));
        s.cells = {QStringLiteral("i.name"), QStringLiteral("i.sku"), QStringLiteral("w.name"), bin, scope.totalStock};
        s.summed = {3};
        // The name index named, as in the warehouse list: with the shop's statistics the
        // planner would read every item off another index and sort them for one page.
        s.fromWhere = QStringLiteral("FROM items i INDEXED BY idx_items_name CROSS JOIN warehouses w WHERE ") + scope.items
            + QStringLiteral(" AND w.id IN (%1)").arg(ids.join(QLatin1Char(',')));
        s.orderBy = QStringLiteral("ORDER BY i.name, i.id, w.is_main DESC, w.name, w.id");
        // The product's total repeats on each of its rows: it does not add up.
        setPagedReport(key, s, {t, t, t, q, minQty});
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
