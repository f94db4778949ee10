/*
 * Records a repayment against a loan and takes one back again, keeping the payment row, the
 * account postings, the interest expense and the installments in step. Both operations refuse bad
 * input before a TransactionGuard opens, then write rows and postings, call reallocate last and
 * commit; a return before the commit leaves the work uncommitted. The payment's firestore_id links
 * the two: adding names each posting from it, and deleting uses it to find those postings and name
 * their reversals. The stored expense_id tells the deletion which of two ways the interest was
 * booked.
 */
#include "core/figurelimits.h"
#include "core/undonames.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"
#include "data/money/postingidentity.h"
#include "data/money/postingorigin.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// A repayment moves its principal through the account, books the interest of a loan taken
// as an expense of its own (interest collected on a loan given is income), and spreads the
// loan's payments over its installments again, all in one transaction. The expense's sync
// record is written inside that transaction under the expense's own identity, as the
// expenses page writes its rows, so the repayment and its record commit or fail together.

namespace {

const QString& loanExpenseRecordType()
{
    static const QString type = QStringLiteral("expenses");
    return type;
}

// The interest expense as the expenses page queues its rows: the stored row, its account
// by the account's sync identity. False when nothing could be queued.
bool queueLoanExpenseUpsert(int expenseId, int branchId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Both the row and its identity are read back from storage, so the expense has to be inserted
    // before this is called.
    QVariantMap row = dm.getExpense(expenseId, branchId);
    const QString recordId = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    // A record cannot be queued without an identity. The caller turns this false into a refusal
    // before its commit.
    if (recordId.isEmpty())
        return false;
    QSqlQuery account(dm.database());
    // An account with a blank firestore_id is named by its local number instead: id 7 with a blank
    // identity gives "7".
    account.prepare(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(firestore_id),''), CAST(id AS TEXT)) FROM accounts "
                                   "WHERE id=?"));
    account.addBindValue(row.value(QStringLiteral("account_id")));
    // A missing account does not stop the queueing; the row then goes out without
    // account_firestore_id.
    if (account.exec() && account.next())
        row.insert(QStringLiteral("account_firestore_id"), account.value(0).toString());
    // An empty result from the queue call means nothing was queued, hence the negation.
    return !dm.queueLocalSyncRecord(loanExpenseRecordType(), recordId, QStringLiteral("upsert"), row, QString())
                .isEmpty();
}

// Takes the identity as an argument because the expense row is already gone when deleteRepayment
// calls this. The payload carries just the identity, the deletion time and the branch.
bool queueLoanExpenseDelete(const QString& recordId, int branchId)
{
    const QVariantMap payload{{QStringLiteral("firestore_id"), recordId},
                              {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(Qt::ISODate)},
                              {QStringLiteral("branch_id"), branchId}};
    return !DatabaseManager::instance()
                .queueLocalSyncRecord(loanExpenseRecordType(), recordId, QStringLiteral("delete"), payload, QString())
                .isEmpty();
}

// The postings of a repayment and of its deletion are named by the repayment's own sync
// identity, every device alike: a repayment deleted on two devices before either heard of the
// other gives its money back once, and its reversal carries the reference of the repayment's
// own posting (the number of the device that made it) wherever it is made.
QString repaymentPostingIdentity(const char* what, const QString& paymentIdentity)
{
    // The word passed in ("principal", "interest" or "expense") keeps the postings of one
    // repayment apart under the same payment identity. Adding and deleting must use the same
    // words, or the deletion looks for a name that was never given.
    return UndoNames::repaymentPosting(QLatin1String(what), paymentIdentity);
}

// The base reference of the repayment's own posting of `type` ("LNP-5" of "LNP-5-77"): by its
// identity, else (a repayment an earlier release made) the one posting of that type, prefix,
// amount and day of the loan; `fallback` when none is found.
QString repaymentPostingBase(const char* what, const QString& paymentIdentity, const QString& type, const QString& prefix,
                             double amount, const QString& day, const QString& loanNo, const QString& fallback)
{
    // The search matches on debit plus credit, so it finds a posting of either direction, and
    // compares amounts within 0.005 rather than exactly. The loan number is looked for inside the
    // description, which works because addRepayment writes it into each description. LIMIT 2 is
    // enough to tell a single match from an ambiguous one. The bound values follow the order of
    // the question marks.
    const QString base = PostingOrigin::baseReference(
        LoanRules::db(), paymentIdentity.isEmpty() ? QString() : repaymentPostingIdentity(what, paymentIdentity),
        QStringLiteral("SELECT COALESCE(reference,'') FROM account_transactions WHERE type=? AND substr(reference,1,?)=? "
                       "AND ABS(COALESCE(debit,0)+COALESCE(credit,0)-?)<0.005 AND substr(COALESCE(transaction_time,''),1,10)=? "
                       "AND instr(COALESCE(description,''),?)>0 LIMIT 2"),
        {type, prefix.size(), prefix, amount, day, loanNo});
    return base.isEmpty() ? fallback : base;
}

} // namespace

namespace LoanService {

// Checks run from cheap input tests to the account balance, all before the transaction. Inside it
// the payment row comes first, because its id and identity name the postings; then principal,
// interest and the new spread over installments.
bool addRepayment(const RepaymentInput& in, int* paymentId, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    if (!openWrite("create", err))
        return false;
    QString message;
    const int branch = activeBranchId();
    const QVariantMap loan = loanById(in.loanId);
    if (loan.isEmpty())
        return fail(QStringLiteral("Loan not found."));

    // The checks below work on the values after r2, which are also the ones stored and posted.
    const double principal = r2(in.principal);
    const double interest = r2(in.interest);
    const double total = r2(in.total);
    // This must come before the comparisons: NaN compares false with everything, so it would pass
    // the sign, zero and total checks below.
    if (!std::isfinite(principal) || !std::isfinite(interest) || !std::isfinite(total))
        return fail(QStringLiteral("Enter the repayment amount."));
    if (principal < 0.0 || interest < 0.0)
        return fail(QStringLiteral("Amounts cannot be negative."));
    // Each part is held to the limit by itself, and the message names the field that went beyond
    // it.
    for (const auto& [field, value] :
         {std::pair{QStringLiteral("Principal"), principal}, std::pair{QStringLiteral("Interest/Fee"), interest}}) {
        if (const QString beyond = FigureLimits::amountRefusal(field, value); !beyond.isEmpty())
            return fail(beyond);
    }
    // Either part may be zero as long as the sum is not, so a payment of interest alone is
    // accepted.
    if (principal + interest <= kLoanEps)
        return fail(QStringLiteral("Enter the repayment amount."));
    // The tolerance absorbs rounding: 1000 and 50 pass with a total of 1050.00 and are refused
    // with 1050.02.
    if (std::fabs(total - (principal + interest)) > 0.01)
        return fail(QStringLiteral("Total must equal Principal + Interest/Fee."));
    if (!in.date.isValid())
        return fail(QStringLiteral("Enter a valid payment date."));
    if (in.date > QDate::currentDate())
        return fail(QStringLiteral("Payment date cannot be in the future."));
    // A missing or unreadable loan date gives an invalid QDate, and the comparison is then
    // skipped.
    const QDate loanDate = QDate::fromString(loan.value(QStringLiteral("loan_date")).toString(), Qt::ISODate);
    if (loanDate.isValid() && in.date < loanDate)
        return fail(QStringLiteral("Payment date cannot be before the loan date."));
    // Interest does not count against what is outstanding: with 5000 outstanding, a principal of
    // 5000 plus 200 interest is accepted.
    const double outstanding = loan.value(QStringLiteral("outstanding")).toDouble();
    if (principal > outstanding + kLoanEps)
        return fail(QStringLiteral("Principal (৳ %1) is more than the outstanding loan (৳ %2).")
                        .arg(QString::number(principal, 'f', 2), QString::number(outstanding, 'f', 2)));
    // Decides the direction of the money from here on: in for a loan given, out for a loan taken.
    const bool given = isLoanGiven(loan.value(QStringLiteral("loan_type")).toString());
    if (!accountIsOpenPayment(in.accountId))
        return fail(given ? QStringLiteral("Select the account the collection is deposited into.")
                          : QStringLiteral("Select the account the money is paid from."));
    // What is stored is the sum of the parts, so the payment row always matches what moved.
    const double paid = r2(principal + interest);
    DatabaseManager& dm = DatabaseManager::instance();
    // Principal and interest leave as separate postings, so the balance is tested once against
    // their sum. A collection brings money in and needs no such test.
    if (!given && !dm.hasSufficientBalance(in.accountId, paid, &message, 0.0))
        return fail(message);

    const QString loanNo = loan.value(QStringLiteral("loan_no")).toString();
    const QString lender = loan.value(QStringLiteral("lender_name")).toString();
    const QString method = methodForAccount(in.accountId);
    const QString day = iso(in.date);

    TransactionGuard tx(db());
    if (!tx.isActive())
        return fail(QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));

    QSqlQuery q(db());
    // is_opening is written as 0, which is what later lets deleteRepayment accept this row.
    q.prepare(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, principal_amount, "
                             "interest_amount, reference, note, is_opening, branch_id, firestore_id) "
                             "VALUES (?,?,?,?,?,?,?,?,0,?,?)"));
    q.addBindValue(in.loanId);
    q.addBindValue(day);
    q.addBindValue(in.accountId);
    q.addBindValue(paid);
    q.addBindValue(principal);
    q.addBindValue(interest);
    q.addBindValue(in.reference.trimmed());
    q.addBindValue(in.note.trimmed());
    q.addBindValue(branch);
    // Kept in a variable because the same identity goes into the row and into the names of the
    // postings below.
    const QString paymentIdentity = newLoanPaymentSyncId();
    q.addBindValue(paymentIdentity);
    if (!q.exec())
        return fail(q.lastError().text());
    // Read before q is prepared again for the expense. This number forms the LNP-, LNI- and
    // LOAN-PAY- references.
    const int id = q.lastInsertId().toInt();

    QString postError;
    const auto post = [&](const char* what, double amount, bool incoming, const QString& payType,
                          const QString& description, const QString& payRef, const QString& invoiceRef) {
        // The scope object lives until the lambda returns, so the identity covers this one posting
        // and not the next. It has to be a named variable; a temporary would end before the call
        // below.
        const PostingIdentity::Scope named(repaymentPostingIdentity(what, paymentIdentity));
        return dm.linkPaymentToAccount(in.accountId, amount, incoming, payType, description, method, payRef, invoiceRef,
                                       &postError, day);
    };
    // A payment of interest alone makes no principal posting. The direction is simply the value of
    // given.
    if (principal > kLoanEps
        && !post("principal", principal, given, given ? QStringLiteral("Loan Collection") : QStringLiteral("Loan Repayment"),
                 (given ? QStringLiteral("Loan principal collected — %1 (%2)")
                        : QStringLiteral("Loan principal repaid — %1 (%2)"))
                     .arg(lender, loanNo),
                 QStringLiteral("LNP-%1").arg(id), loanNo))
        return fail(QStringLiteral("Account update failed:\n%1").arg(postError));

    // Interest collected makes a posting but no expense row, so expense_id stays unset and
    // deleteRepayment later reverses it as income.
    if (interest > kLoanEps && given) {
        if (!post("interest", interest, true, QStringLiteral("Loan Interest Income"),
                  QStringLiteral("Interest received — %1 (%2)").arg(lender, loanNo), QStringLiteral("LNI-%1").arg(id),
                  loanNo))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
    } else if (interest > kLoanEps) {
        // The expense row goes in before its posting because the posting's reference, "EXP-" and
        // the number, needs the new id.
        q.prepare(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method, notes, "
                                 "account_id, branch_id, firestore_id) VALUES (?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(QStringLiteral("Loan Interest"));
        q.addBindValue(QStringLiteral("Banking & Financial"));
        q.addBindValue(interest);
        q.addBindValue(day);
        q.addBindValue(method);
        // The id is filled in first, then lender and loan number in one call, so a percent sign in
        // the lender's name is not taken for a placeholder. Payment 12 from "A" on loan "L-1"
        // gives "LOAN-PAY-12 | A (L-1)".
        q.addBindValue(QStringLiteral("LOAN-PAY-%1 | %2 (%3)").arg(id).arg(lender, loanNo));
        q.addBindValue(in.accountId);
        q.addBindValue(branch);
        // queueLoanExpenseUpsert refuses a row with a blank identity, so one is given at
        // insertion.
        q.addBindValue(DatabaseManager::newExpenseFirestoreId());
        if (!q.exec())
            return fail(q.lastError().text());
        const int expenseId = q.lastInsertId().toInt();
        const QString expenseRef = QStringLiteral("EXP-%1").arg(expenseId);
        if (!post("expense", interest, false, QStringLiteral("Expense"),
                  QStringLiteral("Expense — Loan Interest / Fee (%1, %2)").arg(lender, loanNo), expenseRef, expenseRef))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
        // The link back from the payment is how deleteRepayment finds this expense and knows the
        // interest was not income.
        q.prepare(QStringLiteral("UPDATE loan_payments SET expense_id=? WHERE id=? AND branch_id=?"));
        q.addBindValue(expenseId);
        q.addBindValue(id);
        q.addBindValue(branch);
        if (!q.exec())
            return fail(q.lastError().text());
        if (!queueLoanExpenseUpsert(expenseId, branch))
            return fail(QStringLiteral("The interest expense's sync record could not be queued; nothing was saved."));
    }

    // Runs after the insert so that the new payment is counted, and before the commit so that a
    // failed spread saves nothing.
    if (!reallocate(in.loanId, &message))
        return fail(message);
    if (!tx.commit())
        return fail(tx.error());
    // Set after the commit, so on failure the caller's variable keeps its old value.
    if (paymentId)
        *paymentId = id;
    return true;
}

// Undoes addRepayment in one transaction: reverse the principal, undo the interest as income or as
// an expense, remove the payment row, then spread what remains. A repayment without an account
// gets no reversal postings, but its rows are still removed.
bool deleteRepayment(int paymentId, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    if (!openWrite("delete", err))
        return false;
    QString message;
    const int branch = activeBranchId();

    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT loan_id, account_id, principal_amount, interest_amount, is_opening, expense_id, "
                             "COALESCE(pay_date,''), COALESCE(firestore_id,'') FROM loan_payments WHERE id=? AND branch_id=?"));
    q.addBindValue(paymentId);
    q.addBindValue(branch);
    // A failed query, an unknown id and a repayment of another branch all end in this one message.
    if (!q.exec() || !q.next())
        return fail(QStringLiteral("Repayment not found."));
    const int loanId = q.value(0).toInt();
    const int account = q.value(1).toInt();
    const double principal = q.value(2).toDouble();
    const double interest = q.value(3).toDouble();
    const bool opening = q.value(4).toInt() == 1;
    const int expenseId = q.value(5).toInt();
    const QString payDate = q.value(6).toString();
    const QString paymentIdentity = q.value(7).toString().trimmed();
    // Releases the finished SELECT before the transaction starts and q is used for the deletes.
    q.finish();
    if (opening)
        return fail(QStringLiteral("The opening (before-software) repayment cannot be deleted.\nDelete the loan and add "
                                   "it again if the figures need to change."));

    const QVariantMap loan = loanById(loanId);
    const bool given = isLoanGiven(loan.value(QStringLiteral("loan_type")).toString());
    const QString loanNo = loan.value(QStringLiteral("loan_no")).toString();
    const QString lender = loan.value(QStringLiteral("lender_name")).toString();
    const QString method = methodForAccount(account);

    DatabaseManager& dm = DatabaseManager::instance();
    // A collection goes back out of the account it came into.
    if (given && account > 0) {
        // Interest booked as an expense comes back in on deletion, so then just the principal
        // leaves. Otherwise both do: a collection of 1000 with 50 interest needs 1050 in the
        // account.
        const double leaving = expenseId > 0 ? principal : principal + interest;
        if (leaving > kLoanEps && !dm.hasSufficientBalance(account, leaving, &message, 0.0))
            return fail(message);
    }

    TransactionGuard tx(db());
    if (!tx.isActive())
        return fail(QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));

    // What the deletion gives back counts on the repayment's day, beside the money it
    // answers: no day reads a repayment (or its interest expense) that is not there.
    const DocumentDay::Scope repaymentDay(payDate);
    QString postError;
    const auto post = [&](const char* what, double amount, bool incoming, const QString& payType,
                          const QString& description, const QString& payRef, const QString& invoiceRef) {
        // One reversal of each of the repayment's postings, wherever the repayment is deleted.
        const PostingIdentity::Scope once(
            paymentIdentity.isEmpty() ? QString() : UndoNames::repaymentReversal(QLatin1String(what), paymentIdentity));
        // No day is passed here, unlike in addRepayment; the DocumentDay scope above supplies it.
        return dm.linkPaymentToAccount(account, amount, incoming, payType, description, method, payRef, invoiceRef,
                                       &postError);
    };
    // The local id can differ from the one on the device that made the posting. If the repayment
    // is 5 here but was posted as "LNP-9", the reversal becomes "LNP-9-DEL"; "LNP-5" is used when
    // no posting is found.
    const QString principalBase =
        repaymentPostingBase("principal", paymentIdentity,
                             given ? QStringLiteral("Loan Collection") : QStringLiteral("Loan Repayment"),
                             QStringLiteral("LNP-"), principal, payDate, loanNo, QStringLiteral("LNP-%1").arg(paymentId));
    // The direction is the opposite of the one used in addRepayment, so the two postings cancel.
    if (account > 0 && principal > kLoanEps
        && !post("principal", principal, !given, QStringLiteral("Loan Repayment Reversal"),
                 QStringLiteral("Loan repayment deleted — %1 (%2)").arg(lender, loanNo),
                 principalBase + QStringLiteral("-DEL"), loanNo))
        return fail(QStringLiteral("Account update failed:\n%1").arg(postError));

    // Without an expense the interest was either income on a loan given or nothing at all. For a
    // loan taken this branch posts nothing.
    if (expenseId < 1) {
        const QString interestBase =
            repaymentPostingBase("interest", paymentIdentity, QStringLiteral("Loan Interest Income"),
                                 QStringLiteral("LNI-"), interest, payDate, loanNo, QStringLiteral("LNI-%1").arg(paymentId));
        if (given && account > 0 && interest > kLoanEps
            && !post("interest", interest, false, QStringLiteral("Loan Interest Income Reversal"),
                     QStringLiteral("Interest income reversed — %1 (%2)").arg(lender, loanNo),
                     interestBase + QStringLiteral("-DEL"), loanNo))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
    } else {
        // The other devices know the expense by its stored identity.
        const QString recordId =
            dm.getExpense(expenseId, branch).value(QStringLiteral("firestore_id")).toString().trimmed();
        // The identity has to be read before this delete, since the row that holds it is gone
        // afterwards.
        q.prepare(QStringLiteral("DELETE FROM expenses WHERE id=? AND branch_id=?"));
        q.addBindValue(expenseId);
        q.addBindValue(branch);
        if (!q.exec())
            return fail(q.lastError().text());
        const QString expenseRef =
            repaymentPostingBase("expense", paymentIdentity, QStringLiteral("Expense"), QStringLiteral("EXP-"), interest,
                                 payDate, loanNo, QStringLiteral("EXP-%1").arg(expenseId));
        // The interest returns to the account it was paid from, hence incoming is true.
        if (account > 0 && interest > kLoanEps
            && !post("expense", interest, true, QStringLiteral("Expense Reversal"),
                     QStringLiteral("Expense deleted — Loan Interest / Fee (%1)").arg(loanNo),
                     expenseRef + QStringLiteral("-DEL"), expenseRef))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
        // An expense with no stored identity is deleted without a sync record, and that is not an
        // error. A record that should be queued and is not stops the whole deletion.
        if (!recordId.isEmpty() && !queueLoanExpenseDelete(recordId, branch))
            return fail(QStringLiteral("The interest expense's sync record could not be queued; nothing was deleted."));
    }

    q.prepare(QStringLiteral("DELETE FROM loan_payments WHERE id=? AND branch_id=?"));
    q.addBindValue(paymentId);
    q.addBindValue(branch);
    if (!q.exec())
        return fail(q.lastError().text());
    // The payment row must be gone by now, or the spread would still count it.
    if (!reallocate(loanId, &message))
        return fail(message);
    if (!tx.commit())
        return fail(tx.error());
    return true;
}

} // namespace LoanService

namespace LoanService {

// Spreads a loan's payments again in the loan's own branch, which need not be the active one. It
// opens no transaction and makes no openWrite check, so a caller that needs either must provide
// it.
bool respreadPayments(int loanId, QString* err)
{
    QSqlQuery q(LoanRules::db());
    q.prepare(QStringLiteral("SELECT branch_id FROM loans WHERE id=?"));
    q.addBindValue(loanId);
    if (!q.exec() || !q.next())
        return LoanRules::refuseLoan(err, QStringLiteral("Loan not found."));
    return LoanRules::reallocateInBranch(loanId, q.value(0).toInt(), err);
}

} // namespace LoanService
