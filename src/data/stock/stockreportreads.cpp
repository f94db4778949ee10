#include "data/stock/stockreportreads.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/catalogue/itemlistsql.h"
#include "data/stock/stocksql.h"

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
    if (consolidated ? !ctx.isAdminLike() : (branch < 1 || !ctx.canAccessBranch(branch)))
        return false;
    const ItemListSql built = buildItemListSql(f, branch, consolidated, false);
    *source = built.from;
    *binds = built.binds;
    // All Branches lists the products of the branch last selected among those of any branch.
    if (consolidated && branch > 0) {
        *source += QStringLiteral(" AND EXISTS (SELECT 1 FROM item_branches ibc WHERE ibc.item_id=i.id "
                                  "AND ibc.branch_id=?)");
        *binds << branch;
    }
    *searching = !f.search.trimmed().isEmpty();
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
    return run(q, QStringLiteral("SELECT COUNT(*)") + source, binds) && q.next() ? q.value(0).toInt() : 0;
}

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
    if (!run(q, QStringLiteral("SELECT i.name") + source + QStringLiteral(" AND i.id=?"), listed) || !q.next())
        return -1;
    const QVariant name = q.value(0);
    q.finish();
    // Rows before it in the list's order: a smaller name (case ignored), or the same
    // name and a smaller id. A missing name sorts first, as in the list.
    QVariantList before = binds;
    QString sql = QStringLiteral("SELECT COUNT(*)") + source;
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
