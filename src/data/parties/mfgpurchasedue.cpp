#include "data/parties/mfgpurchasedue.h"

#include "data/databasemanager.h"
#include "data/parties/duehelpers.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

bool mfgDueFail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// The row as it now stands, with its branch, for the other devices.
QVariantMap mfgRowRecord(const QSqlDatabase& db, const QString& table, qlonglong rowId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE rowid=?").arg(table));
    q.addBindValue(rowId);
    QVariantMap record;
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            record.insert(r.fieldName(i), r.value(i));
    }
    return record;
}

} // namespace

bool MfgPurchaseDue::recordPayment(const QString& purchaseNo, const QString& date, double amount,
                                   const QString& method, int accountId, const QString& payRef, int branchId,
                                   QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    // The payment row carries its branch, so that each device sees it with its purchase.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, payment_date, amount, method, "
                             "account_id, pay_ref, branch_id) VALUES (?,?,?,?,?,?,?)"));
    q.addBindValue(purchaseNo);
    q.addBindValue(date);
    q.addBindValue(amount);
    q.addBindValue(method);
    q.addBindValue(accountId);
    q.addBindValue(payRef);
    q.addBindValue(branchId);
    if (!q.exec())
        return mfgDueFail(err, q.lastError().text());
    const qlonglong paymentRow = q.lastInsertId().toLongLong();

    q.prepare(QStringLiteral("SELECT rowid FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    const qlonglong purchaseRow = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();

    // Both rows go to the other devices with the posting, inside the caller's transaction.
    QVariantMap purchase = mfgRowRecord(db, QStringLiteral("mfg_purchases"), purchaseRow);
    purchase.insert(QStringLiteral("branch_id"), branchId);
    QVariantMap payment = mfgRowRecord(db, QStringLiteral("mfg_purchase_payments"), paymentRow);
    payment.insert(QStringLiteral("branch_id"), branchId);
    if (dm.isRemoteSyncInProgress())
        return true;
    if (dm.queueLocalSyncRecord(QStringLiteral("mfg_purchase"), purchaseNo, QStringLiteral("update"), purchase, QString())
            .isEmpty()
        || dm.queueLocalSyncRecord(QStringLiteral("mfg_purchase_payment"), purchaseNo + QLatin1Char('/') + payRef,
                                   QStringLiteral("create"), payment,
                                   QString())
               .isEmpty())
        return mfgDueFail(err, QStringLiteral("The payment could not be queued for sync."));
    return true;
}

bool MfgPurchaseDue::isMfgPurchaseNo(const QString& purchaseNo)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    if (purchaseNo.trimmed().isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_purchases WHERE purchase_no=? LIMIT 1"));
    q.addBindValue(purchaseNo);
    return q.exec() && q.next();
}

bool MfgPurchaseDue::payMfgPurchaseDue(const QString& purchaseNo, double amount, const QString& method, int accountId,
                                       QString* err)
{
    if (!(amount > Dues::kNoAmount))
        return mfgDueFail(err, QStringLiteral("Enter a valid amount."));
    if (accountId <= 0)
        return mfgDueFail(err, QStringLiteral("Select a payment account."));
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    const int branchId = dm.currentBranchId();

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rowid, supplier, due_amount FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return mfgDueFail(err, QStringLiteral("Purchase not found."));
    const qlonglong purchaseRow = q.value(0).toLongLong();
    const QString supplier = q.value(1).toString();
    const double due = q.value(2).toDouble();
    q.finish();
    if (amount > due + Dues::kCent)
        return mfgDueFail(err, QStringLiteral("Amount exceeds the due of this purchase."));

    int count = 0;
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments WHERE purchase_no=?"));
    q.addBindValue(purchaseNo);
    if (q.exec() && q.next())
        count = q.value(0).toInt();
    q.finish();
    const QString payRef = QStringLiteral("%1-PAY%2").arg(purchaseNo).arg(count + 1);

    TransactionGuard tx(db, QStringLiteral("pay_mfg_purchase_due"));
    if (!tx.isActive())
        return mfgDueFail(err, tx.error());
    QString postError;
    if (!dm.linkPaymentToAccount(accountId, amount, false, QStringLiteral("MfgPurchase"),
                                 QStringLiteral("Mfg purchase payment \u2014 %1 (%2)").arg(supplier, purchaseNo), method,
                                 payRef, purchaseNo, &postError, QString()))
        return mfgDueFail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);

    q.prepare(QStringLiteral("UPDATE mfg_purchases SET paid_amount = COALESCE(paid_amount,0) + ?, "
                             "due_amount = MAX(0, net_total - (COALESCE(paid_amount,0) + ?)), payment_method = ? "
                             "WHERE rowid=?"));
    q.addBindValue(amount);
    q.addBindValue(amount);
    q.addBindValue(method);
    q.addBindValue(purchaseRow);
    if (!q.exec())
        return mfgDueFail(err, q.lastError().text());
    if (!recordPayment(purchaseNo, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), amount, method,
                       accountId, payRef, branchId, err))
        return false;
    if (!tx.commit())
        return mfgDueFail(err, tx.error());
    return true;
}
