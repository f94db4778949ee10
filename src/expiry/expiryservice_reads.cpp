// The read side of the expiry exchange: one exchange, the history, the four reports and the
// page's figures. Periods are days "yyyy-MM-dd", both ends inclusive, tested on the stored
// text (`exchange_date >= from AND exchange_date < day after to`) so the date index serves
// them; a missing or malformed bound gives an empty period.

#include "expiry/expiryservice.h"
#include "expiry/expiryservice_p.h"

#include <QDate>
#include <QHash>
#include <QPair>

namespace Expiry {

using namespace Detail;

namespace {

// [from, day after to) of a period, or false when either end is not a day.
bool periodBounds(const QString& from, const QString& to, QString* start, QString* end)
{
    // January 2024 gives "2024-01-01" and "2024-02-01". Both outputs are left as they were when
    // the method returns false. A period whose end lies before its start is not refused; its
    // bounds simply match no row.
    const QString format = QStringLiteral("yyyy-MM-dd");
    const QDate first = QDate::fromString(from.trimmed(), format);
    const QDate last = QDate::fromString(to.trimmed(), format);
    if (!first.isValid() || !last.isValid())
        return false;
    *start = first.toString(format);
    *end = last.addDays(1).toString(format);
    return true;
}

QList<QVariantMap> rowsOf(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    // A failed query and one without rows both give an empty list.
    QSqlQuery q(db);
    if (!runSql(q, sql, binds))
        return {};
    return allRows(q);
}

using ProductKey = QPair<int, int>;

// Pairs product and variant so that rows of two different queries can be matched. Both queries
// must turn a missing variant into 0.
ProductKey productKey(const QVariantMap& group)
{
    return {group.value(QStringLiteral("item_id")).toInt(), group.value(QStringLiteral("variant_id")).toInt()};
}

} // namespace

QVariantMap getExchange(const QString& exchangeNo)
{
    // The branch condition is part of the lookup, so an exchange outside the user's scope gives
    // the same empty map as an unknown number.
    QSqlQuery q(D());
    if (!runSql(q, QStringLiteral("SELECT * FROM expiry_exchanges WHERE exchange_no=?") + branchScope(QString()),
                {exchangeNo})
        || !q.next())
        return {};
    return rowMap(q);
}

QList<QVariantMap> getExchangeItems(const QString& exchangeNo)
{
    // The scope is tested on the exchange's header through EXISTS, under the alias x, so the items
    // are visible exactly when their header is.
    return rowsOf(D(), QStringLiteral("SELECT xi.* FROM expiry_exchange_items xi WHERE xi.exchange_no=? AND EXISTS "
                                 "(SELECT 1 FROM expiry_exchanges x WHERE x.exchange_no=xi.exchange_no")
                      + branchScope(QStringLiteral("x")) + QStringLiteral(") ORDER BY xi.id"),
                  {exchangeNo});
}

QList<QVariantMap> listExchanges(const QString& search, const QString& fromDate, const QString& toDate, int limit,
                                 int offset, int* totalOut)
{
    // Supplies the module's own connection and the current user's scope. The overload below takes
    // both from its caller and holds the actual query.
    return listExchanges(D(), reportScope(), search, fromDate, toDate, limit, offset, totalOut);
}

QList<QVariantMap> listExchanges(const QSqlDatabase& db, const ReportScope& scope, const QString& search,
                                 const QString& fromDate, const QString& toDate, int limit, int offset,
                                 int* totalOut)
{
    // Cleared first, so a return on a bad date or a failed count leaves 0 and not an old value.
    if (totalOut)
        *totalOut = 0;
    const QString format = QStringLiteral("yyyy-MM-dd");
    // The constant condition lets each part that follows, the scope included, begin with AND.
    // Binds are positional and must be added in the order in which their conditions are appended.
    QString where = QStringLiteral(" WHERE 1=1") + scope.exchanges;
    QVariantList binds;
    // An empty bound leaves that side open here, unlike in the reports. A bound that is given but
    // is not a day, even one of blanks, gives an empty list.
    if (!fromDate.isEmpty()) {
        const QDate from = QDate::fromString(fromDate.trimmed(), format);
        if (!from.isValid())
            return {};
        where += QStringLiteral(" AND x.exchange_date >= ?");
        binds << from.toString(format);
    }
    if (!toDate.isEmpty()) {
        const QDate to = QDate::fromString(toDate.trimmed(), format);
        if (!to.isValid())
            return {};
        where += QStringLiteral(" AND x.exchange_date < ?");
        binds << to.addDays(1).toString(format);
    }
    const QString text = search.trimmed();
    // EXISTS is used for the item search instead of a join, so an exchange with several matching
    // lines is still listed and counted once.
    if (!text.isEmpty()) {
        where += QStringLiteral(" AND (x.exchange_no LIKE ? ESCAPE '\\' OR x.customer_name LIKE ? ESCAPE '\\' "
                                "OR x.customer_phone LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM expiry_exchange_items xi "
                                "WHERE xi.exchange_no=x.exchange_no AND (xi.item_name LIKE ? ESCAPE '\\' "
                                "OR xi.sale_invoice LIKE ? ESCAPE '\\')))");
        // One bind for each of the five LIKE tests above; the two numbers must change together.
        for (int i = 0; i < 5; ++i)
            binds << likeText(text);
    }
    // Uses the same conditions and binds as the page query but no limit, so the total covers all
    // pages.
    if (totalOut) {
        QSqlQuery count(db);
        if (runSql(count, QStringLiteral("SELECT COUNT(*) FROM expiry_exchanges x") + where, binds) && count.next())
            *totalOut = count.value(0).toInt();
    }
    QSqlQuery q(db);
    // The id settles the order of exchanges on the same day, which keeps rows from moving between
    // pages. Negative values are raised to 0 because SQLite reads a negative LIMIT as no limit.
    if (!runSql(q,
                QStringLiteral("SELECT x.* FROM expiry_exchanges x") + where
                    + QStringLiteral(" ORDER BY x.exchange_date DESC, x.id DESC LIMIT ? OFFSET ?"),
                binds + QVariantList{std::max(0, limit), std::max(0, offset)}))
        return {};
    return allRows(q);
}

QList<QVariantMap> reportByCustomer(const QSqlDatabase& db, const ReportScope& scope, const QString& from,
                                    const QString& to, const QString& search)
{
    // Grouped by id and name together: customers without an id stay apart by name, and a customer
    // recorded under two names gets two rows. The sums come from the headers, so no item rows are
    // joined that would multiply them.
    QString start, end;
    if (!periodBounds(from, to, &start, &end))
        return {};
    const QString pattern = likeText(search.trimmed());
    return rowsOf(db, QStringLiteral("SELECT COALESCE(customer_id,'') AS customer_id, customer_name, "
                                 "MAX(customer_phone) AS customer_phone, COUNT(*) AS exchanges, "
                                 "COALESCE(SUM(total_qty),0) AS qty, COALESCE(SUM(total_cost),0) AS cost, "
                                 "MAX(exchange_date) AS last_date FROM expiry_exchanges x WHERE x.status=? "
                                 "AND x.exchange_date >= ? AND x.exchange_date < ?")
                      + scope.exchanges
                      + QStringLiteral(" AND (x.customer_name LIKE ? ESCAPE '\\' OR x.customer_phone LIKE ? ESCAPE '\\') "
                                       "GROUP BY COALESCE(x.customer_id,''), x.customer_name ORDER BY cost DESC"),
                  {kStatusCompleted, start, end, pattern, pattern});
}

QList<QVariantMap> reportByProduct(const QSqlDatabase& db, const ReportScope& scope, const QString& from,
                                   const QString& to, const QString& search)
{
    QString start, end;
    if (!periodBounds(from, to, &start, &end))
        return {};
    // Counts distinct exchange numbers because one exchange can hold several lines of a product,
    // such as goods from two invoices. Names and sizes are not in the GROUP BY, so SQLite takes
    // them from one row of the group.
    QList<QVariantMap> groups = rowsOf(
        db, QStringLiteral("SELECT xi.item_id, COALESCE(xi.variant_id,0) AS variant_id, xi.item_name, xi.variant_size, "
                       "xi.variant_color, COALESCE(SUM(xi.qty),0) AS qty, COALESCE(SUM(xi.cost_total),0) AS cost, "
                       "COUNT(DISTINCT xi.exchange_no) AS exchanges FROM expiry_exchanges x "
                       "JOIN expiry_exchange_items xi ON xi.exchange_no=x.exchange_no WHERE x.status=? "
                       "AND x.exchange_date >= ? AND x.exchange_date < ?")
            + scope.exchanges
            + QStringLiteral(" AND xi.item_name LIKE ? ESCAPE '\\' GROUP BY xi.item_id, COALESCE(xi.variant_id,0) "
                             "ORDER BY cost DESC"),
        {kStatusCompleted, start, end, likeText(search.trimmed())});
    if (groups.isEmpty())
        return groups;

    // What the period sold of each product, in one grouped pass over the period's sales
    // (sale dates carry a time, so the day after the last is the bound).
    QHash<ProductKey, double> sold;
    // Lists the reported products in advance with 0, which also serves as the answer for those
    // with no sale in the period.
    for (const QVariantMap& group : std::as_const(groups))
        sold.insert(productKey(group), 0.0);
    {
        QSqlQuery q(db);
        // For a period ending on 2024-01-31 the bound is "2024-02-01", and a sale stored as
        // "2024-01-31 18:40" sorts before it, so the last day counts in full.
        if (runSql(q,
                   QStringLiteral("SELECT sl.item_id, COALESCE(sl.variant_id,0), SUM(sl.qty) FROM sales s "
                                  "JOIN sale_lines sl ON sl.sale_id=s.sale_id WHERE s.sale_date >= ? AND s.sale_date < ?")
                       + scope.sales + QStringLiteral(" GROUP BY sl.item_id, COALESCE(sl.variant_id,0)"),
                   {start, end})) {
            while (q.next()) {
                // Products that were sold but not exchanged have no entry and are passed over.
                const auto it = sold.find({q.value(0).toInt(), q.value(1).toInt()});
                if (it != sold.end())
                    it.value() = q.value(2).toDouble();
            }
        }
    }
    for (QVariantMap& group : groups) {
        // 3 exchanged against 60 sold gives a rate of 5. With nothing sold the rate is 0 and not a
        // division by zero. It can exceed 100, because goods exchanged in the period may have been
        // sold before it.
        const double soldQty = sold.value(productKey(group));
        const double qty = group.value(QStringLiteral("qty")).toDouble();
        group.insert(QStringLiteral("sold_qty"), soldQty);
        group.insert(QStringLiteral("rate"), soldQty > kQtyTolerance ? qty * 100.0 / soldQty : 0.0);
        group.insert(QStringLiteral("display_name"), displayName(group));
    }
    return groups;
}

QList<QVariantMap> reportMonthly(const QSqlDatabase& db, const ReportScope& scope, const QString& from, const QString& to)
{
    QString start, end;
    if (!periodBounds(from, to, &start, &end))
        return {};
    // The first seven characters of "2024-03-15" give the month "2024-03". A month without
    // completed exchanges has no row, so a chart must fill such gaps itself.
    return rowsOf(db, QStringLiteral("SELECT substr(x.exchange_date,1,7) AS month, COUNT(*) AS exchanges, "
                                 "COALESCE(SUM(x.total_qty),0) AS qty, COALESCE(SUM(x.total_cost),0) AS cost "
                                 "FROM expiry_exchanges x WHERE x.status=? AND x.exchange_date >= ? AND x.exchange_date < ?")
                      + scope.exchanges
                      + QStringLiteral(" GROUP BY substr(x.exchange_date,1,7) ORDER BY month DESC"),
                  {kStatusCompleted, start, end});
}

QList<QVariantMap> reportExpiredStock(const QSqlDatabase& db, const ReportScope& scope, const QString& search)
{
    // Shows the pool as it stands now, without a period. Products whose quantity is within the
    // tolerance of 0 are left out.
    return rowsOf(db, QStringLiteral("SELECT p.item_id, p.variant_id, p.item_name, p.qty, p.cost_value, p.updated_at, "
                                 "p.branch_id FROM expired_stock p WHERE p.qty > ? AND p.item_name LIKE ? ESCAPE '\\'")
                      + scope.pool + QStringLiteral(" ORDER BY p.item_name"),
                  {kQtyTolerance, likeText(search.trimmed())});
}

ReportScope reportScope()
{
    // The aliases must match those in the report queries: x for exchanges, s for sales and p for
    // the pool. The values are set by position, so their order has to follow the struct's fields.
    return {branchScope(QStringLiteral("x")), branchScope(QStringLiteral("s")), branchScope(QStringLiteral("p"))};
}

QList<QVariantMap> reportByCustomer(const QString& from, const QString& to, const QString& search)
{
    // This overload and the three below only add the connection and the current scope, so both
    // forms of a report share one query.
    return reportByCustomer(D(), reportScope(), from, to, search);
}

QList<QVariantMap> reportByProduct(const QString& from, const QString& to, const QString& search)
{
    return reportByProduct(D(), reportScope(), from, to, search);
}

QList<QVariantMap> reportMonthly(const QString& from, const QString& to)
{
    return reportMonthly(D(), reportScope(), from, to);
}

QList<QVariantMap> reportExpiredStock(const QString& search)
{
    return reportExpiredStock(D(), reportScope(), search);
}

QVariantMap summary(const QString& from, const QString& to)
{
    QVariantMap out;
    QSqlDatabase db = D();
    QString start, end;
    // With a bad period or a failed query the three exchange keys are absent rather than 0, so a
    // caller must allow for missing keys.
    if (periodBounds(from, to, &start, &end)) {
        QSqlQuery q(db);
        if (runSql(q,
                   QStringLiteral("SELECT COUNT(*), COALESCE(SUM(x.total_qty),0), COALESCE(SUM(x.total_cost),0) "
                                  "FROM expiry_exchanges x WHERE x.status=? AND x.exchange_date >= ? AND x.exchange_date < ?")
                       + branchScope(QStringLiteral("x")),
                   {kStatusCompleted, start, end})
            && q.next()) {
            out.insert(QStringLiteral("exchanges"), q.value(0).toInt());
            out.insert(QStringLiteral("qty"), q.value(1).toDouble());
            out.insert(QStringLiteral("cost"), q.value(2).toDouble());
        }
    }
    // The pool figures do not depend on the period and are read even when its bounds are bad. They
    // sum all pool rows in scope, including the nearly empty ones that reportExpiredStock leaves
    // out.
    QSqlQuery pool(db);
    if (runSql(pool,
               QStringLiteral("SELECT COALESCE(SUM(p.qty),0), COALESCE(SUM(p.cost_value),0) FROM expired_stock p "
                              "WHERE 1=1")
                   + branchScope(QStringLiteral("p")),
               {})
        && pool.next()) {
        out.insert(QStringLiteral("expired_qty"), pool.value(0).toDouble());
        out.insert(QStringLiteral("expired_value"), pool.value(1).toDouble());
    }
    return out;
}

} // namespace Expiry
