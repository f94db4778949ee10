#include "pharmacy/pharmacydashboard.h"

#include "data/databasemanager.h"
#include "pharmacy/pharmacysettings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace Pharmacy {

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");

// Runs one figure's statement; a failure is logged and reads as 0.
double figure(QSqlDatabase db, const char* what, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "Pharmacy dashboard could not read" << what << ":" << q.lastError().text();
        return 0.0;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Pharmacy dashboard could not read" << what << ":" << q.lastError().text();
        return 0.0;
    }
    return q.value(0).toDouble();
}

QList<MovingMedicine> moving(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QList<MovingMedicine> out;
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "Pharmacy dashboard could not read moving medicines:" << q.lastError().text();
        return out;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "Pharmacy dashboard could not read moving medicines:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toDouble()});
    return out;
}

} // namespace

QMap<QString, double> Dashboard::byKey() const
{
    QMap<QString, double> out;
    for (const DashboardCard& c : cards)
        out.insert(c.key, c.value);
    return out;
}

Dashboard pharmacyDashboard(QSqlDatabase db, const QDate& today, const QDate& from, const QDate& to)
{
    const QDate day = today.isValid() ? today : QDate::currentDate();
    QDate start = from.isValid() ? from : day;
    QDate end = to.isValid() ? to : day;
    if (start > end)
        std::swap(start, end);
    DatabaseManager& data = DatabaseManager::instance();
    const auto scope = [&data](const char* alias) { return data.branchFilterSql(QLatin1String(alias)); };
    // Periods and expiry windows compare the stored text with day bounds, so the date and
    // expiry indexes answer them.
    const QVariantList period{start.toString(kDay), end.addDays(1).toString(kDay)};
    int warn = loadConfig(db).expiryWarningDays;
    if (warn < 1)
        warn = 90;

    const QString saleLines = QStringLiteral("FROM sales s JOIN sale_line_batches slb ON slb.sale_id=s.sale_id "
                                             "WHERE s.sale_date >= ? AND s.sale_date < ?")
        + scope("s");
    const double sales = figure(db, "batch sales", QStringLiteral("SELECT COALESCE(SUM(slb.qty*slb.unit_price),0) ") + saleLines,
                                period);
    const double profit = figure(db, "batch margin",
                                 QStringLiteral("SELECT COALESCE(SUM((slb.qty-COALESCE(slb.returned_qty,0))"
                                                "*(slb.unit_price-slb.unit_cost)),0) ")
                                     + saleLines,
                                 period);
    const double purchases = figure(db, "batch purchases",
                                    QStringLiteral("SELECT COALESCE(SUM(pl.qty*pl.unit_cost),0) FROM purchases p "
                                                   "JOIN purchase_lines pl ON pl.purchase_id=p.purchase_id "
                                                   "WHERE COALESCE(pl.batch_id,0)>0 AND p.purchase_date >= ? "
                                                   "AND p.purchase_date < ?")
                                        + scope("p"),
                                    period);
    const double returns = figure(db, "batch sale returns",
                                  QStringLiteral("SELECT COALESCE(SUM(m.qty_delta*m.unit_price),0) "
                                                 "FROM medicine_batch_movements m WHERE m.ref_type='SALE_RETURN' "
                                                 "AND m.created_at >= ? AND m.created_at < ?")
                                      + scope("m"),
                                  period);

    // Stock held now: the rows that still hold good stock, through their partial index.
    const QString held = QStringLiteral("FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                        "WHERE s.qty_good > 0")
        + scope("s");
    const double stockQty = figure(db, "medicine stock", QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) ") + held);
    const double stockValue = figure(db, "medicine stock value",
                                     QStringLiteral("SELECT COALESCE(SUM(s.qty_good*COALESCE(b.purchase_price,0)),0) ")
                                         + held);
    const double unvalued = figure(db, "unvalued batches",
                                   QStringLiteral("SELECT COUNT(DISTINCT b.id) ") + held
                                       + QStringLiteral(" AND COALESCE(b.purchase_price,0) <= 0"));
    const double nearExpiry = figure(db, "near expiry batches",
                                     QStringLiteral("SELECT COUNT(DISTINCT b.id) ") + held
                                         + QStringLiteral(" AND b.expiry_date >= ? AND b.expiry_date < ?"),
                                     {day.toString(kDay), day.addDays(warn + 1).toString(kDay)});
    const double expired = figure(db, "expired batches",
                                  QStringLiteral("SELECT COUNT(DISTINCT b.id) ") + held
                                      + QStringLiteral(" AND b.expiry_date < ?"),
                                  {day.toString(kDay)});
    const double lowStock = figure(db, "low stock medicines",
                                   QStringLiteral("SELECT COUNT(*) FROM items i JOIN medicine_details md "
                                                  "ON md.item_id=i.id LEFT JOIN (SELECT b.item_id, SUM(s.qty_good) AS q ")
                                       + held
                                       + QStringLiteral(" GROUP BY b.item_id) g ON g.item_id=i.id "
                                                        "WHERE COALESCE(i.min_stock,0) > 0 "
                                                        "AND COALESCE(g.q,0) <= i.min_stock"));
    const double supplierDue = figure(db, "batch purchase dues",
                                      QStringLiteral("SELECT COALESCE(SUM(p.total-p.paid-COALESCE(p.due_discount,0)),0) "
                                                     "FROM purchases p WHERE "
                                                     "p.total-p.paid-COALESCE(p.due_discount,0) > 0.009")
                                          + scope("p")
                                          + QStringLiteral(" AND EXISTS(SELECT 1 FROM purchase_lines pl "
                                                           "WHERE pl.purchase_id=p.purchase_id "
                                                           "AND COALESCE(pl.batch_id,0)>0)"));

    Dashboard d;
    d.cards = {
        {QStringLiteral("today_sales"), QStringLiteral("Medicine Sales"), sales, QStringLiteral("ph_sales"), true},
        {QStringLiteral("today_purchase"), QStringLiteral("Medicine Purchase"), purchases,
         QStringLiteral("ph_purchases"), true},
        {QStringLiteral("today_profit"), QStringLiteral("Medicine Profit"), profit, QStringLiteral("ph_profit"), true},
        {QStringLiteral("stock_qty"), QStringLiteral("Stock Quantity"), stockQty, QStringLiteral("ph_stock"), false},
        {QStringLiteral("stock_value"), QStringLiteral("Stock Value"), stockValue, QStringLiteral("ph_stock"), true},
        {QStringLiteral("unvalued_batches"), QStringLiteral("Unvalued Batches"), unvalued, QStringLiteral("ph_stock"),
         false},
        {QStringLiteral("low_stock"), QStringLiteral("Low Stock Medicines"), lowStock, QStringLiteral("ph_low_stock"),
         false},
        {QStringLiteral("near_expiry"), QStringLiteral("Near Expiry"), nearExpiry, QStringLiteral("ph_expiry"), false},
        {QStringLiteral("expired"), QStringLiteral("Expired Medicines"), expired, QStringLiteral("ph_expiry"), false},
        {QStringLiteral("supplier_due"), QStringLiteral("Supplier Due"), supplierDue, QStringLiteral("ph_supplier_due"),
         true},
        {QStringLiteral("today_return"), QStringLiteral("Sale Return"), returns, QStringLiteral("ph_returns"), true},
    };

    const QString sold = QStringLiteral("SELECT i.name, SUM(slb.qty-COALESCE(slb.returned_qty,0)) AS q FROM sales s "
                                        "JOIN sale_line_batches slb ON slb.sale_id=s.sale_id JOIN items i "
                                        "ON i.id=slb.item_id WHERE s.sale_date >= ? AND s.sale_date < ?")
        + scope("s") + QStringLiteral(" GROUP BY slb.item_id ORDER BY q DESC, i.name LIMIT 10");
    d.fastMoving = moving(db, sold, period);
    d.slowMoving = moving(db,
                          QStringLiteral("SELECT i.name, COALESCE(sold.q,0) AS q FROM (SELECT DISTINCT b.item_id ")
                              + held
                              + QStringLiteral(") st JOIN items i ON i.id=st.item_id LEFT JOIN (SELECT slb.item_id, "
                                               "SUM(slb.qty-COALESCE(slb.returned_qty,0)) AS q FROM sales s JOIN "
                                               "sale_line_batches slb ON slb.sale_id=s.sale_id WHERE s.sale_date >= ? "
                                               "AND s.sale_date < ?")
                              + scope("s")
                              + QStringLiteral(" GROUP BY slb.item_id) sold ON sold.item_id=st.item_id "
                                               "ORDER BY q ASC, i.name LIMIT 10"),
                          period);
    return d;
}

} // namespace Pharmacy
