#pragma once

#include <QSet>
#include <QString>

// Which HR rows belong to the branch the user works in, and where HR writes may go.
//
// HR rows carry an employee id, and an employee belongs to a branch through an assignment
// row of hr_employee_branches. A row belongs to the current branch when its employee has
// exactly one assignment in all, and that one is at the current branch: an employee
// assigned to two branches belongs to neither branch's lists. The employee register itself
// lists assignments, so it is scoped by the assignment's branch alone.
namespace HrScope {

// What every refused HR write says, whatever the cause (All Branches mode, no branch, a
// branch the user may not use).
QString branchRefusal();

// The branch HR writes go to: the current branch when it is a real one, the user may use
// it and All Branches mode is off; otherwise 0 and every HR write is refused.
int writableBranchId();

// " EXISTS (...)" fragment for a WHERE clause: the employee named by `employeeColumn` (a
// fixed column expression of the caller, such as "r.employee_id") has exactly one
// assignment, at the current branch (any branch in All Branches mode, for roles that see
// the whole business), and with `activeOnly` that assignment is active. Selects nothing
// when there is no usable branch.
QString hrAssignmentExists(const QString& employeeColumn, bool activeOnly);

// The register's own scope on assignments under `alias`: " AND <alias>.branch_id=<id>" for
// the current branch, nothing in All Branches mode for roles that see the whole business,
// " AND 0=1" otherwise.
QString assignmentBranchFilter(const QString& alias);

// The employee's only assignment is at the writable current branch (and active, when asked).
bool hrEmployeeAssignedToCurrentBranch(const QString& employeeId, bool activeOnly);

// The employee has exactly one assignment in all; false for a blank id or a failed read.
bool hrEmployeeHasUniqueAssignment(const QString& employeeId);
// The employees with more than one assignment, read in one go (a list of the whole staff
// asks hrEmployeeHasUniqueAssignment of each otherwise).
QSet<QString> employeesWithSharedAssignments();

} // namespace HrScope
