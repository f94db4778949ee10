/*
 * Works out the value returned against one purchase and, from that, what the purchase still owes,
 * using the header's SQL term so a single row and a larger query reckon returns alike.
 */
#include "data/purchases/purchasefigures.h"

#include "core/documentdue.h"

#include <QSqlQuery>
#include <QVariant>

namespace PurchaseFigures {

double returnedValue(const QSqlDatabase& db, const QString& purchaseId, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM purchases p WHERE p.purchase_id=? AND p.branch_id=?")
                  .arg(returnedTerm(QStringLiteral("p"))));
    q.addBindValue(purchaseId);
    q.addBindValue(branchId);
    // A purchase that is not found in the branch gives 0.0 as well.
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

double due(const QSqlDatabase& db, const QVariantMap& purchase)
{
    // The record must carry its branch_id: without it toInt gives 0 and the look-up runs for
    // branch 0.
    const double returned = returnedValue(db, purchase.value(QStringLiteral("purchase_id")).toString(),
                                          purchase.value(QStringLiteral("branch_id")).toInt());
    return DocumentDue::ofPurchase(purchase.value(QStringLiteral("total")).toDouble(),
                                   purchase.value(QStringLiteral("paid")).toDouble(),
                                   purchase.value(QStringLiteral("due_discount")).toDouble(), returned);
}

} // namespace PurchaseFigures
