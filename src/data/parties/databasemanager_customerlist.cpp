// The customer list every screen reads (the point of sale's customer box, the sales form's
// customer picker, the sync passes) and the customers' own product prices.
//
// A search-as-you-type list asks for one page: newest first, stopping at the page's end.
// Three characters or more are looked up through a trigram index over the four searched
// texts, so the cost follows the page, not the number of customers; shorter texts walk the
// customers newest first and stop as soon as the page is full.

#include "data/databasemanager.h"

#include "data/catalogue/searchfolds.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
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

namespace {

// The search condition of the list and the count: LIKE over the four texts, the user's own
// % and _ matching themselves; LIKE keeps exactly its own matches, also where the index
// gave a superset (letters outside ASCII compared without case).
QString customerTextMatch(const QString& term, QVariantList* binds)
{
    if (term.isEmpty())
        return QString();
    const QString like = StockSql::likeContains(term);
    *binds << like << like << like << like;
    // A name with letters outside ASCII in another case ("ÉBÈNE" for "Ébène").
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString folded = SearchFolds::orFoldedName(db, SearchFolds::Kind::Customers, QStringLiteral("c"), term, binds);
    return QStringLiteral(" AND (c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\' OR c.customer_id "
                          "LIKE ? ESCAPE '\\' OR c.address LIKE ? ESCAPE '\\'")
        + folded + QLatin1Char(')');
}

const char kLiveCustomer[] = " AND COALESCE(c.deleted_at,'')=''";
// Opening sums are read for the ids of one page at a time, in groups of this many.
constexpr int kOpeningSumIdsPerRead = 400;

} // namespace

QList<QVariantMap> DatabaseManager::getAllCustomers(const QString& search, int limit, int offset)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    const QString live = QLatin1String(kLiveCustomer);
    const QString term = search.trimmed();
    QVariantList binds;
    QString sql;
    // length() takes a photo's size from the row's header; any other look at the column
    // would read the photo's bytes.
    const QString columns = prefixed("c") + QStringLiteral(", (COALESCE(length(c.photo),0)>0) AS has_photo");
    const bool indexed = m_customerSearchIndexed && TrigramIndex::answers(term);
    // The index gives its rows newest first and the page stops the walk; while customers
    // wait in its backlog, the page is read from the ids it names and those rows.
    if (indexed && limit > 0 && !TrigramIndex::hasWaiting(m_db, QStringLiteral("customers_search"))) {
        binds << TrigramIndex::phrase(term);
        sql = QStringLiteral("SELECT ") + columns
            + QStringLiteral(" FROM customers_search s JOIN customers c ON c.id=s.rowid WHERE customers_search MATCH ?")
            + live + customerTextMatch(term, &binds) + QStringLiteral(" ORDER BY s.rowid DESC");
    } else {
        sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM customers c WHERE 1=1") + live;
        if (indexed) {
            sql += QStringLiteral(" AND c.id IN (%1)")
                       .arg(TrigramIndex::matchingIds(m_db, QStringLiteral("customers_search"), TrigramIndex::phrase(term),
                                                      {term}, &binds));
        }
        sql += customerTextMatch(term, &binds) + QStringLiteral(" ORDER BY c.id DESC");
    }
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "getAllCustomers failed:" << q.lastError().text();
        return rows;
    }
    QHash<QString, int> rowOfCustomer;
    while (q.next()) {
        QVariantMap row = StockSql::rowMap(q);
        row.insert(QStringLiteral("customer_type"),
                   normalizeCustomerType(row.value(QStringLiteral("customer_type")).toString()));
        row.insert(QStringLiteral("has_photo"), row.value(QStringLiteral("has_photo")).toInt() == 1);
        row.insert(QStringLiteral("opening_balance"), 0.0);
        row.insert(QStringLiteral("opening_balance_paid"), 0.0);
        row.insert(QStringLiteral("opening_balance_advance_applied"), 0.0);
        row.insert(QStringLiteral("opening_balance_date"), QString());
        rowOfCustomer.insert(row.value(QStringLiteral("customer_id")).toString(), int(rows.size()));
        rows.append(row);
    }
    q.finish();

    // The branch rows the user may see, summed for the customers of this page only.
    const QStringList ids = rowOfCustomer.keys();
    const QString branchScope = branchFilterSql(QStringLiteral("ob"));
    for (qsizetype from = 0; from < ids.size(); from += kOpeningSumIdsPerRead) {
        const QStringList group = ids.mid(from, kOpeningSumIdsPerRead);
        QVariantList groupBinds;
        for (const QString& id : group)
            groupBinds << id;
        const QString marks = QStringLiteral("?,").repeated(group.size()).chopped(1);
        QSqlQuery sums(m_db);
        sums.setForwardOnly(true);
        if (!StockSql::run(sums,
                           QStringLiteral("SELECT ob.customer_id, COALESCE(SUM(ob.opening_balance),0), "
                                          "COALESCE(SUM(ob.opening_balance_paid),0), COALESCE(SUM(ob.advance_applied),0), "
                                          "COALESCE(MAX(ob.opening_balance_date),'') FROM customer_branch_balances ob "
                                          "WHERE ob.customer_id IN (%1)")
                                   .arg(marks)
                               + branchScope + QStringLiteral(" GROUP BY ob.customer_id"),
                           groupBinds)) {
            qWarning() << "getAllCustomers opening balances:" << sums.lastError().text();
            return {};
        }
        while (sums.next()) {
            QVariantMap& row = rows[rowOfCustomer.value(sums.value(0).toString())];
            row.insert(QStringLiteral("opening_balance"), sums.value(1).toDouble());
            row.insert(QStringLiteral("opening_balance_paid"), sums.value(2).toDouble());
            row.insert(QStringLiteral("opening_balance_advance_applied"), sums.value(3).toDouble());
            row.insert(QStringLiteral("opening_balance_date"), sums.value(4).toString());
        }
    }
    return rows;
}

int DatabaseManager::countCustomers(const QString& search)
{
    if (!isOpen())
        return 0;
    return runListCount(m_db, customerCountRead(search));
}

DatabaseManager::ListCountRead DatabaseManager::customerCountRead(const QString& search)
{
    ListCountRead read;
    const QString term = search.trimmed();
    read.sql = QStringLiteral("SELECT COUNT(*) FROM customers c WHERE 1=1") + QLatin1String(kLiveCustomer);
    if (m_customerSearchIndexed && TrigramIndex::answers(term)) {
        read.sql += QStringLiteral(" AND c.id IN (%1)")
                        .arg(TrigramIndex::matchingIds(m_db, QStringLiteral("customers_search"),
                                                       TrigramIndex::phrase(term), {term}, &read.binds));
    }
    read.sql += customerTextMatch(term, &read.binds);
    return read;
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
