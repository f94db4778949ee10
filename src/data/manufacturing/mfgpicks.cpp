/*
 * Looks up products and raw materials for picking, by typed text, exact name, id or code. Product
 * searches are limited to one branch's products when a branch is given, while materials are shared
 * and limited only to active ones. Helpers hand out SQL fragments and append their binds to the
 * caller's list, so they must be called in the order in which their text appears in the statement.
 * A failed query gives the same empty result as one that finds nothing.
 */
#include "data/manufacturing/mfgpicks.h"

#include "data/databasemanager.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>
#include <QVariantList>

namespace MfgPicks {

namespace {

// A text held by this many products or more is common: its matches come soon in name
// order, and the trigram index would name more rows than the name index walks.
constexpr int kFewMatches = 2000;

const QString kProductColumns = QStringLiteral("SELECT i.id, i.name, COALESCE(u.name,'') FROM items i ");
// Separate from the columns so that NOT INDEXED can be put between them, directly after the items
// table it applies to.
const QString kProductUnit = QStringLiteral("LEFT JOIN units u ON u.id=i.unit_id ");
// The branch's products; every product for no branch.
QString stockedBy(int branchId, QVariantList* binds)
{
    // Adds no bind here, in step with the condition, which then has no "?". It is still a
    // condition, so callers can write it after WHERE or AND without a special case.
    if (branchId <= 0)
        return QStringLiteral("1=1 ");
    binds->append(branchId);
    return QStringLiteral("EXISTS(SELECT 1 FROM item_branches b WHERE b.item_id=i.id AND b.branch_id=?) ");
}
const QString kMaterialColumns =
    QStringLiteral("SELECT code, name, base_unit, average_cost, purchase_price FROM mfg_raw_materials "
                   "WHERE COALESCE(active,'Yes')<>'No' ");

QSqlQuery prepared(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // The rows are read once from first to last, so the driver need not keep the earlier ones. It
    // has to be set before the query is executed.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q;
}

QList<Product> readProducts(QSqlQuery& q)
{
    QList<Product> out;
    if (!q.exec())
        return out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

QList<Material> readMaterials(QSqlQuery& q)
{
    QList<Material> out;
    if (!q.exec())
        return out;
    while (q.next()) {
        Material m;
        m.code = q.value(0).toString();
        m.name = q.value(1).toString();
        // A blank unit falls back to "KG"; any other is passed on as stored.
        m.unit = q.value(2).toString().trimmed().isEmpty() ? QStringLiteral("KG") : q.value(2).toString();
        m.averageCost = q.value(3).toDouble();
        m.purchasePrice = q.value(4).toDouble();
        out.append(m);
    }
    return out;
}

// Whether the products' trigram index names fewer than kFewMatches rows for the text.
bool fewTrigramMatches(const QString& text)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // A text the index cannot answer, or a database without the search table, sends products() to
    // the walk of the name index.
    if (!TrigramIndex::answers(text) || !dm.tableExists(QStringLiteral("items_search")))
        return false;
    QVariantList binds;
    const QString ids =
        TrigramIndex::matchingIds(dm.database(), QStringLiteral("items_search"), TrigramIndex::phrase(text), {text}, &binds);
    // The LIMIT stops the count early, so a very common text costs no more than 2000 matches.
    // Reaching the limit means "not few": 1999 gives true, 2000 false.
    binds << kFewMatches;
    QSqlQuery q = prepared(QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT ?)").arg(ids), binds);
    return q.exec() && q.next() && q.value(0).toInt() < kFewMatches;
}

} // namespace

QList<Product> products(int branchId, const QString& text, int rows)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        // The name index in order, as far as the page goes.
        QVariantList binds;
        const QString scope = stockedBy(branchId, &binds);
        // Bound last, after the branch if there is one, because LIMIT ends the statement.
        binds << rows;
        QSqlQuery q = prepared(kProductColumns + kProductUnit + QStringLiteral("WHERE ") + scope
                                   + QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id LIMIT ?"),
                               binds);
        return readProducts(q);
    }
    const QString pattern = StockSql::likeContains(typed);
    if (fewTrigramMatches(typed)) {
        // A rare text: the few products the trigram index names, sorted.
        QVariantList binds;
        const QString ids = TrigramIndex::matchingIds(DatabaseManager::instance().database(),
                                                      QStringLiteral("items_search"), TrigramIndex::phrase(typed),
                                                      {typed}, &binds);
        // The index's own binds are already in the list; the pattern, the branch and the row limit
        // follow in the order of the statement.
        binds << pattern;
        const QString scope = stockedBy(branchId, &binds);
        binds << rows;
        // NOT INDEXED keeps the planner off the name index, while rows can still be fetched by id.
        // The LIKE applies the same test as the walk below, so both ways give the same products,
        // and the id settles the order of equal names.
        QSqlQuery q = prepared(kProductColumns + QStringLiteral("NOT INDEXED ") + kProductUnit
                                   + QStringLiteral("WHERE i.id IN (%1) AND i.name LIKE ? ESCAPE '\\' AND ").arg(ids)
                                   + scope + QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id LIMIT ?"),
                               binds);
        return readProducts(q);
    }
    // A common or short text: the name index in order until the page is full.
    QVariantList binds{pattern};
    const QString scope = stockedBy(branchId, &binds);
    binds << rows;
    QSqlQuery q = prepared(kProductColumns + kProductUnit + QStringLiteral("WHERE i.name LIKE ? ESCAPE '\\' AND ")
                               + scope + QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id LIMIT ?"),
                           binds);
    return readProducts(q);
}

Product product(int branchId, int id)
{
    QVariantList binds{id};
    const QString scope = stockedBy(branchId, &binds);
    // The branch is tested here too, so a product it does not stock comes back as a default
    // Product, just like an unknown id.
    QSqlQuery q = prepared(kProductColumns + kProductUnit + QStringLiteral("WHERE i.id=? AND ") + scope, binds);
    const QList<Product> found = readProducts(q);
    return found.isEmpty() ? Product() : found.first();
}

Product productNamed(int branchId, const QString& name)
{
    const QString typed = name.trimmed();
    if (typed.isEmpty())
        return Product();
    QVariantList binds{typed};
    const QString scope = stockedBy(branchId, &binds);
    // The whole name has to match. NOCASE ignores case for ASCII letters only, so "BUN" finds
    // "Bun" but "CAFÉ" does not find "Café". Among products sharing the name, the lowest id wins.
    QSqlQuery q = prepared(kProductColumns + kProductUnit + QStringLiteral("WHERE i.name=? COLLATE NOCASE AND ")
                               + scope + QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id LIMIT 1"),
                           binds);
    const QList<Product> found = readProducts(q);
    return found.isEmpty() ? Product() : found.first();
}

QList<Material> materials(const QString& text, int rows)
{
    const QString typed = text.trimmed();
    QString sql = kMaterialColumns;
    QVariantList binds;
    if (!typed.isEmpty()) {
        // The parentheses keep the OR inside the active condition; without them an inactive
        // material would be found by its code.
        sql += QStringLiteral("AND (name LIKE ? ESCAPE '\\' OR code LIKE ? ESCAPE '\\') ");
        const QString pattern = StockSql::likeContains(typed);
        binds << pattern << pattern;
    }
    sql += QStringLiteral("ORDER BY name COLLATE NOCASE, id LIMIT ?");
    binds << rows;
    QSqlQuery q = prepared(sql, binds);
    return readMaterials(q);
}

Material material(const QString& code)
{
    // The code is compared as given, neither trimmed nor case-folded. An inactive material is not
    // found and gives a default Material.
    if (code.isEmpty())
        return Material();
    QSqlQuery q = prepared(kMaterialColumns + QStringLiteral("AND code=?"), {code});
    const QList<Material> found = readMaterials(q);
    return found.isEmpty() ? Material() : found.first();
}

QList<Material> materialsNamed(const QString& name, int rows)
{
    const QString typed = name.trimmed();
    if (typed.isEmpty())
        return {};
    // Returns a list because several materials may share a name: up to `rows` of them, lowest id
    // first, so a caller can tell a single match from several.
    QSqlQuery q = prepared(kMaterialColumns + QStringLiteral("AND name=? COLLATE NOCASE ORDER BY id LIMIT ?"),
                           {typed, rows});
    return readMaterials(q);
}

} // namespace MfgPicks
