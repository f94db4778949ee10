#include "data/databasemanager.h"

#include "data/catalogue/itemlistcounts.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

// The sales list and its count: one page per query, the same search for both, scoped by
// the branch filter. The count is kept until a sale or a branch changes.

using namespace StockSql;

namespace {

// The texts the search reads, in the order of its LIKE conditions.
const char* const kSearchedColumns[] = {"sale_id", "customer_name", "customer_phone"};

// SQLite's upper(): ASCII letters only, as LIKE compares them.
QString asciiUpper(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
    return upper;
}

// The first code point after `c` that a string can hold; 0 when there is none.
char32_t nextCodePoint(char32_t c)
{
    if (c >= 0x10FFFF)
        return 0;
    return c + 1 == 0xD800 ? 0xE000 : c + 1;
}

QString column(const QString& alias, const char* name)
{
    return alias.isEmpty() ? QString(QLatin1String(name)) : alias + QLatin1Char('.') + QLatin1String(name);
}

} // namespace

QString DatabaseManager::salesSearchStart(const QString& column)
{
    return QStringLiteral("upper(substr(%1,1,2))").arg(column);
}

QString DatabaseManager::salesSearchPredicate(const QString& alias, const QString& search, QVariantList* binds) const
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return QString();
    const QList<uint> codePoints = text.toUcs4();
    const QString id = column(alias, "id");
    QString sql;
    QString pattern;
    if (codePoints.size() <= 2) {
        // One or two characters: the sales whose number, customer name or phone begins
        // with them, found through the index of each text's first two characters.
        const QString upper = asciiUpper(text);
        // One character: every start from it up to (not including) the next character.
        const char32_t past = codePoints.size() == 1 ? nextCodePoint(upper.toUcs4().value(0)) : 0;
        QStringList parts;
        for (const char* name : kSearchedColumns) {
            const QString start = salesSearchStart(QLatin1String(name));
            if (codePoints.size() == 2) {
                parts << QStringLiteral("SELECT id FROM sales WHERE %1=?").arg(start);
                *binds << upper;
                continue;
            }
            parts << QStringLiteral("SELECT id FROM sales WHERE %1>=?").arg(start)
                    + (past ? QStringLiteral(" AND %1<?").arg(start) : QString());
            *binds << upper;
            if (past)
                *binds << QString::fromUcs4(&past, 1);
        }
        sql = QStringLiteral(" AND %1 IN (%2)").arg(id, parts.join(QStringLiteral(" UNION ALL ")));
        pattern = likePrefix(text);
    } else {
        // Three characters or more: the trigram index narrows the sales to those that
        // contain the text ignoring case (a superset of what LIKE matches), and LIKE below
        // keeps exactly its own matches. Without the index the search scans.
        if (m_salesSearchIndexed) {
            QString phrase = text;
            phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            *binds << QLatin1Char('"') + phrase + QLatin1Char('"');
            sql = QStringLiteral(" AND %1 IN (SELECT rowid FROM sales_search WHERE sales_search MATCH ?)").arg(id);
        }
        pattern = likeContains(text);
    }
    // The user's own % and _ match themselves.
    QStringList likes;
    for (const char* name : kSearchedColumns) {
        likes << column(alias, name) + QStringLiteral(" LIKE ? ESCAPE '\\'");
        *binds << pattern;
    }
    return sql + QStringLiteral(" AND (") + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString DatabaseManager::salesSearchSource(const QString& search, const QString& alias)
{
    QString source = QStringLiteral("sales");
    if (!alias.isEmpty())
        source += QLatin1Char(' ') + alias;
    // A search reads the sales its indexes name, never a walk of a branch's sales that
    // statistics (or their absence) might prefer.
    if (!search.trimmed().isEmpty())
        source += QStringLiteral(" NOT INDEXED");
    return source;
}

QList<QVariantMap> DatabaseManager::getAllSales(const QString& search, int limit, int offset, const QString& orderBy,
                                                bool ascending)
{
    // The list's branch scope, the same as the count's, so a page and its total always
    // agree: a shop with one active branch sees every sale it ever made, those of a branch
    // it closed included, and a user without a selected branch the main branch's.
    QVariantList binds;
    QString sql = QStringLiteral("SELECT * FROM ") + salesSearchSource(search) + QStringLiteral(" WHERE 1=1")
        + branchFilterSql(QString());
    sql += salesSearchPredicate(QString(), search, &binds);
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
    const QString predicate = branchFilterSql(QString());
    // The whole list in the list's branch scope is the sale counter's own figure, kept by
    // triggers as sales come and go (a sale without a branch is kept under 0, which no
    // branch scope names): no count after each sale reads every sale. A search is counted
    // (and the count kept, below).
    if (search.trimmed().isEmpty() && m_posSaleCounterReady) {
        QSqlQuery counter(m_db);
        if (counter.exec(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM pos_sale_counts WHERE 1=1") + predicate)
            && counter.next())
            return counter.value(0).toInt();
    }
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + salesSearchSource(search)
        + QStringLiteral(" WHERE 1=1") + predicate + salesSearchPredicate(QString(), search, &binds);

    // Kept under the whole statement and its values, so the count follows any change of
    // the branch filter, the mode or the search; the version follows the rows.
    QString key = QStringLiteral("sales|") + sql;
    for (const QVariant& v : std::as_const(binds))
        key += QChar(0x1f) + v.toString();
    const std::optional<qint64> version = ItemListCounts::version(m_db, ItemListCounts::List::Sales);
    if (version) {
        if (const std::optional<int> count = ItemListCounts::lookup(key, *version))
            return *count;
    }
    QSqlQuery q(m_db);
    if (!run(q, sql, binds) || !q.next())
        return 0;
    const int count = q.value(0).toInt();
    if (version)
        ItemListCounts::store(key, *version, count);
    return count;
}
