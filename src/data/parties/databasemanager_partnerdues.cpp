// Customer-level and supplier-level due payments after the fact: finding the record behind
// a posting, reversing it whole, replacing it with new figures, and a partner's history.

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"

#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

using Dues::fail;
using Dues::kBalanceSlack;
using Dues::kCent;
using Dues::kNoAmount;

namespace {

// What differs between the two partner types; the names are constants of this file.
struct PartnerTables
{
    // Picks the sale or purchase wording in the queries below and decides whether a customer or a
    // supplier record is queued.
    bool customer;
    QString type;
    QString balances;
    QString idCol;
    QString documents;
    QString docIdCol;
    QString docDateCol;
    // An SQL expression rather than a column name: the part of a document's paid figure that came
    // from an advance. Purchases use the literal 0, so one SELECT serves both partner types.
    QString advanceExpr;
};

// The returned names are spliced into SQL with arg(), because table and column names cannot be
// bound as values. They must therefore stay constants and never carry text from a caller.
PartnerTables tablesFor(bool customer)
{
    // Both initialisers fill the struct by position, so a field added or moved in PartnerTables
    // has to be moved in both lists. All the neighbours are QStrings, and the compiler would not
    // notice a swap.
    if (customer)
        return {true, QStringLiteral("customer"), QStringLiteral("customer_branch_balances"),
                QStringLiteral("customer_id"), QStringLiteral("sales"), QStringLiteral("sale_id"),
                QStringLiteral("sale_date"), QStringLiteral("COALESCE(d.advance_applied,0)")};
    return {false, QStringLiteral("supplier"), QStringLiteral("supplier_branch_balances"), QStringLiteral("supplier_id"),
            QStringLiteral("purchases"), QStringLiteral("purchase_id"), QStringLiteral("purchase_date"),
            QStringLiteral("0")};
}

// Taking a party's payment back (deleting it, or replacing it with other figures) is the work
// of who may change or delete payments, as the server holds it (core/recordrights.h): the
// right to collect takes nothing back, whichever page or screen asks.
bool mayTakeBackPartnerPayment(bool customer, QString* err)
{
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    // An empty optional passes as well as a full set of keys; only a key set that is present and
    // limited is checked against the needs below.
    if (!keys || keys->all())
        return true;
    // The ways are alternatives, while the keys inside one way are all required. With the ways {A,
    // B} and {C}, holding C is enough, but holding only A is not.
    for (const QStringList& way :
         RecordRights::partnerPaymentNeeds(customer ? QStringLiteral("customer") : QStringLiteral("supplier"), true)) {
        // Starting from the way's own emptiness keeps an empty list from counting as a need that
        // everybody meets.
        bool all = !way.isEmpty();
        for (const QString& key : way)
            all = all && keys->holds(key);
        if (all)
            return true;
    }
    return fail(err, customer ? QStringLiteral("You do not have permission to change or delete a customer's payment.")
                              : QStringLiteral("You do not have permission to change or delete a supplier's payment."));
}

// One document and the figures it is to have afterwards: paid and disc are the new column values,
// not the amounts taken off. The amounts themselves travel beside it as DueSettlements::Share.
struct Take
{
    QString id;
    double paid = 0.0;
    double disc = 0.0;
};

// The documents a party's payment still stands on and what it stands there for, by its own
// settlements, as new figures and the records taking it off. Nothing planned when they do not
// add up to `invoicePart` (a payment older than its records, a part put on other records).
bool partnerPaymentShares(QSqlDatabase db, bool customer, const QString& paymentUid, int branchId, double invoicePart,
                          QList<Take>* plan, QList<DueSettlements::Share>* takenBack, QString* err)
{
    // The return value tells only whether the query ran. True with an empty plan is a normal
    // outcome, and the caller must test the plan to know whether the settlements explained the
    // payment.
    const PartnerTables t = tablesFor(customer);
    QSqlQuery q(db);
    // One arm per source, each through the index of its own (whose condition names the
    // source as written, so the source is too).
    q.prepare(QStringLiteral("SELECT s.document_id, TOTAL(s.p), TOTAL(s.x), COALESCE(d.paid,0), "
                             "COALESCE(d.due_discount,0) FROM ("
                             "SELECT document_id, paid_part AS p, discount_part AS x FROM due_settlements "
                             "WHERE partner_due_uid=? AND source='%3' AND document_type=? AND branch_id=? "
                             "UNION ALL SELECT document_id, paid_part, discount_part FROM due_settlements "
                             "WHERE partner_due_uid=? AND source='%4' AND document_type=? AND branch_id=?) s "
                             "JOIN %1 d ON d.%2 = s.document_id AND d.branch_id=? "
                             "GROUP BY s.document_id ORDER BY s.document_id")
                  .arg(t.documents, t.docIdCol, QLatin1String(DueSettlements::kPartnerCollection),
                       QLatin1String(DueSettlements::kReversal)));
    const QString type = customer ? QStringLiteral("sale") : QStringLiteral("purchase");
    // The placeholders are positional: payment, document type and branch for the collection arm,
    // the same three for the reversal arm, then the branch of the join.
    for (int arm = 0; arm < 2; ++arm) {
        q.addBindValue(paymentUid);
        q.addBindValue(type);
        q.addBindValue(branchId);
    }
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    QList<Take> found;
    QList<DueSettlements::Share> back;
    double covered = 0.0;
    // Reversals are stored as negative parts, so each sum is what still stands on the document:
    // 100 collected and 30 reversed gives 70. The join drops documents that no longer exist in
    // this branch, and their parts are then absent from `covered`.
    while (q.next()) {
        const double paid = q.value(1).toDouble();
        const double discount = q.value(2).toDouble();
        // A document whose collection and reversals cancel out has nothing left to take off.
        if (!(paid + discount > kNoAmount))
            continue;
        // A sale with paid 500 and due discount 20, of which this payment holds 70 and 5, is
        // planned at 430 and 15. Neither figure can fall below zero.
        found.append({q.value(0).toString(), qMax(0.0, q.value(3).toDouble() - paid),
                      qMax(0.0, q.value(4).toDouble() - discount)});
        back.append({q.value(0).toString(), -paid, -discount, 0.0});
        covered += paid + discount;
    }
    // Both output lists are filled only here at the end, so a mismatch leaves them empty and never
    // half planned. If 80 is sought and the settlements explain 50, the caller gets no plan at
    // all.
    if (found.isEmpty() || qAbs(covered - invoicePart) > kCent)
        return true;
    *plan = found;
    *takenBack = back;
    return true;
}

} // namespace

// Joins a money posting to its row in partner_due_payments by comparing their figures. An empty
// map stands for every kind of miss: another kind of posting, a failed query, or no matching row.
// Callers test isEmpty() before they use any field.
QVariantMap DatabaseManager::partnerDuePaymentInfo(int transactionId)
{
    const QVariantMap owner = invoiceForTransaction(transactionId);
    const QString kind = owner.value(QStringLiteral("kind")).toString();
    const bool customer = kind == QLatin1String("customer_due");
    if (!customer && kind != QLatin1String("supplier_due"))
        return {};
    // For these two kinds the invoice_id field holds the partner's id, not a document's.
    const QString partnerId = owner.value(QStringLiteral("invoice_id")).toString();

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(debit,0), COALESCE(credit,0), COALESCE(transaction_time,''), "
                             "payment_method, reference FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next())
        return {};
    const double debit = q.value(1).toDouble();
    const double credit = q.value(2).toDouble();
    // Customer money is posted as credit and supplier money as debit, so the subtraction is turned
    // round to give a positive amount for both: a credit of 250 from a customer and a debit of 250
    // to a supplier both read 250.
    const double amount = customer ? credit - debit : debit - credit;
    QVariantMap info{{QStringLiteral("kind"), kind},
                     {QStringLiteral("partner_id"), partnerId},
                     {QStringLiteral("amount"), amount},
                     {QStringLiteral("account_id"), q.value(0).toInt()},
                     {QStringLiteral("method"), q.value(4).toString()},
                     {QStringLiteral("date"), q.value(3).toString().left(10)},
                     {QStringLiteral("reference"), q.value(5).toString()}};

    // The match is on partner, day, amount to within half a cent, and method regardless of case.
    // Several rows can fit, and the newest id comes first.
    q.prepare(QStringLiteral("SELECT id, discount, opening_applied FROM partner_due_payments WHERE partner_type=? "
                             "AND partner_id=? AND payment_date=? AND ABS(amount-?) < 0.005 "
                             "AND LOWER(payment_method)=LOWER(?) ORDER BY id DESC"));
    q.addBindValue(customer ? QStringLiteral("customer") : QStringLiteral("supplier"));
    q.addBindValue(partnerId);
    q.addBindValue(info.value(QStringLiteral("date")));
    q.addBindValue(amount);
    q.addBindValue(info.value(QStringLiteral("method")).toString());
    if (!q.exec() || !q.next())
        return {};
    const double discount = q.value(1).toDouble();
    const double opening = q.value(2).toDouble();
    info.insert(QStringLiteral("due_row_id"), q.value(0).toInt());
    info.insert(QStringLiteral("discount"), discount);
    info.insert(QStringLiteral("opening_applied"), opening);
    // Rows that agree in discount and opening part do not set the flag, since reversing either
    // gives the same figures. Two payments of 100 with a discount of 5 each are not ambiguous; one
    // with 5 and one with 0 are.
    bool ambiguous = false;
    while (q.next()) {
        if (qAbs(q.value(1).toDouble() - discount) > kBalanceSlack || qAbs(q.value(2).toDouble() - opening) > kBalanceSlack)
            ambiguous = true;
    }
    info.insert(QStringLiteral("ambiguous"), ambiguous);
    return info;
}

// Reverses the payment in a fixed order: the opening balance, the documents, the settlement
// records, then the posting, its links and the due row. The checks that need no write come before
// the transaction. Later failures return without commit, so undoing what was already written is
// left to the guard.
bool DatabaseManager::deletePartnerDuePayment(int transactionId, QString* err)
{
    // While a remote change is being applied, both the branch check and the permission check
    // further down are skipped.
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    const QVariantMap info = partnerDuePaymentInfo(transactionId);
    if (info.isEmpty())
        return fail(err, QStringLiteral("This is not a customer/supplier due payment, or its due record could not be found."));
    const bool customerPayment = info.value(QStringLiteral("kind")).toString() == QLatin1String("customer_due");
    if (!remoteApplying() && !mayTakeBackPartnerPayment(customerPayment, err))
        return false;
    if (info.value(QStringLiteral("ambiguous")).toBool())
        return fail(err, QStringLiteral("Several identical due payments exist on the same date with different discount "
                                        "details, so this one cannot be told apart safely."));
    const PartnerTables t = tablesFor(customerPayment);
    const QString partnerId = info.value(QStringLiteral("partner_id")).toString();
    const double amount = info.value(QStringLiteral("amount")).toDouble();
    const double discount = info.value(QStringLiteral("discount")).toDouble();
    const double opening = info.value(QStringLiteral("opening_applied")).toDouble();
    const int accountId = info.value(QStringLiteral("account_id")).toInt();
    // The part that went to documents. A payment of 100 with a discount of 10, of which 30 went to
    // the opening balance, leaves 80 to find on them. The figure is lowered step by step below,
    // and whatever remains decides whether the reversal can go through.
    double invoicePart = amount + discount - opening;

    if (!canChangeTransaction(transactionId, 0.0, 0.0, err))
        return false;
    const int branchId = currentBranchId();
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());

    QSqlQuery q(m_db);
    if (opening > kNoAmount) {
        q.prepare(QStringLiteral("SELECT COALESCE(opening_balance_paid,0) FROM %1 WHERE %2=? AND branch_id=?")
                      .arg(t.balances, t.idCol));
        q.addBindValue(partnerId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        if (!q.next())
            return fail(err, QStringLiteral("Party not found."));
        // Refusing here matters because the UPDATE below stops at zero: with 30 to take back and
        // only 20 recorded as paid, it would succeed and silently lose 10.
        if (opening > q.value(0).toDouble() + kCent)
            return fail(err, QStringLiteral("The opening balance was changed after this payment, so it cannot be "
                                            "reversed safely."));
        q.prepare(QStringLiteral("UPDATE %1 SET opening_balance_paid = MAX(0, opening_balance_paid - ?), "
                                 "updated_at = datetime('now','localtime') WHERE %2=? AND branch_id=?")
                      .arg(t.balances, t.idCol));
        q.addBindValue(opening);
        q.addBindValue(partnerId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    // What the payment had put on documents deleted since is the party's advance, not on any
    // document: it goes with the payment.
    QString paymentUid;
    {
        // A failed or empty lookup is not an error. The uid stays empty, the settlement steps are
        // skipped, and the walk over the documents does the work.
        QSqlQuery uid(m_db);
        uid.prepare(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM partner_due_payments WHERE id=?"));
        uid.addBindValue(info.value(QStringLiteral("due_row_id")).toInt());
        if (uid.exec() && uid.next())
            paymentUid = uid.value(0).toString();
    }
    if (!paymentUid.isEmpty()) {
        // The stored parts are negative, hence the minus sign. If 80 was put on documents and one
        // holding 30 was deleted, 50 remains. That is also what partnerPaymentShares finds, as its
        // join leaves out the deleted document, so the two figures agree.
        q.prepare(QStringLiteral("SELECT COALESCE(-SUM(paid_part),0) FROM due_settlements WHERE partner_due_uid=? "
                                 "AND source=? AND document_type=? AND substr(sync_uid,1,4) IN ('rev-','reb-')"));
        q.addBindValue(paymentUid);
        q.addBindValue(QLatin1String(DueSettlements::kReversal));
        q.addBindValue(t.customer ? QStringLiteral("sale") : QStringLiteral("purchase"));
        if (!q.exec())
            return fail(err, q.lastError().text());
        if (q.next())
            invoicePart -= qMax(0.0, q.value(0).toDouble());
    }

    QList<Take> plan;
    QList<DueSettlements::Share> takenBack;
    // What the payment put on each document is its own settlements' (less what deletions of
    // documents took back of them): every device holds those records, where it may lack the
    // links of another device's payments that the walk below counts as the documents' own.
    if (invoicePart > kCent && !paymentUid.isEmpty()) {
        if (!partnerPaymentShares(m_db, t.customer, paymentUid, branchId, invoicePart, &plan, &takenBack, err))
            return false;
        // The plan was accepted only because it covers the whole part, so zero here keeps the walk
        // from taking the same money off a second time.
        if (!plan.isEmpty())
            invoicePart = 0.0;
    }
    if (invoicePart > kCent) {
        // Fallback for payments the settlements do not explain: the party's documents with
        // something paid, newest first, each with the two amounts that must not be touched, its
        // applied advance and its linked payments.
        q.prepare(QStringLiteral("SELECT d.%1, COALESCE(d.paid,0), COALESCE(d.due_discount,0), %2, "
                                 "(SELECT COALESCE(SUM(l.amount),0) FROM payment_links l WHERE l.invoice_ref = d.%1) "
                                 "FROM %3 d WHERE d.%4=? AND d.branch_id=? AND COALESCE(d.paid,0) > 0.009 "
                                 "ORDER BY d.%5 DESC, d.id DESC")
                      .arg(t.docIdCol, t.advanceExpr, t.documents, t.idCol, t.docDateCol));
        q.addBindValue(partnerId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        double discountLeft = discount;
        while (invoicePart > kNoAmount && q.next()) {
            const double paid = q.value(1).toDouble();
            const double dueDiscount = q.value(2).toDouble();
            // Only money that neither an advance nor a linked payment accounts for may be taken.
            // Paid 100 with an advance of 20 and links of 30 leaves 50 removable.
            const double removable = qMax(0.0, paid - q.value(3).toDouble() - q.value(4).toDouble());
            if (!(removable > kNoAmount))
                continue;
            // The discount comes off first, and cash fills the rest. With 80 to take back, 10 of
            // it discount, a document with 50 removable and a due discount of 10 gives 10 and 50.
            // The remaining 20 is sought on the next older document, as cash only.
            const double discountPart = qMax(0.0, qMin(discountLeft, qMin(dueDiscount, invoicePart)));
            const double cashPart = qMin(invoicePart - discountPart, removable);
            plan.append({q.value(0).toString(), paid - cashPart, dueDiscount - discountPart});
            takenBack.append({q.value(0).toString(), -cashPart, -discountPart, 0.0});
            invoicePart -= cashPart + discountPart;
            discountLeft -= discountPart;
        }
        // The documents could not absorb the whole payment. Going on would delete money that is
        // still counted somewhere else, so the whole reversal is refused.
        if (invoicePart > kCent)
            return fail(err, QStringLiteral("This payment was partly applied to assets or other records that cannot be "
                                            "reversed automatically. Nothing was changed."));
    }
    if (!plan.isEmpty()) {
        // Writes the final figures instead of subtracting in SQL, which is correct only while
        // nothing between the planning and this point changes the same documents.
        q.prepare(QStringLiteral("UPDATE %1 SET paid=?, due_discount=? WHERE %2=? AND branch_id=?")
                      .arg(t.documents, t.docIdCol));
        for (const Take& take : std::as_const(plan)) {
            q.addBindValue(take.paid);
            q.addBindValue(take.disc);
            q.addBindValue(take.id);
            q.addBindValue(branchId);
            if (!q.exec())
                return fail(err, q.lastError().text());
        }
        // What comes off each document is a record of its own too, so the other devices take
        // the same amounts off the same documents.
        QString recordError;
        if (!DueSettlements::record(m_db, t.customer ? DocumentFigures::Kind::Sale : DocumentFigures::Kind::Purchase,
                                    takenBack, DueSettlements::kReversal, paymentUid, QString(), branchId, &recordError))
            return fail(err, recordError);
    }

    q.prepare(QStringLiteral("SELECT COALESCE(reference,'') FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Payment transaction not found."));
    const QString reference = q.value(0).toString();
    // The reference, the sync id and the links are all looked up through the posting, so they have
    // to be gathered before the DELETE below removes it.
    const QString syncId = accountTransactionSyncId(transactionId);
    QList<int> links;
    if (!paymentLinkIdsForTransaction(transactionId, reference, accountId, amount, &links, err))
        return false;
    q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // A posting of another branch matches no row, and the DELETE still runs without an SQL error.
    // The row count is what catches that case.
    if (q.numRowsAffected() != 1)
        return fail(err, QStringLiteral("Could not delete the payment."));
    for (int link : std::as_const(links)) {
        q.prepare(QStringLiteral("DELETE FROM payment_links WHERE id=?"));
        q.addBindValue(link);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    // The due row goes last, since its sync_uid was needed to find and to record the settlements
    // above.
    q.prepare(QStringLiteral("DELETE FROM partner_due_payments WHERE id=?"));
    q.addBindValue(info.value(QStringLiteral("due_row_id")).toInt());
    if (!q.exec())
        return fail(err, q.lastError().text());

    queueAccountTransactionDelete(syncId);
    queueAccountUpsertForPayment(accountId);
    // Every document whose figures changed is queued, whether the settlements or the walk planned
    // it.
    for (const Take& take : std::as_const(plan)) {
        if (t.customer)
            queueSaleDueSync(take.id);
        else
            queuePurchaseDueSync(take.id);
    }
    // The party's record is queued only when its opening balance moved. It is read again here,
    // after the UPDATE, so that it carries the new figure.
    if (opening > kNoAmount) {
        const QVariantMap record = t.customer ? getCustomer(partnerId) : getSupplier(partnerId);
        if (!record.isEmpty())
            queueLocalSyncRecord(t.type, partnerId, QStringLiteral("update"), record, QString());
    }
    if (!tx.commit())
        return fail(err, tx.error());

    // Runs after the commit, because the reversal may have reopened dues that the customer's
    // remaining advance can cover. A failure here is only logged: the payment is already deleted,
    // and the method still reports success.
    if (t.customer) {
        QString reconcileError;
        if (!reconcileCustomerAdvances(&reconcileError, partnerId))
            qWarning().noquote() << "Advance re-apply after due delete:" << reconcileError;
    }
    return true;
}

// An edit is a deletion followed by a new collection, not an update in place. The deletion commits
// on its own, so everything that can be refused is checked before it. Once it has run,
// transactionId names a posting that no longer exists.
bool DatabaseManager::editPartnerDuePayment(int transactionId, double newAmount, double newDiscount,
                                            const QString& method, int accountId, const QString& date, QString* err)
{
    if (!remoteApplying() && !requireCurrentBranchWrite(err))
        return false;
    newDiscount = qMax(0.0, newDiscount);
    const QVariantMap info = partnerDuePaymentInfo(transactionId);
    if (info.isEmpty())
        return fail(err, QStringLiteral("This is not a customer/supplier due payment."));
    const bool customer = info.value(QStringLiteral("kind")).toString() == QLatin1String("customer_due");
    if (!remoteApplying() && !mayTakeBackPartnerPayment(customer, err))
        return false;
    const QString partnerId = info.value(QStringLiteral("partner_id")).toString();
    const double oldAmount = info.value(QStringLiteral("amount")).toDouble();
    const double oldDiscount = info.value(QStringLiteral("discount")).toDouble();
    const int oldAccount = info.value(QStringLiteral("account_id")).toInt();
    const QString oldMethod = info.value(QStringLiteral("method")).toString();
    const QString oldDate = info.value(QStringLiteral("date")).toString();

    // A payment may consist of discount alone: 0 with a discount of 15 is accepted, while 0 with 0
    // is refused. The account is required only when money moves.
    if (newAmount < 0 || !(newAmount + newDiscount > kNoAmount))
        return fail(err, QStringLiteral("Enter a valid amount."));
    if (newAmount > kCent && accountId < 1)
        return fail(err, QStringLiteral("Select a payment account."));
    if (!Dues::isExactIsoDate(date))
        return fail(err, QStringLiteral("Enter a valid payment date."));
    // The present due already has the old payment taken off, so that is added back to get the
    // limit. With 40 due now and an old payment of 100 plus 10 discount, the new figures may total
    // 150.
    const double dueAfterReversal =
        (customer ? getCustomerDue(partnerId) : getSupplierDue(partnerId)) + oldAmount + oldDiscount;
    if (newAmount + newDiscount > dueAfterReversal + kCent)
        return fail(err, QStringLiteral("Amount + discount cannot exceed the due (%1).").arg(Dues::money(dueAfterReversal)));
    if (!customer && newAmount > kCent) {
        // What the account holds as far as this device knows, named only where the user may see it.
        const double available = knownAccountBalance(accountId) + (accountId == oldAccount ? oldAmount : 0.0);
        if (newAmount > available + kBalanceSlack)
            return fail(err, LedgerReach::readsEveryPosting()
                                 ? QStringLiteral("The selected account does not have enough balance (%1).")
                                       .arg(Dues::money(available))
                                 : QStringLiteral("The selected account does not have enough balance."));
    }

    if (!deletePartnerDuePayment(transactionId, err))
        return false;

    // The collection posts its money inside its own transaction, so a refused posting
    // leaves no collection behind and the old payment can be put back as it was.
    auto recollect = [&](double amount, double discount, const QString& how, int account, const QString& when,
                         QString* error) {
        // A payment of discount alone passes account 0, so an account left selected on the page is
        // not used for it.
        return customer ? collectCustomerDue(partnerId, amount, how, error, discount, when, amount > kCent ? account : 0)
                        : collectSupplierDue(partnerId, amount, how, error, discount, when, amount > kCent ? account : 0);
    };
    QString firstError;
    if (recollect(newAmount, newDiscount, method, accountId, date, &firstError))
        return true;
    // The second attempt enters the old figures through the same collection. Even when it succeeds
    // the edit returns an error, because the figures the user asked for were not saved; the
    // message tells the two outcomes apart.
    QString secondError;
    if (recollect(oldAmount, oldDiscount, oldMethod, oldAccount, oldDate, &secondError))
        return fail(err, QStringLiteral("Could not save the new payment (%1). The old payment was kept.").arg(firstError));
    return fail(err, QStringLiteral("Could not save the new payment (%1) and the old one could not be restored (%2). "
                                    "Please re-enter the original payment.")
                         .arg(firstError, secondError));
}

// Gives the payments oldest first, with the id settling the order within one day. An unknown
// partner type, a blank id or a closed database gives an empty list.
QList<QVariantMap> DatabaseManager::getPartnerDuePaymentHistory(const QString& partnerType, const QString& partnerId)
{
    QList<QVariantMap> rows;
    const QString type = partnerType.trimmed().toLower();
    if ((type != QLatin1String("customer") && type != QLatin1String("supplier")) || partnerId.trimmed().isEmpty()
        || !isOpen())
        return rows;
    QSqlQuery q(m_db);
    // The branch filter is appended straight after the WHERE conditions, so its text has to
    // continue them and come before ORDER BY.
    q.prepare(QStringLiteral("SELECT pdp.id, pdp.amount, pdp.discount, pdp.opening_applied, pdp.payment_date, "
                             "pdp.payment_method, pdp.reference FROM partner_due_payments pdp "
                             "WHERE pdp.partner_type=? AND pdp.partner_id=?")
              + branchFilterSql(QStringLiteral("pdp")) + QStringLiteral(" ORDER BY pdp.payment_date, pdp.id"));
    q.addBindValue(type);
    q.addBindValue(partnerId);
    // A failed query is only logged and also returns an empty list, so a caller cannot tell it
    // from a partner without payments.
    if (!q.exec()) {
        qWarning().noquote() << "Could not load partner due payment history:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        rows.append({{QStringLiteral("id"), q.value(0)},
                     {QStringLiteral("amount"), q.value(1)},
                     {QStringLiteral("discount"), q.value(2)},
                     {QStringLiteral("opening_applied"), q.value(3)},
                     {QStringLiteral("payment_date"), q.value(4)},
                     {QStringLiteral("payment_method"), q.value(5)},
                     {QStringLiteral("reference"), q.value(6)}});
    }
    return rows;
}
