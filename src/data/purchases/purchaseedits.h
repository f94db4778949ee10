#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Saving an edited purchase invoice on the data layer's connection.
namespace PurchaseEdits {

// Replaces a posted purchase of the current branch with `header` and `lines`: branch, bin,
// model and variant stock move by the difference, serial rows are reconciled, the
// purchase's receipts are re-priced and only a changed paid amount is posted (from
// `_cash_account_id`; a lowered one, without it, back into the account it was paid from).
// Refused while a return or an RMA case names the purchase; on refusal nothing is written
// and *err says why. A pulled edit (`_sync_remote_import` while pulled records are
// applied) rewrites lines, serial rows, batches and header only.
bool updatePurchase(const QString& purchaseId, const QVariantMap& header, const QList<QVariantMap>& lines,
                    QString* err = nullptr);

} // namespace PurchaseEdits
