// The customer list every screen reads (the point of sale's customer box, the sales form's
// customer picker, the sync passes) and the customers' own product prices.
//
// A search-as-you-type list asks for one page: newest first, stopping at the page's end.
// Three characters or more are looked up through a trigram index over the four searched
// texts, so the cost follows the page, not the number of customers; shorter texts walk the
// customers newest first and stop as soon as the page is full.

#include "data/databasemanager.h"

#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char kColumns[] = "id, customer_id, name, phone, email, address, customer_type, notes, created_at, updated_at";

QString prefixed(const char* alias)
{
    QStringList cols = QString::fromLatin1(kColumns).split(QStringLiteral(", "));
    for (QString& c : cols)
        c.prepend(QLatin1String(alias) + QLatin1Char('.'));
    return cols.join(QStringLiteral(", "));
}

} // namespace

bool DatabaseManager::ensureCustomerSearchIndex()
{
    m_customerSearchIndexed =
        TrigramIndex::ensure(m_db, "customers_search", "customers", {"name", "phone", "customer_id", "address"});
    return m_customerSearchIndexed;
}

QList<QVariantMap> DatabaseManager::getAllCustomers(const QString& search, int limit, int offset)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    const QString live = hasColumn(QStringLiteral("customers"), QStringLiteral("deleted_at"))
        ? QStringLiteral(" AND COALESCE(c.deleted_at,'')=''")
        : QString();
    const QString term = search.trimmed();
    QVariantList binds;
    QString sql;
    // The user's own % and _ match themselves; LIKE keeps exactly its own matches, also
    // where the index gave a superset (letters outside ASCII compared without case).
    QString textMatch;
    if (!term.isEmpty()) {
        textMatch = QStringLiteral(" AND (c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\' OR c.customer_id "
                                   "LIKE ? ESCAPE '\\' OR c.address LIKE ? ESCAPE '\\')");
    }
    const bool indexed = m_customerSearchIndexed && TrigramIndex::answers(term);
    if (indexed && limit > 0) {
        // The index gives its rows newest first and the page stops the walk.
        sql = QStringLiteral("SELECT ") + prefixed("c")
            + QStringLiteral(" FROM customers_search s JOIN customers c ON c.id=s.rowid WHERE customers_search MATCH ?")
            + live + textMatch + QStringLiteral(" ORDER BY s.rowid DESC");
        binds << TrigramIndex::phrase(term);
    } else {
        sql = QStringLiteral("SELECT ") + prefixed("c") + QStringLiteral(" FROM customers c WHERE 1=1") + live;
        if (indexed) {
            sql += QStringLiteral(" AND c.id IN (SELECT rowid FROM customers_search WHERE customers_search MATCH ?)");
            binds << TrigramIndex::phrase(term);
        }
        sql += textMatch + QStringLiteral(" ORDER BY c.id DESC");
    }
    if (!term.isEmpty()) {
        const QString like = StockSql::likeContains(term);
        binds << like << like << like << like;
    }
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds))
        return rows;
    const QSqlRecord rec = q.record();
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        row.insert(QStringLiteral("customer_type"),
                   normalizeCustomerType(row.value(QStringLiteral("customer_type")).toString()));
        rows.append(row);
    }
    return rows;
}

QHash<int, double> DatabaseManager::getCustomerProductPrice(const QString& customerId, const QList<int>& itemIds)
{
    QHash<int, double> prices;
    if (!isOpen() || customerId.trimmed().isEmpty() || itemIds.isEmpty())
        return prices;
    QStringList marks;
    QVariantList binds{customerId};
    for (int id : itemIds) {
        if (id <= 0)
            continue;
        marks << QStringLiteral("?");
        binds << id;
    }
    if (marks.isEmpty())
        return prices;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT item_id, price FROM customer_product_prices WHERE customer_id=? AND "
                                      "item_id IN (%1) AND price IS NOT NULL")
                           .arg(marks.join(QLatin1Char(','))),
                       binds))
        return prices;
    while (q.next())
        prices.insert(q.value(0).toInt(), q.value(1).toDouble());
    return prices;
}

double DatabaseManager::getCustomerProductPrice(const QString& customerId, int itemId)
{
    return getCustomerProductPrice(customerId, QList<int>{itemId}).value(itemId, -1.0);
}
