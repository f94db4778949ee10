// Changing or removing one payment of a single document (sale, purchase, job sheet,
// material purchase, fixed asset): the posting, its payment link and the document's paid
// amount change together in one transaction.

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/money/accountchart.h"

#include "data/parties/duehelpers.h"
#include "data/documents/invoicekind.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using Dues::fail;
using Dues::kBalanceSlack;
using Dues::kCent;
using Dues::kNoAmount;
using InvoiceKinds::InvoiceKind;
using InvoiceKinds::invoiceKindInfo;

namespace {

// Sales and purchases are addressed by branch_id as well as by key, the other kinds by key alone.
// readDocument and writeInvoicePaid both ask here, so the row that is checked and the row that is
// written are chosen by the same rule.
bool branchScoped(const InvoiceKind& k)
{
    return k.name == QLatin1String("sale") || k.name == QLatin1String("purchase");
}

// Documents whose due is also lowered by a discount given at collection.
bool hasDueDiscount(const InvoiceKind& k)
{
    return k.name == QLatin1String("sale") || k.name == QLatin1String("purchase") || k.name == QLatin1String("job");
}

// Stores newPaid as the whole paid figure, not as a difference, so the caller must have worked it
// out from a paid amount read in the same transaction. Each kind keeps the figure in its own
// columns.
bool writeInvoicePaid(QSqlDatabase& db, const InvoiceKind& k, const QString& id, double newPaid, QString* err)
{
    QSqlQuery q(db);
    if (k.name == QLatin1String("job")) {
        // A job sheet carries the figure in both paid_amount and advance, so the two are written
        // together and stay equal.
        q.prepare(QStringLiteral("UPDATE jobsheets SET paid_amount=?, advance=?, "
                                 "updated_at=datetime('now','localtime') WHERE job_id=?"));
        q.addBindValue(newPaid);
        q.addBindValue(newPaid);
        q.addBindValue(id);
    } else if (k.name == QLatin1String("mfg")) {
        // The due is worked out again from net_total and held at zero: with a net_total of 1000, a
        // paid figure of 300 leaves 700 due and one of 1200 leaves 0.
        q.prepare(QStringLiteral("UPDATE mfg_purchases SET paid_amount=?, due_amount=MAX(0, COALESCE(net_total,0)-?) "
                                 "WHERE purchase_no=?"));
        q.addBindValue(newPaid);
        q.addBindValue(newPaid);
        q.addBindValue(id);
    } else if (k.name == QLatin1String("asset")) {
        // No paid figure is written for an asset; the payment shows only as a lower due. An
        // initial_due of 500 with newPaid 200 gives 300.
        q.prepare(QStringLiteral("UPDATE assets SET due_amount=MAX(0, COALESCE(initial_due,0)-?) WHERE asset_code=?"));
        q.addBindValue(newPaid);
        q.addBindValue(id);
    } else if (branchScoped(k)) {
        q.prepare(QStringLiteral("UPDATE %1 SET paid=? WHERE %2=? AND branch_id=?").arg(k.table, k.idCol));
        q.addBindValue(newPaid);
        q.addBindValue(id);
        q.addBindValue(DatabaseManager::instance().currentBranchId());
    } else if (k.valid) {
        // Table and column names cannot be bound as SQL parameters, so they are filled in from the
        // kind; the amount and the key are still bound.
        q.prepare(QStringLiteral("UPDATE %1 SET paid=? WHERE %2=?").arg(k.table, k.idCol));
        q.addBindValue(newPaid);
        q.addBindValue(id);
    } else {
        return true;
    }
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

// The figures an edit is checked against. The found flag tells a missing document from one whose
// amounts are all zero.
struct Document
{
    bool found = false;
    double total = 0.0;
    double paid = 0.0;
    double dueDiscount = 0.0;
};

// A failed query sets *error and a missing row only leaves found false, so callers test the error
// first; otherwise a database failure would be reported as a missing invoice. The error pointer
// must not be null.
Document readDocument(const QSqlDatabase& db, const InvoiceKind& k, const QString& id, int branchId, QString* error)
{
    Document doc;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5=?")
                  .arg(k.totalExpr, k.paidExpr,
                       hasDueDiscount(k) ? QStringLiteral("COALESCE(due_discount,0)") : QStringLiteral("0"), k.table,
                       k.idCol)
              + (branchScoped(k) ? QStringLiteral(" AND branch_id=?") : QString()));
    q.addBindValue(id);
    // This test has to match the one that adds the branch clause above, or the bound values and
    // the placeholders would differ in number.
    if (branchScoped(k))
        q.addBindValue(branchId);
    if (!q.exec()) {
        *error = q.lastError().text();
        return doc;
    }
    if (q.next()) {
        doc.found = true;
        doc.total = q.value(0).toDouble();
        doc.paid = q.value(1).toDouble();
        doc.dueDiscount = q.value(2).toDouble();
    }
    return doc;
}

// Joins the ids for an IN clause, so 4 and 7 become "4,7". Integers need no quoting. Callers skip
// their statement when the list is empty.
QString idList(const QList<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

} // namespace

// Collects the payment links that belong to one posting: first those that name it by
// transaction_id, then, if there are none, older links found by reference. True with an empty list
// means that no link was found, which callers accept; false means a query failed.
bool DatabaseManager::paymentLinkIdsForTransaction(int transactionId, const QString& reference, int accountId,
                                                   double amount, QList<int>* ids, QString* err)
{
    ids->clear();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id FROM payment_links WHERE transaction_id=? ORDER BY id"));
    q.addBindValue(transactionId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        ids->append(q.value(0).toInt());
    // A link that names the posting settles the matter, so the looser search by reference runs
    // only when there is none. Without a reference there is nothing to search by.
    if (!ids->isEmpty() || reference.isEmpty())
        return true;

    // A link written before links named their posting. When no other posting shares the
    // reference the reference is enough; otherwise (an undated posting and its later
    // top-up both carry the bare document key) only the one link of this posting's
    // account and amount is its own.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? AND id<>?"));
    q.addBindValue(reference);
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    const bool shared = q.value(0).toInt() > 0;
    q.prepare(QStringLiteral("SELECT id, COALESCE(account_id,0), COALESCE(amount,0) FROM payment_links "
                             "WHERE pay_ref=? AND transaction_id IS NULL ORDER BY id"));
    q.addBindValue(reference);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next()) {
        if (!shared) {
            // The link amount is compared with the size of the posting, so a net of -250 matches a
            // link of 250. The slack absorbs rounding in the stored doubles.
            ids->append(q.value(0).toInt());
        } else if (q.value(1).toInt() == accountId && qAbs(q.value(2).toDouble() - qAbs(amount)) < kBalanceSlack) {
            ids->append(q.value(0).toInt());
            // Two payments of the same amount from the same account would both match, so only the
            // link with the lowest id is taken and the other is left for its own posting.
            break;
        }
    }
    return true;
}

// One builder of the "accounts" record for every writer, so a payment edit and the
// Accounts page send the same fields.
void DatabaseManager::queueAccountUpsertForPayment(int accountId)
{
    AccountChart::queueAccountRecord(accountId);
}

// Takes only the id, so it is called after the row has been updated. Nothing is queued when the
// payload or the sync id comes back empty.
void DatabaseManager::queueTransactionUpsertForPayment(int transactionId)
{
    const QString syncId = accountTransactionSyncId(transactionId);
    QString error;
    QVariantMap payload = accountTransactionSyncPayload(transactionId, &error);
    if (payload.isEmpty() || syncId.isEmpty())
        return;
    payload.insert(QStringLiteral("firestore_id"), syncId);
    queueLocalSyncRecord(QStringLiteral("account_transactions"), syncId, QStringLiteral("upsert"), payload, QString());
}

// Edits one payment by replacing its old share of the document's paid amount with the new one. All
// limits are checked before the first UPDATE, and the posting, its links, the document and the
// sync records are written before the single commit. An empty date keeps the old one, and a
// newAccountId below 1 keeps the account.
bool DatabaseManager::updateInvoicePayment(int transactionId, double newAmount, const QString& method,
                                           const QString& note, int newAccountId, const QString& date, QString* err)
{
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    // The owner is traced from the posting, not passed in. It can be empty, or a customer_due or
    // supplier_due owner when the payment covers a party's due instead of one document.
    const QVariantMap owner = invoiceForTransaction(transactionId);
    const InvoiceKind kind = invoiceKindInfo(owner.value(QStringLiteral("kind")).toString());
    if (!kind.valid)
        return fail(err, QStringLiteral("This payment is not linked to a single invoice, so it cannot be edited here."));
    const QString key = owner.value(QStringLiteral("invoice_id")).toString();
    // Written as a negated comparison so that NaN is refused too, since every comparison with NaN
    // is false.
    if (!(newAmount > kNoAmount))
        return fail(err, QStringLiteral("Amount must be greater than zero."));
    const QString selectedDate = date.trimmed();
    if (!selectedDate.isEmpty() && !Dues::isExactIsoDate(selectedDate))
        return fail(err, QStringLiteral("Enter a valid payment date."));

    const int branchId = currentBranchId();
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(debit,0), COALESCE(credit,0), COALESCE(transaction_time,''), "
                             "COALESCE(reference,'') FROM account_transactions WHERE id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Payment transaction not found."));
    // The values are copied out now because q is prepared again below, which discards this row.
    const int oldAccountId = q.value(0).toInt();
    const double oldDebit = q.value(1).toDouble();
    const double oldCredit = q.value(2).toDouble();
    const QString oldTime = q.value(3).toString();
    const QString reference = q.value(4).toString();

    // Net is positive when the posting raises the document's paid amount: credit less debit for a
    // sale kind, debit less credit for the others. A credit of 500 on a sale and a debit of 500 on
    // a purchase both give 500.
    const double oldNet = kind.isSale ? oldCredit - oldDebit : oldDebit - oldCredit;
    // newAmount is only a size; the direction of the old posting is kept. An old net of -200
    // edited to 150 becomes -150, which on a sale is a debit of 150 and no credit.
    const double newNet = oldNet >= 0 ? newAmount : -newAmount;
    const double newDebit = kind.isSale ? (newNet < 0 ? -newNet : 0.0) : (newNet > 0 ? newNet : 0.0);
    const double newCredit = kind.isSale ? (newNet > 0 ? newNet : 0.0) : (newNet < 0 ? -newNet : 0.0);
    // The signed pair is the effect on the account instead of the document: credit adds and debit
    // takes away. A purchase payment with a net of 500 is therefore -500 here.
    const double oldSigned = oldCredit - oldDebit;
    const double newSigned = newCredit - newDebit;

    QString readError;
    const Document doc = readDocument(m_db, kind, key, branchId, &readError);
    if (!readError.isEmpty())
        return fail(err, readError);
    if (!doc.found)
        return fail(err, QStringLiteral("Invoice not found."));
    // A discount granted at a due collection already settles part of the total.
    const double newPaid = doc.paid - oldNet + newNet;
    // With a total of 1000, 600 paid, a discount of 100 and an old payment of 200, a new amount of
    // 500 gives 900 + 100 and just fits, while 600 gives 1100 and is refused. The message then
    // names 500 as already covered: 600 - 200 + 100.
    if (newPaid + doc.dueDiscount > doc.total + kCent)
        return fail(err, QStringLiteral("The new amount is too high. The invoice total is ৳ %1 and the other payments "
                                        "already cover ৳ %2.")
                             .arg(Dues::money(doc.total), Dues::money(doc.paid - oldNet + doc.dueDiscount)));
    // Reached when a posting with a negative net grows: with 100 paid, changing -50 to -200 would
    // leave -50.
    if (newPaid < -kCent)
        return fail(err, QStringLiteral("The invoice paid amount cannot become negative."));

    const int targetAccountId = newAccountId >= 1 ? newAccountId : oldAccountId;
    // The target is checked only when the payment moves, so a payment on an account that has since
    // been closed can still be edited in place.
    if (targetAccountId != oldAccountId) {
        q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND branch_id=? AND COALESCE(is_closed,0)=0"));
        q.addBindValue(targetAccountId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        if (!q.next())
            return fail(err, QStringLiteral("The selected account is not available."));
    }

    // Held to what the accounts hold as far as this device knows; a figure is named only
    // where the user may see it (see hasSufficientBalance).
    const bool shown = LedgerReach::readsEveryPosting();
    const auto named = [shown](const QString& text, double figure) {
        return shown ? text + QStringLiteral(" (৳ %1).").arg(Dues::money(figure)) : text + QLatin1Char('.');
    };
    if (targetAccountId == oldAccountId) {
        const double delta = newSigned - oldSigned;
        // On the same account only the difference matters. Raising a purchase payment from 300 to
        // 500 is a delta of -200, which a balance of 150 cannot bear. A change that takes nothing
        // away skips the check, so a note can be edited even when the account is already below
        // zero.
        if (delta < -kNoAmount) {
            const double after = knownAccountBalance(oldAccountId) + delta;
            if (after < -kBalanceSlack)
                return fail(err, named(QStringLiteral("This change would make the account balance negative"), after));
        }
    } else {
        // On a move the old account loses the whole old effect and the new account takes the whole
        // new one, so each is tested separately.
        const double afterOld = knownAccountBalance(oldAccountId) - oldSigned;
        if (afterOld < -kBalanceSlack)
            return fail(err, named(QStringLiteral("Moving this payment would make the old account balance negative"),
                                   afterOld));
        const double afterNew = knownAccountBalance(targetAccountId) + newSigned;
        if (afterNew < -kBalanceSlack)
            return fail(err, named(QStringLiteral("The selected account does not have enough balance"), afterNew));
    }

    QString newTime = oldTime;
    // Only the first ten characters, the date, are replaced; the time of day stays, which keeps
    // the order among postings of that day. Midnight is added when the old value had no time.
    if (!selectedDate.isEmpty() && selectedDate != oldTime.left(10))
        newTime = selectedDate + (oldTime.size() > 10 ? oldTime.mid(10) : QStringLiteral(" 00:00:00"));

    // Matched with the old account and old net, because the links still hold those values until
    // the update below.
    QList<int> links;
    if (!paymentLinkIdsForTransaction(transactionId, reference, oldAccountId, oldNet, &links, err))
        return false;
    // The reference is left alone, since older links and the mfg payment row are found by it.
    q.prepare(QStringLiteral("UPDATE account_transactions SET account_id=?, debit=?, credit=?, payment_method=?, "
                             "note=?, transaction_time=? WHERE id=? AND branch_id=?"));
    q.addBindValue(targetAccountId);
    q.addBindValue(newDebit);
    q.addBindValue(newCredit);
    q.addBindValue(method.trimmed());
    q.addBindValue(note.trimmed());
    q.addBindValue(newTime);
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!links.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE payment_links SET amount=?, account_id=? WHERE id IN (%1)").arg(idList(links)));
        q.addBindValue(newAmount);
        q.addBindValue(targetAccountId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    if (!writeInvoicePaid(m_db, kind, key, newPaid, err))
        return false;
    if (kind.name == QLatin1String("mfg")) {
        q.prepare(QStringLiteral("UPDATE mfg_purchase_payments SET amount=?, method=?, account_id=?, payment_date=? "
                                 "WHERE pay_ref=?"));
        // This row takes the signed net, whereas the payment links take the plain amount.
        q.addBindValue(newNet);
        q.addBindValue(method.trimmed());
        q.addBindValue(targetAccountId);
        q.addBindValue(newTime.left(10));
        q.addBindValue(reference);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    // The sync records commit with the change.
    queueTransactionUpsertForPayment(transactionId);
    // After a move both balances have changed, so both accounts are queued.
    queueAccountUpsertForPayment(oldAccountId);
    if (targetAccountId != oldAccountId)
        queueAccountUpsertForPayment(targetAccountId);
    if (kind.name == QLatin1String("sale"))
        queueSaleDueSync(key);
    else if (kind.name == QLatin1String("purchase"))
        queuePurchaseDueSync(key);
    if (!tx.commit())
        return fail(err, tx.error());

    // Runs after the commit because the new paid amount can change what the customer's advances
    // have to cover. A failure here is only logged: the edit is already stored and still counts as
    // done.
    if (kind.name == QLatin1String("sale")) {
        const QString customer = getSale(key).value(QStringLiteral("customer_id")).toString();
        QString reconcileError;
        if (!customer.trimmed().isEmpty() && !reconcileCustomerAdvances(&reconcileError, customer))
            qWarning().noquote() << "Could not re-apply customer advances after payment edit:" << reconcileError;
    }
    return true;
}

// Removes one payment and takes its net back out of the document's paid amount. Everything needed
// from the posting is read before the DELETE, and the sync records are queued before the commit.
bool DatabaseManager::deleteInvoicePayment(int transactionId, QString* err)
{
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    const QVariantMap owner = invoiceForTransaction(transactionId);
    const InvoiceKind kind = invoiceKindInfo(owner.value(QStringLiteral("kind")).toString());
    if (!kind.valid)
        return fail(err, QStringLiteral("This payment is not linked to a single invoice, so it cannot be deleted here."));
    const QString key = owner.value(QStringLiteral("invoice_id")).toString();

    const int branchId = currentBranchId();
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(debit,0), COALESCE(credit,0), COALESCE(reference,'') "
                             "FROM account_transactions WHERE id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Payment transaction not found."));
    const int accountId = q.value(0).toInt();
    const double debit = q.value(1).toDouble();
    const double credit = q.value(2).toDouble();
    const QString reference = q.value(3).toString();
    const double net = kind.isSale ? credit - debit : debit - credit;

    QString readError;
    const Document doc = readDocument(m_db, kind, key, branchId, &readError);
    if (!readError.isEmpty())
        return fail(err, readError);
    if (!doc.found)
        return fail(err, QStringLiteral("Invoice not found."));
    // With 500 paid, removing a net of 200 leaves 300, and removing a net of -200 gives 700. A
    // result below zero is stored as 0, where an edit would be refused.
    const double newPaid = qMax(0.0, doc.paid - net);

    // Removal is put to the check as a change to zero debit and zero credit.
    if (!canChangeTransaction(transactionId, 0.0, 0.0, err))
        return false;
    // Fetched while the row still exists; the queued delete further down needs it after the row is
    // gone.
    const QString syncId = accountTransactionSyncId(transactionId);
    QList<int> links;
    if (!paymentLinkIdsForTransaction(transactionId, reference, accountId, net, &links, err))
        return false;

    q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    // Exactly one row must go. A DELETE that matches nothing is no SQL error and leaves the error
    // text empty, hence the message of its own.
    if (!q.exec() || q.numRowsAffected() != 1) {
        const QString text = q.lastError().text();
        return fail(err, text.trimmed().isEmpty() ? QStringLiteral("Could not delete the payment transaction.") : text);
    }
    if (!links.isEmpty() && !q.exec(QStringLiteral("DELETE FROM payment_links WHERE id IN (%1)").arg(idList(links))))
        return fail(err, q.lastError().text());
    if (!writeInvoicePaid(m_db, kind, key, newPaid, err))
        return false;
    if (kind.name == QLatin1String("mfg")) {
        q.prepare(QStringLiteral("DELETE FROM mfg_purchase_payments WHERE pay_ref=?"));
        q.addBindValue(reference);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    // The delete is queued by sync id alone, and the account is sent again because its balance has
    // changed.
    queueAccountTransactionDelete(syncId);
    queueAccountUpsertForPayment(accountId);
    if (kind.name == QLatin1String("sale"))
        queueSaleDueSync(key);
    else if (kind.name == QLatin1String("purchase"))
        queuePurchaseDueSync(key);
    if (!tx.commit())
        return fail(err, tx.error());

    if (kind.name == QLatin1String("sale")) {
        const QString customer = getSale(key).value(QStringLiteral("customer_id")).toString();
        QString reconcileError;
        if (!customer.trimmed().isEmpty() && !reconcileCustomerAdvances(&reconcileError, customer))
            qWarning().noquote() << "Could not re-apply customer advances after payment delete:" << reconcileError;
    }
    return true;
}
