#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Loans the shop took (from a bank or a person) and loans it gave, with their installment
// plans and repayments. Every money movement goes through the one posting routine inside
// the loan's own transaction; every write checks the user's right and the branch first;
// every read is scoped to the branch. Failures come back as a message, never a dialog.
namespace LoanService {

// Everything needed to record one loan.
struct LoanInput
{
    QString loanType;
    QString lenderName;    // the borrower's name for a loan given
    QString contact;
    QString loanAccountNo;
    double principal = 0.0;
    double interestRate = 0.0; // percent per year
    QString interestMethod = QStringLiteral("None");
    int tenureMonths = 0;
    QString frequency = QStringLiteral("Monthly");
    QDate loanDate;
    QDate firstDueDate;    // null: derived from the loan date and the frequency
    int depositAccountId = 0;
    bool isOld = false;    // existed before the shop used the program: no money moves
    double openingPaidPrincipal = 0.0;
    double openingPaidInterest = 0.0;
    QString notes;
};

// One repayment of a loan taken, or one collection of a loan given.
struct RepaymentInput
{
    int loanId = 0;
    int accountId = 0;
    double total = 0.0;
    double principal = 0.0;
    double interest = 0.0; // interest or fee
    QDate date;
    QString reference;
    QString note;
};

// One planned installment.
struct ScheduleRow
{
    int seq = 0;
    QDate due;
    double principal = 0.0;
    double interest = 0.0;
};

QStringList loanTypes();       // "Bank Loan", "Personal Loan", "Loan Given"
QStringList interestMethods(); // "None", "Flat", "Reducing"
QStringList frequencies();     // "Monthly", "Quarterly", "Weekly", "One-time", "Flexible"

// Every posting direction and every text that differs between the two kinds follows
// from this one test: a type that is not "Loan Given" is a loan taken.
inline bool isLoanGiven(const QString& loanType)
{
    return loanType.compare(QLatin1String("Loan Given"), Qt::CaseInsensitive) == 0;
}
inline bool frequencyHasSchedule(const QString& frequency)
{
    return frequency != QLatin1String("Flexible");
}

// Opens the database when it is not open yet; the loan tables come with the open.
void ensureSchema();

// The installment plan of a loan; a pure calculation (the new loan dialog previews it).
QList<ScheduleRow> buildSchedule(const LoanInput& in);

// Writes: false with a message in `err` and nothing changed, true once committed.
// Rights: "accounts.create" to record loans and repayments, "accounts.edit" to edit a
// loan's descriptive fields, "accounts.delete" to delete loans and repayments.
bool createLoan(const LoanInput& in, int* loanId = nullptr, QString* err = nullptr);
bool updateLoanInfo(int loanId, const QString& lender, const QString& contact, const QString& loanAccountNo,
                    const QString& notes, QString* err = nullptr);
bool deleteLoan(int loanId, QString* err = nullptr);
bool addRepayment(const RepaymentInput& in, int* paymentId = nullptr, QString* err = nullptr);
bool deleteRepayment(int paymentId, QString* err = nullptr);

// Reads, scoped to the current branch (every branch but 0 for an owner or admin in All
// Branches mode, nothing without a usable branch).
//
// Loan records: every `loans` column, `deposit_account_name`, `paid_principal`,
// `paid_interest`, and the derived `outstanding`, `installments_total`,
// `installments_paid`, `scheduled_interest_total`, `interest_pending`, `overdue_amount`,
// `next_due_date`, `next_due_amount`, `next_due_principal`, `next_due_interest` and
// `status` ("Active", "Overdue", "Interest Due", "Closed"), newest loan first. An empty
// `type` or `status` filters nothing; status "Open" is every status but "Closed". The
// whole list is one statement over the branch's loan rows: read it once per refresh and
// narrow it with filterLoans rather than asking again for each view of the page.
QList<QVariantMap> listLoans(const QString& search = QString(), const QString& type = QString(),
                             const QString& status = QString());
// The same filters as listLoans, applied to records already read.
QList<QVariantMap> filterLoans(const QList<QVariantMap>& loans, const QString& search, const QString& type,
                               const QString& status);
// One loan record in scope; empty when there is none.
QVariantMap loanById(int loanId);
// The loan's installments in schedule order with their paid, remaining and status
// ("Paid", "Overdue", "Partial", "Upcoming") keys; empty when the loan is not in scope.
QList<QVariantMap> listInstallments(int loanId);
// Payments of one loan (0: of every loan) with `loan_no`, `lender_name`, `loan_type` and
// `account_name`, newest payment date first. Invalid dates drop their bound; both bounds
// are inclusive.
QList<QVariantMap> listPayments(int loanId, const QDate& from = QDate(), const QDate& to = QDate(),
                                const QString& search = QString());
// One page of the same list (rows offset .. offset + limit - 1), for a history that shows
// a page at a time.
QList<QVariantMap> listPaymentsPage(int loanId, const QDate& from, const QDate& to, const QString& search, int offset,
                                    int limit);
// How many payments the same filters keep, and what they add up to, in one statement.
struct PaymentTotals
{
    int count = 0;
    double total = 0.0;
    double principal = 0.0;
    double interest = 0.0;
};
PaymentTotals paymentTotals(int loanId, const QDate& from, const QDate& to, const QString& search);
// Principal and interest paid within the period (both days included) by loan id, in one
// grouped pass over the period's payments. Amounts recorded as already paid when an
// existing loan was entered are no payment of any period and are left out. Empty when
// either bound is invalid.
struct PeriodPaid
{
    double principal = 0.0;
    double interest = 0.0;
};
QHash<int, PeriodPaid> periodPaymentSums(const QDate& from, const QDate& to);

// The loan's payments written by the sync (pulled from another device, or taken away by a
// pulled deletion): its installments' paid amounts spread again from the payments present,
// in the loan's own branch. Inside the caller's transaction; false with the reason.
bool respreadPayments(int loanId, QString* err = nullptr);

// Repair for an owner or admin: removes copies of one loan (same branch, number, type,
// lender, principal to the cent and date) in the current branch, keeping the one with
// the most payments. A copy with repayments or a disbursement posting of its own is left
// alone (reported in `skipped`): deleting it would strand money; the user deletes such a
// copy through its repayments and deleteLoan. One transaction.
bool removeDuplicateLoans(int* removed = nullptr, int* skipped = nullptr, QString* err = nullptr);

} // namespace LoanService
