// Installment collections and their reversal. Each runs in one TransactionGuard with its
// money posting (which joins through its savepoint) and its outbox rows, so a failure at
// any step, the last outbox row included, leaves nothing behind.

#include "data/databasemanager.h"

#include "core/money.h"
#include "data/documents/duesettlements.h"
#include "data/installment/installmentagreements.h"
#include "data/installment/installmentfigures.h"
#include "data/installment/installmentsql.h"
#include "data/money/postingidentity.h"
#include "data/transactionguard.h"
#include "installment/emicalculator.h"

#include <QDate>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// The stored payment row, every column, as the outbox carries it: another device inserts
// it as sent, and a row without its date could not be stored there.
// The account it went into travels as the account's own identity ("account_ref"): the local
// number names another account, or none, on the device that receives it.
QVariantMap storedInstallmentPayment(QSqlDatabase db, const QString& paymentId, int branch)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM installment_payments WHERE payment_id=? AND branch_id=?"));
    q.addBindValue(paymentId);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap row = InstallmentAgreementDb::rowToMap(q);
    q.finish();
    q.prepare(QStringLiteral("SELECT COALESCE(firestore_id,'') FROM accounts WHERE id=?"));
    q.addBindValue(row.value(QStringLiteral("account_id")));
    if (q.exec() && q.next() && !q.value(0).toString().trimmed().isEmpty())
        row.insert(QStringLiteral("account_ref"), q.value(0).toString().trimmed());
    return row;
}

bool queueInstallmentPayment(DatabaseManager& dm, const QString& paymentId, int branch)
{
    if (dm.isRemoteSyncInProgress())
        return true;
    const QVariantMap row = storedInstallmentPayment(dm.database(), paymentId, branch);
    return !row.isEmpty()
        && InstallmentSql::queue(dm, InstallmentSql::paymentType(), paymentId, QStringLiteral("upsert"), row);
}

// What a collection's reversal takes back of its sale's paid, named by the collection: one
// record wherever the collection is reversed.
QString installmentReversalSettlementUid(const QString& paymentId)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{8c2d4e61-7a3b-4f90-b1c5-e62d09a4f7b3}"));
    return QStringLiteral("irv-") + QUuid::createUuidV5(space, paymentId).toString(QUuid::WithoutBraces);
}

// The linked sale with its lines, as every other change of a sale's paid amount sends it.
bool queueInstallmentSale(DatabaseManager& dm, const QString& saleId)
{
    return saleId.isEmpty() || dm.isRemoteSyncInProgress() || dm.queueSaleDueSync(saleId);
}

} // namespace

bool DatabaseManager::collectInstallmentPayment(const QString& contractId, double givenAmount, const QString& paymentMethod,
                                                int accountId, const QString& referenceNo, const QString& notes,
                                                QString* err, QString* paymentIdOut, const QString& idempotencyKey)
{
    // Collected to the cent, as its posting takes it.
    const double amount = Money::cents(givenAmount);
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    if (!std::isfinite(amount) || amount <= 0)
        return InstallmentSql::fail(*this, err, QStringLiteral("Payment amount must be positive."));
    if (accountId <= 0)
        return InstallmentSql::fail(*this, err, QStringLiteral("Select a valid receiving account."));
    QString key = idempotencyKey.trimmed();
    if (key.isEmpty() && !referenceNo.trimmed().isEmpty())
        key = QStringLiteral("reference:") + referenceNo.trimmed();
    if (key.isEmpty())
        return InstallmentSql::fail(
            *this, err,
            QStringLiteral("A stable payment request key or reference is required to prevent duplicate collections."));
    const QString method = paymentMethod.isEmpty() ? QStringLiteral("Cash") : paymentMethod;

    TransactionGuard tx(m_db, QStringLiteral("installment_collect"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, QStringLiteral("Transaction failed."));

    // A retry of a collection that already went through answers with that payment; the key
    // used for anything else is refused rather than collecting twice. The key is never
    // empty here; saying so lets the unique index of non-empty keys answer.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT payment_id, contract_id, branch_id, amount, payment_method, account_id, "
                             "reference_no, notes, status FROM installment_payments WHERE idempotency_key=? "
                             "AND COALESCE(idempotency_key,'')<>'' LIMIT 1"));
    q.addBindValue(key);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));
    if (q.next()) {
        const bool same = q.value(1).toString() == contractId && q.value(2).toInt() == branch
            && std::fabs(q.value(3).toDouble() - amount) < 0.005 && q.value(4).toString() == method
            && q.value(5).toInt() == accountId && q.value(6).toString() == referenceNo
            && q.value(7).toString() == notes && q.value(8).toString() == QLatin1String("Posted");
        const QString earlier = q.value(0).toString();
        q.finish();
        tx.rollback();
        if (!same)
            return InstallmentSql::fail(
                *this, err, QStringLiteral("This payment request key was already used with a different payload or branch."));
        if (paymentIdOut)
            *paymentIdOut = earlier;
        if (err)
            err->clear();
        setLastError(QString());
        return true;
    }
    q.finish();

    QVariantMap contract;
    if (!InstallmentSql::writableContract(*this, contractId, branch, &contract, err))
        return false;
    const QString status = contract.value(QStringLiteral("status")).toString();
    if (status != QLatin1String("Active") && status != QLatin1String("Overdue"))
        return InstallmentSql::fail(*this, err, QStringLiteral("Payments allowed only on Active/Overdue contracts."));
    const double outstanding = contract.value(QStringLiteral("outstanding")).toDouble();
    if (amount > outstanding + InstallmentSql::kMoneySlack)
        return InstallmentSql::fail(*this, err, QStringLiteral("Payment exceeds outstanding balance."));

    // Every taka collected lands on an installment: money no installment takes could never
    // be reversed (its allocations would not add up to it).
    struct OpenRow
    {
        QString scheduleId;
        double due = 0;
        double paid = 0;
    };
    QList<OpenRow> open;
    double openTotal = 0;
    q.prepare(QStringLiteral("SELECT schedule_id, amount_due, amount_paid FROM installment_schedule "
                             "WHERE contract_id=? AND branch_id=? AND status IN ('Pending','Partial','Overdue') "
                             "ORDER BY sequence_no ASC"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));
    while (q.next()) {
        const OpenRow row{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()};
        if (row.due - row.paid > Money::kTolerance)
            openTotal += row.due - row.paid;
        open.append(row);
    }
    q.finish();
    if (amount > openTotal + InstallmentSql::kMoneySlack)
        return InstallmentSql::fail(*this, err,
                                    QStringLiteral("Payment exceeds the unpaid installments (%1).")
                                        .arg(QString::number(EmiCalculator::money(openTotal), 'f', 2)));

    const QString paymentId = generateInstallmentPaymentId();
    const QString receiptNo = generateInstallmentReceiptNo();
    if (receiptNo.isEmpty())
        return InstallmentSql::fail(*this, err, numberSeriesFullMessage());

    q.prepare(QStringLiteral("INSERT INTO installment_payments (payment_id, contract_id, receipt_no, payment_date, "
                             "amount, payment_method, account_id, reference_no, notes, status, idempotency_key, "
                             "branch_id, sale_paid_delta) "
                             "VALUES (?,?,?,datetime('now','localtime'),?,?,?,?,?,'Posted',?,?,0)"));
    for (const QVariant& v : QVariantList{paymentId, contractId, receiptNo, amount, method, accountId, referenceNo,
                                          notes, key, branch})
        q.addBindValue(v);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));

    // Oldest installment first; what each takes is its allocation.
    double remaining = amount;
    QSqlQuery allocate(m_db);
    allocate.prepare(QStringLiteral("INSERT INTO installment_payment_allocations (allocation_id, payment_id, "
                                    "schedule_id, amount, branch_id) VALUES (?,?,?,?,?)"));
    QSqlQuery settle(m_db);
    settle.prepare(QStringLiteral("UPDATE installment_schedule SET amount_paid=?, status=?, "
                                  "paid_at=CASE WHEN ?='Paid' THEN datetime('now','localtime') ELSE paid_at END "
                                  "WHERE schedule_id=? AND branch_id=?"));
    for (const OpenRow& row : std::as_const(open)) {
        if (remaining <= Money::kTolerance)
            break;
        const double openAmount = row.due - row.paid;
        if (openAmount <= Money::kTolerance)
            continue;
        const double share = std::min(remaining, openAmount);
        remaining = EmiCalculator::money(remaining - share);
        allocate.addBindValue(QStringLiteral("IPA-%1-%2").arg(paymentId, row.scheduleId));
        allocate.addBindValue(paymentId);
        allocate.addBindValue(row.scheduleId);
        allocate.addBindValue(share);
        allocate.addBindValue(branch);
        if (!allocate.exec())
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(allocate, QStringLiteral("Transaction failed.")));
        const double newPaid = EmiCalculator::money(row.paid + share);
        const QString rowStatus = newPaid + Money::kTolerance >= row.due ? QStringLiteral("Paid") : QStringLiteral("Partial");
        settle.addBindValue(newPaid);
        settle.addBindValue(rowStatus);
        settle.addBindValue(rowStatus);
        settle.addBindValue(row.scheduleId);
        settle.addBindValue(branch);
        if (!settle.exec() || settle.numRowsAffected() != 1)
            return InstallmentSql::fail(
                *this, err, InstallmentSql::dbError(settle, QStringLiteral("An installment could not be updated.")));
    }

    const double paidTotal = EmiCalculator::money(contract.value(QStringLiteral("amount_paid")).toDouble() + amount);
    const double newOutstanding = EmiCalculator::money(std::max(0.0, outstanding - amount));
    const QString newStatus = newOutstanding <= Money::kTolerance ? QStringLiteral("Completed") : status;
    q.prepare(QStringLiteral("UPDATE installment_contracts SET amount_paid=?, outstanding=?, status=?, "
                             "updated_at=datetime('now','localtime') WHERE contract_id=? AND branch_id=?"));
    for (const QVariant& v : QVariantList{paidTotal, newOutstanding, newStatus, contractId, branch})
        q.addBindValue(v);
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(*this, err,
                                    InstallmentSql::dbError(q, QStringLiteral("The contract could not be updated.")));

    // The linked sale is paid up to the principal the contract has received (its down
    // payment and the principal part of every installment paid so far; the interest is the
    // shop's income, not the sale's), never below what it held nor past its total. The rise
    // is kept on the payment, so a reversal lowers the sale by exactly that.
    const QString saleId = contract.value(QStringLiteral("sale_id")).toString().trimmed();
    if (!saleId.isEmpty()) {
        const QString saleMissing = QStringLiteral("The sale linked to this installment contract could not be updated.");
        q.prepare(QStringLiteral("SELECT COALESCE(paid,0), COALESCE(total,0) FROM sales WHERE sale_id=? AND branch_id=?"));
        q.addBindValue(saleId);
        q.addBindValue(branch);
        if (!q.exec() || !q.next())
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, saleMissing));
        const double salePaid = q.value(0).toDouble();
        const double saleTotal = q.value(1).toDouble();
        q.finish();
        q.prepare(QStringLiteral("SELECT TOTAL(CASE WHEN amount_due > 0 THEN MIN(amount_paid, amount_due) * "
                                 "MIN(1.0, MAX(0.0, COALESCE(principal_due, amount_due) / amount_due)) "
                                 "ELSE amount_paid END) FROM installment_schedule WHERE contract_id=? AND branch_id=?"));
        q.addBindValue(contractId);
        q.addBindValue(branch);
        if (!q.exec() || !q.next())
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, saleMissing));
        const double principalReceived =
            EmiCalculator::money(contract.value(QStringLiteral("down_payment")).toDouble() + q.value(0).toDouble());
        q.finish();
        const double newSalePaid = std::min(saleTotal, std::max(salePaid, principalReceived));
        q.prepare(QStringLiteral("UPDATE sales SET paid=? WHERE sale_id=? AND branch_id=?"));
        q.addBindValue(newSalePaid);
        q.addBindValue(saleId);
        q.addBindValue(branch);
        if (!q.exec() || q.numRowsAffected() != 1)
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, saleMissing));
        q.prepare(QStringLiteral("UPDATE installment_payments SET sale_paid_delta=? WHERE payment_id=? AND branch_id=?"));
        q.addBindValue(newSalePaid - salePaid);
        q.addBindValue(paymentId);
        q.addBindValue(branch);
        if (!q.exec() || q.numRowsAffected() != 1)
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, saleMissing));
        // The sale's rise names no posting of its own (the collection posts under its
        // receipt): it is a record of its own, so another device adds it to the same sale.
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Sale, {{saleId, newSalePaid - salePaid, 0.0, 0.0}},
                                    DueSettlements::kInstallment, QString(), QString(), branch, &recordError))
            return InstallmentSql::fail(*this, err, recordError);
    }

    const QString contractNo = contract.value(QStringLiteral("contract_no")).toString();
    QString postError;
    if (!linkPaymentToAccount(accountId, amount, true, QStringLiteral("Sell"),
                              QStringLiteral("Installment collection — %1 (%2)")
                                  .arg(contract.value(QStringLiteral("customer_name")).toString(), contractNo),
                              method, receiptNo, saleId.isEmpty() ? contractNo : saleId, &postError))
        return InstallmentSql::fail(*this, err, postError);

    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, branch_id) VALUES (?,?,?,?)"));
    q.addBindValue(contractId);
    q.addBindValue(QStringLiteral("Payment"));
    q.addBindValue(QStringLiteral("Collected %1 via %2 (receipt %3)").arg(QString::number(amount, 'f', 2), method, receiptNo));
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));

    // The installments hold what the collections here make in the order every device reads
    // them (a collection pulled with the same time as this one may come first).
    QString figuresError;
    if (!InstallmentFigures::rederive(m_db, contractId, branch, &figuresError))
        return InstallmentSql::fail(*this, err, figuresError.isEmpty() ? QStringLiteral("Transaction failed.") : figuresError);

    // The records other devices need, written before the commit so they commit with it.
    QString queueError;
    bool queued = queueInstallmentPayment(*this, paymentId, branch) && InstallmentSql::queueContract(*this, contractId, &queueError)
        && queueInstallmentSale(*this, saleId) && InstallmentSql::queueSchedule(*this, contractId, {}, branch, &queueError);
    if (queued && !isRemoteSyncInProgress()) {
        q.prepare(QStringLiteral("SELECT * FROM installment_payment_allocations WHERE payment_id=? AND branch_id=?"));
        q.addBindValue(paymentId);
        q.addBindValue(branch);
        queued = q.exec();
        while (queued && q.next()) {
            const QVariantMap row = InstallmentAgreementDb::rowToMap(q);
            queued = InstallmentSql::queue(*this, InstallmentSql::allocationType(),
                                           row.value(QStringLiteral("allocation_id")).toString(),
                                           QStringLiteral("upsert"), row);
        }
        q.finish();
    }
    if (!queued)
        return InstallmentSql::fail(
            *this, err, QStringLiteral("The collection's sync records could not be queued; nothing was collected."));
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, QStringLiteral("Commit failed."));
    if (paymentIdOut)
        *paymentIdOut = paymentId;
    return true;
}

bool DatabaseManager::reverseInstallmentPayment(const QString& paymentId, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    const QString id = paymentId.trimmed();
    if (id.isEmpty())
        return InstallmentSql::fail(*this, err, QStringLiteral("A payment identity is required."));

    TransactionGuard tx(m_db, QStringLiteral("installment_reverse"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, tx.error());

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT p.contract_id, p.receipt_no, p.amount, p.account_id, p.payment_method, p.status, "
                             "COALESCE(p.sale_paid_delta,0), c.sale_id FROM installment_payments p JOIN installment_contracts c "
                             "ON c.contract_id=p.contract_id AND c.branch_id=p.branch_id "
                             "WHERE p.payment_id=? AND p.branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return InstallmentSql::fail(
            *this, err,
            InstallmentSql::dbError(q, QStringLiteral("Payment or its parent contract does not belong to the selected branch.")));
    const QString contractId = q.value(0).toString();
    const QString receiptNo = q.value(1).toString().trimmed();
    const double amount = q.value(2).toDouble();
    int accountId = q.value(3).toInt();
    const QString method = q.value(4).toString();
    const QString paymentStatus = q.value(5).toString();
    const double saleDelta = q.value(6).toDouble();
    const QString saleId = q.value(7).toString().trimmed();
    q.finish();
    // A collection pulled from another device names its account by the account's identity,
    // and one stored before that named none: the account it went into is the one its posting
    // moved, as every device holds it.
    if (accountId <= 0 && !receiptNo.isEmpty() && amount > 0) {
        q.prepare(QStringLiteral("SELECT account_id FROM account_transactions WHERE branch_id=? AND reference=? "
                                 "AND type='Sell' AND ABS(credit-?)<0.005 AND ABS(debit)<0.005 LIMIT 2"));
        for (const QVariant& v : QVariantList{branch, receiptNo, amount})
            q.addBindValue(v);
        if (q.exec() && q.next()) {
            const int found = q.value(0).toInt();
            accountId = q.next() ? 0 : found;
        }
        q.finish();
    }
    if (paymentStatus != QLatin1String("Posted") || amount <= 0 || accountId <= 0 || receiptNo.isEmpty())
        return InstallmentSql::fail(*this, err,
                                    QStringLiteral("Only a posted payment with a valid account and receipt can be reversed."));

    // The collection left exactly one incoming "Sell" posting of its amount under its receipt.
    q.prepare(QStringLiteral("SELECT 1 FROM account_transactions WHERE branch_id=? AND account_id=? AND reference=? "
                             "AND type='Sell' AND ABS(credit-?)<0.005 AND ABS(debit)<0.005 LIMIT 2"));
    for (const QVariant& v : QVariantList{branch, accountId, receiptNo, amount})
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return InstallmentSql::fail(
            *this, err, InstallmentSql::dbError(q, QStringLiteral("The original installment account posting could not be verified.")));
    if (q.next())
        return InstallmentSql::fail(
            *this, err, QStringLiteral("Multiple matching account postings exist; payment reversal was rejected."));
    q.finish();

    // What the collecting device allocated must be the collection itself: no allocation beyond
    // the installment it names, and together its amount, but where the contract's collections
    // came to more than its obligation (collected apart on two devices), whose excess no
    // installment takes. The installments' figures are derived from the collections, so a
    // collection pulled from another device is reversed whatever its allocations named.
    q.prepare(QStringLiteral("SELECT a.amount, s.amount_due FROM installment_payment_allocations a "
                             "JOIN installment_schedule s ON s.schedule_id=a.schedule_id AND s.branch_id=a.branch_id "
                             "WHERE a.payment_id=? AND a.branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));
    double allocated = 0;
    while (q.next()) {
        const double share = q.value(0).toDouble();
        if (share <= 0 || share > q.value(1).toDouble() + InstallmentSql::kMoneySlack)
            return InstallmentSql::fail(*this, err,
                                        QStringLiteral("Payment allocation history is inconsistent; reversal was rejected."));
        allocated += share;
    }
    q.finish();
    if (std::fabs(allocated - amount) > InstallmentSql::kMoneySlack) {
        q.prepare(QStringLiteral("SELECT COALESCE(c.total_obligation,0) - "
                                 "(SELECT TOTAL(p.amount) FROM installment_payments p WHERE p.contract_id=c.contract_id "
                                 "AND p.branch_id=c.branch_id AND p.status='Posted') FROM installment_contracts c "
                                 "WHERE c.contract_id=? AND c.branch_id=?"));
        q.addBindValue(contractId);
        q.addBindValue(branch);
        const double beyond = q.exec() && q.next() ? -q.value(0).toDouble() : 0.0;
        q.finish();
        if (allocated > amount + InstallmentSql::kMoneySlack || amount - allocated > beyond + InstallmentSql::kMoneySlack)
            return InstallmentSql::fail(*this, err,
                                        QStringLiteral("Payment allocations do not reconcile to the collection amount."));
    }

    // The reversal is named by the collection it undoes: the same collection reversed on two
    // devices before either heard of the other is one posting and one record of the sale's
    // paid taken back, wherever either lands first.
    QString postError;
    bool posted = false;
    {
        const PostingIdentity::Scope once(PostingIdentity::derived(QStringLiteral("installment-reversal:") + id));
        posted = linkPaymentToAccount(accountId, amount, false, QStringLiteral("Installment Collection Reversal"),
                                      QStringLiteral("Reversal of installment receipt %1").arg(receiptNo), method,
                                      QStringLiteral("INSTALLMENT-REV-%1").arg(id), contractId, &postError);
    }
    if (!posted)
        return InstallmentSql::fail(*this, err, postError);

    q.prepare(QStringLiteral("UPDATE installment_payments SET status='Reversed', reversed_at=datetime('now','localtime'), "
                             "reversal_reference=? WHERE payment_id=? AND branch_id=? AND status='Posted'"));
    q.addBindValue(QStringLiteral("INSTALLMENT-REV-%1").arg(id));
    q.addBindValue(id);
    q.addBindValue(branch);
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(
            *this, err, InstallmentSql::dbError(q, QStringLiteral("Payment status changed before reversal could be recorded.")));
    // The installments and the contract are what the collections still posted make: the
    // reversed one no longer counts, wherever it was collected and however it was allocated.
    QString figuresError;
    if (!InstallmentFigures::rederive(m_db, contractId, branch, &figuresError))
        return InstallmentSql::fail(
            *this, err, figuresError.isEmpty() ? QStringLiteral("Installment contract balance could not be reversed.")
                                               : figuresError);

    // The sale comes back down by exactly what the collection raised it, no more: a sale
    // the contract never pushed up keeps what it had.
    if (!saleId.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE sales SET paid=MAX(0, COALESCE(paid,0)-?) WHERE sale_id=? AND branch_id=?"));
        q.addBindValue(saleDelta);
        q.addBindValue(saleId);
        q.addBindValue(branch);
        if (!q.exec() || q.numRowsAffected() != 1)
            return InstallmentSql::fail(*this, err,
                                        InstallmentSql::dbError(q, QStringLiteral("Linked sale balance could not be reversed.")));
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Sale,
                                    {{saleId, -saleDelta, 0.0, 0.0, installmentReversalSettlementUid(id)}},
                                    DueSettlements::kReversal, QString(), QString(), branch, &recordError))
            return InstallmentSql::fail(*this, err, recordError);
    }

    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, branch_id) VALUES (?,?,?,?)"));
    q.addBindValue(contractId);
    q.addBindValue(QStringLiteral("Payment Reversal"));
    q.addBindValue(QStringLiteral("Reversed receipt %1, amount %2").arg(receiptNo, QString::number(amount, 'f', 2)));
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Transaction failed.")));

    if (!isRemoteSyncInProgress()) {
        const QVariantMap payment = storedInstallmentPayment(m_db, id, branch);
        if (payment.isEmpty())
            return InstallmentSql::fail(*this, err, QStringLiteral("Payment reversal could not be queued for sync."));
        if (!InstallmentSql::queue(*this, InstallmentSql::paymentType(), id, QStringLiteral("upsert"), payment))
            return InstallmentSql::fail(*this, err, QStringLiteral("Payment reversal could not be queued for sync."));
        QString queueError;
        if (!InstallmentSql::queueContract(*this, contractId, &queueError))
            return InstallmentSql::fail(*this, err, QStringLiteral("Reversed contract could not be queued for sync."));
        if (!InstallmentSql::queueSchedule(*this, contractId, {}, branch, &queueError))
            return InstallmentSql::fail(*this, err, QStringLiteral("Reversed schedule could not be queued for sync."));
        if (!queueInstallmentSale(*this, saleId))
            return InstallmentSql::fail(*this, err, QStringLiteral("The reversed sale could not be queued for sync."));
    }
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, tx.error());
    setLastError(QString());
    if (err)
        err->clear();
    return true;
}
