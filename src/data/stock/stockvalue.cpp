/*
 * Builds SQL terms that value stock at quantity times price plus the extra worth of batches and
 * sizes, and reads such values for lists of products. The total and the average term both take
 * that extra from valuedApart. byBranch runs the total per product and branch, inView sums one
 * product's branches for the current view, and unitCost divides such a sum.
 */
#include "data/stock/stockvalue.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/sellablestock.h"
#include "data/stock/sizecost.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <cmath>

namespace StockValue {

namespace {

// What the stock is worth beyond its quantity at `price`: the medicines' batches and the
// sizes, each where the file keeps them.
QString valuedApart(const QSqlDatabase& db, const QString& item, const QString& branch, const QString& price,
                    const QString& warehouse, bool* any)
{
    // With neither kind kept the term is "0" and the flag false, which lets unitCostSql return the
    // bare price.
    const bool batches = SellableStock::batchesKept(db);
    const bool sizes = SizeCost::kept(db);
    *any = batches || sizes;
    QStringList terms;
    if (batches)
        terms << SellableStock::valueBeyondPrice(item, branch, price, warehouse);
    if (sizes)
        terms << SizeCost::valueBeyondProductCostOfSql(item, branch, price, warehouse);
    return terms.isEmpty() ? QStringLiteral("0") : terms.join(QStringLiteral(" + "));
}

} // namespace

QString heldSql(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                const QString& price, const QString& warehouse)
{
    bool any = false;
    const QString apart = valuedApart(db, item, branch, price, warehouse, &any);
    // A null quantity or price counts as 0, but the extra is still added: 10 units at 5 with 8
    // extra give 58.
    return QStringLiteral("(COALESCE(%1,0)*COALESCE(%2,0) + %3)").arg(qty, price, apart);
}

QString unitCostSql(const QSqlDatabase& db, const QString& qty, const QString& item, const QString& branch,
                    const QString& price, const QString& warehouse)
{
    bool any = false;
    const QString apart = valuedApart(db, item, branch, price, warehouse, &any);
    if (!any)
        return price;
    // Spreads the extra over the quantity: price 5, extra 8 and quantity 10 give 5.8. A zero
    // quantity becomes NULL, then 0, leaving the price.
    return QStringLiteral("(%1 + COALESCE((%2)/NULLIF(COALESCE(%3,0),0),0))").arg(price, apart, qty);
}

QHash<int, QHash<int, Held>> byBranch(const QSqlDatabase& db, const QList<int>& itemIds)
{
    QHash<int, QHash<int, Held>> out;
    if (itemIds.isEmpty())
        return out;
    QStringList marks;
    QVariantList binds;
    for (int id : itemIds) {
        marks << QStringLiteral("?");
        binds << id;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Starting from item_branches keeps a branch without a stock row, at quantity 0; a product
    // with no branch row gets no entry.
    q.prepare(QStringLiteral("SELECT ib.item_id, ib.branch_id, COALESCE(bs.qty,0), %1 FROM item_branches ib "
                             "LEFT JOIN item_branch_stock bs ON bs.item_id=ib.item_id AND bs.branch_id=ib.branch_id "
                             "WHERE ib.item_id IN (%2)")
                  .arg(heldSql(db, QStringLiteral("bs.qty"), QStringLiteral("ib.item_id"), QStringLiteral("ib.branch_id"),
                               QStringLiteral("ib.purchase_price")),
                       marks.join(QLatin1Char(','))));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "[StockValue] the products' stock could not be valued:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out[q.value(0).toInt()].insert(q.value(1).toInt(), {q.value(2).toDouble(), q.value(3).toDouble()});
    return out;
}

Held inView(const QHash<int, Held>& branches)
{
    Held held;
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    const int current = dm.branchStockActive() ? ctx.branchId() : -1;
    // Summing every branch needs current below 0 as well, so a selected branch wins even for an
    // admin.
    const bool every = current < 0 && ctx.isAllBranches() && ctx.isAdminLike();
    for (auto it = branches.cbegin(); it != branches.cend(); ++it) {
        if (every || it.key() == current) {
            held.qty += it.value().qty;
            held.value += it.value().value;
        }
    }
    return held;
}

double unitCost(const Held& held, double price)
{
    // The tolerance keeps rounding residue from becoming a divisor; negative stock still divides,
    // so -2 units worth -10 cost 5 each.
    return std::fabs(held.qty) > 1e-9 ? held.value / held.qty : price;
}

} // namespace StockValue
