/*
 * Builds the HR reports as rows of plain text, ready to stand under the column titles. rows()
 * takes a report key, looks at its prefix and hands it to reportEmployees, reportAttendance or
 * reportSalaries; summary() gathers the branch's totals apart from them. Both work from a
 * Selection, which Selection::of fixes to one calendar month, an optional employee and the salary
 * right. The statements written here go through reportQuery with reportScope's branch condition in
 * their WHERE part, while staff, slips, days off and leaves come from the other HR modules. The
 * code issues no writes of its own.
 */
#include "data/hr/hrreports.h"

#include "data/databasemanager.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrleaves.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrscope.h"
#include "data/stock/stocksql.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include <array>

namespace {

// Ties a report key to its titles. The number and order of the titles must match the cells the row
// builders append for that key, as nothing checks the two against each other.
struct HrReportKey
{
    const char* key;
    const char* columns; // '|' between the column titles
};

// The order here is the order keys() hands out, so moving a line moves the report. The prefix of a
// new key decides which builder rows() calls for it.
const HrReportKey kHrReportKeys[] = {
    {"hr_summary", "Metric|Value|Status|Details"},
    {"emp_directory", "Emp ID|Name|Phone|Department|Designation|Joining|Basic Salary|Status"},
    {"emp_by_dept", "Department|Employees|Active|Inactive|Total Basic Salary"},
    {"emp_by_desig", "Designation|Employees|Active|Avg Basic|Total Basic"},
    {"emp_status", "Status|Count|Total Basic Salary"},
    {"att_daily", "Date|Emp ID|Name|Status|Check In|Check Out"},
    {"att_monthly", "Emp ID|Name|Present|Late|Absent|Leave|Off / Holiday|Working Days"},
    {"att_absent", "Date|Emp ID|Name|Designation|Status"},
    {"att_late", "Date|Emp ID|Name|Check In|Status"},
    {"att_leave", "Emp ID|Name|From|To|Days|Reason"},
    {"sal_register", "Month|Emp ID|Name|Basic|Allowance|Absent|Deduction|Advance|Net|Status"},
    {"sal_paid", "Month|Emp ID|Name|Net|Payment Date|Method|Account|Reference"},
    {"sal_pending", "Month|Emp ID|Name|Basic|Net|Absent Days|Status"},
    {"sal_absent_ded", "Month|Emp ID|Name|Absent Days|Absent Deduction|Total Deduction|Net"},
    {"sal_advances",
     "Emp ID|Name|Amount|Remaining|Installments|Per Month|Start Month|Status|Note|Payment Method|Paid From Account"},
    {"sal_ledger", "Month|Payment Date|Type|Basic|Allowance|Deduction|Advance|Net / Amount|Status|Note"},
};

// Fixed notation with two decimals, a point and no thousands separators, whatever the device's
// language: 1234.5 becomes "1234.50".
QString reportMoney(double v)
{
    return QString::number(v, 'f', 2);
}

// A field that is missing, null or not a number reads as 0 and is shown as "0.00", so a gap in a
// record looks the same as a zero.
QString reportMoneyOf(const QVariantMap& r, const char* key)
{
    return reportMoney(r.value(QLatin1String(key)).toDouble());
}

QString reportText(const QVariantMap& r, const char* key)
{
    return r.value(QLatin1String(key)).toString();
}

// Status words are compared without regard to case or outer blanks, so " active " matches
// "Active". An empty status matches none of the words used here and falls into the caller's else
// branch.
bool reportIs(const QString& value, const char* expected)
{
    return value.trimmed().compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Returns a piece of SQL that callers join into their WHERE part with AND. The column goes into
// the statement as text and not as a bound value, so pass only names written in the code,
// qualified by the table or alias in use.
QString reportScope(const QString& column)
{
    return HrScope::hrAssignmentExists(column, false);
}

// The rows of a statement as texts, column by column; none when it fails.
HrReports::Rows reportQuery(const QString& sql, const QVariantList& binds)
{
    HrReports::Rows out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // A failed statement and one that finds nothing both end as an empty list; callers cannot tell
    // them apart.
    if (!StockSql::run(q, sql, binds))
        return out;
    const int columns = q.record().count();
    while (q.next()) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << q.value(c).toString();
        out.append(row);
    }
    return out;
}

// The branch's register: every assignment in it, any status. Bounded by the branch's staff.
QList<QVariantMap> reportStaff()
{
    // The total from the summary serves as the page size, so a single page from offset 0 brings
    // the whole register. With no staff no page is asked for.
    const HrEmployees::Summary s = HrEmployees::registerSummary();
    return s.total > 0 ? HrEmployees::registerPage(s.total, 0) : QList<QVariantMap>();
}

// Year first and zero-padded, so comparing two of these texts in SQL gives the same answer as
// comparing the dates. The same form is the key of the day look-up in the monthly attendance
// report.
QString reportDay(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Narrows rows that were already read to one employee; an empty id keeps them all. idColumn is the
// place of the employee id in the statement's column order, so it has to change with the SELECT
// list: 1 where the date comes first, 0 where the id does.
HrReports::Rows reportFiltered(HrReports::Rows rows, int idColumn, const QString& employeeId)
{
    if (employeeId.isEmpty())
        return rows;
    HrReports::Rows kept;
    for (QStringList& row : rows) {
        // value() gives an empty text for a column that is not there, so a short row is dropped
        // instead of failing on its index. The id has to match exactly, case included.
        if (row.value(idColumn) == employeeId)
            kept.append(std::move(row));
    }
    return kept;
}

// Works from the register and not from the month, so the selected month has no effect on these
// reports. The employee filter applies to the directory alone; the grouped reports count the whole
// branch. A key that is none of the four gives no rows.
HrReports::Rows reportEmployees(const QString& key, const HrReports::Selection& s)
{
    HrReports::Rows out;
    const QList<QVariantMap> staff = reportStaff();
    // Without the salary right the cell is left empty but still appended, so the cells after it,
    // such as the directory's status, stay under their own titles.
    const auto pay = [&s](double v) { return s.salaries ? reportMoney(v) : QString(); };
    if (key == QLatin1String("emp_directory")) {
        for (const QVariantMap& e : staff) {
            if (!s.employeeId.isEmpty() && reportText(e, "employee_id") != s.employeeId)
                continue;
            // The mobile number goes first and the phone number stands in when there is none.
            const QString mobile = reportText(e, "mobile");
            out.append({reportText(e, "employee_id"), reportText(e, "name"), mobile.isEmpty() ? reportText(e, "phone") : mobile,
                        reportText(e, "department"), reportText(e, "designation"), reportText(e, "joining_date"),
                        pay(e.value(QStringLiteral("salary")).toDouble()), reportText(e, "status")});
        }
        return out;
    }
    if (key == QLatin1String("emp_by_dept") || key == QLatin1String("emp_by_desig")) {
        const bool byDept = key == QLatin1String("emp_by_dept");
        // Sorted by the name's character codes: "(None)" first, capitals before small letters.
        QMap<QString, std::array<double, 4>> groups;
        for (const QVariantMap& e : staff) {
            QString name = reportText(e, byDept ? "department" : "designation").trimmed();
            if (name.isEmpty())
                name = QStringLiteral("(None)");
            // A name met for the first time gets an array of zeros. The places are: 0 all
            // employees, 1 active, 2 every other status, 3 the sum of basic salaries, active or
            // not.
            std::array<double, 4>& g = groups[name];
            g[0] += 1;
            if (reportIs(reportText(e, "status"), "Active"))
                g[1] += 1;
            else
                g[2] += 1;
            g[3] += e.value(QStringLiteral("salary")).toDouble();
        }
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            const std::array<double, 4>& g = it.value();
            // Departments show the inactive count, designations the average. That average divides
            // by all employees of the group: salaries of 30000, 20000 and 10000 with one of the
            // three inactive give 20000.00 and a total of 60000.00.
            if (byDept)
                out.append({it.key(), QString::number(int(g[0])), QString::number(int(g[1])), QString::number(int(g[2])),
                            pay(g[3])});
            else
                out.append({it.key(), QString::number(int(g[0])), QString::number(int(g[1])),
                            pay(g[0] > 0 ? g[3] / g[0] : 0), pay(g[3])});
        }
        return out;
    }
    // Two rows come out even when the branch has no staff. Whatever is not "Active", an empty
    // status included, is counted under "Inactive", so the two counts add up to the register.
    if (key == QLatin1String("emp_status")) {
        int active = 0;
        int other = 0;
        double activeBasic = 0;
        double otherBasic = 0;
        for (const QVariantMap& e : staff) {
            const double salary = e.value(QStringLiteral("salary")).toDouble();
            if (reportIs(reportText(e, "status"), "Active")) {
                ++active;
                activeBasic += salary;
            } else {
                ++other;
                otherBasic += salary;
            }
        }
        out.append({QStringLiteral("Active"), QString::number(active), pay(activeBasic)});
        out.append({QStringLiteral("Inactive"), QString::number(other), pay(otherBasic)});
    }
    return out;
}

// Gives one row per active employee with a unique assignment by walking the month day by day. A
// day adds to at most one counter: a day off comes before a leave, and a leave before the stored
// mark.
HrReports::Rows reportMonthlyAttendance(const HrReports::Selection& s)
{
    HrReports::Rows out;
    // The month's marks, days off and leaves are each read once and counted here: a look-up
    // per employee and day would make the report wait on a large staff.
    QHash<QString, QHash<QString, QString>> marks; // employee -> day -> status (newest wins)
    // Rows come in id order and insert() replaces what is there, so the mark with the highest id
    // stands for the day. The "~" after the last day sorts behind digits, blanks and "T", which
    // keeps a mark stored as "2024-05-31 09:00" inside May; substr then cuts it to the day used as
    // key.
    for (const QStringList& r :
         reportQuery(QStringLiteral("SELECT employee_id, substr(attendance_date,1,10), status FROM hr_attendance WHERE "
                                    "attendance_date>=? AND attendance_date<=? AND ")
                         + reportScope(QStringLiteral("hr_attendance.employee_id")) + QStringLiteral(" ORDER BY id"),
                     {reportDay(s.monthStart), reportDay(s.monthEnd) + QStringLiteral("~")}))
        marks[r.value(0)].insert(r.value(1), r.value(2));
    const HrCalendar::OffDays off = HrCalendar::offDays(s.monthStart, s.monthEnd);
    const QHash<QString, QList<HrLeaves::Span>> leaves = HrLeaves::between(s.monthStart, s.monthEnd);
    // Worked out once for the month, so the last column is the same in every row and does not
    // depend on an employee's marks or leaves.
    const int working = HrCalendar::countWorkingDaysInMonth(s.monthKey);
    for (const QVariantMap& e : reportStaff()) {
        const QString id = reportText(e, "employee_id");
        if (!reportIs(reportText(e, "status"), "Active") || (!s.employeeId.isEmpty() && id != s.employeeId)
            || !HrScope::hrEmployeeHasUniqueAssignment(id))
            continue;
        int p = 0, l = 0, a = 0, lv = 0, offDays = 0;
        const QHash<QString, QString> days = marks.value(id);
        const QList<HrLeaves::Span> spans = leaves.value(id);
        // Both ends are walked. With a leave from the 10th to the 14th and a day off on the 12th,
        // the employee gets four leave days and one day off, whatever marks those days carry.
        for (QDate d = s.monthStart; d <= s.monthEnd; d = d.addDays(1)) {
            if (off.isOff(d)) {
                ++offDays;
                continue;
            }
            if (HrLeaves::covers(spans, d)) {
                ++lv;
                continue;
            }
            // A day without a mark gives an empty status and adds to no counter, so the counters
            // can add up to less than the days of the month, as in a month that is still running.
            const QString status = days.value(reportDay(d));
            if (reportIs(status, "Present"))
                ++p;
            else if (reportIs(status, "Late"))
                ++l;
            else if (reportIs(status, "Absent"))
                ++a;
            else if (reportIs(status, "Leave"))
                ++lv;
        }
        out.append({id, reportText(e, "name"), QString::number(p), QString::number(l), QString::number(a),
                    QString::number(lv), QString::number(offDays), QString::number(working)});
    }
    return out;
}

// Picks the statement by key; the employee filter runs over the rows after they are read. A key it
// does not know gives no rows.
HrReports::Rows reportAttendance(const QString& key, const HrReports::Selection& s)
{
    // The order is first day, then last day, as the placeholders of the daily, absent and late
    // statements expect. The leave report needs the reverse and binds its own pair.
    const QVariantList month{reportDay(s.monthStart), reportDay(s.monthEnd)};
    if (key == QLatin1String("att_daily"))
        return reportFiltered(
            reportQuery(QStringLiteral("SELECT attendance_date, employee_id, employee_name, status, check_in, check_out FROM "
                                       "hr_attendance WHERE ")
                            + reportScope(QStringLiteral("hr_attendance.employee_id"))
                            + QStringLiteral(" AND attendance_date>=? AND attendance_date<=? ORDER BY attendance_date DESC, "
                                             "employee_name"),
                        month),
            1, s.employeeId);
    if (key == QLatin1String("att_monthly"))
        return reportMonthlyAttendance(s);
    if (key == QLatin1String("att_absent")) {
        // This text follows the join condition and so belongs to the ON part, not to WHERE. A mark
        // for which the join finds no assignment is therefore still listed, with an empty
        // designation.
        const QString own = HrScope::assignmentBranchFilter(QStringLiteral("e"));
        return reportFiltered(
            reportQuery(QStringLiteral("SELECT a.attendance_date, a.employee_id, a.employee_name, e.designation, a.status "
                                       "FROM hr_attendance a LEFT JOIN hr_employee_branches e ON e.employee_id=a.employee_id")
                            + own + QStringLiteral(" WHERE ") + reportScope(QStringLiteral("a.employee_id"))
                            + QStringLiteral(" AND a.attendance_date>=? AND a.attendance_date<=? AND "
                                             "lower(a.status)='absent' ORDER BY a.attendance_date DESC"),
                        month),
            1, s.employeeId);
    }
    if (key == QLatin1String("att_late"))
        return reportFiltered(
            reportQuery(QStringLiteral("SELECT a.attendance_date, a.employee_id, a.employee_name, a.check_in, a.status FROM "
                                       "hr_attendance a WHERE ")
                            + reportScope(QStringLiteral("a.employee_id"))
                            + QStringLiteral(" AND a.attendance_date>=? AND a.attendance_date<=? AND lower(a.status)='late' "
                                             "ORDER BY a.attendance_date DESC"),
                        month),
            1, s.employeeId);
    if (key == QLatin1String("att_leave")) {
        HrReports::Rows out;
        // Finds the leaves that touch the month at all: they begin on or before its last day and
        // end on or after its first. That is why the month's end is bound before its start.
        for (QStringList r : reportFiltered(
                 reportQuery(QStringLiteral("SELECT employee_id, employee_name, from_date, to_date, reason FROM hr_leaves "
                                            "WHERE ")
                                 + reportScope(QStringLiteral("hr_leaves.employee_id"))
                                 + QStringLiteral(" AND from_date<=? AND to_date>=? ORDER BY from_date DESC"),
                             {reportDay(s.monthEnd), reportDay(s.monthStart)}),
                 0, s.employeeId)) {
            const QDate from = QDate::fromString(r.value(2).left(10), QStringLiteral("yyyy-MM-dd"));
            const QDate to = QDate::fromString(r.value(3).left(10), QStringLiteral("yyyy-MM-dd"));
            // Both ends count, and the leave is not cut to the month: one from 2024-01-30 to
            // 2024-02-02 shows 4 days in the January report and in the February one. A date that
            // cannot be read gives 0.
            const qint64 days = from.isValid() && to.isValid() ? from.daysTo(to) + 1 : 0;
            out.append({r.value(0), r.value(1), r.value(2), r.value(3), QString::number(days), r.value(4)});
        }
        return out;
    }
    return {};
}

// Builds the reports on slips and advances. It does not look at the salary right itself: rows()
// keeps callers without it away, so any new caller has to make that test first.
HrReports::Rows reportSalaries(const QString& key, const HrReports::Selection& s)
{
    HrReports::Rows out;
    // Advances are listed whatever their month, newest id first. Where the plan columns are NULL,
    // the advance counts as one installment of the full amount with all of it remaining.
    if (key == QLatin1String("sal_advances")) {
        for (QStringList r : reportFiltered(
                 reportQuery(QStringLiteral("SELECT a.employee_id, e.name, a.amount, IFNULL(a.remaining_amount,a.amount), "
                                            "IFNULL(a.installment_count,1), IFNULL(a.installment_amount,a.amount), "
                                            "a.apply_month, a.status, a.note, IFNULL(a.payment_method,''), "
                                            "IFNULL(ac.name,'') FROM hr_salary_advances a LEFT JOIN hr_employees e ON "
                                            "e.employee_id=a.employee_id LEFT JOIN accounts ac ON "
                                            "ac.id=a.payment_account_id WHERE ")
                                 + reportScope(QStringLiteral("a.employee_id")) + QStringLiteral(" ORDER BY a.id DESC"),
                             {}),
                 0, s.employeeId)) {
            // The columns already stand in the order of the titles, so only the form of the
            // figures changes: amount, remaining and per month get two decimals, the installment
            // count none.
            for (int c : {2, 3, 5})
                r[c] = reportMoney(r.value(c).toDouble());
            r[4] = QString::number(r.value(4).toDouble(), 'f', 0);
            out.append(r);
        }
        return out;
    }
    const bool ledger = key == QLatin1String("sal_ledger");
    // The ledger of one employee is his whole history; every other slip report is the month's.
    const QList<QVariantMap> slips = ledger && !s.employeeId.isEmpty() ? HrPayroll::employeeSlips(s.employeeId)
                                                                       : HrPayroll::slips(s.monthKey);
    for (const QVariantMap& p : slips) {
        // The ledger needs no test here, because with an employee selected its slips were read for
        // that employee alone.
        if (!ledger && !s.employeeId.isEmpty() && reportText(p, "employee_id") != s.employeeId)
            continue;
        const bool paid = reportIs(reportText(p, "payment_status"), "Paid");
        const QString absentDays = QString::number(p.value(QStringLiteral("absent_days")).toDouble(), 'f', 0);
        const QString month = reportText(p, "month");
        // The ledger has no employee columns, so its rows go without id and name.
        const QString id = ledger ? QString() : reportText(p, "employee_id");
        const QString name = ledger ? QString() : reportText(p, "employee_name");
        // One slip gives at most one row. A slip that is not "Paid" shows as "Ready", and since
        // sal_paid and sal_pending test the same flag, a month's slip lands in exactly one of
        // them.
        if (key == QLatin1String("sal_register"))
            out.append({month, id, name, reportMoneyOf(p, "basic_salary"), reportMoneyOf(p, "allowance"), absentDays,
                        reportMoneyOf(p, "deduction"), reportMoneyOf(p, "advance"), reportMoneyOf(p, "net_salary"),
                        paid ? QStringLiteral("Paid") : QStringLiteral("Ready")});
        else if (key == QLatin1String("sal_paid") && paid)
            out.append({month, id, name, reportMoneyOf(p, "net_salary"), reportText(p, "paid_at"),
                        reportText(p, "payment_method"), reportText(p, "payment_account"), reportText(p, "payment_reference")});
        else if (key == QLatin1String("sal_pending") && !paid)
            out.append({month, id, name, reportMoneyOf(p, "basic_salary"), reportMoneyOf(p, "net_salary"), absentDays,
                        QStringLiteral("Ready")});
        else if (key == QLatin1String("sal_absent_ded"))
            out.append({month, id, name, absentDays, reportMoneyOf(p, "absent_deduction"), reportMoneyOf(p, "deduction"),
                        reportMoneyOf(p, "net_salary")});
        else if (ledger)
            out.append({month, paid ? reportText(p, "paid_at").left(10) : QString(), QStringLiteral("Salary"),
                        reportMoneyOf(p, "basic_salary"), reportMoneyOf(p, "allowance"), reportMoneyOf(p, "deduction"),
                        reportMoneyOf(p, "advance"), reportMoneyOf(p, "net_salary"), reportText(p, "payment_status"),
                        QString()});
    }
    if (!ledger)
        return out;
    // The advances follow the same choice as the slips: the whole history of a selected employee,
    // else those whose recovery starts in the month. Each form has one placeholder, so one bound
    // value fits both. They come after all the slips and are not mixed in by date.
    const bool one = !s.employeeId.isEmpty();
    for (const QStringList& a :
         reportQuery(QStringLiteral("SELECT apply_month, created_at, amount, IFNULL(remaining_amount,amount), status, note "
                                    "FROM hr_salary_advances WHERE ")
                         + (one ? QStringLiteral("employee_id=?") : QStringLiteral("apply_month=?")) + QStringLiteral(" AND ")
                         + reportScope(QStringLiteral("hr_salary_advances.employee_id"))
                         + QStringLiteral(" ORDER BY created_at DESC, id DESC"),
                     {one ? s.employeeId : s.monthKey}))
        out.append({a.value(0), a.value(1).left(10), QStringLiteral("Advance"), QStringLiteral("—"), QStringLiteral("—"),
                    QStringLiteral("—"), reportMoney(a.value(2).toDouble()),
                    QStringLiteral("Remain %1").arg(reportMoney(a.value(3).toDouble())), a.value(4), a.value(5)});
    return out;
}

} // namespace

namespace HrReports {

// Month and year fall back to today's one by one, so month 13 of 2023 becomes the current month of
// 2023. The month must be settled before the QDate is built, or the dates derived from it would be
// invalid.
Selection Selection::of(int year, int month, const QString& employeeId, bool salaries)
{
    Selection s;
    const QDate today = QDate::currentDate();
    if (month < 1 || month > 12)
        month = today.month();
    if (year < 2000)
        year = today.year();
    s.monthStart = QDate(year, month, 1);
    // The day before the first of the next month, which gets month lengths and leap years right:
    // for February 2024 it is 2024-03-01 less a day, 2024-02-29.
    s.monthEnd = s.monthStart.addMonths(1).addDays(-1);
    s.monthKey = s.monthStart.toString(QStringLiteral("yyyy-MM"));
    s.employeeId = employeeId;
    s.salaries = salaries;
    return s;
}

const QStringList& keys()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList all = [] {
        QStringList k;
        for (const HrReportKey& r : kHrReportKeys)
            k << QLatin1String(r.key);
        return k;
    }();
    return all;
}

QStringList columns(const QString& key)
{
    for (const HrReportKey& r : kHrReportKeys) {
        if (key == QLatin1String(r.key))
            return QString::fromUtf8(r.columns).split(QLatin1Char('|'));
    }
    return {};
}

// Checks for an open database once for all the builders. "hr_summary" has none of the three
// prefixes and so ends with no rows; its figures come from summary().
Rows rows(const QString& key, const Selection& s)
{
    if (!DatabaseManager::instance().isOpen())
        return {};
    if (key.startsWith(QLatin1String("emp_")))
        return reportEmployees(key, s);
    if (key.startsWith(QLatin1String("att_")))
        return reportAttendance(key, s);
    if (key.startsWith(QLatin1String("sal_")))
        return s.salaries ? reportSalaries(key, s) : Rows();
    return {};
}

// Covers the whole branch: the selection's employee is not looked at. With the database closed all
// figures stay at 0.
Summary summary(const Selection& s)
{
    Summary out;
    if (!DatabaseManager::instance().isOpen())
        return out;
    const HrEmployees::Summary staff = HrEmployees::registerSummary();
    out.employees = staff.total;
    out.active = staff.active;
    // Counts the salaries of active staff only, while the totals by department and designation
    // include everyone in the group.
    out.totalBasic = s.salaries ? staff.activeSalary : 0;
    // Grouping by the trimmed small-letter status puts "Late" and "late " into one row, so each
    // figure can be assigned and need not be added up. These are stored marks, without the day-off
    // and leave rules of the monthly report, so the two can differ.
    for (const QStringList& g :
         reportQuery(QStringLiteral("SELECT lower(trim(status)), COUNT(*) FROM hr_attendance WHERE ")
                         + reportScope(QStringLiteral("hr_attendance.employee_id"))
                         + QStringLiteral(" AND attendance_date>=? AND attendance_date<=? GROUP BY lower(trim(status))"),
                     {reportDay(s.monthStart), reportDay(s.monthEnd)})) {
        const int n = g.value(1).toInt();
        if (g.value(0) == QLatin1String("present"))
            out.present = n;
        else if (g.value(0) == QLatin1String("late"))
            out.late = n;
        else if (g.value(0) == QLatin1String("absent"))
            out.absent = n;
        else if (g.value(0) == QLatin1String("leave"))
            out.leave = n;
    }
    // Leaves before the slips are read, so without the salary right both the amounts and the slip
    // counts stay 0.
    if (!s.salaries)
        return out;
    for (const QVariantMap& p : HrPayroll::slips(s.monthKey)) {
        const double net = p.value(QStringLiteral("net_salary")).toDouble();
        // Every slip goes into the total and into one of the two parts. Nets of 100, 200 and 300
        // with the first paid give a total of 600, 100 paid on one slip and 500 pending on two.
        out.payrollTotal += net;
        if (reportIs(reportText(p, "payment_status"), "Paid")) {
            out.paidAmount += net;
            ++out.paidSlips;
        } else {
            out.pendingAmount += net;
            ++out.pendingSlips;
        }
    }
    return out;
}

} // namespace HrReports
