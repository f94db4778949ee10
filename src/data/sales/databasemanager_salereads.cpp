#include "data/databasemanager.h"

#include "data/stock/stocksql.h"

#include <QSqlQuery>

// The sales list and its count: one page per query, the same search for both, scoped by
// the branch filter.

using namespace StockSql;

namespace {

QString salesSearchSql(const QString& search, bool indexed, QVariantList* binds)
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return QString();
    QString sql;
    // Three characters or more: the trigram index narrows the sales to those that contain
    // the text ignoring case (a superset of what LIKE matches), and LIKE below keeps exactly
    // its own matches. Shorter texts have no trigram and scan.
    if (indexed && text.toUcs4().size() >= 3) {
        QString phrase = text;
        phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        *binds << QLatin1Char('"') + phrase + QLatin1Char('"');
        sql += QStringLiteral(" AND id IN (SELECT rowid FROM sales_search WHERE sales_search MATCH ?)");
    }
    // The user's own % and _ match themselves.
    const QString pattern = likeContains(text);
    *binds << pattern << pattern << pattern;
    return sql
        + QStringLiteral(" AND (sale_id LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' "
                         "OR customer_phone LIKE ? ESCAPE '\\')");
}

} // namespace

QList<QVariantMap> DatabaseManager::getAllSales(const QString& search, int limit, int offset, const QString& orderBy,
                                                bool ascending)
{
    // The list's branch scope, the same as the count's, so a page and its total always
    // agree: a shop with one active branch sees every sale it ever made, those of a branch
    // it closed included, and a user without a selected branch the main branch's.
    QVariantList binds;
    QString sql = QStringLiteral("SELECT * FROM sales WHERE 1=1") + branchFilterSql(QString());
    sql += salesSearchSql(search, m_salesSearchIndexed, &binds);
    static const QStringList kOrderKeys{QStringLiteral("id"),          QStringLiteral("sale_id"),
                                        QStringLiteral("sale_date"),   QStringLiteral("customer_name"),
                                        QStringLiteral("customer_phone"), QStringLiteral("total"),
                                        QStringLiteral("paid"),        QStringLiteral("payment_method"),
                                        QStringLiteral("due")};
    QString key = orderBy.trimmed().toLower();
    if (!kOrderKeys.contains(key))
        key = QStringLiteral("id");
    const QString direction = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    if (key == QLatin1String("due"))
        sql += QStringLiteral(" ORDER BY (total - paid) %1, id DESC").arg(direction);
    else
        sql += QStringLiteral(" ORDER BY %1 %2, id DESC").arg(key, direction);
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

int DatabaseManager::countSales(const QString& search)
{
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM sales WHERE 1=1") + branchFilterSql(QString())
        + salesSearchSql(search, m_salesSearchIndexed, &binds);
    QSqlQuery q(m_db);
    return run(q, sql, binds) && q.next() ? q.value(0).toInt() : 0;
}
