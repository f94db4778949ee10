/*
 * Counts and lists suppliers for a searchable, paged view, each row carrying its opening balance.
 * Both queries take their WHERE clause and bound values from one helper, so the count and the
 * pages agree on what matches. The list first gathers opening figures for all suppliers in one
 * grouped query, then reads the suppliers and joins the two in memory by supplier_id. Failed reads
 * give 0 or an empty list.
 */
#include "data/databasemanager.h"

#include "data/stock/stocksql.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

struct Opening
{
    double balance = 0.0;
    double paid = 0.0;
    QString date;
};

// The list's search as a WHERE clause with its bound values; empty for a blank search.
// The user's own '%' and '_' are matched literally.
QString supplierSearchClause(const QString& search, QVariantList* binds)
{
    const QString term = search.trimmed();
    if (term.isEmpty())
        return {};
    const QString pattern = StockSql::likeContains(term);
    // One value for each of the four placeholders below; a column added to the search needs
    // another.
    for (int i = 0; i < 4; ++i)
        binds->append(pattern);
    return QStringLiteral(" WHERE name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' "
                          "OR supplier_id LIKE ? ESCAPE '\\' OR contact_person LIKE ? ESCAPE '\\'");
}

} // namespace

int DatabaseManager::countSuppliers(const QString& search)
{
    if (!isOpen())
        return 0;
    QVariantList binds;
    const QString where = supplierSearchClause(search, &binds);
    QSqlQuery q(m_db);
    return StockSql::run(q, QStringLiteral("SELECT COUNT(*) FROM suppliers") + where, binds) && q.next()
        ? q.value(0).toInt()
        : 0;
}

// A limit of zero or less returns every match and ignores the offset.
QList<QVariantMap> DatabaseManager::getAllSuppliers(const QString& search, int limit, int offset)
{
    if (!isOpen())
        return {};

    QHash<QString, Opening> openings;
    QSqlQuery q(m_db);
    // The WHERE 1=1 gives the branch filter a condition to extend.
    if (!q.exec(QStringLiteral("SELECT supplier_id, COALESCE(SUM(opening_balance),0), "
                               "COALESCE(SUM(opening_balance_paid),0), COALESCE(MAX(opening_balance_date),'') "
                               "FROM supplier_branch_balances WHERE 1=1")
                + branchFilterSql(QStringLiteral("supplier_branch_balances"))
                + QStringLiteral(" GROUP BY supplier_id"))) {
        qWarning().noquote() << "getAllSuppliers opening balances:" << q.lastError().text();
        // Stops here, since going on would show every supplier with an opening balance of zero.
        return {};
    }
    while (q.next())
        openings.insert(q.value(0).toString(), {q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toString()});

    QVariantList binds;
    QString sql = QStringLiteral("SELECT id, supplier_id, name, phone, email, address, contact_person, notes, "
                                 "is_active, created_at FROM suppliers")
        + supplierSearchClause(search, &binds);
    sql += QStringLiteral(" ORDER BY name COLLATE NOCASE");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
    q.prepare(sql);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (limit > 0) {
        // These come after the search values, as their placeholders stand last in the statement.
        q.addBindValue(limit);
        q.addBindValue(std::max(0, offset));
    }
    QList<QVariantMap> rows;
    if (!q.exec()) {
        qWarning().noquote() << "getAllSuppliers:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        // A supplier with no balance row gets a default Opening: zeros and a blank date.
        const Opening o = openings.value(row.value(QStringLiteral("supplier_id")).toString());
        row.insert(QStringLiteral("opening_balance"), o.balance);
        row.insert(QStringLiteral("opening_balance_paid"), o.paid);
        row.insert(QStringLiteral("opening_balance_date"), o.date);
        rows << row;
    }
    return rows;
}
