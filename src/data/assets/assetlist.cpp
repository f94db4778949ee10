/*
 * Reads the asset register and the detail lists of single assets, and writes nothing. The asset,
 * cost and maintenance queries add the fragment from AssetBasics::assetBranchFilter() to their
 * WHERE clause, which keeps the rows to the visible branches. summary() and page() build their
 * condition with the same helper, so the count and the pages describe the same assets. The
 * remaining lists prepare their own SQL and pass it to assetRows(), which turns each record into a
 * map keyed by column name.
 */
#include "data/assets/assetlist.h"

#include "data/assets/assetbasics.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Starts from a condition that is true, so the parts can be added with AND in any combination.
// User text enters only through placeholders, and binds grows in their order: search lap with
// status In Use gives %lap% three times, then In Use. Callers must bind these before values of
// their own.
QString assetListCondition(const AssetList::Filter& f, QVariantList* binds)
{
    QString where = QStringLiteral(" WHERE 1=1") + AssetBasics::assetBranchFilter(QStringLiteral("assets.branch_id"));
    const QString text = f.search.trimmed();
    if (!text.isEmpty()) {
        where += QStringLiteral(" AND (asset_name LIKE ? OR serial_number LIKE ? OR asset_code LIKE ?)");
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        for (int i = 0; i < 3; ++i)
            binds->append(pattern);
    }
    if (!f.category.isEmpty()) {
        where += QStringLiteral(" AND category=?");
        binds->append(f.category);
    }
    if (!f.location.isEmpty()) {
        where += QStringLiteral(" AND location=?");
        binds->append(f.location);
    }
    if (!f.status.isEmpty()) {
        where += QStringLiteral(" AND status=?");
        binds->append(f.status);
    }
    return where;
}

// Expects q to be prepared, with one placeholder for each entry of binds. A failed query returns
// an empty list, just like no match. In a map a repeated column name keeps only its last value, so
// joined queries need distinct names or aliases.
QList<QVariantMap> assetRows(QSqlQuery& q, const QVariantList& binds)
{
    QList<QVariantMap> rows;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace

namespace AssetList {

QList<QVariantMap> reportRows(const QSqlDatabase& db, const QString& from, const QString& to, const QString& category,
                              const QString& location)
{
    // date() drops a time of day, so a purchase stored as 2024-03-31 18:20 still falls in a period
    // ending on 2024-03-31. A purchase date that SQLite cannot read gives NULL and leaves the
    // asset out.
    QString sql = QStringLiteral("SELECT * FROM assets WHERE date(purchase_date) BETWEEN ? AND ?")
        + AssetBasics::assetBranchFilter(QStringLiteral("branch_id"));
    QVariantList binds{from, to};
    // Each optional clause and its bind must be added together and in this order, after the two
    // days.
    if (!category.isEmpty()) {
        sql += QStringLiteral(" AND category=?");
        binds.append(category);
    }
    if (!location.isEmpty()) {
        sql += QStringLiteral(" AND location=?");
        binds.append(location);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql + QStringLiteral(" ORDER BY purchase_date DESC"));
    return assetRows(q, binds);
}

QList<QVariantMap> maintenanceHistory(const QSqlDatabase& db, int limit, int offset)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The left join keeps a maintenance listed when its account no longer exists. Ordering by row
    // id within a day gives a fixed order, so rows of one day do not switch between pages.
    q.prepare(QStringLiteral("SELECT m.date, a.asset_code, a.asset_name, m.cost, COALESCE(ac.name,'') AS account_name, "
                             "m.description FROM asset_maintenance m JOIN assets a ON a.id = m.asset_id AND "
                             "a.branch_id=m.branch_id LEFT JOIN accounts ac ON ac.id = m.account_id WHERE 1=1")
              + AssetBasics::assetBranchFilter(QStringLiteral("m.branch_id"))
              + QStringLiteral(" ORDER BY m.date DESC, m.id DESC LIMIT ? OFFSET ?"));
    // SQLite takes a negative LIMIT as no limit, so the floor of 1 keeps such a value from reading
    // the whole history.
    return assetRows(q, {qMax(1, limit), qMax(0, offset)});
}

// The id in each row is the costId that AssetCosts::payCostDue() takes.
QList<QVariantMap> additionalCosts(const QSqlDatabase& db, int assetId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, expense_date, expense_type, amount, paid, due_amount, note FROM "
                             "asset_additional_costs WHERE asset_id=?")
              + AssetBasics::assetBranchFilter(QStringLiteral("branch_id"))
              + QStringLiteral(" ORDER BY expense_date DESC, id DESC"));
    return assetRows(q, {assetId});
}

// Payments are tied to a cost, not to an asset, so the asset is reached through the join. Since
// the join also demands equal branches, the filter on the cost's branch holds for the payment as
// well.
QList<QVariantMap> additionalCostPayments(const QSqlDatabase& db, int assetId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT p.pay_date, p.amount, p.payment_method, p.note, c.expense_type FROM "
                             "asset_additional_cost_payments p JOIN asset_additional_costs c ON c.id=p.cost_id AND "
                             "c.branch_id=p.branch_id WHERE c.asset_id=?")
              + AssetBasics::assetBranchFilter(QStringLiteral("c.branch_id"))
              + QStringLiteral(" ORDER BY p.pay_date DESC, p.id DESC"));
    return assetRows(q, {assetId});
}

// Reads one asset's whole history without paging and without joining assets, so the branch test
// falls on the maintenance row itself.
QList<QVariantMap> maintenances(const QSqlDatabase& db, int assetId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT date, cost, description FROM asset_maintenance WHERE asset_id=?")
              + AssetBasics::assetBranchFilter(QStringLiteral("branch_id")) + QStringLiteral(" ORDER BY date DESC"));
    return assetRows(q, {assetId});
}

// Rows written without an account hold 0, so ids below 1 are answered without a query.
QString accountName(const QSqlDatabase& db, int accountId)
{
    if (accountId <= 0)
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id=?"));
    q.addBindValue(accountId);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// COUNT returns one row even when nothing matches, and COALESCE turns the missing sum into 0. No
// match is thus ok with zeros, while ok stays false when the read fails.
Summary summary(const QSqlDatabase& db, const Filter& filter)
{
    Summary out;
    QVariantList binds;
    const QString where = assetListCondition(filter, &binds);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(purchase_price), 0) FROM assets") + where);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return out;
    out.ok = true;
    out.count = q.value(0).toInt();
    out.total = q.value(1).toDouble();
    return out;
}

QList<QVariantMap> page(const QSqlDatabase& db, const Filter& filter, int limit, int offset)
{
    QList<QVariantMap> rows;
    QVariantList binds;
    const QString where = assetListCondition(filter, &binds);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT * FROM assets") + where + QStringLiteral(" ORDER BY id DESC LIMIT ? OFFSET ?"));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    // Bound last, because LIMIT and OFFSET follow the filter's placeholders. With 50 rows a page,
    // the third page is limit 50 and offset 100.
    q.addBindValue(qMax(1, limit));
    q.addBindValue(qMax(0, offset));
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace AssetList
