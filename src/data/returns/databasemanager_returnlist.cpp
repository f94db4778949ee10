/*
 * Builds the header queries behind the sale and purchase return lists, with one shared function
 * producing both the page and the count, so a search filters both alike. A search goes through a
 * trigram index where ReturnSearch::ensure has recorded one for the connection and table, and
 * through LIKE over four columns otherwise. That record is static state shared by the whole
 * process, so until ensure has run on a connection its searches take the LIKE route.
 */
#include "data/databasemanager.h"

#include "data/returns/returnsearch.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"

#include <QHash>

#include <QSqlQuery>

// The return pages' history lists: one page of headers in the invoice branch scope, newest
// first, and the count for the same search; paging happens in the database.

namespace {

// Starts with AND because it is appended to an open WHERE clause. Its four placeholders must match
// the four patterns returnHeaders binds.
const QString kSaleReturnSearch = QStringLiteral(
    " AND (return_invoice LIKE ? ESCAPE '\\' OR sale_invoice LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' "
    "OR customer_phone LIKE ? ESCAPE '\\')");
const QString kPurchaseReturnSearch = QStringLiteral(
    " AND (return_invoice LIKE ? ESCAPE '\\' OR purchase_invoice LIKE ? ESCAPE '\\' OR supplier_name LIKE ? "
    "ESCAPE '\\' OR supplier_phone LIKE ? ESCAPE '\\')");

// Keyed by connection name and table, as in "c1|sale_returns", because one connection may have the
// index while another does not.
QHash<QString, bool>& returnSearchIndexed()
{
    static QHash<QString, bool> indexed;
    return indexed;
}

} // namespace

namespace ReturnSearch {

// Indexes the same four columns the LIKE texts name, so both routes search the same fields.
// Running it again overwrites the earlier answer for the connection.
void ensure(QSqlDatabase& db)
{
    const bool sales = TrigramIndex::ensure(db, "sale_returns_search", "sale_returns",
                                            {"return_invoice", "sale_invoice", "customer_name", "customer_phone"});
    const bool purchases = TrigramIndex::ensure(db, "purchase_returns_search", "purchase_returns",
                                                {"return_invoice", "purchase_invoice", "supplier_name", "supplier_phone"});
    returnSearchIndexed().insert(db.connectionName() + QStringLiteral("|sale_returns"), sales);
    returnSearchIndexed().insert(db.connectionName() + QStringLiteral("|purchase_returns"), purchases);
}

// A key that was never recorded reads as false, which leads the caller to LIKE.
bool indexed(const QSqlDatabase& db, const QString& table)
{
    return returnSearchIndexed().value(db.connectionName() + QLatin1Char('|') + table);
}

} // namespace ReturnSearch

// `table` and `searchSql` are fixed texts of the callers. With `count` given only the
// number of matching headers is read, into *count.
QList<QVariantMap> DatabaseManager::returnHeaders(const QString& table, const QString& searchSql,
                                                  const QString& search, int limit, int offset, int* count)
{
    // Placeholders are positional, so values must be appended in the order their question marks
    // appear in the SQL.
    QVariantList binds;
    QString sql = (count ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE 1=1") : QStringLiteral("SELECT * FROM %1 WHERE 1=1"))
                      .arg(table)
        + invoiceBranchPredicate(QString(), &binds, remoteApplying());
    const QString text = search.trimmed();
    if (!text.isEmpty() && TrigramIndex::answers(text) && ReturnSearch::indexed(m_db, table)) {
        // Three characters or more: the returns holding the text come off the trigram index.
        sql += QStringLiteral(" AND id IN (%1)")
                   .arg(TrigramIndex::matchingIds(m_db, table + QStringLiteral("_search"), TrigramIndex::phrase(text),
                                                  {text}, &binds));
    } else if (!text.isEmpty()) {
        sql += searchSql;
        const QString pattern = StockSql::likeContains(text);
        // One pattern for each of the four columns in searchSql.
        for (int i = 0; i < 4; ++i)
            binds.append(pattern);
    }
    // A count needs neither order nor paging, so limit and offset are ignored for it.
    if (!count) {
        sql += QStringLiteral(" ORDER BY id DESC");
        // A limit of 0 or less returns all matching rows and ignores the offset. Limit 50 with
        // offset 100 gives matches 101 to 150.
        if (limit > 0) {
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
            binds.append(limit);
            binds.append(qMax(0, offset));
        }
    }
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    // A failed query reads like a search without matches: an empty list, or a count of 0.
    if (!q.exec()) {
        if (count)
            *count = 0;
        return {};
    }
    if (count) {
        *count = q.next() ? q.value(0).toInt() : 0;
        return {};
    }
    return StockSql::allRows(q);
}

QList<QVariantMap> DatabaseManager::getAllSaleReturns(const QString& search, int limit, int offset)
{
    return returnHeaders(QStringLiteral("sale_returns"), kSaleReturnSearch, search, limit, offset, nullptr);
}

int DatabaseManager::countSaleReturns(const QString& search)
{
    int count = 0;
    returnHeaders(QStringLiteral("sale_returns"), kSaleReturnSearch, search, 0, 0, &count);
    return count;
}

QList<QVariantMap> DatabaseManager::getAllPurchaseReturns(const QString& search, int limit, int offset)
{
    return returnHeaders(QStringLiteral("purchase_returns"), kPurchaseReturnSearch, search, limit, offset, nullptr);
}

int DatabaseManager::countPurchaseReturns(const QString& search)
{
    int count = 0;
    returnHeaders(QStringLiteral("purchase_returns"), kPurchaseReturnSearch, search, 0, 0, &count);
    return count;
}
