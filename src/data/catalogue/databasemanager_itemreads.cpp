#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/catalogue/itemlistsql.h"
#include "data/catalogue/itemsearchindex.h"
#include "data/catalogue/pricekeys.h"
#include "data/catalogue/searchfolds.h"
#include "data/postingreads.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"
#include "data/sync/itemsyncread.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>
#include <vector>

// The item record every page passes around: the catalogue row, the display names of its
// masters, and the current branch's stock, assignment and prices laid over it.

namespace {

// Columns of `items` copied into every record, in select order.
const char* const kItemColumns[] = {
    "id", "item_code", "name", "sku", "barcode", "model", "item_type", "category_id", "brand_id", "unit_id",
    "secondary_unit_id", "warranty_id", "conversion_rate", "unit_conversion_id", "track_serial", "supplier_id",
    "purchase_price", "sale_price", "wholesale_price", "min_stock", "stock", "location", "description",
    "image_path", "is_active", "has_variants", "gender", "size_system", "collection",
};

// The menu fields travel with a single item (form and sync payload), so that an edit or a
// pull never loses them; lists leave them out.
const char* const kRestaurantColumns[] = {"cooking_time_min", "kitchen_station", "is_veg", "is_available",
                                          "vat_percent"};

const char* const kDerivedColumns[] = {
    "category_name", "brand_name", "unit_short", "secondary_unit_short",
    "warranty_name", "warranty_duration", "warranty_duration_type", "supplier_name",
};

QString derivedSelect()
{
    return QStringLiteral(
        "COALESCE(c.name,'') AS category_name, COALESCE(b.name,'') AS brand_name, "
        "COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') AS unit_short, "
        "COALESCE(NULLIF(TRIM(u2.short_name),''), u2.name, '') AS secondary_unit_short, "
        "COALESCE(w.name,'') AS warranty_name, COALESCE(w.duration,0) AS warranty_duration, "
        "COALESCE(w.duration_type,'') AS warranty_duration_type, COALESCE(s.name,'') AS supplier_name");
}

QString masterJoins(const char* itemsIndex = nullptr)
{
    return QStringLiteral(" FROM items i")
        + (itemsIndex ? QStringLiteral(" INDEXED BY ") + QLatin1String(itemsIndex) : QString())
        + QStringLiteral(
        " LEFT JOIN categories c ON c.id=i.category_id"
        " LEFT JOIN brands b ON b.id=i.brand_id"
        " LEFT JOIN units u ON u.id=i.unit_id"
        " LEFT JOIN units u2 ON u2.id=i.secondary_unit_id"
        " LEFT JOIN warranties w ON w.id=i.warranty_id"
        " LEFT JOIN suppliers s ON s.supplier_id=i.supplier_id");
}

QString columnList(const char* const* columns, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("i.") + QLatin1String(columns[i]);
    return parts.join(QStringLiteral(", "));
}

// The user's text is matched literally: '%' and '_' typed into a search box are letters.
using StockSql::likeContains;

// Products a search's indexes may name below which they are read and sorted; a text more
// products hold walks the name index instead.
constexpr int kFewSearchMatches = 2000;
// How far into the name order a search's page is looked for before its matches are read
// apart.
constexpr int kSearchWalkReach = 2000;

} // namespace

ItemListSql buildItemListSql(const DatabaseManager::ItemListFilter& f, int branch, bool consolidated,
                             bool allBranchProducts, bool perRow)
{
    ItemListSql out;
    // The branch's stock and price rows are joined in, so a page costs the rows it shows
    // and not a read of every item's stock and prices.
    const ItemRecordSql record = itemRecordSql();
    out.select = QStringLiteral("SELECT ") + record.columns;
    QString sql;
    QVariantList& binds = out.binds;
    if (consolidated) {
        out.stockExpr = QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                       "AND bs.branch_id IN (SELECT id FROM branches)),0)");
        out.select += QStringLiteral(", ") + out.stockExpr + QStringLiteral(", NULL, NULL, NULL");
    } else {
        out.stockExpr = QStringLiteral("COALESCE(bst.qty,0)");
        out.select += QStringLiteral(", COALESCE(bst.qty,0), ibp.purchase_price, ibp.sale_price, ibp.wholesale_price");
        sql += QStringLiteral(" LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                              " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?");
        binds << branch << branch;
    }
    sql += QStringLiteral(" WHERE 1=1");

    if (consolidated)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id "
                              "AND ibs.branch_id IN (SELECT id FROM branches))");
    else if (!allBranchProducts)
        sql += QStringLiteral(" AND ibp.id IS NOT NULL");
    // In a branch the product pages list what is stocked here (a stock row, even of 0) and
    // every service.
    if (!consolidated && f.stockedHereOnly)
        sql += QStringLiteral(" AND (i.item_type='Service' OR bst.item_id IS NOT NULL)");
    if (f.categoryId > 0) {
        sql += QStringLiteral(" AND i.category_id=?");
        binds << f.categoryId;
    }
    if (f.brandId > 0) {
        sql += QStringLiteral(" AND i.brand_id=?");
        binds << f.brandId;
    }
    if (f.unitId > 0) {
        sql += QStringLiteral(" AND i.unit_id=?");
        binds << f.unitId;
    }
    const QString type = f.itemType.trimmed();
    if (!type.isEmpty()) {
        sql += QStringLiteral(" AND i.item_type=?");
        binds << type;
    }
    if (f.activeState == 0 || f.activeState == 1) {
        sql += QStringLiteral(" AND i.is_active=?");
        binds << f.activeState;
    }
    if (f.trackSerial == 0 || f.trackSerial == 1) {
        sql += QStringLiteral(" AND i.track_serial=?");
        binds << f.trackSerial;
    }
    if (f.lowStockOnly) {
        sql += QStringLiteral(" AND i.item_type!='Service' AND i.item_type!='Menu' AND (%1<=0 OR "
                              "(i.min_stock>0 AND %1<=i.min_stock))")
                   .arg(out.stockExpr);
    }
    const QString text = f.search.trimmed();
    if (!text.isEmpty()) {
        const QString pattern = likeContains(text);
        sql += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' OR i.barcode LIKE ? ESCAPE '\\'"
                              " OR i.model LIKE ? ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\'");
        for (int i = 0; i < 5; ++i)
            binds << pattern;
        // A name with letters outside ASCII in another case ("ÉBÈNE" for "Ébène").
        QSqlDatabase db = DatabaseManager::instance().database();
        sql += SearchFolds::orFoldedName(db, SearchFolds::Kind::Items, QStringLiteral("i"), text, &binds);
        sql += perRow ? QStringLiteral(
                   " OR EXISTS (SELECT 1 FROM item_serials sr WHERE sr.item_id=i.id AND sr.serial_no LIKE ? ESCAPE '\\')"
                   " OR EXISTS (SELECT 1 FROM item_variants iv WHERE iv.item_id=i.id"
                   " AND (iv.sku LIKE ? ESCAPE '\\' OR iv.barcode LIKE ? ESCAPE '\\')))")
                      : QStringLiteral(
                   " OR i.id IN (SELECT sr.item_id FROM item_serials sr WHERE sr.serial_no LIKE ? ESCAPE '\\')"
                   " OR i.id IN (SELECT iv.item_id FROM item_variants iv"
                   " WHERE iv.sku LIKE ? ESCAPE '\\' OR iv.barcode LIKE ? ESCAPE '\\'))");
        for (int i = 0; i < 3; ++i)
            binds << pattern;
    }
    out.from = record.joins + sql;
    out.rowsFrom = QStringLiteral(" FROM items i") + sql;
    return out;
}

ItemRecordSql itemRecordSql(const char* itemsIndex)
{
    return {columnList(kItemColumns, int(std::size(kItemColumns))) + QStringLiteral(", ") + derivedSelect(),
            masterJoins(itemsIndex)};
}

QVariantMap itemListRow(const QSqlQuery& q)
{
    constexpr int itemCount = int(std::size(kItemColumns));
    constexpr int derivedCount = int(std::size(kDerivedColumns));
    QVariantMap row;
    int col = 0;
    for (const char* key : kItemColumns)
        row.insert(QLatin1String(key), q.value(col++));
    for (const char* key : kDerivedColumns)
        row.insert(QLatin1String(key), q.value(col++));
    const double qty = q.value(itemCount + derivedCount).toDouble();
    row.insert(QStringLiteral("stock"), qty);
    row.insert(QStringLiteral("stock_total"), qty);
    for (int p = 0; p < 3; ++p) {
        const QVariant price = q.value(itemCount + derivedCount + 1 + p);
        if (!price.isNull())
            row.insert(QLatin1String(kPriceKeys[p]), price.toDouble());
    }
    return row;
}

namespace ItemSyncRead {

const QString& itemSql()
{
    constexpr int itemCount = int(std::size(kItemColumns));
    constexpr int restaurantCount = int(std::size(kRestaurantColumns));
    static const QString sql = QStringLiteral("SELECT ") + columnList(kItemColumns, itemCount)
        + QStringLiteral(", i.created_at, i.updated_at, ") + columnList(kRestaurantColumns, restaurantCount)
        + QStringLiteral(", ") + derivedSelect() + masterJoins() + QStringLiteral(" WHERE i.id=?");
    return sql;
}

QVariantMap itemRow(PostingReads::KeptStatement& q, int id)
{
    QVariantMap item;
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        q.finish();
        return item;
    }
    // Every sale line sends its product record out, so the record is built from keys made
    // once, in key order (each insert lands at the end), a repeated name keeping its last
    // column as plain inserts would.
    static const std::vector<std::pair<QString, int>> keys = [] {
        QStringList names;
        for (const char* key : kItemColumns)
            names << QLatin1String(key);
        names << QStringLiteral("created_at") << QStringLiteral("updated_at");
        for (const char* key : kRestaurantColumns)
            names << QLatin1String(key);
        for (const char* key : kDerivedColumns)
            names << QLatin1String(key);
        std::map<QString, int> last;
        for (int col = 0; col < names.size(); ++col)
            last[names.at(col)] = col;
        return std::vector<std::pair<QString, int>>(last.begin(), last.end());
    }();
    // Built as the map under the record, each node placed at the end: the record's own
    // inserts would check for a shared copy and compare the neighbours' keys for each.
    std::map<QString, QVariant> row;
    for (const auto& [key, col] : keys)
        row.emplace_hint(row.end(), key, q.value(col));
    q.finish();
    return QVariantMap(std::move(row));
}

} // namespace ItemSyncRead

QVariantMap DatabaseManager::getItem(int id, bool globalView)
{
    QVariantMap item;
    if (id <= 0)
        return item;
    item = ItemSyncRead::itemRow(PostingReads::query(m_db, ItemSyncRead::itemSql()), id);
    if (item.isEmpty())
        return item;
    if (globalView)
        return item;

    const BranchContext& ctx = BranchContext::instance();
    double qty = 0.0;
    bool assigned = false;
    if (ctx.isAllBranches()) {
        if (ctx.isAdminLike()) {
            QSqlQuery sum(m_db);
            sum.prepare(QStringLiteral(
                "SELECT COALESCE((SELECT SUM(qty) FROM item_branch_stock WHERE item_id=? "
                "AND branch_id IN (SELECT id FROM branches)),0), EXISTS(SELECT 1 FROM item_branches "
                "WHERE item_id=? AND branch_id IN (SELECT id FROM branches))"));
            sum.addBindValue(id);
            sum.addBindValue(id);
            if (sum.exec() && sum.next()) {
                qty = sum.value(0).toDouble();
                assigned = sum.value(1).toInt() != 0;
            }
        }
    } else {
        const int branch = currentBranchId();
        if (branch >= 1 && ctx.canAccessBranch(branch)) {
            qty = branchStock(id, branch);
            assigned = isItemAssignedToBranch(id, branch);
            if (assigned) {
                const QVariantMap prices = itemBranchPrices(id, branch);
                for (auto it = prices.cbegin(); it != prices.cend(); ++it)
                    item.insert(it.key(), it.value());
            } else {
                for (const char* key : kPriceKeys)
                    item.insert(QLatin1String(key), 0.0);
            }
        } else {
            for (const char* key : kPriceKeys)
                item.insert(QLatin1String(key), 0.0);
        }
    }
    item.insert(QStringLiteral("stock"), qty);
    item.insert(QStringLiteral("stock_total"), qty);
    item.insert(QStringLiteral("branch_assigned"), assigned);
    return item;
}

QList<QVariantMap> DatabaseManager::getAllItems(const QString& search, int categoryId, int brandId,
                                                bool lowStockOnly, const QString& itemType, int unitId,
                                                int activeState, int trackSerial, int limit,
                                                bool allBranchProducts)
{
    QList<QVariantMap> rows;
    int branch = 0;
    bool consolidated = false;
    if (!resolveItemListScope(&branch, &consolidated))
        return rows;

    ItemListFilter filter;
    filter.search = search;
    filter.categoryId = categoryId;
    filter.brandId = brandId;
    filter.unitId = unitId;
    filter.lowStockOnly = lowStockOnly;
    filter.itemType = itemType;
    filter.activeState = activeState;
    filter.trackSerial = trackSerial;
    const QString text = search.trimmed();
    const bool searchedPage = limit > 0 && !text.isEmpty();
    // A page of a search reads few products: each is tested against its own serials and
    // variants. A whole list, or a page that reads every product, gathers the matching
    // serials and variants once.
    const ItemListSql built = buildItemListSql(filter, branch, consolidated, allBranchProducts, searchedPage);
    const ItemListSql gathered = searchedPage ? buildItemListSql(filter, branch, consolidated, allBranchProducts) : built;
    const QString nameOrder = QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id");
    const QString sortedOrder = QStringLiteral(" ORDER BY +i.name COLLATE NOCASE, i.id");

    // Appends to `out` the rows of `from` that pass `condition` (its values `more`), in
    // `order`, up to `rowsWanted` (all when 0); `itemsIndex`, when given, names the index
    // of items they are read through. False, with the error logged, when the read fails.
    const auto run = [&](const ItemListSql& from, const QString& condition, const QVariantList& more,
                         const QString& order, int rowsWanted, const char* itemsIndex, QList<QVariantMap>* out) {
        QString statement = from.select;
        if (itemsIndex)
            statement += QString(from.from).replace(0, itemRecordSql().joins.size(), itemRecordSql(itemsIndex).joins);
        else
            statement += from.from;
        statement += condition + order;
        if (rowsWanted > 0)
            statement += QStringLiteral(" LIMIT %1").arg(rowsWanted);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(statement);
        for (const QVariant& v : std::as_const(from.binds))
            q.addBindValue(v);
        for (const QVariant& v : more)
            q.addBindValue(v);
        if (!q.exec()) {
            if (consolidated)
                qWarning() << "Could not load consolidated branch stock:" << q.lastError().text();
            qWarning() << "getAllItems:" << q.lastError().text();
            return false;
        }
        while (q.next())
            out->append(itemListRow(q));
        return true;
    };

    // Without a search a page walks the name index and stops at its last row; a whole
    // list with a search is one pass over the catalogue, sorted by name.
    if (!searchedPage) {
        if (!run(built, QString(), {}, text.isEmpty() ? nameOrder : sortedOrder, limit, nullptr, &rows))
            return {};
        return rows;
    }

    // A page with a search puts exact code matches first: those are read apart, through
    // the code indexes.
    const QVariantList codes{text, text, text};
    if (!run(built, QStringLiteral(" AND (i.barcode=? OR i.sku=? OR i.item_code=?)"), codes, sortedOrder, limit, nullptr,
             &rows))
        return {};
    const int remaining = limit - int(rows.size());
    if (remaining <= 0)
        return rows;
    // The other matches, found in one of these ways, each giving the same rows in the same
    // order:
    // - a text of three characters or more that few products hold: the products the
    //   search indexes name (a superset of what the LIKE matches, which still decides),
    //   sorted by name;
    // - otherwise the first products in name order, up to a reach, when they fill the page
    //   (a common text fills it soon);
    // - failing that, the products the indexes name, however many, or for a text of one or
    //   two characters, which has no trigram, one pass over the catalogue.
    const QString others = QStringLiteral(" AND NOT COALESCE(i.barcode=? OR i.sku=? OR i.item_code=?, 0)");
    const auto indexed = [&](QList<QVariantMap>* out) {
        QVariantList more = codes;
        const QString ids = ItemSearchIndex::holding(m_db, text, &more);
        return run(built, others + QStringLiteral(" AND i.id IN (%1)").arg(ids), more, sortedOrder, remaining, nullptr,
                   out);
    };
    if (ItemSearchIndex::fewHolding(m_db, text, kFewSearchMatches))
        return indexed(&rows) ? rows : QList<QVariantMap>();

    QSqlQuery edge(m_db);
    edge.setForwardOnly(true);
    edge.prepare(QStringLiteral("SELECT name, id FROM items INDEXED BY idx_items_name_nocase "
                                "ORDER BY name COLLATE NOCASE, id LIMIT 1 OFFSET ?"));
    edge.addBindValue(kSearchWalkReach - 1);
    if (!edge.exec())
        return {};
    const bool bounded = edge.next();
    QVariantList near = codes;
    QString reach;
    if (bounded) {
        reach = QStringLiteral(" AND i.name <= ? COLLATE NOCASE AND (i.name < ? COLLATE NOCASE OR i.id <= ?)");
        near << edge.value(0) << edge.value(0) << edge.value(1);
    }
    edge.finish();
    QList<QVariantMap> walked;
    if (!run(built, others + reach, near, nameOrder, remaining, "idx_items_name_nocase", &walked))
        return {};
    if (!bounded || walked.size() == remaining) {
        rows.append(walked);
        return rows;
    }
    if (TrigramIndex::answers(text) && ItemSearchIndex::available(m_db))
        return indexed(&rows) ? rows : QList<QVariantMap>();
    if (!run(gathered, others, codes, sortedOrder, remaining, nullptr, &rows))
        return {};
    return rows;
}

bool DatabaseManager::resolveItemListScope(int* branch, bool* consolidated) const
{
    const BranchContext& ctx = BranchContext::instance();
    *consolidated = ctx.isAllBranches();
    *branch = 0;
    if (*consolidated)
        return ctx.isAdminLike();
    *branch = currentBranchId();
    return *branch >= 1 && ctx.canAccessBranch(*branch);
}

namespace {

// How far into the name order a search looks for its page before it reads every match.
constexpr int kSearchPageReach = 2000;

// Runs the page of `built`'s rows: the page's ids are chosen over the bare rows (`inner`
// after the filter: a bound, the order; `innerBinds` its values), and the names of
// categories, brands, units and the rest are joined in for those rows only, not for every
// row the filter passes. `pageColumns` adds columns read in the page's choice and shown as
// `p.<name>` (`outerColumns`). False, with the error logged, when the read fails.
bool runItemPage(QSqlQuery& q, const ItemListSql& built, bool consolidated, int branch, const QString& outerColumns,
                 const QString& pageColumns, const QString& inner, const QVariantList& innerBinds, int offset, int limit)
{
    QString sql = built.select + outerColumns + QStringLiteral(" FROM (SELECT i.id AS pid") + pageColumns + built.rowsFrom
                  + inner + QStringLiteral(" LIMIT ? OFFSET ?) p JOIN items i ON i.id=p.pid")
                  + masterJoins().section(QStringLiteral(" FROM items i"), 1);
    if (!consolidated)
        sql += QStringLiteral(" LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                              " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?");
    sql += QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id");
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : built.binds)
        q.addBindValue(v);
    for (const QVariant& v : innerBinds)
        q.addBindValue(v);
    q.addBindValue(limit);
    q.addBindValue(qMax(0, offset));
    if (!consolidated) {
        q.addBindValue(branch);
        q.addBindValue(branch);
    }
    if (q.exec())
        return true;
    qWarning() << "getItemsPage:" << q.lastError().text();
    return false;
}

// A search's page among the first products in name order, up to the reach: `complete`
// when that is the page (it is full, or no product lies beyond the reach).
QList<QVariantMap> searchedPageNearTheStart(QSqlDatabase& m_db, const ItemListSql& built, bool consolidated, int branch,
                                            int offset, int limit, bool* complete)
{
    QList<QVariantMap> rows;
    *complete = false;
    // The product at the reach, off the name index alone; none when every product is
    // within reach, and the walk below is then the whole list.
    QSqlQuery edge(m_db);
    edge.setForwardOnly(true);
    edge.prepare(QStringLiteral("SELECT name, id FROM items INDEXED BY idx_items_name_nocase "
                                "ORDER BY name COLLATE NOCASE, id LIMIT 1 OFFSET ?"));
    edge.addBindValue(kSearchPageReach - 1);
    if (!edge.exec())
        return rows;
    const bool bounded = edge.next();
    const QVariant edgeName = bounded ? edge.value(0) : QVariant();
    const QVariant edgeId = bounded ? edge.value(1) : QVariant();
    edge.finish();
    const QString inner =
        (bounded ? QStringLiteral(" AND i.name <= ? COLLATE NOCASE AND (i.name < ? COLLATE NOCASE OR i.id <= ?)") : QString())
        + QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id");
    const QVariantList innerBinds = bounded ? QVariantList{edgeName, edgeName, edgeId} : QVariantList();
    QSqlQuery q(m_db);
    if (!runItemPage(q, built, consolidated, branch, QString(), QString(), inner, innerBinds, offset, limit))
        return rows;
    while (q.next())
        rows.append(itemListRow(q));
    // A full page within reach is the page; so is anything when nothing lies beyond.
    *complete = !bounded || rows.size() == limit;
    return rows;
}

} // namespace

QList<QVariantMap> DatabaseManager::getItemsPage(const ItemListFilter& filter, int offset, int limit, int* total)
{
    QList<QVariantMap> rows;
    int branch = 0;
    bool consolidated = false;
    if (limit <= 0 || !resolveItemListScope(&branch, &consolidated))
        return rows;
    const ItemListSql built = buildItemListSql(filter, branch, consolidated, false);
    const bool searched = !filter.search.trimmed().isEmpty();
    // A search asked for its count reads every match anyway to sort them, so its count
    // comes with the page; a plain list walks the index for the page and counts apart.
    const bool countHere = total && searched;
    if (total && !countHere)
        *total = countItems(filter);
    // A search's page without its count: the first products in name order are tried first,
    // a walk of the name index bounded by a reach, and a search that matches often fills
    // its page there, reading about as many products as it shows.
    if (searched && !countHere) {
        bool complete = false;
        rows = searchedPageNearTheStart(m_db, built, consolidated, branch, offset, limit, &complete);
        if (complete)
            return rows;
        rows.clear();
    }
    // Without a search the name index is walked and the walk stops at the page's end; with
    // one, the matches are gathered in one pass and only the page is kept in name order.
    const QString order = !searched ? QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id")
                                    : QStringLiteral(" ORDER BY +i.name COLLATE NOCASE, i.id");
    QSqlQuery q(m_db);
    if (!runItemPage(q, built, consolidated, branch, countHere ? QStringLiteral(", p.total") : QString(),
                     countHere ? QStringLiteral(", COUNT(*) OVER () AS total") : QString(), order, {}, offset, limit))
        return rows;
    const int countColumn = q.record().count() - 1;
    if (countHere)
        *total = 0;
    while (q.next()) {
        if (countHere && rows.isEmpty())
            *total = q.value(countColumn).toInt();
        rows.append(itemListRow(q));
    }
    // A page past the end has no row to carry the count.
    if (countHere && rows.isEmpty() && offset > 0)
        *total = countItems(filter);
    return rows;
}

DatabaseManager::ItemCountRead DatabaseManager::itemCountRead(const ItemListFilter& filter)
{
    ItemCountRead read;
    int branch = 0;
    bool consolidated = false;
    if (!resolveItemListScope(&branch, &consolidated))
        return read;
    // A count without a search or the low-stock mark depends only on what the listing
    // version watches, so it is kept until that changes.
    if (!filter.lowStockOnly && filter.search.trimmed().isEmpty()) {
        if (const std::optional<qint64> version = ItemListCounts::version(m_db)) {
            read.keeps = true;
            read.version = *version;
            read.key = QStringLiteral("items|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                           .arg(consolidated ? 0 : branch)
                           .arg(filter.categoryId)
                           .arg(filter.brandId)
                           .arg(filter.unitId)
                           .arg(filter.itemType.trimmed())
                           .arg(filter.activeState)
                           .arg(filter.trackSerial)
                           .arg(int(filter.stockedHereOnly))
                           .arg(int(consolidated));
            if (const std::optional<int> count = ItemListCounts::lookupKept(m_db, read.key, read.version))
                read.kept = *count;
        }
    }
    const ItemListSql built = buildItemListSql(filter, branch, consolidated, false);
    read.sql = QStringLiteral("SELECT COUNT(*)") + built.rowsFrom;
    read.binds = built.binds;
    return read;
}

int DatabaseManager::runItemCount(const QSqlDatabase& db, const ItemCountRead& read)
{
    if (read.kept)
        return *read.kept;
    if (read.sql.isEmpty())
        return 0;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(read.sql);
    for (const QVariant& v : read.binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning() << "countItems:" << q.lastError().text();
        return 0;
    }
    const int count = q.value(0).toInt();
    q.finish();
    return count;
}

void DatabaseManager::keepItemCount(const ItemCountRead& read, int count)
{
    // Kept under the version read before the count: a change meanwhile gave the list a new
    // version, under which this count is never looked up.
    if (read.keeps && !read.kept)
        ItemListCounts::storeKept(m_db, read.key, read.version, count);
}

int DatabaseManager::countItems(const ItemListFilter& filter)
{
    const ItemCountRead read = itemCountRead(filter);
    const int count = runItemCount(m_db, read);
    keepItemCount(read, count);
    return count;
}

int DatabaseManager::itemListPosition(const ItemListFilter& filter, int itemId, int within)
{
    int branch = 0;
    bool consolidated = false;
    if (itemId <= 0 || !resolveItemListScope(&branch, &consolidated))
        return -1;
    const ItemListSql built = buildItemListSql(filter, branch, consolidated, false);
    // Whether the filter lists the item at all: one row's look-up.
    QSqlQuery member(m_db);
    member.setForwardOnly(true);
    member.prepare(QStringLiteral("SELECT i.name") + built.rowsFrom + QStringLiteral(" AND i.id=?"));
    for (const QVariant& v : built.binds)
        member.addBindValue(v);
    member.addBindValue(itemId);
    if (!member.exec() || !member.next())
        return -1;
    const QString name = member.value(0).toString();
    member.finish();
    // Rows before it in the list's order (name without regard to case, then id); with a
    // reach, the walk stops there and the reach is answered.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1") + built.rowsFrom
              + QStringLiteral(" AND (i.name < ? COLLATE NOCASE OR (i.name = ? COLLATE NOCASE AND i.id < ?))")
              + (within > 0 ? QStringLiteral(" LIMIT %1").arg(within) : QString()) + QStringLiteral(")"));
    for (const QVariant& v : built.binds)
        q.addBindValue(v);
    q.addBindValue(name);
    q.addBindValue(name);
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}
