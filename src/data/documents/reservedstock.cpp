/*
 * Sums in one grouped query what unconverted, uncancelled sale orders hold of the asked products,
 * over all live branches for an admin-like user who views them all, else over the current branch
 * only. A user without access to that branch gets an empty result, as does a failed read, which is
 * logged.
 */
#include "data/documents/reservedstock.h"

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

QHash<int, double> ReservedStock::reservedByItem(const QList<int>& itemIds)
{
    // Zero, negative and repeated ids are dropped: 7, 0, 7, 3 leaves 7 and 3.
    QList<int> ids;
    for (int id : itemIds) {
        if (id > 0 && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        return {};

    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    // Bound by position: the branch mark stands before the item marks in the SQL, so its value
    // must go in first.
    QVariantList binds;
    QString scope;
    if (ctx.isAllBranches() && ctx.isAdminLike()) {
        scope = QStringLiteral("o.branch_id IN (SELECT id FROM branches WHERE %1)")
                    .arg(QLatin1String(StockSql::kLiveBranch));
    } else {
        const int branchId = dm.currentBranchId();
        if (branchId <= 0 || !ctx.canAccessBranch(branchId))
            return {};
        scope = QStringLiteral("o.branch_id=?");
        binds.append(branchId);
    }
    QStringList marks;
    for (int id : std::as_const(ids)) {
        marks.append(QStringLiteral("?"));
        binds.append(id);
    }

    // The open orders' index is named so the planner walks the open orders only, never
    // every order line of the products; a file without that index still counts.
    QSqlQuery q(dm.database());
    q.setForwardOnly(true);
    const bool openIndex =
        q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name='idx_sale_orders_open_branch'"))
        && q.next();
    // Ends the schema read before q is prepared again for the sums.
    q.finish();
    // The bonus leaves stock at sale just as the quantity does, so it is held too.
    q.prepare(QStringLiteral("SELECT l.item_id, COALESCE(SUM(l.qty + MAX(0, COALESCE(l.bonus_qty,0))),0) "
                             "FROM sale_orders o %3JOIN sale_order_lines l ON l.order_id=o.order_id "
                             "WHERE %1 AND COALESCE(o.status,'') NOT IN ('Converted','Cancelled') "
                             "AND l.item_id IN (%2) GROUP BY l.item_id")
                  .arg(scope, marks.join(QLatin1Char(',')),
                       openIndex ? QStringLiteral("INDEXED BY idx_sale_orders_open_branch ") : QString()));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    QHash<int, double> reserved;
    if (!q.exec()) {
        qWarning().noquote() << "Reserved stock could not be read:" << q.lastError().text();
        return reserved;
    }
    while (q.next()) {
        const double qty = q.value(1).toDouble();
        if (std::isfinite(qty) && qty != 0)
            reserved.insert(q.value(0).toInt(), qty);
    }
    return reserved;
}
