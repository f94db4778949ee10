// Fixed assets: paying what is still owed on one, and deleting one with every account
// posting its records made answered by a reversal.

#include "data/databasemanager.h"

#include "core/money.h"

#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/parties/duehelpers.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

using Dues::fail;
using Dues::kCent;
using Dues::kNoAmount;
using Dues::usableBranch;

namespace {

// The match is exact and case-sensitive, and the text is taken as it stands, so the caller trims
// it first. An id of blanks would otherwise pass as a real one.
bool placeholderBusiness(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

// One verified posting to be answered by a reversal.
struct Posting
{
    // For a purchase or a checked posting, amount is what the asset's own records say was paid,
    // which may differ from the posted debit by up to kCent. The reference is the first one
    // searched for, which need not be the one the row carries.
    int accountId = 0;
    double amount = 0.0;
    QString type;
    QString reference;
    // When the answered posting counts: its reversal counts then too, so a day reads as if
    // the asset had never been bought.
    QString postedAt;
};

// Gathers the postings that a deletion has to answer. The two add methods read the account rows
// and append a posting when it agrees with the asset's records; on a mismatch they set err, return
// false and append nothing. Nothing is written to the database here, so a caller can run all its
// checks before it opens a transaction. The list keeps the order of the calls, and the reversals
// are numbered in that order.
class PostingVerifier
{
public:
    PostingVerifier(const QSqlDatabase& db, int branchId)
        : m_db(db)
        , m_branchId(branchId)
    {
    }

    // Finds the one outgoing posting of `type` on the account under any of the references
    // (exactly, or followed by a hyphen and more) and checks it moved `amount`.
    bool add(int accountId, double amount, const QString& type, const QStringList& references, const QString& label,
             QString* err)
    {
        // An amount of zero, below zero or within kCent has no posting to look for, so it counts
        // as success and appends nothing. Callers can pass free records without testing them
        // first.
        if (!(amount > kCent))
            return true;
        if (accountId < 1 || references.isEmpty())
            return fail(err, QStringLiteral("%1 has no reliable account posting to reverse.").arg(label));
        QStringList conditions;
        // One pair of placeholders goes in for each reference. The reference texts are bound, not
        // pasted into the SQL, so the binding loop below must add two values per reference in the
        // same order.
        for (int i = 0; i < references.size(); ++i)
            conditions.append(QStringLiteral("(reference=? OR reference LIKE ? ESCAPE '\\')"));
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT id, COALESCE(debit,0), COALESCE(credit,0), COALESCE(transaction_time,'') "
                                 "FROM account_transactions WHERE branch_id=? AND account_id=? AND type=? AND (%1)")
                      .arg(conditions.join(QStringLiteral(" OR "))));
        q.addBindValue(m_branchId);
        q.addBindValue(accountId);
        q.addBindValue(type);
        for (const QString& ref : references) {
            q.addBindValue(ref);
            // The hyphen before the wildcard keeps ids apart: AAC-3 finds AAC-3 and AAC-3-1 but
            // not AAC-31.
            q.addBindValue(escapeLike(ref) + QStringLiteral("-%"));
        }
        if (!q.exec())
            return fail(err, q.lastError().text());
        int rows = 0;
        double debit = 0.0;
        double credit = 0.0;
        QString postedAt;
        while (q.next()) {
            ++rows;
            debit = q.value(1).toDouble();
            credit = q.value(2).toDouble();
            postedAt = q.value(3).toString();
        }
        if (rows == 0)
            return fail(err, QStringLiteral("%1's original account posting could not be verified.").arg(label));
        // Keeping just the last row's values in the loop is enough, because more than one row is
        // refused here. For an amount of 250 the single row must have a debit of 250 and a credit
        // of 0, each within kCent; a credit would mean that money came in.
        if (rows > 1 || std::abs(debit - amount) > kCent || std::abs(credit) > kCent)
            return fail(err, QStringLiteral("%1 has an ambiguous or mismatched account posting.").arg(label));
        m_postings.append({accountId, amount, type, references.constFirst(), postedAt});
        return true;
    }

    // The purchase of an asset: its purchase postings on the account under any of the
    // references, less the reversals an edit posted for them under `reversalReference`. Each
    // edit that kept a paid part reverses the earlier purchase and posts the new one, so the
    // account holds one purchase more than reversals and they net to what was paid.
    bool addPurchase(int accountId, double amount, const QStringList& references, const QString& reversalReference,
                     const QString& label, QString* err)
    {
        if (!(amount > kCent))
            return true;
        if (accountId < 1 || references.isEmpty())
            return fail(err, QStringLiteral("%1 has no reliable account posting to reverse.").arg(label));
        QStringList conditions;
        for (int i = 0; i < references.size(); ++i)
            conditions.append(QStringLiteral("(reference=? OR reference LIKE ? ESCAPE '\\')"));
        QSqlQuery q(m_db);
        // Both kinds of row come from one query, with the first column telling them apart. The
        // reversal is matched on its own reference, so reversals posted for other reasons under
        // the same type are not counted. Ordering by id makes the last purchase read the newest
        // one.
        q.prepare(QStringLiteral("SELECT type='Fixed Asset Reversal', COALESCE(debit,0), COALESCE(credit,0), "
                                 "COALESCE(transaction_time,'') FROM account_transactions WHERE branch_id=? AND "
                                 "account_id=? AND ((type='Fixed Asset Purchase' AND (%1)) OR "
                                 "(type='Fixed Asset Reversal' AND (reference=? OR reference LIKE ? ESCAPE '\\'))) "
                                 "ORDER BY id")
                      .arg(conditions.join(QStringLiteral(" OR "))));
        q.addBindValue(m_branchId);
        q.addBindValue(accountId);
        for (const QString& ref : references) {
            q.addBindValue(ref);
            q.addBindValue(escapeLike(ref) + QStringLiteral("-%"));
        }
        q.addBindValue(reversalReference);
        q.addBindValue(escapeLike(reversalReference) + QStringLiteral("-%"));
        if (!q.exec())
            return fail(err, q.lastError().text());
        int purchases = 0;
        int reversals = 0;
        // The net adds just the debits of purchases and the credits of reversals. This flag notes
        // any amount on the opposite side, which the net would otherwise leave out unseen.
        bool oneSided = true;
        double net = 0.0;
        QString postedAt;
        while (q.next()) {
            const double debit = q.value(1).toDouble();
            const double credit = q.value(2).toDouble();
            if (q.value(0).toBool()) {
                ++reversals;
                oneSided = oneSided && std::abs(debit) <= kCent;
                net -= credit;
            } else {
                ++purchases;
                oneSided = oneSided && std::abs(credit) <= kCent;
                net += debit;
                postedAt = q.value(3).toString(); // the last purchase is the one that stands
            }
        }
        if (purchases == 0)
            return fail(err, QStringLiteral("%1's original account posting could not be verified.").arg(label));
        // Bought with 600 paid, then edited to 500 paid, the account holds debit 600, credit 600,
        // debit 500: two purchases, one reversal, net 500, which passes for an amount of 500.
        // Checking the count as well as the net stops a history whose sums happen to agree but
        // whose steps do not.
        if (purchases != reversals + 1 || !oneSided || std::abs(net - amount) > kCent)
            return fail(err, QStringLiteral("%1 has an ambiguous or mismatched account posting.").arg(label));
        m_postings.append({accountId, amount, QStringLiteral("Fixed Asset Purchase"), references.constFirst(), postedAt});
        return true;
    }

    // Takes the posting unchecked. The caller builds it from the account row itself and compares
    // the sum of all due payments with the asset before any reversal is posted.
    void addDuePayment(const Posting& p) { m_postings.append(p); }
    const QList<Posting>& postings() const { return m_postings; }

    static QString escapeLike(QString text)
    {
        // The backslash has to be doubled first. Done last, it would also double the ones put
        // before % and _, and those would become wildcards again. Escaping matters because codes
        // may hold such characters: unescaped, A_1 would also match AB1.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
        text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
        return text;
    }

private:
    // A QSqlDatabase copy refers to the same connection, so the queries here run on the connection
    // the DatabaseManager uses.
    QSqlDatabase m_db;
    int m_branchId;
    QList<Posting> m_postings;
};

} // namespace

// Lowers the asset's due and posts the payment to the account in one transaction, so the two
// agree. An empty paymentDate means today. On failure it returns false with the reason in err.
bool DatabaseManager::payFixedAssetDue(int assetId, double givenAmount, const QString& paymentMethod, int accountId,
                                       const QString& paymentDate, QString* err)
{
    // Paid to the cent, as its posting takes it.
    const double amount = Money::cents(givenAmount);
    const int branchId = currentBranchId();
    if (!usableBranch(branchId))
        return fail(err, QStringLiteral("Select an authorized current branch before paying asset dues."));
    // Tested after rounding, so an input that rounds to nothing is refused. The negated comparison
    // also turns away NaN, for which any ordering test is false.
    if (!(amount > kNoAmount) || !std::isfinite(amount))
        return fail(err, QStringLiteral("Enter a valid amount."));
    if (accountId <= 0)
        return fail(err, QStringLiteral("Select a payment account."));
    QString date = paymentDate.trimmed();
    if (date.isEmpty())
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The posting routine takes only a real day written in full.
    if (!Dues::isExactIsoDate(date))
        return fail(err, QStringLiteral("Enter a valid payment date."));

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT asset_code, asset_name, COALESCE(due_amount,0) FROM assets WHERE id=? AND branch_id=?"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return fail(err, QStringLiteral("Asset not found."));
    const QString code = q.value(0).toString();
    const QString name = q.value(1).toString();
    const double due = q.value(2).toDouble();
    if (!(due > kCent))
        return fail(err, QStringLiteral("This asset has no outstanding due."));
    // The tolerance lets through a payment that differs from the stored due by a rounding
    // remainder.
    if (amount > due + kCent)
        return fail(err, QStringLiteral("Amount exceeds the asset due (%1).").arg(Dues::money(due)));
    // The balance check is given err to fill with its own reason, so this returns false directly
    // and not through fail.
    if (!hasSufficientBalance(accountId, amount, err, 0.0))
        return false;

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // An accepted amount may be above the due by up to kCent, and MAX keeps the stored due from
    // going below zero then.
    q.prepare(QStringLiteral("UPDATE assets SET due_amount = MAX(0, COALESCE(due_amount,0) - ?) WHERE id=? AND branch_id=?"));
    q.addBindValue(amount);
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    // The row was read before the transaction began, so exactly one affected row confirms that the
    // asset still exists in this branch.
    if (!q.exec() || q.numRowsAffected() != 1)
        return fail(err, q.lastError().text());
    QString postError;
    // The type and the reference form are a contract with deleteFixedAsset, which has no other
    // record of due payments: it finds them by this type and by the code followed by -PAY-.
    // Changing either here without changing the search there would make a paid asset impossible to
    // reconcile. The false marks money going out; the reversals pass true.
    if (!linkPaymentToAccount(accountId, amount, false, QStringLiteral("Fixed Asset Payment"),
                              QStringLiteral("Fixed Asset due payment — %1 (%2)").arg(name, code), paymentMethod,
                              QStringLiteral("%1-PAY-%2").arg(code, QDateTime::currentDateTime().toString(
                                                                        QStringLiteral("yyyyMMddHHmmss"))),
                              code, &postError, date))
        return fail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}

// Works in two stages. First it reads the asset, its additional costs, maintenance and due
// payments, and matches what was paid to account postings, writing nothing. Then one transaction
// posts a reversal for each posting found, deletes the child rows and the asset, and queues the
// deletion for sync. An early return leaves that transaction uncommitted. assetCode may be null
// and is set after a successful commit.
bool DatabaseManager::deleteFixedAsset(int assetId, QString* assetCode, QString* err)
{
    const int branchId = currentBranchId();
    if (!usableBranch(branchId) || assetId < 1)
        return fail(err, QStringLiteral("Select an authorized current branch before deleting a fixed asset."));

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT asset_code, purchase_price, account_id, initial_due, due_amount FROM assets "
                             "WHERE id=? AND branch_id=?"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Asset not found in the current branch."));
    const QString code = q.value(0).toString().trimmed();
    bool priceOk = true;
    // A null price counts as zero, while text that is not a number clears priceOk and stops the
    // deletion.
    const double price = q.value(1).isNull() ? 0.0 : q.value(1).toDouble(&priceOk);
    const int purchaseAccount = q.value(2).toInt();
    const double initialDue = q.value(3).toDouble();
    const double dueAmount = q.value(4).toDouble();
    if (code.isEmpty() || !priceOk || !std::isfinite(price) || price < 0 || !std::isfinite(initialDue)
        || !std::isfinite(dueAmount))
        return fail(err, QStringLiteral("Asset financial data is invalid; deletion was stopped."));
    if (dueAmount > kCent)
        return fail(err, QStringLiteral("Settle the asset's outstanding supplier due before deleting it."));

    // The reads and deletes further down are limited to the current branch. A child row held by
    // another branch would be passed over by them and left behind without its asset, so a count
    // above zero stops here.
    Dues::prepareNumbered(q, QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM asset_maintenance WHERE asset_id=?1 AND branch_id<>?2) "
        "+ (SELECT COUNT(*) FROM asset_additional_costs WHERE asset_id=?1 AND branch_id<>?2) "
        "+ (SELECT COUNT(*) FROM asset_additional_cost_payments p JOIN asset_additional_costs c ON c.id = p.cost_id "
        "WHERE c.asset_id=?1 AND (p.branch_id<>?2 OR p.branch_id<>c.branch_id))"), {assetId, branchId});
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    if (q.value(0).toInt() > 0)
        return fail(err, QStringLiteral("The asset has unassigned or cross-branch child records. Review ownership "
                                        "before deleting it."));

    PostingVerifier verifier(m_db, branchId);
    // With a price of 1000 and an initial due of 400, the purchase itself must have posted 600.
    // The other 400 is accounted for by the due payments checked further down.
    const double paidAtPurchase = qMax(0.0, price - initialDue);
    if (paidAtPurchase > kCent
        && !verifier.addPurchase(purchaseAccount, paidAtPurchase,
                                 {code, QStringLiteral("AST-%1").arg(assetId), QStringLiteral("AST-ID-%1").arg(assetId)},
                                 QStringLiteral("AST-ED-REV-%1").arg(assetId), QStringLiteral("Asset purchase"), err))
        return false;

    struct Cost
    {
        int id;
        double paid;
        double due;
    };
    // The rows are copied out first because q is prepared again for the payments of each cost,
    // which ends the result it was reading.
    QList<Cost> costs;
    q.prepare(QStringLiteral("SELECT id, paid, COALESCE(due_amount,0) FROM asset_additional_costs "
                             "WHERE asset_id=? AND branch_id=? ORDER BY id"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        costs.append({q.value(0).toInt(), q.value(1).isNull() ? 0.0 : q.value(1).toDouble(), q.value(2).toDouble()});
    for (const Cost& cost : std::as_const(costs)) {
        if (cost.due > kCent)
            return fail(err, QStringLiteral("Additional cost %1 has an outstanding supplier due.").arg(cost.id));
        q.prepare(QStringLiteral("SELECT id, COALESCE(amount,0), COALESCE(account_id,0), COALESCE(note,'') "
                                 "FROM asset_additional_cost_payments WHERE cost_id=? AND branch_id=? ORDER BY id"));
        q.addBindValue(cost.id);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        double recorded = 0.0;
        // The verifier runs its own query, so calling it inside this loop does not disturb the
        // rows being read from q.
        while (q.next()) {
            const int paymentId = q.value(0).toInt();
            const double amount = q.value(1).toDouble();
            const QString note = q.value(3).toString();
            // Summed before small amounts are skipped, so the total covers all the payment rows
            // when it is compared with the cost's paid figure.
            recorded += amount;
            if (!(amount > kCent))
                continue;
            const QString label = QStringLiteral("Additional cost payment %1").arg(paymentId);
            bool ok = false;
            // The start of the note decides where the posting is looked for. The initial payment
            // was posted under the cost's id, a later due payment under its own payment id. Cost 3
            // with payment 9 therefore gives AAC-3 or AACP-9. Any other note leaves no way to tell
            // which, so the deletion stops.
            if (note.startsWith(QLatin1String("Initial payment")))
                ok = verifier.add(q.value(2).toInt(), amount, QStringLiteral("Asset Additional Cost"),
                                  {QStringLiteral("AAC-%1").arg(cost.id)}, label, err);
            else if (note.startsWith(QLatin1String("Due payment")))
                ok = verifier.add(q.value(2).toInt(), amount, QStringLiteral("Asset Additional Cost Payment"),
                                  {QStringLiteral("AACP-%1").arg(paymentId)}, label, err);
            else
                return fail(err, QStringLiteral("Additional cost payment %1 has no recognized payment identity.")
                                     .arg(paymentId));
            if (!ok)
                return false;
        }
        // A cost with 250 paid needs payment rows adding up to 250, such as 100 and 150. The
        // finite tests are needed because a difference of NaN would compare as not greater than
        // kCent and slip through.
        if (!std::isfinite(cost.paid) || !std::isfinite(recorded) || std::abs(cost.paid - recorded) > kCent)
            return fail(err, QStringLiteral("Additional cost %1 has payment history that cannot be reconciled safely.")
                                 .arg(cost.id));
    }

    q.prepare(QStringLiteral("SELECT id, COALESCE(cost,0), COALESCE(account_id,0), COALESCE(date,'') "
                             "FROM asset_maintenance WHERE asset_id=? AND branch_id=? ORDER BY id"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    struct Maintenance
    {
        int id;
        double cost;
        int account;
        QString date;
    };
    QList<Maintenance> maintenances;
    while (q.next())
        maintenances.append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toInt(), q.value(3).toString()});
    for (const Maintenance& m : std::as_const(maintenances)) {
        // Each maintenance's posting carries its own row id; rows written before that carry
        // only the asset and the day.
        QString reference = QStringLiteral("AM-%1-%2-%3").arg(assetId).arg(m.date).arg(m.id);
        q.prepare(QStringLiteral("SELECT 1 FROM account_transactions WHERE branch_id=? AND type='Asset Maintenance Expense' "
                                 "AND reference=? LIMIT 1"));
        q.addBindValue(branchId);
        q.addBindValue(reference);
        if (!q.exec())
            return fail(err, q.lastError().text());
        // The verifier also accepts a hyphen and more after the reference, so this shorter form
        // matches postings of the same day that carry a row id too. If more than one is found on
        // the account, the verifier refuses them as ambiguous.
        if (!q.next())
            reference = QStringLiteral("AM-%1-%2").arg(assetId).arg(m.date);
        if (!verifier.add(m.account, m.cost, QStringLiteral("Asset Maintenance Expense"), {reference},
                          QStringLiteral("Maintenance record %1").arg(m.id), err))
            return false;
    }

    q.prepare(QStringLiteral("SELECT id, COALESCE(account_id,0), COALESCE(debit,0), reference, "
                             "COALESCE(transaction_time,'') FROM account_transactions WHERE branch_id=? "
                             "AND type='Fixed Asset Payment' AND reference LIKE ? ESCAPE '\\' ORDER BY id"));
    q.addBindValue(branchId);
    q.addBindValue(PostingVerifier::escapeLike(code) + QStringLiteral("-PAY-%"));
    if (!q.exec())
        return fail(err, q.lastError().text());
    double duePaid = 0.0;
    while (q.next()) {
        // Each matching row must be money paid out of a real account. One bad row stops the
        // deletion, since skipping it would leave a posting unanswered.
        const double debit = q.value(2).toDouble();
        if (!(debit > kCent) || q.value(1).toInt() < 1)
            return fail(err, QStringLiteral("Asset due-payment history is invalid; deletion was stopped."));
        verifier.addDuePayment(
            {q.value(1).toInt(), debit, QStringLiteral("Fixed Asset Payment"), q.value(3).toString(), q.value(4).toString()});
        duePaid += debit;
    }
    // An initial due of 400 that now stands at 0 needs due payments adding up to 400, such as 150
    // and 250. Both a shortfall and an excess stop the deletion.
    if (std::abs(duePaid - qMax(0.0, initialDue - dueAmount)) > kCent)
        return fail(err, QStringLiteral("Asset due-payment history cannot be reconciled safely."));

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Could not start asset deletion transaction: %1").arg(tx.error()));
    // Counts from 1 so that each reversal has its own reference: asset 7 with three postings gives
    // AST-DEL-7-1 to AST-DEL-7-3.
    int number = 0;
    for (const Posting& p : verifier.postings()) {
        ++number;
        QString postError;
        // Due payments have a reversal type of their own; purchases, additional costs and
        // maintenance share the other one.
        const QString type = p.type == QLatin1String("Fixed Asset Payment") ? QStringLiteral("Fixed Asset Payment Reversal")
                                                                           : QStringLiteral("Fixed Asset Reversal");
        // Named, so that it lasts until the end of this turn of the loop and covers the posting
        // call below, which is given no date. An unnamed temporary would be gone before that call.
        const DocumentDay::Scope answeredDay(p.postedAt);
        if (!linkPaymentToAccount(p.accountId, p.amount, true, type,
                                  QStringLiteral("Asset deletion reversal — %1").arg(code), QStringLiteral("System"),
                                  QStringLiteral("AST-DEL-%1-%2").arg(assetId).arg(number), code, &postError))
            return fail(err, QStringLiteral("Asset was not deleted because an account posting could not be reversed: %1")
                                 .arg(postError));
    }

    // The order matters: payments are found through their cost rows, so they must go first. With
    // the costs already deleted the subquery would be empty and the payments would stay behind.
    // The numbered placeholders let asset id and branch be used in any order and more than once.
    const QStringList deletes = {
        QStringLiteral("DELETE FROM asset_additional_cost_payments WHERE branch_id=?2 AND cost_id IN "
                       "(SELECT id FROM asset_additional_costs WHERE asset_id=?1 AND branch_id=?2)"),
        QStringLiteral("DELETE FROM asset_additional_costs WHERE asset_id=?1 AND branch_id=?2"),
        QStringLiteral("DELETE FROM asset_maintenance WHERE asset_id=?1 AND branch_id=?2"),
    };
    for (const QString& sql : deletes) {
        Dues::prepareNumbered(q, sql, {assetId, branchId});
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    q.prepare(QStringLiteral("DELETE FROM assets WHERE id=? AND branch_id=?"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    // A delete that matches no row is not a database error and leaves the error text empty, so
    // that case gets its own message.
    if (!q.exec() || q.numRowsAffected() != 1) {
        const QString text = q.lastError().text();
        return fail(err, text.trimmed().isEmpty() ? QStringLiteral("Asset not found in the current branch.") : text);
    }

    const QString business = SessionInfo::current().businessId.trimmed();
    // The queued deletion has to name its business, so without a real id the whole deletion is
    // given up, reversals included, and not finished locally alone.
    if (placeholderBusiness(business))
        return fail(err, QStringLiteral("Asset was not deleted because its cloud business identity is unavailable."));
    const QVariantMap payload{{QStringLiteral("asset_code"), code},
                              {QStringLiteral("branch_id"), branchId},
                              {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(Qt::ISODate)}};
    // An empty return is taken as failure. Queuing comes before the commit so that such a failure
    // can still stop the deletion.
    if (SyncOutbox::queueRecord(QStringLiteral("assets"), code, QStringLiteral("delete"), business, payload, QString())
            .isEmpty())
        return fail(err, QStringLiteral("Asset was not deleted because its sync tombstone could not be queued."));
    if (!tx.commit())
        return fail(err, tx.error());
    if (assetCode)
        *assetCode = code;
    return true;
}
