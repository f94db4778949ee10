// The restaurant reports. Every report on orders reads an order as its sale stands after
// returns (the table, type, waiter and floor takings, the day's figures, the dishes sold).
// Orders carry the branch they were taken in, so every report on
// orders keeps to the branch view (one branch's takings, waiters and cancellations are not
// another's); the ingredient and waste rows of the material ledger too. Reservations have
// no branch. Grouped reports are read whole on the reports job's thread, lists are paged in
// the database; every period compares the stored time text with the day bounds.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgschema.h"
#include "data/sales/salereturnedsums.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantschema.h"

#include <QSqlQuery>

namespace {

// The branch view of orders "o", or nothing on a file whose orders were made before they
// carried a branch.
QString restaurantOrderScope(const DatabaseManager& dm)
{
    QSqlQuery q(dm.database());
    if (!q.prepare(QStringLiteral("SELECT branch_id FROM rst_orders LIMIT 0")))
        return QString();
    return dm.branchFilterSql(QStringLiteral("o"));
}

} // namespace

bool ReportsWidget::runRestaurantBlock(const QString& key)
{
    if (!key.startsWith(QLatin1String("rst_")))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    // The restaurant's guard passes over its whole schema (some 90 ms on a busy shop): once
    // per database file is enough for reports that only read.
    static QString restaurantSchemaChecked;
    if (restaurantSchemaChecked != dm.databasePath()) {
        Restaurant::ensureSchemaOnAppDb();
        restaurantSchemaChecked = dm.databasePath();
    }
    const QString from = dateFromStr();
    const QString end = ReportReads::dayAfter(dateToStr());
    const QVariantList period{from, end};
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column n = ReportCells::count();
    const ReportCells::Column q2 = ReportCells::quantity(2);
    const ReportCells::Column q3 = ReportCells::quantity(3);
    const ReportCells::Column average = ReportCells::money(false);
    const ReportCells::Column oneDecimal = ReportCells::quantity(1, false);
    const ReportCells::Column pct = ReportCells::percent();

    // An order merged into another is no order of its own: its lines and money are in the
    // order that took them, so no report counts it (neither as an order nor as cancelled).
    const QString orders = QStringLiteral(" FROM rst_orders o WHERE o.created_at >= ? AND o.created_at < ?")
        + restaurantOrderScope(dm) + Restaurant::notMergedAway(QStringLiteral("o"));
    const QString notCancelled = QStringLiteral(" AND COALESCE(o.status,'')<>'Cancelled'");
    // Every reader of orders reads an order as its sale stands: what returns of the sale
    // took off its total and, of that, its VAT, come off the order's figures, so a returned
    // bill is not the day's takings in one report and in another. What came back is taken
    // off the dishes' subtotal; the discount and the service charge stay as billed.
    const QString returnedTotal =
        SaleReturnedSums::sql(SaleReturnedSums::Part::Total, QStringLiteral("o.sale_id"), QStringLiteral("o.branch_id"));
    const QString returnedTax =
        SaleReturnedSums::sql(SaleReturnedSums::Part::Tax, QStringLiteral("o.sale_id"), QStringLiteral("o.branch_id"));
    const QString kept = QStringLiteral("(o.grand_total - %1)").arg(returnedTotal);
    const QString keptVat = QStringLiteral("(COALESCE(o.vat,0) - %1)").arg(returnedTax);
    const QString keptSubtotal = QStringLiteral("(COALESCE(o.subtotal,0) - (%1 - %2))").arg(returnedTotal, returnedTax);
    const QString lines = QStringLiteral(" FROM rst_order_items oi JOIN rst_orders o ON o.id=oi.order_id "
                                         "WHERE o.created_at >= ? AND o.created_at < ?")
        + restaurantOrderScope(dm);
    // The dish lines of the period (`conditions` on "o" and "oi"), grouped by `group`, as
    // they stand after the returns of their orders' sales.
    const auto dishLines = [&](const QString& group, const QString& joins, const QString& conditions) {
        return Restaurant::dishLinesFromSql(group, joins,
                                            QStringLiteral("o.created_at >= ? AND o.created_at < ?")
                                                + restaurantOrderScope(dm) + conditions);
    };

    const auto grouped = [&](const QString& sql, const QList<ReportCells::Column>& columns) {
        const int width = int(columns.size());
        startGroupedReport(key, [sql, period, width, columns, fmt](const QSqlDatabase& db) {
            return fmt.rowCells(ReportReads::allRows(db, sql, period, width), columns, width);
        }, columns);
    };
    // Orders, their total and the average ticket of one grouping.
    const auto byGroup = [&](const QString& group, const QString& extraJoin) {
        grouped(QStringLiteral("SELECT %1, COUNT(*), TOTAL(%2), "
                               "CASE WHEN COUNT(*)>0 THEN TOTAL(%2)/COUNT(*) ELSE 0 END")
                        .arg(group, kept)
                    + QStringLiteral(" FROM rst_orders o") + extraJoin
                    + QStringLiteral(" WHERE o.created_at >= ? AND o.created_at < ?") + restaurantOrderScope(dm)
                    + notCancelled + QStringLiteral(" GROUP BY 1 ORDER BY TOTAL(%1) DESC").arg(kept),
                {t, n, m, average});
    };
    const QString tableName = QStringLiteral("COALESCE(NULLIF(TRIM(o.table_name),''),'(No Table)')");

    if (key == QLatin1String("rst_daily_sales")) {
        // Every order of the day counted; the money only of the orders billed (a cancelled or
        // open order sold nothing yet), so the day's takings are its sales.
        const QString billed = QStringLiteral("CASE WHEN o.status='Completed' THEN %1 ELSE 0 END");
        grouped(QStringLiteral("SELECT date(o.created_at), COUNT(*), "
                               "TOTAL(CASE WHEN o.status='Completed' THEN 1 ELSE 0 END), "
                               "TOTAL(CASE WHEN o.status='Cancelled' THEN 1 ELSE 0 END), TOTAL(%1), "
                               "TOTAL(%2), TOTAL(%3), TOTAL(%4), TOTAL(%5)")
                    .arg(billed.arg(keptSubtotal), billed.arg(QStringLiteral("o.discount")), billed.arg(keptVat),
                         billed.arg(QStringLiteral("o.service_charge")), billed.arg(kept))
                    + orders + QStringLiteral(" GROUP BY date(o.created_at) ORDER BY 1 DESC"),
                {t, n, n, n, m, m, m, m, m});
        return true;
    }
    if (key == QLatin1String("rst_by_type")) {
        byGroup(QStringLiteral("COALESCE(o.order_type,'DineIn')"), QString());
        return true;
    }
    if (key == QLatin1String("rst_by_waiter")) {
        byGroup(QStringLiteral("COALESCE(NULLIF(TRIM(o.waiter_name),''),'(Unassigned)')"), QString());
        return true;
    }
    if (key == QLatin1String("rst_by_table")) {
        grouped(QStringLiteral("SELECT %1, COUNT(*), TOTAL(o.persons), TOTAL(%2)").arg(tableName, kept) + orders
                    + notCancelled + QStringLiteral(" GROUP BY 1 ORDER BY TOTAL(%1) DESC").arg(kept),
                {t, n, n, m});
        return true;
    }
    if (key == QLatin1String("rst_by_floor")) {
        grouped(QStringLiteral("SELECT COALESCE(f.name,'(Unknown)'), COUNT(*), TOTAL(%1) FROM rst_orders o "
                               "LEFT JOIN rst_tables tb ON tb.id=o.table_id LEFT JOIN rst_floors f ON f.id=tb.floor_id "
                               "WHERE o.created_at >= ? AND o.created_at < ?")
                        .arg(kept)
                    + restaurantOrderScope(dm) + notCancelled
                    + QStringLiteral(" GROUP BY 1 ORDER BY TOTAL(%1) DESC").arg(kept),
                {t, n, m});
        return true;
    }
    if (key == QLatin1String("rst_item_sales") || key == QLatin1String("rst_food_cost")) {
        // Food cost over sales, 0 % for a dish that sold for nothing. A line's total holds its
        // VAT, which is owed, not sold: the sales are the lines without it.
        // A returned dish is no sale; the food it took was cooked all the same, so its cost
        // stays (as the cost of goods keeps it).
        const bool food = key == QLatin1String("rst_food_cost");
        const QString sold = QStringLiteral("TOTAL(k.sold)");
        const QString percent = QStringLiteral("CASE WHEN %1>0 THEN TOTAL(k.cost)*100.0/%1 ELSE 0 END").arg(sold);
        const QString profit = sold + QStringLiteral("-TOTAL(k.cost)");
        grouped(QStringLiteral("SELECT k.grp, TOTAL(k.qty), %3, TOTAL(k.cost), %1, %2")
                        .arg(food ? percent : profit, food ? profit : percent, sold)
                    + dishLines(QStringLiteral("oi.name"), QString(),
                                food ? QStringLiteral(" AND o.status='Completed'") : notCancelled)
                    + (food ? QStringLiteral(" GROUP BY k.grp ORDER BY %1 DESC").arg(sold)
                            : QStringLiteral(" GROUP BY k.grp ORDER BY TOTAL(k.qty) DESC")),
                food ? QList<ReportCells::Column>{t, q2, m, m, pct, m} : QList<ReportCells::Column>{t, q2, m, m, m, pct});
        return true;
    }
    if (key == QLatin1String("rst_category_sales")) {
        // The dishes of a category as Item-wise Menu Sales counts them: their value without
        // the VAT, which is owed, not sold, and what came back taken off.
        grouped(QStringLiteral("SELECT k.grp, TOTAL(k.qty), TOTAL(k.sold)")
                    + dishLines(QStringLiteral("COALESCE(c.name,'(Uncategorised)')"),
                                QStringLiteral(" LEFT JOIN items i ON i.id=oi.item_id "
                                               "LEFT JOIN categories c ON c.id=i.category_id"),
                                notCancelled)
                    + QStringLiteral(" GROUP BY k.grp ORDER BY TOTAL(k.sold) DESC"),
                {t, q2, m});
        return true;
    }
    if (key == QLatin1String("rst_hourly")) {
        grouped(QStringLiteral("SELECT printf('%02d:00', CAST(strftime('%H', o.created_at) AS INTEGER)), COUNT(*), "
                               "TOTAL(")
                    + kept + QLatin1Char(')') + orders + notCancelled + QStringLiteral(" GROUP BY 1 ORDER BY 1"),
                {t, n, m});
        return true;
    }
    if (key == QLatin1String("rst_kitchen_perf")) {
        grouped(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(oi.kitchen_station),''),'(Any)'), COUNT(*), "
                               "COALESCE(AVG(CASE WHEN oi.accepted_at IS NOT NULL AND oi.ready_at IS NOT NULL THEN "
                               "(julianday(oi.ready_at)-julianday(oi.accepted_at))*24*60 END),0), "
                               "TOTAL(CASE WHEN oi.kitchen_status IN ('Ready','Served') THEN 1 ELSE 0 END), "
                               "TOTAL(CASE WHEN oi.kitchen_status='Cancelled' THEN 1 ELSE 0 END)")
                    + lines + QStringLiteral(" GROUP BY 1 ORDER BY COUNT(*) DESC"),
                {t, n, oneDecimal, n, n});
        return true;
    }
    if (key == QLatin1String("rst_table_turnover")) {
        grouped(QStringLiteral("SELECT %1, COUNT(*), TOTAL(o.persons), COALESCE(SUM(o.persons),0)*1.0/COUNT(*), "
                               "TOTAL(%2)")
                        .arg(tableName, kept)
                    + orders + QStringLiteral(" AND o.status='Completed' GROUP BY 1 ORDER BY COUNT(*) DESC"),
                {t, n, n, oneDecimal, m});
        return true;
    }

    ReportReads::PagedStatement s;
    s.binds = period;
    if (key == QLatin1String("rst_cancel")) {
        s.cells = {QStringLiteral("date(o.created_at)"), QStringLiteral("o.order_no"), QStringLiteral("oi.name"),
                   QStringLiteral("oi.qty"), QStringLiteral("COALESCE(oi.cancel_reason, o.cancel_reason, '')"),
                   QStringLiteral("oi.kitchen_status")};
        s.summed = {3};
        s.fromWhere = lines.mid(1) + QStringLiteral(" AND (o.status='Cancelled' OR oi.kitchen_status='Cancelled')");
        s.orderBy = QStringLiteral("ORDER BY o.created_at DESC, o.id DESC, oi.id");
        setPagedReport(key, s, {t, t, t, q2, t, t});
        return true;
    }
    if (key == QLatin1String("rst_charges")) {
        s.cells = {QStringLiteral("date(o.created_at)"), QStringLiteral("o.order_no"), keptSubtotal, keptVat,
                   QStringLiteral("o.service_charge"), kept};
        s.summed = {2, 3, 4, 5};
        s.fromWhere = orders.mid(1) + notCancelled;
        s.orderBy = QStringLiteral("ORDER BY o.created_at DESC, o.id DESC");
        setPagedReport(key, s, {t, t, m, m, m, m});
        return true;
    }
    if (key == QLatin1String("rst_ingredient_consume") || key == QLatin1String("rst_waste")) {
        // The material ledger belongs to manufacturing: made sure of like its own reports.
        MfgSchema::ensure(dm.database());
        const bool waste = key == QLatin1String("rst_waste");
        // What a cancelled or reduced line gave back stands as a negative row beside what it
        // took, so the totals are what the dishes sold consumed.
        s.cells = {QStringLiteral("l.transaction_date"), QStringLiteral("l.material_code"),
                   QStringLiteral("l.qty_out - l.qty_in"),
                   QStringLiteral("CASE WHEN l.qty_in > 0 THEN -l.total_value ELSE l.total_value END"),
                   QStringLiteral("l.reference_no")};
        if (waste)
            s.cells.append(QStringLiteral("COALESCE(l.notes,'')"));
        s.summed = {2, 3};
        s.fromWhere = QStringLiteral("FROM mfg_stock_ledger l WHERE l.transaction_type IN (?,?) "
                                     "AND l.transaction_date >= ? AND l.transaction_date < ?")
            + dm.branchFilterSql(QStringLiteral("l"));
        s.binds = {waste ? QStringLiteral("Waste") : QStringLiteral("Sale Consume"),
                   waste ? QStringLiteral("Waste") : QStringLiteral("Sale Consume Reverse"), from, end};
        s.orderBy = QStringLiteral("ORDER BY l.transaction_date DESC, l.id DESC");
        QList<ReportCells::Column> columns{t, t, q3, m, t};
        if (waste)
            columns.append(t);
        setPagedReport(key, s, columns);
        return true;
    }
    if (key == QLatin1String("rst_reservations")) {
        s.cells = {QStringLiteral("r.reserved_at"), QStringLiteral("r.name"), QStringLiteral("COALESCE(r.phone,'')"),
                   QStringLiteral("r.persons"), QStringLiteral("COALESCE(tb.name,'')"), QStringLiteral("r.status"),
                   QStringLiteral("COALESCE(r.note,'')")};
        s.summed = {3};
        s.fromWhere = QStringLiteral("FROM rst_reservations r LEFT JOIN rst_tables tb ON tb.id=r.table_id "
                                     "WHERE r.reserved_at >= ? AND r.reserved_at < ?");
        s.orderBy = QStringLiteral("ORDER BY r.reserved_at DESC, r.id DESC");
        setPagedReport(key, s, {t, t, t, n, t, t, t});
        return true;
    }
    return false;
}
