#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The HR reports: each reads the current branch's employees (their only assignment is in
// the branch, HrScope) for one month, or the branch's register, and gives its rows as the
// texts of the report's columns. Month reports read only the month's rows; nothing reads a
// table's whole history.
namespace HrReports {

struct Selection
{
    QString monthKey; // "yyyy-MM"
    QDate monthStart;
    QDate monthEnd;
    QString employeeId; // empty: every employee
    // The salary reports and the salary figures of the others need the salary right; without
    // it they show no salary.
    bool salaries = false;

    static Selection of(int year, int month, const QString& employeeId, bool salaries);
};

using Rows = QList<QStringList>;

// The keys in their tree order: "hr_summary", then the employee ("emp_"), attendance
// ("att_") and salary ("sal_") reports.
const QStringList& keys();
// The columns of a report key (empty for an unknown key).
QStringList columns(const QString& key);
// The rows of a table report; an unknown key, "hr_summary", a salary report without the
// salary right or a failed read give none.
Rows rows(const QString& key, const Selection& s);

struct Summary
{
    int employees = 0;
    int active = 0;
    double totalBasic = 0;
    int present = 0;
    int late = 0;
    int absent = 0;
    int leave = 0;
    double payrollTotal = 0;
    double paidAmount = 0;
    double pendingAmount = 0;
    int paidSlips = 0;
    int pendingSlips = 0;
};
Summary summary(const Selection& s);

} // namespace HrReports
