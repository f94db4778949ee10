/*
 * Lists the sale orders that hold no branch and maps one of them to the branch the administrator
 * is working in. The mapping checks the caller's rights and the target branch first, then opens a
 * transaction in which it looks for anything tied to the order that already belongs to another
 * branch. Only when nothing conflicts does it note which postings and items will change, update
 * the rows and queue the sync records. That order matters: the updates remove the very condition
 * by which the rows to move are found.
 */
#include "data/documents/legacysaleorders.h"

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

#include <set>

// Sale orders from before branches existed have no branch, so no branch's list shows
// them. An administrator gives such an order the branch they work in, and its advance
// postings and reserved serials without a branch go with it, in one transaction.

using namespace StockSql;

namespace {

// The branch of the linked document (its table and id column fixed here) must be the
// chosen one; a missing document does not block.
bool linkedDocumentInBranch(const QSqlDatabase& db, const char* table, const char* idColumn, const QString& id,
                            int branchId, QString* err)
{
    // An order with no source quotation or no converted sale has nothing to compare, so an empty
    // id passes.
    if (id.isEmpty())
        return true;
    QSqlQuery q(db);
    // The table and column names are put into the SQL text, so they must stay literals from the
    // callers; only the id is bound. A linked document whose own branch is NULL reads as 0 and
    // blocks the mapping, since the chosen branch is at least 1.
    if (!run(q,
             QStringLiteral("SELECT COALESCE(branch_id,0) FROM %1 WHERE %2=?")
                 .arg(QLatin1String(table), QLatin1String(idColumn)),
             {id}))
        return fail(err, q.lastError().text());
    while (q.next()) {
        if (q.value(0).toInt() != branchId)
            return fail(err, QStringLiteral("Linked %1 does not confirm the selected branch; resolve that record first.")
                                 .arg(QLatin1String(table)));
    }
    return true;
}

// False (with the statement's error) when the read failed; else whether a non-zero
// branch other than `branchId` was found.
bool otherBranchFound(QSqlQuery& q, const QString& sql, const QString& orderId, int branchId, bool* found)
{
    *found = false;
    // The return value tells only whether the read worked; the answer is in `found`. With branch 2
    // chosen, rows {2} leave it false and rows {2, 3} set it true.
    if (!run(q, sql, {orderId}))
        return false;
    while (q.next()) {
        if (q.value(0).toInt() != branchId)
            *found = true;
    }
    return true;
}

} // namespace

QList<QVariantMap> LegacySaleOrders::getUnassignedSaleOrders()
{
    // A caller without the rights gets an empty list, the same result as a failed query or no such
    // orders.
    if (!BranchContext::instance().isAdminLike())
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    // NULL and 0 both count as no branch, here and in every check of the mapping below.
    if (!q.exec(QStringLiteral("SELECT order_id, customer_name, customer_phone, order_date, delivery_date, total, status, "
                               "source_quotation, converted_sale, branch_id FROM sale_orders "
                               "WHERE COALESCE(branch_id,0)=0 ORDER BY id DESC")))
        return {};
    return allRows(q);
}

bool LegacySaleOrders::assignLegacySaleOrderBranch(const QString& orderId, int branchId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    // A branch of 0 would leave the order unassigned, so it is refused here. The id is trimmed
    // only for this test; the queries use it as given.
    if (orderId.trimmed().isEmpty() || branchId < 1)
        return fail(err, QStringLiteral("Select an order and branch."));
    const BranchContext& ctx = BranchContext::instance();
    if (!ctx.isAdminLike())
        return fail(err, QStringLiteral("Only an administrator can map a legacy sale order."));
    // Being an administrator is not enough: the target must also be the branch now selected.
    // Someone working in branch 2 cannot map an order to branch 3, nor map anything while all
    // branches are selected.
    if (ctx.isAllBranches() || branchId != ctx.branchId() || !ctx.canAccessBranch(branchId))
        return fail(err, QStringLiteral("Legacy mapping requires an authorized selected branch."));
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                            "AND (deleted_at IS NULL OR deleted_at='')"),
             {branchId})
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Target branch is not active.")));

    TransactionGuard tx(db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // The branch condition makes an order that already has a branch look the same as a missing
    // one, so an order is never mapped a second time.
    if (!run(q,
             QStringLiteral("SELECT COALESCE(source_quotation,''), COALESCE(converted_sale,'') FROM sale_orders "
                            "WHERE order_id=? AND COALESCE(branch_id,0)=0"),
             {orderId})
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Legacy sale order is missing or already assigned.")));
    const QString sourceQuotation = q.value(0).toString();
    const QString convertedSale = q.value(1).toString();
    // Both values are copied out before this, because the same query object runs the statements
    // that follow.
    q.finish();

    QString linkErr;
    if (!linkedDocumentInBranch(db, "sales", "sale_id", convertedSale, branchId, &linkErr)
        || !linkedDocumentInBranch(db, "quotations", "quotation_id", sourceQuotation, branchId, &linkErr))
        return fail(err, linkErr.isEmpty() ? QStringLiteral("Linked branch ownership conflict.") : linkErr);

    bool elsewhere = false;
    // Postings without a branch are left out because they are no conflict: they are moved further
    // down. Postings already in the chosen branch pass too.
    if (!otherBranchFound(q,
                          QStringLiteral("SELECT DISTINCT branch_id FROM account_transactions WHERE reference=? "
                                         "AND type='Sale Order Advance' AND COALESCE(branch_id,0)<>0"),
                          orderId, branchId, &elsewhere))
        return fail(err, errorText(q, QStringLiteral("Could not read the order's advance postings.")));
    if (elsewhere)
        return fail(err, QStringLiteral("A linked sale-order advance belongs to another branch; resolve it before "
                                        "mapping."));
    if (!otherBranchFound(q,
                          QStringLiteral("SELECT DISTINCT branch_id FROM item_serials WHERE ref_note=? "
                                         "AND status='Reserved' AND COALESCE(branch_id,0)<>0"),
                          orderId, branchId, &elsewhere))
        return fail(err, errorText(q, QStringLiteral("Could not read the order's reserved serials.")));
    if (elsewhere)
        return fail(err, QStringLiteral("A reserved serial linked to this order belongs to another branch; resolve "
                                        "it before mapping."));

    // What moves, so the other devices learn of it too.
    QList<int> movedPostings;
    std::set<int> itemsWithMovedSerials;
    // The ids have to be collected before the UPDATE below: once the postings carry the new
    // branch, this condition no longer finds them, and nothing would tell them from postings that
    // were in the branch before.
    if (!run(q,
             QStringLiteral("SELECT id FROM account_transactions WHERE reference=? AND type='Sale Order Advance' "
                            "AND COALESCE(branch_id,0)=0"),
             {orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the order's advance postings.")));
    while (q.next())
        movedPostings.append(q.value(0).toInt());
    if (!run(q,
             QStringLiteral("SELECT DISTINCT item_id FROM item_serials WHERE ref_note=? AND status='Reserved' "
                            "AND COALESCE(branch_id,0)=0"),
             {orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not read the order's reserved serials.")));
    while (q.next())
        itemsWithMovedSerials.insert(q.value(0).toInt());

    if (!run(q,
             QStringLiteral("UPDATE account_transactions SET branch_id=? WHERE reference=? AND type='Sale Order Advance' "
                            "AND COALESCE(branch_id,0)=0"),
             {branchId, orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not move the order's advance postings.")));
    if (!run(q,
             QStringLiteral("UPDATE item_serials SET branch_id=? WHERE ref_note=? AND status='Reserved' "
                            "AND COALESCE(branch_id,0)=0"),
             {branchId, orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not move the order's reserved serials.")));
    // The condition on the branch is repeated so that the write itself cannot replace a branch the
    // order already has.
    if (!run(q,
             QStringLiteral("UPDATE sale_orders SET branch_id=?, updated_at=datetime('now','localtime') "
                            "WHERE order_id=? AND COALESCE(branch_id,0)=0"),
             {branchId, orderId}))
        return fail(err, errorText(q, QStringLiteral("Sale order mapping was concurrently changed.")));
    // An UPDATE that matches no row still succeeds, so the count is what shows that exactly one
    // order was mapped.
    if (q.numRowsAffected() != 1)
        return fail(err, QStringLiteral("Sale order mapping was concurrently changed."));

    // The outbox rows commit with the mapping.
    for (int postingId : std::as_const(movedPostings))
        dm.queueAccountTransactionUpsert(postingId);
    // Serials are queued by their item: an item with five moved serials gets one record, not five.
    for (int itemId : itemsWithMovedSerials)
        dm.queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
    // Read after the UPDATE, so that the queued order is not built from the row as it stood
    // without a branch.
    QVariantMap payload = dm.getSaleOrder(orderId);
    payload.insert(QStringLiteral("lines"), DatabaseManager::syncLinesVariant(dm.getSaleOrderLines(orderId)));
    dm.queueLocalSyncRecord(QStringLiteral("sale_order"), orderId, QStringLiteral("update"), payload, QString());
    // `err` is written only when the commit fails; a successful commit short-circuits past it.
    return tx.commit() || fail(err, tx.error());
}
