/*
 * Settles the due of one material purchase. payMfgPurchaseDue checks the input, reads the purchase
 * in the current branch and takes a reference from nextPaymentRef; then, in one transaction, it
 * posts to the account, moves the purchase's paid and due figures and adds the payment row through
 * recordPayment. The same reference goes into the posting and the payment row, which ties the two
 * together. Failures come back as false with a text in `err`, or as an empty string from
 * nextPaymentRef. recordPayment opens no transaction itself, so its caller has to hold one.
 */
#include "data/parties/mfgpurchasedue.h"

#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/parties/duehelpers.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// `err` may be null, and then the text is dropped. The constant false lets a caller report and
// leave in one return statement.
bool mfgDueFail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace

bool MfgPurchaseDue::recordPayment(const QString& purchaseNo, const QString& date, double amount,
                                   const QString& method, int accountId, const QString& payRef, int branchId,
                                   QString* err)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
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
    // The payment marks its purchase for the manufacturing sync pass (a schema trigger, in
    // this same transaction): the purchase goes to the other devices whole, with its items
    // and every payment.
    return true;
}

QString MfgPurchaseDue::nextPaymentRef(const QSqlDatabase& db, const QString& purchaseNo, bool refund)
{
    const QString stem = purchaseNo + QLatin1Char('-');
    // The purchase's own payment rows, every branch: a handful, found by number.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pay_ref FROM mfg_purchase_payments WHERE purchase_no=?"));
    q.addBindValue(purchaseNo);
    if (!q.exec())
        return QString();
    // Two figures are kept because a row whose reference does not parse still counts as a row.
    // With PAY1, PAY3 and one blank reference, highest is 3 and rows is 3, so the first number
    // tried is 4.
    qlonglong highest = 0;
    qlonglong rows = 0;
    while (q.next()) {
        ++rows;
        const QString ref = q.value(0).toString();
        if (!ref.startsWith(stem))
            continue;
        const QString rest = ref.mid(stem.size());
        if (!rest.startsWith(QLatin1String("PAY")) && !rest.startsWith(QLatin1String("REF")))
            continue;
        // Payments and refunds share one counter, so PAY2 is followed by REF3 and not REF1.
        // Cutting at the dash drops a device suffix: PAY4-D2 gives 4.
        const QString digits = rest.mid(3).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const qlonglong n = digits.toLongLong(&ok);
        if (ok)
            highest = qMax(highest, n);
    }
    q.finish();
    // A number that names another device was drawn there, and that device pays it too.
    static const QRegularExpression taggedNumber(QStringLiteral("^[A-Za-z]+-([^-]+)-\\d+$"));
    const QRegularExpressionMatch tagged = taggedNumber.match(purchaseNo);
    const QString ownTag = DatabaseManager::numberingDeviceTag();
    // With the own tag D2, the number AB-D1-15 captures D1 and gets the suffix -D2. AB-D2-15 gets
    // none, nor does AB-15, which has no tag to match.
    const QString suffix =
        tagged.hasMatch() && tagged.captured(1) != ownTag ? QLatin1Char('-') + ownTag : QString();
    QSqlQuery taken(db);
    taken.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM payment_links WHERE pay_ref=?) "
                                 "OR EXISTS(SELECT 1 FROM account_transactions WHERE reference=?)"));
    // At most 999 numbers are tried: from 4 to 1002 when the higher figure is 3. The candidate is
    // bound twice, once for each table looked at. An empty result means that they are all taken or
    // that a lookup failed, and the caller must not post under it.
    for (qlonglong n = qMax(highest, rows) + 1; n < qMax(highest, rows) + 1000; ++n) {
        const QString candidate = stem + (refund ? QStringLiteral("REF") : QStringLiteral("PAY")) + QString::number(n)
                                  + suffix;
        taken.addBindValue(candidate);
        taken.addBindValue(candidate);
        if (!taken.exec() || !taken.next())
            return QString();
        const bool used = taken.value(0).toBool();
        taken.finish();
        if (!used)
            return candidate;
    }
    return QString();
}

bool MfgPurchaseDue::isMfgPurchaseNo(const QString& purchaseNo)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    // Trimming serves the blank test alone: the lookup takes the number as given, so one with
    // stray spaces is not found. A failed query gives false as well.
    if (purchaseNo.trimmed().isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_purchases WHERE purchase_no=? LIMIT 1"));
    q.addBindValue(purchaseNo);
    return q.exec() && q.next();
}

bool MfgPurchaseDue::payMfgPurchaseDue(const QString& purchaseNo, double amount, const QString& method, int accountId,
                                       QString* err, const QString& paymentDate)
{
    // Negated so that NaN, for which every such comparison is false, is refused along with zero
    // and negative amounts.
    if (!(amount > Dues::kNoAmount))
        return mfgDueFail(err, QStringLiteral("Enter a valid amount."));
    const QString day =
        paymentDate.trimmed().isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : paymentDate.trimmed();
    if (!Dues::isExactIsoDate(day))
        return mfgDueFail(err, QStringLiteral("Enter a valid payment date."));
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
    // The margin absorbs floating-point residue: on a due of 100.00, 100.005 still passes and
    // 100.01 is refused.
    if (amount > due + Dues::kCent)
        return mfgDueFail(err, QStringLiteral("Amount exceeds the due of this purchase."));

    // Settled before the transaction opens, so that a failure here has nothing to undo.
    const QString payRef = nextPaymentRef(db, purchaseNo, false);
    if (payRef.isEmpty())
        return mfgDueFail(err, QStringLiteral("No free payment reference is left for this purchase."));

    TransactionGuard tx(db, QStringLiteral("pay_mfg_purchase_due"));
    if (!tx.isActive())
        return mfgDueFail(err, tx.error());
    QString postError;
    // The payment counts on the day it was made, however late it is entered.
    const DocumentDay::Scope paymentDay(day);
    if (!dm.linkPaymentToAccount(accountId, amount, false, QStringLiteral("MfgPurchase"),
                                 QStringLiteral("Mfg purchase payment \u2014 %1 (%2)").arg(supplier, purchaseNo), method,
                                 payRef, purchaseNo, &postError, QString()))
        return mfgDueFail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);

    // Both expressions see the row as it was before the update, so the due has to add the amount
    // to the old paid figure again; hence the two binds. With a net total of 500, 200 paid and 100
    // now, paid becomes 300 and due 200. The floor keeps a payment within the cent margin from
    // leaving a negative due.
    q.prepare(QStringLiteral("UPDATE mfg_purchases SET paid_amount = COALESCE(paid_amount,0) + ?, "
                             "due_amount = MAX(0, net_total - (COALESCE(paid_amount,0) + ?)), payment_method = ? "
                             "WHERE rowid=?"));
    q.addBindValue(amount);
    q.addBindValue(amount);
    q.addBindValue(method);
    q.addBindValue(purchaseRow);
    if (!q.exec())
        return mfgDueFail(err, q.lastError().text());
    if (!recordPayment(purchaseNo, day, amount, method, accountId, payRef, branchId, err))
        return false;
    if (!tx.commit())
        return mfgDueFail(err, tx.error());
    return true;
}
