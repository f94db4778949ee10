/*
 * Records loans, edits their descriptive fields and deletes them, keeping the loan row, its
 * installments and the account posting in agreement. Creating runs the permission gate and the
 * input checks, builds the plan, then writes loan, installments and either a posting or an opening
 * payment before reallocate fills the paid amounts. Deleting refuses while repayments exist, posts
 * the reversal under the loan's sync identity and then removes the rows. The identity and day
 * scopes are objects that must be alive while linkPaymentToAccount runs. In both, a failure before
 * the commit returns false with a message and leaves the database as it was.
 */
#include "core/figurelimits.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"
#include "data/loans/loanundo.h"
#include "data/money/postingorigin.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// A loan is born in one transaction with its number, its plan and its money, and leaves in
// one with its plan, its opening payment and the reversal of its money. Its terms never
// change in between: only the descriptive fields can be edited.

namespace {

// The loan form's longest tenure: a plan of more lines is no loan a shop keeps.
constexpr int kLargestLoanTenureMonths = 600;

// An invalid date becomes a null variant, which binds as SQL NULL; formatting it would store an
// empty string instead.
QVariant loanDateOrNull(const QDate& d)
{
    return d.isValid() ? QVariant(LoanRules::iso(d)) : QVariant(QMetaType::fromType<QString>());
}

// The loan number shown to the user: LN-<device code>-0007. A loan travels to the shop's other
// devices, so its number carries this machine's device code (two devices taking a loan apart
// never give one number twice) and is never drawn again once its loan is deleted. Loans stored
// under the older LN-0007 form keep their numbers.
QString drawLoanNumber()
{
    // Relies on deleteLoanRows retiring the number of each loan it removes; without that record,
    // the loans table alone would no longer show that the number was used.
    return RecordNumbers::draw(LoanRules::db(), QStringLiteral("loans"), QStringLiteral("loan_no"),
                               RecordNumbers::seriesPrefix(QStringLiteral("LN")), 4);
}

// Checks of the input that need no transaction; empty when the loan may be written.
QString refuseLoanInput(const LoanService::LoanInput& in, bool given)
{
    using namespace LoanRules;
    // The match is exact, including case, so the stored type is spelled as in loanTypes.
    if (!LoanService::loanTypes().contains(in.loanType))
        return QStringLiteral("Select loan type (Bank Loan / Personal Loan / Loan Given).");
    if (in.lenderName.trimmed().isEmpty())
        return given ? QStringLiteral("Enter the borrower name (who is taking the loan from you).")
                     : QStringLiteral("Enter the bank / lender name.");
    // The finite test comes first because NaN compares false with everything and would pass the
    // limit. An amount of 0.005 is refused, 0.01 is accepted.
    if (!std::isfinite(in.principal) || in.principal <= kLoanEps)
        return QStringLiteral("Loan amount must be greater than zero.");
    if (const QString beyond = FigureLimits::amountRefusal(QStringLiteral("Loan amount"), in.principal);
        !beyond.isEmpty())
        return beyond;
    if (!std::isfinite(in.interestRate) || in.interestRate < 0.0)
        return QStringLiteral("Interest rate cannot be negative.");
    if (const QString beyond = FigureLimits::ratePercentRefusal(QStringLiteral("Interest rate"), in.interestRate,
                                                                FigureLimits::kLargestLoanRatePercent);
        !beyond.isEmpty())
        return beyond;
    // Bounds the plan before buildSchedule creates it: 600 months paid weekly is already 52 * 600
    // / 12 = 2600 lines.
    if (in.tenureMonths > kLargestLoanTenureMonths)
        return QStringLiteral("Loan tenure cannot be more than %1 months.").arg(kLargestLoanTenureMonths);
    if (!in.loanDate.isValid())
        return QStringLiteral("Enter a valid loan date.");
    if (in.loanDate > QDate::currentDate() && !in.isOld)
        return QStringLiteral("Loan date cannot be in the future.");
    // Flexible has no plan, and One-time can do without a tenure: its single line falls on the
    // given first due date or, with a tenure of 0, one month after the loan date.
    if (in.frequency != QLatin1String(kFreqFlexible) && in.frequency != QLatin1String(kFreqOneTime)
        && in.tenureMonths < 1)
        return QStringLiteral("Enter the loan tenure (months) for an installment loan.");
    // The loan date itself is allowed as first due date.
    if (in.firstDueDate.isValid() && in.firstDueDate < in.loanDate)
        return QStringLiteral("First installment date cannot be before the loan date.");
    // An old loan moves no money, so this branch returns before the account and balance checks
    // below; its opening amounts are checked instead.
    if (in.isOld) {
        if (!std::isfinite(in.openingPaidPrincipal) || !std::isfinite(in.openingPaidInterest)
            || in.openingPaidPrincipal < 0.0 || in.openingPaidInterest < 0.0)
            return QStringLiteral("Previously paid amounts cannot be negative.");
        for (const auto& [field, value] : {std::pair{QStringLiteral("Previously paid principal"), in.openingPaidPrincipal},
                                           std::pair{QStringLiteral("Previously paid interest"), in.openingPaidInterest}}) {
            if (const QString beyond = FigureLimits::amountRefusal(field, value); !beyond.isEmpty())
                return beyond;
        }
        // The half-cent allowance absorbs rounding noise: on a loan of 1000, a paid principal of
        // 1000.004 passes and 1000.01 is refused.
        if (in.openingPaidPrincipal > in.principal + kLoanEps)
            return QStringLiteral("Previously paid principal cannot exceed the loan amount.");
        return QString();
    }
    if (!accountIsOpenPayment(in.depositAccountId))
        return given ? QStringLiteral("Select the Bank/Cash account the loan money is paid from.")
                     : QStringLiteral("Select the Bank/Cash account that receives the loan money.");
    QString balance;
    // A loan given takes money out of the account, so its balance must cover the principal,
    // rounded as it will be posted. A loan taken brings money in and needs no such check.
    if (given
        && !DatabaseManager::instance().hasSufficientBalance(in.depositAccountId, r2(in.principal), &balance, 0.0))
        return balance;
    return QString();
}

} // namespace

namespace LoanService {

// Input checks and the plan come before the transaction, so a refused form never opens one. Inside
// it the loan row must come first, because the installments, the posting reference and the opening
// payment all need its id.
bool createLoan(const LoanInput& in, int* loanId, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    // openWrite has already put its refusal into err, so there is no message to add here.
    if (!openWrite("create", err))
        return false;
    const bool given = isLoanGiven(in.loanType);
    QString message = refuseLoanInput(in, given);
    if (!message.isEmpty())
        return fail(message);

    // The last due date is the maturity. Without a plan (Flexible) it is counted from the tenure,
    // so a loan of 15 January over 6 months matures on 15 July; with no tenure either, it stays
    // NULL.
    const QList<ScheduleRow> plan = buildSchedule(in);
    QDate maturity;
    if (!plan.isEmpty())
        maturity = plan.last().due;
    else if (in.tenureMonths > 0)
        maturity = in.loanDate.addMonths(in.tenureMonths);
    const int branch = activeBranchId();
    const double principal = r2(in.principal);
    const QString lender = in.lenderName.trimmed();

    DatabaseManager& dm = DatabaseManager::instance();
    TransactionGuard tx(db());
    if (!tx.isActive())
        return fail(QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));

    const QString loanNo = drawLoanNumber();
    // An empty result means the series has no number left to give; it is caught before any row is
    // inserted.
    if (loanNo.isEmpty())
        return fail(DatabaseManager::numberSeriesFullMessage());

    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO loans (loan_no, loan_type, lender_name, contact, loan_account_no, principal, "
                             "interest_rate, interest_method, tenure_months, frequency, loan_date, first_due_date, "
                             "maturity_date, deposit_account_id, is_old, notes, branch_id, firestore_id) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(loanNo);
    q.addBindValue(in.loanType);
    q.addBindValue(lender);
    q.addBindValue(in.contact.trimmed());
    q.addBindValue(in.loanAccountNo.trimmed());
    q.addBindValue(principal);
    q.addBindValue(in.interestRate);
    q.addBindValue(in.interestMethod);
    q.addBindValue(in.tenureMonths);
    q.addBindValue(in.frequency);
    q.addBindValue(iso(in.loanDate));
    // Taken from the plan and not from the input, so a date derived by buildSchedule is stored as
    // well. A loan without a plan stores NULL.
    q.addBindValue(loanDateOrNull(plan.isEmpty() ? QDate() : plan.first().due));
    q.addBindValue(loanDateOrNull(maturity));
    // Zero marks that no account took part; deleteLoan reads it, together with is_old, as nothing
    // to reverse.
    q.addBindValue(in.isOld ? 0 : in.depositAccountId);
    q.addBindValue(in.isOld ? 1 : 0);
    q.addBindValue(in.notes.trimmed());
    q.addBindValue(branch);
    q.addBindValue(newLoanSyncId());
    if (!q.exec())
        return fail(q.lastError().text());
    // Must be read before q is prepared for another statement, which would discard the insert's
    // result.
    const int id = q.lastInsertId().toInt();

    q.prepare(QStringLiteral("INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, interest_due, branch_id) "
                             "VALUES (?,?,?,?,?,?)"));
    // The paid columns are left out here; reallocate sets them further down.
    for (const ScheduleRow& row : plan) {
        q.addBindValue(id);
        q.addBindValue(row.seq);
        q.addBindValue(iso(row.due));
        q.addBindValue(row.principal);
        q.addBindValue(row.interest);
        q.addBindValue(branch);
        if (!q.exec())
            return fail(q.lastError().text());
    }

    if (!in.isOld) {
        QString postError;
        q.prepare(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM loans WHERE id=?"));
        q.addBindValue(id);
        // The INSERT above does not set sync_uid, so the value is read back from the stored row.
        // If the read fails or gives nothing, the scope below gets an empty name and the posting
        // still goes ahead.
        const QString loanUid = q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
        q.finish();
        // Stays in force until the end of this block, so the posting below is made under the
        // loan's own identity.
        const PostingIdentity::Scope named(loanUid.isEmpty() ? QString() : LoanUndo::disbursementIdentity(loanUid));
        // The third argument is the direction: true for a loan taken, whose money comes in, and
        // false for a loan given. deleteLoan passes the opposite. Its fallback lookup also depends
        // on this type text, the LOAN- reference, the loan date and the number inside the
        // description, so a change to one of them must be made there too.
        if (!dm.linkPaymentToAccount(in.depositAccountId, principal, !given,
                                     given ? QStringLiteral("Loan Given") : QStringLiteral("Loan Received"),
                                     (given ? QStringLiteral("Loan given to %1 (%2)")
                                            : QStringLiteral("Loan received — %1 (%2)"))
                                         .arg(lender, loanNo),
                                     methodForAccount(in.depositAccountId), QStringLiteral("LOAN-%1").arg(id), loanNo,
                                     &postError, iso(in.loanDate)))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
    } else if (in.openingPaidPrincipal > kLoanEps || in.openingPaidInterest > kLoanEps) {
        // Each part is rounded before they are added, so the stored total equals its stored parts:
        // 100.004 and 50.004 give 100.00 + 50.00 = 150.00, while rounding their sum would give
        // 150.01.
        const double openPrincipal = r2(in.openingPaidPrincipal);
        const double openInterest = r2(in.openingPaidInterest);
        // Account 0 shows that no account was touched, and is_opening = 1 keeps this row out of
        // the repayment count that blocks deleteLoan.
        q.prepare(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, principal_amount, "
                                 "interest_amount, reference, note, is_opening, branch_id, firestore_id) "
                                 "VALUES (?,?,0,?,?,?,'OPENING',?,1,?,?)"));
        q.addBindValue(id);
        q.addBindValue(iso(in.loanDate));
        q.addBindValue(r2(openPrincipal + openInterest));
        q.addBindValue(openPrincipal);
        q.addBindValue(openInterest);
        q.addBindValue(QStringLiteral("Repaid before using the software (opening balance)"));
        q.addBindValue(branch);
        q.addBindValue(newLoanPaymentSyncId());
        if (!q.exec())
            return fail(q.lastError().text());
    }

    // Carries the opening payment into the plan: with installments of 1000 principal, 2500 already
    // repaid marks two as filled and puts 500 on the third. It must follow both inserts, since it
    // reads installments and payments back from the tables.
    if (!reallocate(id, &message))
        return fail(message);
    if (!tx.commit())
        return fail(tx.error());
    // Set after the commit, so the caller does not receive the id of a loan that was not kept.
    if (loanId)
        *loanId = id;
    return true;
}

// Principal, rate and dates are not touched, so the plan and the posting stay valid. Renaming the
// lender does not disturb deleteLoan, whose fallback lookup goes by the loan number in the
// description and not by the name.
bool updateLoanInfo(int loanId, const QString& lender, const QString& contact, const QString& loanAccountNo,
                    const QString& notes, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    if (!openWrite("edit", err))
        return false;
    if (lender.trimmed().isEmpty())
        return fail(QStringLiteral("Enter the bank / lender name."));
    // One statement changes one row: nothing to group in a transaction.
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE loans SET lender_name=?, contact=?, loan_account_no=?, notes=? "
                             "WHERE id=? AND branch_id=?"));
    q.addBindValue(lender.trimmed());
    q.addBindValue(contact.trimmed());
    q.addBindValue(loanAccountNo.trimmed());
    q.addBindValue(notes.trimmed());
    q.addBindValue(loanId);
    q.addBindValue(activeBranchId());
    if (!q.exec())
        return fail(q.lastError().text());
    // No affected row means an unknown id or a loan of another branch; both get the same message.
    if (q.numRowsAffected() != 1)
        return fail(QStringLiteral("Loan not found in the current branch."));
    return true;
}

// The checks run from the cheapest refusal to the money: rights, the loan itself, its repayments,
// then the account balance for a loan taken. The reversal is posted while the loan row still
// exists, because its sync identity is read from that row.
bool deleteLoan(int loanId, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    if (!openWrite("delete", err))
        return false;
    QString message;
    // Reads the loan in the current scope, and the values used for the reversal below come from
    // this record.
    const QVariantMap loan = loanById(loanId);
    if (loan.isEmpty())
        return fail(QStringLiteral("Loan not found."));
    const int branch = activeBranchId();

    QSqlQuery q(db());
    // Real repayments have postings of their own that deleting the rows would leave behind, so
    // they block the deletion. The opening payment is excluded by is_opening = 0.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM loan_payments WHERE loan_id=? AND branch_id=? AND is_opening=0"));
    q.addBindValue(loanId);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return fail(q.lastError().text());
    if (q.value(0).toInt() > 0)
        return fail(QStringLiteral("This loan has repayments.\nDelete its repayments first (each one is reversed in "
                                   "the account), then delete the loan."));
    // Releases the SELECT so that no open cursor is carried into the transaction below.
    q.finish();

    const bool old = loan.value(QStringLiteral("is_old")).toInt() == 1;
    const bool given = isLoanGiven(loan.value(QStringLiteral("loan_type")).toString());
    const int account = loan.value(QStringLiteral("deposit_account_id")).toInt();
    const double principal = loan.value(QStringLiteral("principal")).toDouble();
    const QString loanNo = loan.value(QStringLiteral("loan_no")).toString();
    // Old loans were stored with account 0 and never posted, so they skip both the balance check
    // and the reversal.
    const bool reverses = !old && account > 0;

    DatabaseManager& dm = DatabaseManager::instance();
    // A loan taken gives its principal back out of the account; a loan given brings it in.
    if (reverses && !given && !dm.hasSufficientBalance(account, principal, &message, 0.0))
        return fail(message);

    TransactionGuard tx(db());
    if (!tx.isActive())
        return fail(QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));
    // The principal given back counts on the loan's day, beside the money it answers: no day
    // reads a loan that is not there.
    const DocumentDay::Scope loanDay(loan.value(QStringLiteral("loan_date")).toString());
    if (reverses) {
        // Named by the loan, as every device holds it: its own posting's reference and an
        // identity of its sync identity, so a deletion made on two devices apart is one.
        q.prepare(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM loans WHERE id=?"));
        q.addBindValue(loanId);
        const QString loanUid = q.exec() && q.next() ? q.value(0).toString().trimmed() : QString();
        q.finish();
        // Finds the reference of the loan's original posting. The SELECT is for a posting to be
        // recognised by its content: type, amount within half a cent, day and loan number. Its
        // three placeholders take the values in the order of the list at the end.
        QString base = PostingOrigin::baseReference(
            db(), loanUid.isEmpty() ? QString() : LoanUndo::disbursementIdentity(loanUid),
            QStringLiteral("SELECT COALESCE(reference,'') FROM account_transactions WHERE type IN ('Loan Received','Loan Given') "
                           "AND substr(reference,1,5)='LOAN-' AND ABS(COALESCE(debit,0)+COALESCE(credit,0)-?)<0.005 "
                           "AND substr(COALESCE(transaction_time,''),1,10)=? AND instr(COALESCE(description,''),?)>0 LIMIT 2"),
            {principal, loan.value(QStringLiteral("loan_date")).toString().left(10), loanNo});
        // With no original posting found, the reference is built from the local id, in the form
        // createLoan uses.
        if (base.isEmpty())
            base = QStringLiteral("LOAN-%1").arg(loanId);
        QString postError;
        // The generation keeps repeated deletions apart: a loan deleted and put back once has
        // generation 0 taken back, so the count is 1 and this deletion gets a new identity.
        // Reusing the first name would make two separate deletions look like one.
        const PostingIdentity::Scope once(
            loanUid.isEmpty() ? QString()
                              : LoanUndo::deletionIdentity(loanUid, LoanUndo::deletionsTakenBack(db(), loanUid)));
        // The direction is the reverse of createLoan: a loan taken of 5000 came in and now goes
        // out. No date is passed, so the day comes from loanDay above. For base LOAN-12 the
        // reference is LOAN-12-DEL.
        if (!dm.linkPaymentToAccount(account, principal, given, QStringLiteral("Loan Reversal"),
                                     QStringLiteral("Loan deleted — %1 (%2)")
                                         .arg(loan.value(QStringLiteral("lender_name")).toString(), loanNo),
                                     methodForAccount(account), base + QStringLiteral("-DEL"), loanNo, &postError))
            return fail(QStringLiteral("Account update failed:\n%1").arg(postError));
    }
    // The opening payment of an old loan goes with it; it never had a posting.
    if (!deleteLoanRows(loanId, branch, err))
        return false;
    // The reversal, the retired number and the removed rows take effect together here.
    if (!tx.commit())
        return fail(tx.error());
    return true;
}

} // namespace LoanService
