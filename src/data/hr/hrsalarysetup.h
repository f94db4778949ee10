#pragma once

#include "data/hr/hrwrite.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The standing rules of monthly salaries (salary components) and the money paid to
// employees ahead of salary (salary advances). Salary generation reads both; these are
// their lists and their writes, each one transaction with its sync record (and, for
// advances, its money posting).
namespace HrSalaryComponents {

// "Allowance", "Deduction", "Absent Deduction", "Advance".
const QStringList& types();
// The form's calculation entries and what each stores: "Fixed (per day)" -> "Fixed",
// "Percent of Basic (per day)" -> "Percent", "Percent of Daily Rate" -> "PercentDaily".
const QStringList& calculations();
QString storedCalculation(const QString& shown);
// "All Employees" -> "All"; "Designation" and "Employee" as they are.
const QStringList& scopes();
QString storedScope(const QString& shown);

constexpr double kMaxValue = 100000000.0;

struct Input
{
    QString name;
    QString type;        // one of types()
    QString calculation; // one of calculations()
    double value = 0;
    QString scope;       // one of scopes()
    QString designation; // stored as chosen, also with the Employee scope
    QString employeeId;
};

// The form's own checks, in its words ("Salary"): a name, and an employee-specific
// component for an employee actively and only assigned to this branch.
HrWrite::Result check(const Input& in);
// Stores a new active component under a fresh sync id and queues it; "create".
HrWrite::Result add(const Input& in);

// Whether the component may be deleted here: only one of scope Employee whose employee's
// only assignment is in this branch ("Salary Component").
HrWrite::Result removable(int id);
// Deletes it and queues its deletion marker; "delete". A row that is gone changes nothing.
HrWrite::Result remove(int id);

// Every component of the business, by name: id, name, component_type, calculation_type,
// value, scope_type, designation, employee_id, is_active.
int count();
QList<QVariantMap> page(int limit, int offset);

// The designations of the branch's active, only-assigned employees.
QStringList designationChoices();
// The branch's active, only-assigned employees by name: (employee id, name).
QList<QPair<QString, QString>> employeeChoices();

} // namespace HrSalaryComponents

namespace HrSalaryAdvances {

constexpr double kMaxAmount = 100000000.0;
constexpr int kMaxInstallments = 24;

struct Input
{
    QString employeeId;
    QString employeeName;
    double amount = 0;
    QDate startMonth;     // its month is the first month of recovery
    int installments = 1; // 1 to 24
    double perMonth = 0;  // 0: amount / installments
    QString method;
    int accountId = 0;
    QString note;
};

// The dialog's own checks ("Advance"): employee and amount, then the account.
HrWrite::Result check(const Input& in);

struct Paid : HrWrite::Result
{
    int id = 0;
    QString syncId;
    QString reference; // "SALADV-" and the first 8 characters of the sync id, upper case
    double perMonth = 0;
    int installments = 1;
};
// Pays the advance out of the account and stores it "Pending", in one transaction with its
// posting and its sync record: a refused posting stores nothing, a failed store posts
// nothing. "create".
Paid add(const Input& in);

// Deletes an advance of the branch. One paid from an account and not recovered at all is
// paid back into that account ("-DEL") in the same transaction; one partly recovered is
// refused. "delete".
HrWrite::Result remove(int id);

// The advances of the branch's employees, newest first: id, employee_id, name, amount,
// remain, ic, ia, apply_month, status, note.
int count();
QList<QVariantMap> page(int limit, int offset);

} // namespace HrSalaryAdvances
