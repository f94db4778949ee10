/*
 * Turns the filters and the current branch into one FROM and WHERE text with its bound values, and
 * runs it three ways: for a page of rows, for the number of matches and for the place of one item.
 * All three take their text from listSource, so they agree on which items are listed; page and
 * position must also keep to the same order, the name without case and then the id. The values are
 * bound by position, so each piece of SQL appends its own in the order of its question marks. A
 * failed query looks to the caller like an empty list or an item that is not listed.
 */
#include "data/stockreportreads.h"

#include "data/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace StockReportReads {

namespace {

// FROM and WHERE of the list with their bound values; false when the list is empty
// whatever the filters (no usable branch).
bool listSource(const Filters& f, QString* source, QVariantList* binds, bool* searching)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    const bool consolidated = ctx.isAllBranches();
    const int branch = dm.currentBranchId();
    QString sql;
    QString stockExpr;
    if (consolidated) {
        if (!ctx.isAdminLike())
            return false;
        // Stock held under a branch id that is not in branches stays out of the sum, and an item
        // with no stock rows counts as 0.
        stockExpr = QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                   "AND bs.branch_id IN (SELECT id FROM branches)),0)");
        sql = QStringLiteral(" FROM items i WHERE EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id "
                             "AND ibs.branch_id IN (SELECT id FROM branches))");
        // A current branch above zero still narrows the consolidated list to that branch's items,
        // while stockExpr goes on summing over the branches.
        if (branch > 0) {
            sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM item_branches ibc WHERE ibc.item_id=i.id "
                                  "AND ibc.branch_id=?)");
            *binds << branch;
        }
    } else {
        if (branch < 1 || !ctx.canAccessBranch(branch))
            return false;
        // The left join keeps items that have no stock row in the branch, and their quantity reads
        // as 0. The item_branches join decides membership. Both joins ask for the branch, so it is
        // bound twice.
        stockExpr = QStringLiteral("COALESCE(bst.qty,0)");
        sql = QStringLiteral(" FROM items i LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                             " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?"
                             " WHERE ibp.id IS NOT NULL");
        *binds << branch << branch;
    }
    // Both texts above already hold a WHERE, so each filter from here on can start with AND. An id
    // of zero or less means no filter.
    if (f.categoryId > 0) {
        sql += QStringLiteral(" AND i.category_id=?");
        *binds << f.categoryId;
    }
    if (f.brandId > 0) {
        sql += QStringLiteral(" AND i.brand_id=?");
        *binds << f.brandId;
    }
    if (f.unitId > 0) {
        sql += QStringLiteral(" AND i.unit_id=?");
        *binds << f.unitId;
    }
    const QString type = f.itemType.trimmed();
    if (!type.isEmpty()) {
        sql += QStringLiteral(" AND i.item_type=?");
        *binds << type;
    }
    // Only 0 and 1 filter; any other value lists both states.
    if (f.activeState == 0 || f.activeState == 1) {
        sql += QStringLiteral(" AND i.is_active=?");
        *binds << f.activeState;
    }
    if (f.trackSerial == 0 || f.trackSerial == 1) {
        sql += QStringLiteral(" AND i.track_serial=?");
        *binds << f.trackSerial;
    }
    // stockExpr carries no question marks, so it can be put in twice without changing the binds.
    // With a min_stock of 5, a stock of 5 is listed and 6 is not; with a min_stock of 0, only a
    // stock of 0 or less is.
    if (f.lowStockOnly) {
        sql += QStringLiteral(" AND i.item_type!='Service' AND i.item_type!='Menu' AND (%1<=0 OR "
                              "(i.min_stock>0 AND %1<=i.min_stock))")
                   .arg(stockExpr);
    }
    const QString text = f.search.trimmed();
    if (!text.isEmpty()) {
        const QString pattern = StockSql::likeContains(text);
        sql += QStringLiteral(
            " AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' OR i.barcode LIKE ? ESCAPE '\\'"
            " OR i.model LIKE ? ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\'"
            " OR i.id IN (SELECT sr.item_id FROM item_serials sr WHERE sr.serial_no LIKE ? ESCAPE '\\')"
            " OR i.id IN (SELECT iv.item_id FROM item_variants iv"
            " WHERE iv.sku LIKE ? ESCAPE '\\' OR iv.barcode LIKE ? ESCAPE '\\'))");
        // One value for each LIKE above: five item columns, the serial number and two variant
        // columns. Another searched column needs this count raised with it.
        for (int i = 0; i < 8; ++i)
            *binds << pattern;
    }
    *source = sql;
    *searching = !text.isEmpty();
    return true;
}

bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "Stock report list:" << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

QList<Entry> page(const Filters& filters, int limit, int offset)
{
    QList<Entry> rows;
    QString source;
    QVariantList binds;
    bool searching = false;
    // SQLite reads a negative LIMIT as no limit at all, so such a value must not reach the query.
    if (limit <= 0 || !listSource(filters, &source, &binds, &searching))
        return rows;
    // Without a search the name index gives the page in order and stops there; a search
    // can match anywhere, so its matches are gathered in one pass and then sorted.
    const QString order = searching ? QStringLiteral(" ORDER BY +i.name COLLATE NOCASE, i.id")
                                    : QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id");
    binds << limit << qMax(0, offset);
    QSqlQuery q(DatabaseManager::instance().database());
    if (!run(q, QStringLiteral("SELECT i.id, i.name, i.sku") + source + order + QStringLiteral(" LIMIT ? OFFSET ?"),
             binds))
        return rows;
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return rows;
}

int count(const Filters& filters)
{
    QString source;
    QVariantList binds;
    bool searching = false;
    if (!listSource(filters, &source, &binds, &searching))
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    // The condition covers both calls, so the value is read only when the query ran and gave a
    // row.
    return run(q, QStringLiteral("SELECT COUNT(*)") + source, binds) && q.next() ? q.value(0).toInt() : 0;
}

// Finds the zero-based place by counting the rows sorted before the item. With Apple (id 4), apple
// (id 9) and Bolt (id 2) listed, id 9 gives 1 and id 2 gives 2.
int position(const Filters& filters, int itemId)
{
    QString source;
    QVariantList binds;
    bool searching = false;
    if (itemId <= 0 || !listSource(filters, &source, &binds, &searching))
        return -1;
    QSqlQuery q(DatabaseManager::instance().database());
    QVariantList listed = binds;
    listed << itemId;
    // No row means that the filters leave the item out, which gives -1 just as a failed query
    // does.
    if (!run(q, QStringLiteral("SELECT i.name") + source + QStringLiteral(" AND i.id=?"), listed) || !q.next())
        return -1;
    const QVariant name = q.value(0);
    q.finish();
    // Rows before it in the list's order: a smaller name (case ignored), or the same
    // name and a smaller id. A missing name sorts first, as in the list.
    QVariantList before = binds;
    QString sql = QStringLiteral("SELECT COUNT(*)") + source;
    // In SQL a comparison with NULL is never true, so a missing name can't go through the
    // comparisons of the other case.
    if (name.isNull()) {
        sql += QStringLiteral(" AND i.name IS NULL AND i.id<?");
        before << itemId;
    } else {
        sql += QStringLiteral(" AND (i.name IS NULL OR i.name<? COLLATE NOCASE OR (i.name=? COLLATE NOCASE AND i.id<?))");
        before << name << name << itemId;
    }
    return run(q, sql, before) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace StockReportReads
