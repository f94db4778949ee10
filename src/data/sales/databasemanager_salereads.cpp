#include "data/databasemanager.h"

#include "data/catalogue/itemlistcounts.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

#include <iterator>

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

// A search of one or two characters as a range of each searched text's start index: the
// condition on the start (read through `idx_sales_<column>_start`) and its values. It
// matches exactly the sales whose text begins with the search, as LIKE 'text%' does.
struct StartRange
{
    QString condition;
    QVariantList binds;
};

StartRange startRange(const char* name, const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    const QString upper = asciiUpper(text);
    const QString start = DatabaseManager::salesSearchStart(QLatin1String(name));
    if (codePoints.size() == 2)
        return {start + QStringLiteral("=?"), {upper}};
    const char32_t past = nextCodePoint(upper.toUcs4().value(0));
    if (!past)
        return {start + QStringLiteral(">=?"), {upper}};
    return {start + QStringLiteral(">=? AND ") + start + QStringLiteral("<?"), {upper, QString::fromUcs4(&past, 1)}};
}

QString startIndexOf(const char* name)
{
    return QStringLiteral("idx_sales_%1_start").arg(QLatin1String(name));
}

bool isShortSalesSearch(const QString& text)
{
    const qsizetype n = text.toUcs4().size();
    return n >= 1 && n <= 2;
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
            sql = QStringLiteral(" AND %1 IN (%2)")
                      .arg(id, TrigramIndex::matchingIds(m_db, QStringLiteral("sales_search"), TrigramIndex::phrase(text),
                                                         {text}, binds));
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

std::optional<int> DatabaseManager::countShortSalesSearch(const QString& text, const QString& scope)
{
    // The sales where any of the three texts begins with the search: the three ranges'
    // sizes, less what they share (inclusion and exclusion). A shared part is counted by
    // walking the smaller range and testing the other texts; the texts of one sale seldom
    // begin alike (a number, a name, a phone), so those walks are short.
    const int columns = int(std::size(kSearchedColumns));
    QList<StartRange> ranges;
    for (const char* name : kSearchedColumns)
        ranges << startRange(name, text);
    const auto countIn = [&](int driver, const QList<int>& others) -> std::optional<qint64> {
        QString sql = QStringLiteral("SELECT COUNT(*) FROM sales INDEXED BY %1 WHERE ")
                          .arg(startIndexOf(kSearchedColumns[driver]))
            + ranges.at(driver).condition;
        QVariantList binds = ranges.at(driver).binds;
        for (int other : others) {
            sql += QStringLiteral(" AND ") + ranges.at(other).condition;
            binds += ranges.at(other).binds;
        }
        sql += scope;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!run(q, sql, binds) || !q.next())
            return std::nullopt;
        return q.value(0).toLongLong();
    };
    QList<qint64> sizes;
    for (int c = 0; c < columns; ++c) {
        const std::optional<qint64> n = countIn(c, {});
        if (!n)
            return std::nullopt;
        sizes << *n;
    }
    qint64 total = 0;
    for (qint64 n : std::as_const(sizes))
        total += n;
    // Every group of two or more texts, added or taken away by its size (driven by its
    // smallest range; an empty range shares nothing).
    for (int mask = 3; mask < (1 << columns); ++mask) {
        QList<int> members;
        for (int c = 0; c < columns; ++c) {
            if (mask & (1 << c))
                members << c;
        }
        if (members.size() < 2)
            continue;
        int driver = members.first();
        for (int c : std::as_const(members)) {
            if (sizes.at(c) < sizes.at(driver))
                driver = c;
        }
        if (sizes.at(driver) == 0)
            continue;
        QList<int> others = members;
        others.removeOne(driver);
        const std::optional<qint64> shared = countIn(driver, others);
        if (!shared)
            return std::nullopt;
        total += members.size() % 2 == 0 ? -*shared : *shared;
    }
    return int(total);
}

bool DatabaseManager::shortSalesSearchIsDense(const QString& text, const QString& scope, int atLeast)
{
    // Read through the start indexes, at most `atLeast` entries each.
    qint64 seen = 0;
    for (const char* name : kSearchedColumns) {
        const StartRange range = startRange(name, text);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!run(q,
                 QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM sales INDEXED BY %1 WHERE %2%3 LIMIT %4)")
                     .arg(startIndexOf(name), range.condition, scope)
                     .arg(atLeast),
                 range.binds)
            || !q.next())
            return false;
        seen += q.value(0).toLongLong();
        if (seen >= atLeast)
            return true;
    }
    return false;
}

QList<QVariantMap> DatabaseManager::getAllSales(const QString& search, int limit, int offset, const QString& orderBy,
                                                bool ascending)
{
    // The list's branch scope, the same as the count's, so a page and its total always
    // agree: a shop with one active branch sees every sale it ever made, those of a branch
    // it closed included, and a user without a selected branch the main branch's.
    QVariantList binds;
    const QString scope = branchFilterSql(QString());
    QString sql;
    const QString text = search.trimmed();
    const bool byId = orderBy.trimmed().isEmpty() || orderBy.trimmed().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0;
    // One or two characters that begin a great many sales: the newest sales are read in
    // order until a page of them matches, rather than every match gathered first; where
    // matches are few their ids are gathered through the start indexes.
    if (isShortSalesSearch(text) && byId && limit > 0 && shortSalesSearchIsDense(text, scope, kDenseShortSearch)) {
        const QString pattern = likePrefix(text);
        QStringList likes;
        for (const char* name : kSearchedColumns) {
            likes << QLatin1String(name) + QStringLiteral(" LIKE ? ESCAPE '\\'");
            binds << pattern;
        }
        sql = QStringLiteral("SELECT * FROM sales WHERE 1=1") + scope + QStringLiteral(" AND (")
            + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    } else {
        sql = QStringLiteral("SELECT * FROM ") + salesSearchSource(search) + QStringLiteral(" WHERE 1=1") + scope;
        sql += salesSearchPredicate(QString(), search, &binds);
    }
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
    const QString text = search.trimmed();
    if (isShortSalesSearch(text)) {
        // Kept under the search and its scope like any other count, but counted through the
        // start indexes: a letter that begins most sales is a count of index entries, not
        // a set of ids gathered from them.
        const QString key = QStringLiteral("sales-start|") + predicate + QChar(0x1f) + text;
        const std::optional<qint64> version = ItemListCounts::version(m_db, ItemListCounts::List::Sales);
        if (version) {
            if (const std::optional<int> count = ItemListCounts::lookup(key, *version))
                return *count;
        }
        if (const std::optional<int> count = countShortSalesSearch(text, predicate)) {
            if (version)
                ItemListCounts::store(key, *version, *count);
            return *count;
        }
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
