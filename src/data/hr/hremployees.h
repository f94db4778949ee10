#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// The employee register. A person is one row of hr_employees for the whole business
// (employee id, name, phone); the terms in a branch (department, designation, joining date,
// salary, status) are that person's assignment row of hr_employee_branches, at most one per
// branch. The register lists assignments of the current branch, newest first, one page at
// a time.
//
// Every write checks its HR permission and the writable branch itself, runs in one
// transaction and queues the rows it changed inside it (the assignment before the person, so
// a device that applies them in order knows the branch first).
namespace HrEmployees {

// Register records carry: employee_id, name, mobile and phone (the same phone), department,
// designation, joining_date, salary (double), status, assignment_id, branch_id (int).
QList<QVariantMap> registerPage(int limit, int offset);

struct Summary
{
    bool ok = false;
    int total = 0;           // assignments listed, of any status
    int active = 0;          // of them "Active" in any letter case
    double activeSalary = 0; // their salaries
};
Summary registerSummary();

// One assignment with its person (employee_id, name, phone, department, designation,
// assignment_id, joining_date, salary, status, branch_id); empty when there is none or it
// lies outside what the user may see.
QVariantMap assignment(const QString& employeeId, int branchId);

// The terms of an assignment as the form gives them.
struct Terms
{
    QString department;
    QString designation;
    QString joiningDate; // yyyy-MM-dd
    double salary = 0.0;
    QString status = QStringLiteral("Active"); // "Active" or "Inactive"
    // An edit by a user who may not see salaries leaves the stored salary as it is.
    bool keepSalary = false;
};

// The form field a refusal is about, so the page can put the keyboard focus there.
enum class Field { None, Name, Phone, Salary, JoiningDate, Status };

struct Outcome
{
    bool ok = false;
    QString title; // the message box title
    QString text;
    Field focus = Field::None;
    QString employeeId;
    QString assignmentId;
};

// A new person with a freshly drawn employee number and the first assignment, in the
// current branch. The number is kept in hr_used_employee_ids in the same transaction.
Outcome create(const QString& name, const QString& phone, const Terms& terms);

// Changes only the employee's assignment in the current branch; name and phone stay.
Outcome updateTerms(const QString& employeeId, const Terms& terms);

// Sets the employee's assignment in the current branch to "Inactive"; nothing is removed.
// An assignment that is already inactive is deactivated (and queued) again.
Outcome deactivate(const QString& employeeId);

// Employees without any assignment (from files older than branches, or pulled alone) are
// given one in the main branch, and the new assignments of the writable branch are queued.
// Only with a writable branch. The number of assignments made; -1 when it failed (logged).
int adoptLegacyEmployees();

// Queue the stored assignment, or the stored person, as every device keeps it; for writers
// of their own (the companion facade) inside their open transaction on the main connection.
// False when the row is gone or the outbox refused it (the transaction is failed then).
bool queueAssignment(const QString& assignmentId);
bool queuePerson(const QString& employeeId);

} // namespace HrEmployees
