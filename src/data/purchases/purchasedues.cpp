/*
 * Settles what is owed on one purchase by money, discount or both. The amounts are checked against
 * the current due, then one transaction raises the paid figures, records what no account posting
 * will carry, posts the money to the account if one is given, and queues the purchase for sync.
 * payPurchaseDue is a stricter entry that insists on an account for money and then hands over to
 * settlePurchaseDue. An early return after the transaction has begun leaves it uncommitted.
 */
#include "data/purchases/purchasedues.h"

#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/transactionguard.h"
#include "data/purchases/purchasefigures.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

namespace PurchaseDues {

bool settlePurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod, double discount,
                       int accountId, const QString& paymentDate, const QString& description, QString* err)
{
    DatabaseManager& db = DatabaseManager::instance();
    const bool remote = db.remoteApplying();
    if (!remote && !db.requireCurrentBranchWrite(err))
        return false;
    // A negative discount counts as none, so it can never lower the discount already granted.
    discount = qMax(0.0, discount);
    const QVariantMap purchase = db.getPurchase(purchaseId);
    if (purchase.isEmpty())
        return Dues::fail(err, QStringLiteral("Purchase not found."));
    QSqlDatabase conn = db.database();
    const double paid = purchase.value(QStringLiteral("paid")).toDouble();
    const double due = PurchaseFigures::due(conn, purchase);
    // With 100 due, 90 paid and 10 discount pass, while 95 and 10 are refused. A discount alone is
    // enough, but nothing at all is not. The negated comparison also catches a NaN amount, for
    // which every comparison is false.
    if (amount < 0 || !(amount + discount > Dues::kNoAmount) || amount + discount > due + Dues::kCent)
        return Dues::fail(err, QStringLiteral("Payment + discount must be between 0 and %1.").arg(Dues::money(due)));

    TransactionGuard tx(conn, QStringLiteral("pay_purchase_due"));
    if (!tx.isActive())
        return Dues::fail(err, tx.error());
    // The order follows the placeholders in the UPDATE below. The branch predicate is appended to
    // the end of that statement, so its own values have to come after these.
    QVariantList binds{paid + amount, discount, amount, paymentMethod, purchaseId};
    const QString predicate = db.invoiceBranchPredicate(QString(), &binds, remote);
    QSqlQuery q(conn);
    // The paid figure is replaced by the new total, while the discount is added to the stored one:
    // 40 paid plus 60 now writes 100. A settlement by discount alone keeps the earlier payment
    // method.
    q.prepare(QStringLiteral("UPDATE purchases SET paid=?, due_discount=COALESCE(due_discount,0)+?, "
                             "payment_method=CASE WHEN ? > 0.0001 THEN ? ELSE payment_method END WHERE purchase_id=?")
              + predicate);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return Dues::fail(err, q.lastError().text());
    // No row changed means that the id or the branch predicate did not match.
    if (q.numRowsAffected() < 1)
        return Dues::fail(err, QStringLiteral("Purchase not found."));
    // The discount has no posting to carry it: it is a record of its own, and so is money paid
    // out of no account.
    QString recordError;
    // Paying 60 through an account gives 0 here because the posting carries it; without an account
    // the 60 goes into the record. The test must stay the same as the one before the posting, or
    // money would be counted twice or not at all.
    const double unposted = accountId > 0 && amount > Dues::kCent ? 0.0 : amount;
    if (!remote
        && !DueSettlements::record(conn, DocumentFigures::Kind::Purchase, {{purchaseId, unposted, discount, 0.0}},
                                   DueSettlements::kCollection, QString(), paymentDate,
                                   purchase.value(QStringLiteral("branch_id")).toInt(), &recordError))
        return Dues::fail(err, recordError);
    if (accountId > 0 && amount > Dues::kCent) {
        QString postError;
        const QString text =
            description.isEmpty() ? QStringLiteral("Purchase due payment — %1").arg(purchaseId) : description;
        const QString date =
            paymentDate.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : paymentDate;
        if (!db.linkPaymentToAccount(accountId, amount, false, QStringLiteral("Purchase"), text, paymentMethod,
                                     purchaseId + QStringLiteral("-DUE"), purchaseId, &postError, date))
            return Dues::fail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);
    }
    // Queued before the commit, so a payment that fails earlier never reaches this step.
    db.queuePurchaseDueSync(purchaseId);
    if (!tx.commit())
        return Dues::fail(err, tx.error());
    return true;
}

bool payPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod, double discount,
                    int accountId, const QString& paymentDate, QString* err)
{
    // A discount without money needs no account and passes.
    if (amount > Dues::kCent && accountId < 1)
        return Dues::fail(err, QStringLiteral("Select a valid account and amount."));
    const QVariantMap purchase = DatabaseManager::instance().getPurchase(purchaseId);
    if (purchase.isEmpty())
        return Dues::fail(err, QStringLiteral("Purchase not found."));
    const QString description = QStringLiteral("Supplier due payment — %1 (%2)")
                                    .arg(purchase.value(QStringLiteral("supplier_name")).toString(), purchaseId);
    return settlePurchaseDue(purchaseId, amount, paymentMethod, discount, accountId, paymentDate, description, err);
}

} // namespace PurchaseDues
