#pragma once

// What a purchase still owes, in one place. A purchase return leaves its purchase's total
// as it was (a refund lowers `paid`) and takes its value off what is owed: the due of a
// purchase is its total less what was paid, the discount allowed on the due and the value
// of its returns. Every reader of one purchase's due or status uses these terms.

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace PurchaseFigures {

// The value of the returns made against the purchase under `alias`, as an SQL term (read by
// the returns' invoice index; a return names the purchase by its number or the supplier's
// invoice number, in the purchase's branch).
inline QString returnedTerm(const QString& alias)
{
    // Two look-ups rather than one with OR, so each goes through the returns' invoice index.
    return QStringLiteral("(COALESCE((SELECT SUM(COALESCE(r.total_amount,0)) FROM purchase_returns r INDEXED BY idx_pr_po "
                          "WHERE r.purchase_invoice=%1.purchase_id AND r.branch_id=%1.branch_id),0) + "
                          "COALESCE((SELECT SUM(COALESCE(r.total_amount,0)) FROM purchase_returns r INDEXED BY idx_pr_po "
                          "WHERE COALESCE(%1.invoice_no,'')<>'' AND %1.invoice_no<>%1.purchase_id "
                          "AND r.purchase_invoice=%1.invoice_no AND r.branch_id=%1.branch_id),0))")
        .arg(alias);
}

// What the purchase under `alias` still owes, before it is floored at 0.
inline QString openTerm(const QString& alias)
{
    return QStringLiteral("(COALESCE(%1.total,0) - COALESCE(%1.paid,0) - COALESCE(%1.due_discount,0) - %2)")
        .arg(alias, returnedTerm(alias));
}

// The value of the returns made against one purchase of the branch (returnedTerm for one
// row); 0 when it has none or the read fails.
double returnedValue(const QSqlDatabase& db, const QString& purchaseId, int branchId);

// What the purchase record (DatabaseManager::getPurchase) still owes, its returns read from
// the records here: DocumentDue::ofPurchase. Its list row, its Pay Due dialog, the payment
// the data layer takes against it and the companion's all bound a payment by this.
double due(const QSqlDatabase& db, const QVariantMap& purchase);

} // namespace PurchaseFigures
