#include "data/stock/transferitems.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistsql.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace TransferItems {

QList<QVariantMap> sourcePage(int sourceBranchId, const QString& search, int limit)
{
    QList<QVariantMap> rows;
    DatabaseManager& db = DatabaseManager::instance();
    if (sourceBranchId < 1 || limit < 1)
        return rows;
    // The same rule as the branch's stock figures: the selected branch, or one the user
    // may work in.
    if (sourceBranchId != db.currentBranchId() && !BranchContext::instance().canAccessBranch(sourceBranchId))
        return rows;

    DatabaseManager::ItemListFilter filter;
    filter.search = search;
    // The source branch's stock and price rows are the ones joined in; the list is not
    // limited to products assigned to the selected branch.
    const ItemListSql built = buildItemListSql(filter, sourceBranchId, false, true);
    // None of these may lead the planner away from the name index: where nearly every
    // product is active, an index on that column would read and sort the whole catalogue
    // for one page.
    const QString sendable = QStringLiteral(" AND +i.is_active=1 AND +COALESCE(i.track_serial,0)=0"
                                            " AND COALESCE(i.item_type,'')<>'Service' AND COALESCE(bst.qty,0)>0.0001");
    // Without a search the name index is walked and stops at the page's end; with one, the
    // matches are gathered in one pass and only the page is kept in name order.
    const QString order = search.trimmed().isEmpty() ? QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id")
                                                     : QStringLiteral(" ORDER BY +i.name COLLATE NOCASE, i.id");
    const QString sql = built.select + QStringLiteral(" FROM (SELECT i.id AS pid") + built.rowsFrom + sendable
                        + order + QStringLiteral(" LIMIT ?) p JOIN items i ON i.id=p.pid")
                        + itemRecordSql().joins.section(QStringLiteral(" FROM items i"), 1)
                        + QStringLiteral(" LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                                         " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?"
                                         " ORDER BY i.name COLLATE NOCASE, i.id");
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : built.binds)
        q.addBindValue(v);
    q.addBindValue(limit);
    q.addBindValue(sourceBranchId);
    q.addBindValue(sourceBranchId);
    if (!q.exec()) {
        qWarning() << "TransferItems::sourcePage:" << q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append(itemListRow(q));
    return rows;
}

} // namespace TransferItems
