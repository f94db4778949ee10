/*
 * Finds a product by its whole SKU by adding conditions to the product list's own query and
 * reading the row with the list's own reader. Blank text, a closed database, a refused branch and
 * a failed query all end in an empty map.
 */
#include "data/catalogue/itemcodereads.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistsql.h"
#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace ItemCodeReads {

QVariantMap listedItemBySku(const QString& sku)
{
    const QString text = sku.trimmed();
    DatabaseManager& dm = DatabaseManager::instance();
    if (text.isEmpty() || !dm.isOpen())
        return {};
    const BranchContext& ctx = BranchContext::instance();
    const bool consolidated = ctx.isAllBranches();
    const int branch = consolidated ? 0 : dm.currentBranchId();
    // Checked before the SQL is built: all branches need an admin-like user, one branch needs a
    // valid id and access to it.
    if (consolidated ? !ctx.isAdminLike() : (branch < 1 || !ctx.canAccessBranch(branch)))
        return {};
    const ItemListSql built = buildItemListSql(DatabaseManager::ItemListFilter(), branch, consolidated, false);
    // The candidates come off the SKU index; the list's own scope then keeps or drops them.
    const QString sql = built.select + built.from
                        + QStringLiteral(" AND i.id IN (SELECT id FROM items WHERE sku=? COLLATE NOCASE)"
                                         " AND i.is_active<>0"
                                         " ORDER BY CASE WHEN i.barcode=? OR i.sku=? OR i.item_code=? THEN 0 ELSE 1 END,"
                                         " i.name COLLATE NOCASE, i.id LIMIT 1");
    // The list's placeholders come first in the SQL, so its values do too. The text follows four
    // times: for the SKU match and the three ORDER BY comparisons.
    QVariantList binds = built.binds;
    binds << text << text << text << text;
    QSqlQuery q(dm.database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "Product by SKU:" << q.lastError().text();
        return {};
    }
    return q.next() ? itemListRow(q) : QVariantMap();
}

} // namespace ItemCodeReads
