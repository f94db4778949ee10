#pragma once

#include "data/hr/hrwrite.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// Monthly salary slips: generation from a month's attendance, the salary components and
// the salary advances; payment out of a money account; cancellation of an unpaid slip; and
// the reads the payslip, the salary dialogs and the salary tiles show. A slip is one row of
// hr_payroll with its lines (hr_payroll_items) and one salary history record
// (hr_salary_history) holding the calculation as JSON. Every write checks the open
// database, the permission and the writable branch, and runs in one transaction with its
// sync records; every read is limited to employees whose only assignment is in the
// current branch.
namespace HrPayroll {

// What a salary run did.
struct Generated : HrWrite::Result
{
    int workingDays = 0;
    int created = 0;
    // Active employees passed over: no unique active assignment here, or a slip exists.
    int skipped = 0;
    // Employees whose slip could not be stored (nothing of theirs was kept), with why.
    QStringList failed;
};

// Generates the month ("yyyy-MM") for the branch's active employees, limited to
// `employeeIds` when it is not empty (exact match). Each employee is one transaction:
// slip, lines, history, advance recoveries and their sync records together or not at all.
// "hr.create". Runs a Generation to its end before it returns.
Generated generate(const QString& month, const QStringList& employeeIds = {});

// One salary run done a slice at a time (SlicedJob drives it): the employees of a slice are
// one transaction, each of them in a savepoint of it, so a run stopped between two slices
// has written whole slips only, those of the slices before.
class Generation
{
public:
    Generation(const QString& month, const QStringList& employeeIds);
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    // Employees for about `budgetMs` (one at least); true while some are left.
    bool step(int budgetMs);
    // The run ends here, before its last employee (cancelled, or the branch is no longer the
    // current one); the summary says how far it came.
    void stop(bool branchChanged);
    // Employees looked at, of those the run is for.
    int done() const;
    int total() const;
    bool finished() const;
    // What the run did, once finished.
    const Generated& result() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The summary the run reports ("Monthly Salary").
QString summaryText(const QString& month, const Generated& run);

struct Payment
{
    int slipId = 0;
    int accountId = 0;
    QString method;
    QString reference; // typed; blank: the posting reference
};

struct Paid : HrWrite::Result
{
    QString employeeName;
    double amount = 0;
    QString method;
    QString accountName;
    QString reference; // as stored on the slip
};

// "SAL-<month>-<employee id>".
QString postingReference(const QString& month, const QString& employeeId);
// The reference of a second payment of the slip the owner kept paid out (the month was paid
// on two devices apart): money the month's salary cost beyond the slip, booked as its
// expense on the day it was paid. The same reference, for the slip of SQL alias `alias`.
QString keptPaymentReference(const QString& month, const QString& employeeId);
QString keptPaymentReferenceSql(const QString& alias);

// Why the slip (as slip() or slips() hold it) cannot be paid, by its status alone: "This
// salary is already paid." or the reversed slip's refusal, titled "Salary Payment"; ok when
// its status lets it be paid. pay() refuses with the same words, so a list can refuse before
// asking for an account.
HrWrite::Result payStatusRefusal(const QVariantMap& slip);

// Pays the unpaid slip out of the account: the posting, the slip and its history marked
// "Paid", and their sync records, in one transaction. A slip paid meanwhile (a stale list)
// posts nothing. "hr.edit".
Paid pay(const Payment& payment);

// Deletes an unpaid slip with its lines and history record and gives the advances it
// recovered back their amounts (unless its reversed payment gave them back already), in
// one transaction with the deletion markers and the restored advances. "hr.delete".
HrWrite::Result cancel(int slipId);

// Gives back to the salary advances what the slip recovered of them, as cancel() does, and
// marks the slip (advances_returned_at) so that its cancellation later gives nothing back a
// second time: for a slip whose payment is reversed, which recovers nothing any more, so
// its advances are owed again from then on. Runs inside the caller's transaction, with the
// advances' sync records; the slip's own record is the caller's to queue. A slip marked
// already gives nothing back.
bool returnRecoveredAdvances(int slipId, QString* why);

// A slip of the branch as the salary list holds it: id, employee_id, employee_name (the
// stored name, else the employee's, else the id), month, designation, basic_salary,
// allowance, deduction, advance, net_salary, absent_days, absent_deduction, working_days,
// payment_status, payment_account, payment_account_id, payment_method, paid_at,
// payment_reference. Empty when it is not a slip of the branch.
QVariantMap slip(int slipId);
// The slips of the month, newest first (all months for an empty month).
QList<QVariantMap> slips(const QString& month);
// What the Monthly Salary list shows of a month: its slips of one employee (empty: all),
// of a status, and whose name or id holds the search text (any letter case).
struct SlipFilter
{
    enum class Status { All, Ready, Paid };
    QString month;
    QString employeeId;
    Status status = Status::All;
    QString search;
};
// The slips the filter lets through, counted, and one page of them in slips()'s order
// (newest first): the list reads the page it shows, not the month.
int slipCount(const SlipFilter& filter);
QList<QVariantMap> slipPage(const SlipFilter& filter, int limit, int offset);
// The months that have slips, newest first.
QStringList months();
// The employees with a slip in the month (any month for an empty one), each once, in the
// order of slips(): (employee id, employee name).
QList<QPair<QString, QString>> slipEmployees(const QString& month);
// The employee's slip of the month, or failing that (and for an empty month) the newest.
QVariantMap slipFor(const QString& employeeId, const QString& month);

// A slip's lines in their order: component_name, component_type, calculation_type, value,
// amount.
QList<QVariantMap> lines(int slipId);

// One employee's slips, newest month first: month, basic_salary, allowance, absent_days,
// absent_deduction, deduction, advance, net_salary, payment_status, paid_at.
QList<QVariantMap> employeeSlips(const QString& employeeId);

// The salary ledger over the months from..to ("yyyy-MM", inclusive), of one employee or
// all (empty id). Slips newest month first, then advances newest month first.
struct Ledger
{
    QList<QVariantMap> slips;    // month, employee_id, employee_name, basic_salary, allowance,
                                 // absent_deduction, deduction, advance, net_salary,
                                 // payment_status, paid_at
    QList<QVariantMap> advances; // apply_month, employee_id, name, amount, remaining,
                                 // status, note, created_at
    double salaryNet = 0;
    double paid = 0;
    double absentDeductions = 0;
    double advancesIssued = 0;
};
Ledger ledger(const QString& employeeId, const QString& fromMonth, const QString& toMonth);

// The month's slips summed: all, paid ("Paid" in any letter case) and the rest.
struct MonthFigures
{
    int slips = 0;
    double total = 0;
    double paid = 0;
    double unpaid = 0;
};
MonthFigures monthFigures(const QString& month);

} // namespace HrPayroll
