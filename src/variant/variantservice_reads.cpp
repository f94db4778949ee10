/*
 * Looks up product variants in SQLite and works out their prices, stock, cost, attributes and free
 * codes. A scanned code is first turned into a variant id, then the full record is loaded by that
 * id; the size and colour matrix is built on the list of an item's variants. Stock sums go through
 * one helper, and the branch in force, from the read scope or from BranchContext, decides which
 * stock rows and prices count. Lookups answer a refused, missing or failed read with an empty map,
 * an empty list or 0, so a caller can't tell these apart. Setting an attribute is the one write
 * here; the parent stock check compares totals and changes nothing.
 */
#include "variant/variantservice.h"

#include "data/stock/sizecost.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "variant/variantservice_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Variant {

using namespace Detail;

namespace {

// The three prices of a variant for the price branch: its own branch row, then the
// product's branch row, then its base price. Only a missing (null) price falls through;
// a stored 0 is a price.
const char* const kResolvedPrices =
    "COALESCE(vbp.purchase_price, ib.purchase_price, v.purchase_price) AS purchase_price, "
    "COALESCE(vbp.sale_price, ib.sale_price, v.sale_price) AS sale_price, "
    "COALESCE(vbp.wholesale_price, ib.wholesale_price, v.wholesale_price) AS wholesale_price, ";

// Both joins are LEFT so that a variant without branch rows still comes back, with its base
// prices. The query that uses them must alias item_variants as v and bind :price_branch. When 0 is
// bound and no row is kept under branch 0, both joins come up empty and the base prices stand.
const char* const kPriceJoins =
    "LEFT JOIN item_branches ib ON ib.item_id=v.item_id AND ib.branch_id=:price_branch "
    "LEFT JOIN item_variant_branch_prices vbp ON vbp.variant_id=v.id AND vbp.branch_id=:price_branch ";

// Tells the reader of a row which branch its prices were resolved for. The subquery is NULL when
// the bound id has no branch, and COALESCE turns that into an empty text.
const char* const kPriceBranchUuid =
    "COALESCE((SELECT branch_uuid FROM branches WHERE id=:price_branch),'') AS price_branch_uuid";

// The column names and aliases of the SELECT become the keys of the map, so renaming an alias in a
// query changes what callers read. The query must already stand on a row. If two columns share a
// name, the later one wins.
QVariantMap recordOf(const QSqlQuery& q)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

// The column name is pasted into the SQL and must be a fixed name from the code; the value is
// bound. When several active variants share a code, the lowest id wins. 0 stands for not found.
int activeVariantIdBy(QSqlDatabase db, const char* column, const QString& value)
{
    const QString code = value.trimmed();
    // Without this, a blank scan would match variants whose code is stored as an empty text.
    if (code.isEmpty())
        return 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM item_variants WHERE %1=? AND is_active=1 ORDER BY id LIMIT 1")
                  .arg(QLatin1String(column)));
    q.addBindValue(code);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Looks at inactive variants too, unlike activeVariantIdBy, so a new code does not repeat that of
// a retired variant. A failed query answers false, which ends the search loops of the callers.
bool valueTaken(QSqlDatabase db, const char* column, const QString& value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM item_variants WHERE %1=? LIMIT 1").arg(QLatin1String(column)));
    q.addBindValue(value);
    return q.exec() && q.next();
}

// The values are bound by position, so the list must follow the order of the question marks in the
// SQL, with those of an appended branch clause last.
double sumStock(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

} // namespace

// Prices come from one query, then stock and attributes are added by two more. There is no filter
// on is_active: a retired variant can be loaded by id, though not by SKU or barcode.
QVariantMap VariantService::getVariant(int variantId) const
{
    if (variantId < 1)
        return {};
    const ReadScope scope = readScope();
    if (!scope.allowed)
        return {};
    // With all branches in view no single branch's prices apply, so 0 is bound and the base prices
    // show. variantsForItem differs here: it binds the branch BranchContext still holds.
    const int priceBranch = scope.all ? 0 : scope.branchId;
    QSqlQuery q(db());
    // own_min_stock carries the stored level beside the effective one, so an inherited level can
    // be told from an own one: a stored 0 with a product level of 5 gives min_stock 5 and
    // own_min_stock 0.
    q.prepare(QStringLiteral("SELECT v.id, v.item_id, v.sku, v.barcode, v.size, v.color, ") + QLatin1String(kResolvedPrices)
              // A size without its own alert level takes the product's.
              + QStringLiteral("CASE WHEN COALESCE(v.min_stock,0)>0 THEN v.min_stock ELSE COALESCE((SELECT mi.min_stock FROM items mi "
                               "WHERE mi.id=v.item_id),0) END AS min_stock, v.min_stock AS own_min_stock, "
                               "v.image_path, v.is_active, v.sort_order, v.created_at, v.updated_at, "
                               "i.name AS item_name, i.item_code AS item_code, ")
              + QLatin1String(kPriceBranchUuid)
              + QStringLiteral(" FROM item_variants v LEFT JOIN items i ON i.id=v.item_id ")
              + QLatin1String(kPriceJoins) + QStringLiteral("WHERE v.id=:id"));
    q.bindValue(QStringLiteral(":price_branch"), priceBranch);
    q.bindValue(QStringLiteral(":id"), variantId);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap row = recordOf(q);
    // A warehouse of -1 switches the warehouse filter off, so this is the stock of the whole read
    // scope.
    row.insert(QStringLiteral("stock"), variantStock(variantId, -1));
    row.insert(QStringLiteral("attributes"), variantAttributes(variantId));
    return row;
}

QVariantMap VariantService::getVariantBySku(const QString& sku) const
{
    const int id = activeVariantIdBy(db(), "sku", sku);
    return id > 0 ? getVariant(id) : QVariantMap();
}

QVariantMap VariantService::getVariantByBarcode(const QString& barcode) const
{
    const int id = activeVariantIdBy(db(), "barcode", barcode);
    return id > 0 ? getVariant(id) : QVariantMap();
}

// The barcode goes first: if a code is the barcode of one variant and the SKU of another, the
// barcode's variant is returned. The SKU is also tried when the barcode's variant could not be
// loaded.
QVariantMap VariantService::resolveBarcodeOrSku(const QString& code) const
{
    const QVariantMap byBarcode = getVariantByBarcode(code);
    return byBarcode.isEmpty() ? getVariantBySku(code) : byBarcode;
}

// Stock is summed by a subquery inside the one statement, which spares a query per variant. The
// order of the rows matters to variantMatrix, which takes its sizes and colours in the order they
// first appear.
QList<QVariantMap> VariantService::variantsForItem(int itemId, bool activeOnly) const
{
    QList<QVariantMap> rows;
    if (itemId < 1)
        return rows;
    const ReadScope scope = readScope();
    if (!scope.allowed)
        return rows;
    QVariantList stockBinds;
    QString stockScope = scopeBranchClause(scope, QStringLiteral("s"), &stockBinds);
    // Qt does not allow named and positional placeholders in one statement, and the rest of this
    // one is named. Just the first value is bound below, so the scope clause may carry at most
    // one.
    stockScope.replace(QLatin1Char('?'), QStringLiteral(":stock_branch"));
    QString sql = QStringLiteral("SELECT v.id, v.item_id, v.sku, v.barcode, v.size, v.color, ")
                  + QLatin1String(kResolvedPrices)
                  + QStringLiteral("CASE WHEN COALESCE(v.min_stock,0)>0 THEN v.min_stock ELSE COALESCE((SELECT mi.min_stock FROM items mi "
                               "WHERE mi.id=v.item_id),0) END AS min_stock, v.min_stock AS own_min_stock, "
                                   "v.image_path, v.is_active, v.sort_order, "
                                   "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s "
                                   "WHERE s.variant_id=v.id")
                  + stockScope
                  + QStringLiteral("),0) AS stock, ") + QLatin1String(kPriceBranchUuid)
                  + QStringLiteral(" FROM item_variants v ") + QLatin1String(kPriceJoins)
                  + QStringLiteral("WHERE v.item_id=:item");
    if (activeOnly)
        sql += QStringLiteral(" AND v.is_active=1");
    sql += QStringLiteral(" ORDER BY v.sort_order, v.size, v.color");
    QSqlQuery q(db());
    q.prepare(sql);
    // All Branches mode keeps the last selected branch for prices.
    q.bindValue(QStringLiteral(":price_branch"), BranchContext::instance().branchId());
    if (!stockBinds.isEmpty())
        q.bindValue(QStringLiteral(":stock_branch"), stockBinds.first());
    q.bindValue(QStringLiteral(":item"), itemId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantMap row = recordOf(q);
        // The 0 that COALESCE supplies for a variant without stock rows is an integer, while sums
        // may be real; converting gives callers a double in either case.
        row.insert(QStringLiteral("stock"), row.value(QStringLiteral("stock")).toDouble());
        rows << row;
    }
    return rows;
}

// Gives the stored values rather than the resolved ones: base prices, the raw min_stock and
// inactive variants as well, with no stock. A first query makes the rows, a second hangs each
// branch's prices on them. Where a branch has its own price row, the price fields of the variant
// are then replaced, as described below.
QList<QVariantMap> VariantService::variantsAsRecorded(int itemId) const
{
    QList<QVariantMap> rows;
    if (itemId < 1 || !ensureReady(nullptr))
        return rows;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT v.id, v.item_id, v.sku, v.barcode, v.size, v.color, v.purchase_price, v.sale_price, "
                             "v.wholesale_price, v.min_stock, v.image_path, v.is_active, v.sort_order FROM item_variants v "
                             "WHERE v.item_id=? ORDER BY v.sort_order, v.size, v.color"));
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    // Maps a variant id to its position in rows. A position stays valid while the list grows,
    // where a pointer to an element might not.
    QHash<int, qsizetype> at;
    while (q.next()) {
        at.insert(q.value(0).toInt(), rows.size());
        QVariantMap row = recordOf(q);
        row.insert(QStringLiteral("branch_prices"), QVariantList());
        rows << row;
    }
    // A branch's prices of a size go where the product goes: to the branches it is assigned to.
    q.prepare(QStringLiteral("SELECT p.variant_id, b.branch_uuid, COALESCE(b.code,''), p.purchase_price, p.sale_price, "
                             "p.wholesale_price, COALESCE(p.purchase_price, ib.purchase_price, v.purchase_price), "
                             "COALESCE(p.sale_price, ib.sale_price, v.sale_price), "
                             "COALESCE(p.wholesale_price, ib.wholesale_price, v.wholesale_price) "
                             "FROM item_variant_branch_prices p JOIN item_variants v ON v.id=p.variant_id "
                             "JOIN branches b ON b.id=p.branch_id JOIN item_branches ib ON ib.item_id=v.item_id "
                             "AND ib.branch_id=p.branch_id WHERE v.item_id=? AND COALESCE(b.branch_uuid,'')<>'' "
                             "AND (b.deleted_at IS NULL OR b.deleted_at='') ORDER BY p.branch_id"));
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        const auto found = at.constFind(q.value(0).toInt());
        if (found == at.cend())
            continue;
        QVariantMap& row = rows[*found];
        QVariantList prices = row.value(QStringLiteral("branch_prices")).toList();
        // An earlier release reads one branch's prices from the size's own fields.
        if (prices.isEmpty()) {
            // Rows come ordered by branch id, so the lowest branch with a price row fills these
            // fields. Columns 6 to 8 are resolved prices, unlike 3 to 5. With no own sale price, a
            // product branch price of 12 and a base of 10, sale_price becomes 12 while the
            // branch_prices entry has no sale_price.
            row.insert(QStringLiteral("price_branch_uuid"), q.value(1));
            row.insert(QStringLiteral("purchase_price"), q.value(6));
            row.insert(QStringLiteral("sale_price"), q.value(7));
            row.insert(QStringLiteral("wholesale_price"), q.value(8));
        }
        // A price the branch does not set of its own is left out: the size's own stands there.
        QVariantMap entry{{QStringLiteral("branch_uuid"), q.value(1)}, {QStringLiteral("branch_code"), q.value(2)}};
        for (const auto& [key, column] : {std::pair{"purchase_price", 3}, {"sale_price", 4}, {"wholesale_price", 5}})
            if (!q.value(column).isNull())
                entry.insert(QLatin1String(key), q.value(column));
        prices.append(entry);
        // toList gave a copy, so the longer list has to be put back into the row.
        row.insert(QStringLiteral("branch_prices"), prices);
    }
    return rows;
}

// Covers active variants. A size and colour pair with no variant has no cell, so a reader must
// expect gaps in the grid.
QVariantMap VariantService::variantMatrix(int itemId, int warehouseId) const
{
    QStringList sizes;
    QStringList colors;
    QVariantMap cells;
    for (QVariantMap row : variantsForItem(itemId, true)) {
        const QString size = row.value(QStringLiteral("size")).toString();
        const QString color = row.value(QStringLiteral("color")).toString();
        if (!sizes.contains(size))
            sizes << size;
        if (!colors.contains(color))
            colors << color;
        // The list already carries stock over the whole read scope; a chosen warehouse replaces it
        // at the price of one more query per variant.
        if (warehouseId > 0)
            row.insert(QStringLiteral("stock"), variantStock(row.value(QStringLiteral("id")).toInt(), warehouseId));
        // The key is size, a bar, then colour, such as M|Red. Two variants with the same pair
        // share a key, and the later one in the list takes the cell.
        cells.insert(size + QLatin1Char('|') + color, row);
    }
    return {{QStringLiteral("sizes"), sizes},
            {QStringLiteral("colors"), colors},
            {QStringLiteral("cells"), cells},
            {QStringLiteral("item_id"), itemId}};
}

double VariantService::variantStock(int variantId, int warehouseId) const
{
    if (variantId <= 0)
        return 0.0;
    const ReadScope scope = readScope();
    if (!scope.allowed)
        return 0.0;
    // The warehouse is bound twice: once for the test that switches the filter off at 0 or below,
    // once for the comparison. scopeBranchClause adds its own value after these, so its text must
    // stay at the end of the SQL.
    QVariantList binds{variantId, warehouseId, warehouseId};
    const QString clause = scopeBranchClause(scope, QStringLiteral("s"), &binds);
    return sumStock(db(),
                    QStringLiteral("SELECT COALESCE(SUM(s.quantity),0) FROM item_variant_stock s "
                                   "WHERE s.variant_id=? AND (?<=0 OR s.warehouse_id=?)")
                        + clause,
                    binds);
}

// Without a warehouse this is the plain scoped sum. With one, the current branch must be a single
// accessible one. Say the main store holds 5 and 2 lie in no warehouse: with warehouses on, the
// main store answers 7 and another store just its own units. Filing those 2 into the main store,
// as the first stock change there does, leaves the answer at 7.
double VariantService::availableVariantStock(int variantId, int warehouseId) const
{
    if (variantId <= 0)
        return 0.0;
    if (warehouseId <= 0)
        return variantStock(variantId, 0);
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return 0.0;
    // Stock kept before warehouses were switched on lies in no warehouse; it is the main
    // store's.
    return sumStock(db(),
                    QStringLiteral("SELECT COALESCE(SUM(s.quantity),0) FROM item_variant_stock s WHERE s.variant_id=? "
                                   "AND s.branch_id=? AND (s.warehouse_id=? OR (s.warehouse_id=0 AND EXISTS "
                                   "(SELECT 1 FROM settings WHERE key='warehouse_enabled' AND value='1') AND ?=(SELECT "
                                   "w.id FROM warehouses w WHERE w.branch_id=? AND w.is_main=1 ORDER BY w.id LIMIT 1)))"),
                    {variantId, branch, warehouseId, warehouseId, branch});
}

double VariantService::variantCost(int variantId) const
{
    if (variantId <= 0)
        return 0.0;
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.isAllBranches() ? 0 : ctx.branchId();
    // The cost its stock is carried at (SizeCost), without the rest of the record: a sale
    // asks for every line.
    QSqlQuery q(db());
    // The arguments are SQL fragments set into the statement, not values, so they must fit its
    // alias v and its named placeholders.
    q.prepare(QStringLiteral("SELECT ")
              + SizeCost::unitCostSql(QStringLiteral("v.id"), QStringLiteral(":price_branch"),
                                      QStringLiteral("(SELECT ib.purchase_price FROM item_branches ib WHERE "
                                                     "ib.item_id=v.item_id AND ib.branch_id=:price_branch)"))
              + QStringLiteral(" FROM item_variants v WHERE v.id=:id"));
    // The name can stand in the statement several times; one bindValue fills each place.
    q.bindValue(QStringLiteral(":price_branch"), branch);
    q.bindValue(QStringLiteral(":id"), variantId);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

// Inactive variants are left out here, whereas branchStockMatchesVariants counts them. With 4
// units on active sizes and 3 on a retired one, this gives 4 and that check uses 7.
double VariantService::itemTotalVariantStock(int itemId, int warehouseId) const
{
    if (itemId <= 0)
        return 0.0;
    const ReadScope scope = readScope();
    if (!scope.allowed)
        return 0.0;
    QVariantList binds{itemId, warehouseId, warehouseId};
    const QString clause = scopeBranchClause(scope, QStringLiteral("s"), &binds);
    return sumStock(db(),
                    QStringLiteral("SELECT COALESCE(SUM(s.quantity),0) FROM item_variant_stock s "
                                   "JOIN item_variants v ON v.id=s.variant_id WHERE v.item_id=? "
                                   "AND v.is_active=1 AND (?<=0 OR s.warehouse_id=?)")
                        + clause,
                    binds);
}

// Despite the name it writes nothing: it confirms that the product's branch stock equals the sum
// of its variants. In a stock change it has to run after both sides have moved; between the two, a
// sale of 2 would show as a difference of 2 and be refused.
bool VariantService::syncParentItemStock(int itemId, QString* err) const
{
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.branchId();
    if (itemId <= 0 || branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return fail(err, QStringLiteral("Parent variant stock sync requires an authorized current branch."));
    if (!DatabaseManager::instance().isItemAssignedToBranch(itemId, branch))
        return fail(err, QStringLiteral("Product is not assigned to the current branch."));
    return branchStockMatchesVariants(itemId, branch, err);
}

// Adds up the variants over every warehouse of the branch, including stock in none. A missing row
// counts as 0 on either side, so a product with no stock records passes. Branch access is left to
// the caller.
bool VariantService::branchStockMatchesVariants(int itemId, int branchId, QString* err) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT COALESCE((SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?),0), "
        "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s JOIN item_variants v "
        "ON v.id=s.variant_id WHERE v.item_id=? AND s.branch_id=?),0)"));
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    // Quantities are doubles, so sums built up in different orders can differ slightly; a
    // difference up to the tolerance passes.
    if (qAbs(q.value(0).toDouble() - q.value(1).toDouble()) > kQtyTolerance)
        return fail(err, QStringLiteral("Branch product stock does not match variant stock; no legacy quantity "
                                        "was overwritten."));
    return true;
}

// The base is the product's SKU, then its item code, then P and its id. SKU TS10 with size M and
// colour Red gives TS10-M-RED; if taken, TS10-M-RED-1, then -2. Nothing is reserved, so two calls
// before a save return the same text.
QString VariantService::suggestVariantSku(int itemId, const QString& size, const QString& color) const
{
    QSqlDatabase conn = db();
    QString base;
    QSqlQuery q(conn);
    q.prepare(QStringLiteral("SELECT sku, item_code FROM items WHERE id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next()) {
        base = q.value(0).toString().trimmed();
        if (base.isEmpty())
            base = q.value(1).toString().trimmed();
    }
    if (base.isEmpty())
        base = QStringLiteral("P%1").arg(itemId);
    QStringList parts{base};
    if (!size.isEmpty())
        parts << size;
    if (!color.isEmpty())
        parts << color;
    const QString first = parts.join(QLatin1Char('-')).toUpper();
    QString candidate = first;
    for (int attempt = 1; valueTaken(conn, "sku", candidate); ++attempt)
        candidate = first + QLatin1Char('-') + QString::number(attempt);
    return candidate;
}

// The same item, size and colour start from the same number, and overflow of the unsigned hash
// simply wraps. Item 1 with size M and no colour gives 1000003 * 31 + 77 = 31000170, so
// 000031000170; if taken, 000031000171 is tried next.
QString VariantService::generateVariantBarcode(int itemId, const QString& size, const QString& color) const
{
    constexpr quint64 kModulus = 1000000000000ULL;
    quint64 h = static_cast<quint64>(static_cast<qint64>(itemId)) * 1000003ULL;
    const QString text = size + color;
    for (const QChar c : text)
        h = h * 31ULL + c.unicode();
    // The remainder keeps at most 12 digits and the padding brings shorter numbers up to 12.
    // Leading zeros count, so the barcode has to be handled as text.
    const auto format = [](quint64 value) { return QString::number(value % kModulus).rightJustified(12, QLatin1Char('0')); };
    QSqlDatabase conn = db();
    QString candidate = format(h);
    for (quint64 attempt = 1; valueTaken(conn, "barcode", candidate); ++attempt)
        candidate = format(h + attempt);
    return candidate;
}

// A repeated name replaces its value. The name is trimmed, the value is kept as given. A bad id or
// a blank name returns false without setting a message in err.
bool VariantService::setVariantAttribute(int variantId, const QString& name, const QString& value, QString* err)
{
    if (!ensureReady(err))
        return false;
    const QString key = name.trimmed();
    if (variantId < 1 || key.isEmpty())
        return false;
    if (!allowVariantWrite(err))
        return false;
    QSqlDatabase conn = db();
    QSqlQuery q(conn);
    q.prepare(QStringLiteral("INSERT INTO item_variant_attributes (variant_id, attribute_name, attribute_value) "
                             "VALUES (?,?,?) ON CONFLICT(variant_id, attribute_name) DO UPDATE SET "
                             "attribute_value=excluded.attribute_value"));
    q.addBindValue(variantId);
    q.addBindValue(key);
    // Qt binds a null QString as SQL NULL, so a null value is swapped for an empty, non-null one.
    q.addBindValue(value.isNull() ? QStringLiteral("") : value);
    if (q.exec())
        return true;
    // Without the unique index (a database whose rows already repeated a name) the
    // upsert has no conflict target; replace the row by hand.
    QSqlQuery del(conn);
    // Takes out each row of that name, so repeated names shrink to the one row inserted next.
    del.prepare(QStringLiteral("DELETE FROM item_variant_attributes WHERE variant_id=? AND attribute_name=?"));
    del.addBindValue(variantId);
    del.addBindValue(key);
    del.exec();
    QSqlQuery ins(conn);
    ins.prepare(QStringLiteral("INSERT INTO item_variant_attributes (variant_id, attribute_name, attribute_value) "
                               "VALUES (?,?,?)"));
    ins.addBindValue(variantId);
    ins.addBindValue(key);
    ins.addBindValue(value.isNull() ? QStringLiteral("") : value);
    if (!ins.exec())
        return fail(err, ins.lastError().text());
    return true;
}

// Reading by id matters when a name is repeated: insert replaces the earlier value, so the newest
// row wins. The map itself is sorted by name, so callers do not see the stored order.
QVariantMap VariantService::variantAttributes(int variantId) const
{
    QVariantMap attributes;
    if (variantId < 1)
        return attributes;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT attribute_name, attribute_value FROM item_variant_attributes "
                             "WHERE variant_id=? ORDER BY id"));
    q.addBindValue(variantId);
    if (!q.exec())
        return attributes;
    while (q.next())
        attributes.insert(q.value(0).toString(), q.value(1).toString());
    return attributes;
}

} // namespace Variant
