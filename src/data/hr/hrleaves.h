#pragma once

#include "data/hr/hrwrite.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Recorded leave: one row of hr_leaves per employee and date range (both days included).
// A leave covers its days whatever its approval status; recording one also marks every
// working day of it "Leave" in the attendance. Reads are scoped to the branch's employees.
namespace HrLeaves {

// "EMP00007_2024-05-05_2024-05-07": the employee and the two dates.
QString syncId(const QString& employeeId, const QDate& from, const QDate& to);

// A stored leave covers the day; `reason` gets the newest such leave's reason (trimmed,
// "Leave" when blank).
bool isOnLeave(const QString& employeeId, const QDate& day, QString* reason = nullptr);

struct Span
{
    QDate from;
    QDate to;
    QString reason;
};
// The leaves that touch the days, by employee, newest first; for the given employees
// (all of the branch when the list is empty). One read.
QHash<QString, QList<Span>> between(const QDate& from, const QDate& to, const QStringList& employeeIds = {});
// The newest of `spans` that covers the day.
bool covers(const QList<Span>& spans, const QDate& day, QString* reason = nullptr);

// The leave list, newest from-date first: id, employee_id, employee_name, from_date,
// to_date, reason, sync_id.
int count();
QList<QVariantMap> page(int limit, int offset);

struct Recorded : HrWrite::Result
{
    QDate from;
    QDate to;         // after the range was limited
    int marked = 0;   // working days marked "Leave"
    // Working days that kept their attendance, with why: one line a reason.
    QStringList kept;
    int keptDays = 0;
};
// To before From means From alone; at most 91 days. The leave and the attendance marks
// of its working days are one transaction; a day that may not be marked keeps its
// attendance and is reported in `kept`, and the leave is recorded all the same.
Recorded add(const QString& employeeId, const QDate& from, const QDate& to, const QString& reason);

// Removes one leave of the branch and queues its deletion marker. The attendance marked
// when it was recorded stays.
HrWrite::Result remove(int id);

} // namespace HrLeaves
