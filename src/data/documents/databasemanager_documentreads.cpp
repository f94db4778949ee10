#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/stock/stocksql.h"
#include "data/sync/syncoutbox.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// The plain reads of documents and serials that the sync payload
// builders load records with. Each area's own work builds its lists and views on top of
// them. Document reads keep to the invoice branch scope: the current branch, every
// branch for an admin in All Branches mode, and no limit while pulled data is applied or a
// record is sent as it was made (whatever branch the window shows).

namespace {

using StockSql::allRows;
using StockSql::rowMap;

QSqlQuery prepared(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        qWarning() << "document read failed:" << q.lastError().text();
    return q;
}

} // namespace

// One header of a sale, purchase or return, looked up by its number within the invoice
// branch scope. `table` and `keyColumn` are fixed names of the callers.
QVariantMap DatabaseManager::scopedDocumentHeader(const QString& table, const QString& keyColumn,
                                                  const QString& key)
{
    if (key.isEmpty())
        return {};
    QVariantList binds{key};
    const QString predicate =
        invoiceBranchPredicate(QString(), &binds, remoteApplying() || SyncOutbox::AsMadeScope::active());
    QSqlQuery q = prepared(m_db,
                           QStringLiteral("SELECT * FROM %1 WHERE %2=?").arg(table, keyColumn) + predicate,
                           binds);
    return q.isActive() && q.next() ? rowMap(q) : QVariantMap();
}

QList<QVariantMap> DatabaseManager::documentLines(const QString& table, const QString& keyColumn,
                                                  const QVariant& key)
{
    QSqlQuery q = prepared(m_db,
                           QStringLiteral("SELECT * FROM %1 WHERE %2=? ORDER BY id").arg(table, keyColumn),
                           {key});
    return allRows(q);
}

QVariantMap DatabaseManager::getSale(const QString& saleId)
{
    return scopedDocumentHeader(QStringLiteral("sales"), QStringLiteral("sale_id"), saleId);
}

QList<QVariantMap> DatabaseManager::getSaleLines(const QString& saleId)
{
    if (getSale(saleId).isEmpty())
        return {};
    return documentLines(QStringLiteral("sale_lines"), QStringLiteral("sale_id"), saleId);
}

QVariantMap DatabaseManager::getPurchase(const QString& purchaseId)
{
    return scopedDocumentHeader(QStringLiteral("purchases"), QStringLiteral("purchase_id"), purchaseId);
}

QList<QVariantMap> DatabaseManager::getPurchaseLines(const QString& purchaseId)
{
    if (getPurchase(purchaseId).isEmpty())
        return {};
    return documentLines(QStringLiteral("purchase_lines"), QStringLiteral("purchase_id"), purchaseId);
}

QVariantMap DatabaseManager::getSaleReturn(const QString& returnInvoice)
{
    return scopedDocumentHeader(QStringLiteral("sale_returns"), QStringLiteral("return_invoice"),
                                returnInvoice);
}

QList<QVariantMap> DatabaseManager::getSaleReturnItems(const QString& returnInvoice)
{
    if (getSaleReturn(returnInvoice).isEmpty())
        return {};
    return documentLines(QStringLiteral("sale_return_items"), QStringLiteral("return_invoice"),
                         returnInvoice);
}

QVariantMap DatabaseManager::getPurchaseReturn(const QString& returnInvoice)
{
    return scopedDocumentHeader(QStringLiteral("purchase_returns"), QStringLiteral("return_invoice"),
                                returnInvoice);
}

QList<QVariantMap> DatabaseManager::getPurchaseReturnItems(const QString& returnInvoice)
{
    if (getPurchaseReturn(returnInvoice).isEmpty())
        return {};
    return documentLines(QStringLiteral("purchase_return_items"), QStringLiteral("return_invoice"),
                         returnInvoice);
}

QList<QVariantMap> DatabaseManager::getAvailableSerials(int itemId)
{
    const int branchId = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (itemId <= 0 || branchId <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId)
        || !isItemAssignedToBranch(itemId, branchId))
        return {};
    QSqlQuery q = prepared(m_db,
                           QStringLiteral("SELECT * FROM item_serials WHERE item_id=? AND branch_id=? "
                                          "AND status='In Stock' ORDER BY id"),
                           {itemId, branchId});
    return allRows(q);
}
