#pragma once

#include "data/hr/hrwrite.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Daily attendance: one row of hr_attendance per employee and day, written by the daily
// sheet and by recorded leave, read by the daily sheet, the monthly sheet and salary
// generation. Every read is scoped to the branch's employees (HrScope::hrAssignmentExists);
// every write checks the employee's one active assignment in the branch, the salary lock
// of the month and the permission, and queues its row in its own transaction.
namespace HrAttendance {

// "Present", "Late", "Absent", "Leave": the daily sheet's columns, in this order.
const QStringList& statuses();

// An employee of the branch's sheets: an assignment of the current branch (every branch in
// All Branches mode) that is not "Inactive", of an employee with no other assignment.
struct Employee
{
    QString employeeId;
    QString name;
    QString designation;
    QString phone;
    QString joiningDate; // as stored
};
// The register's order, newest assignment first; a negative limit reads them all.
int sheetEmployeeCount();
QList<Employee> sheetEmployees(int limit, int offset);

// The stored status of each employee on the day (the newest row wins), for the given
// employees (all of the branch when the list is empty). Only rows whose date is the day
// itself, without a time after it.
QHash<QString, QString> statusesOn(const QDate& day, const QStringList& employeeIds);

enum class Refusal {
    None,
    Branch,       // no writable branch (All Branches mode, no branch)
    Assignment,   // not one active assignment, in this branch
    SalaryLocked, // a salary slip of the month exists
    Permission,   // "hr.create" for a first mark of the day, "hr.edit" to change one
    Failed,       // the database refused; the transaction cannot commit
};

struct Mark : HrWrite::Result
{
    Refusal refusal = Refusal::None;
    QString slipStatus; // of a salary lock
    bool inserted = false;
};

// Stores the status of the employee for the day in its own transaction. Present, Late and
// any other status but Absent and Leave get the check-in 09:00; every mark clears the
// check-out.
Mark mark(const QString& employeeId, const QString& name, const QDate& day, const QString& status);

// The same inside the caller's open transaction. After a Failed mark the caller must not
// commit (the transaction has been failed); any other refusal left the transaction as it
// was.
Mark markWithin(const QString& employeeId, const QString& name, const QDate& day, const QString& status);

// One status for every sheet employee of the branch on the day, in one transaction:
// refused employees keep their attendance and are listed.
struct Batch : HrWrite::Result
{
    int saved = 0;
    QList<QPair<QString, Mark>> refused; // employee name, why
};
Batch markAll(const QDate& day, const QString& status);

// markAll() done a slice at a time (SlicedJob drives it): the employees of a slice are one
// transaction, so a run stopped between two slices has marked whole slices of them and
// left the others as they were.
class MarkAll
{
public:
    MarkAll(const QDate& day, const QString& status);
    ~MarkAll();
    MarkAll(const MarkAll&) = delete;
    MarkAll& operator=(const MarkAll&) = delete;

    // Employees for about `budgetMs` (one at least); true while some are left.
    bool step(int budgetMs);
    // The run ends before its last employee (cancelled, or the branch changed).
    void stop(bool branchChanged);
    int done() const;
    int total() const;
    bool finished() const;
    // ok false with the reason when the run could not begin or the database refused a slice
    // (that slice's marks undone); `saved` counts the marks that stayed.
    const Batch& result() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Days recorded "Absent" (any letter case, blanks around) in the month "yyyy-MM", each day
// once, leaving out days off and days on leave. 0 for an empty or invalid month.
int countAbsentDays(const QString& employeeId, const QString& month);
// The same for many employees (all of the branch when the list is empty) in three reads.
QHash<QString, int> absentDaysByEmployee(const QString& month, const QStringList& employeeIds = {});

// Attendance rows of the branch's employees dated within the days (the snapshot figure).
int countBetween(const QDate& from, const QDate& to);

// The monthly sheet: one row per sheet employee, one cell per day.
enum class Tone { Present, Late, Absent, Leave, HalfDay, Other, Holiday, WeeklyOff, BeforeJoining, Blank };
struct Cell
{
    QString code;
    Tone tone = Tone::Blank;
};
struct SheetRow
{
    Employee employee;
    QList<Cell> days;
    double present = 0;
    double late = 0;
    double absent = 0;
    double leave = 0;
    double off = 0;
};
struct MonthlySheet
{
    QDate from;
    QDate to;            // at most 61 days after `from`
    QList<bool> dayOff;  // per day: a dated holiday or a weekly day off
    QList<SheetRow> rows;
    int total = 0;       // sheet employees in all
};
constexpr int kSheetMaxDays = 62;
// From and To in either order; a page of the sheet employees (negative limit: all). A
// caller that has counted the sheet employees already (a pager, the first part of a read in
// parts) passes that count as `total`, so the page is not counted again; negative counts.
MonthlySheet monthlySheet(const QDate& from, const QDate& to, int limit, int offset, int total = -1);

} // namespace HrAttendance
