// The HR page's everyday costs as a shop grows: each is timed on a small shop and on a large
// one, both built in this run by raw SQL over the program's own schema, and printed side by
// side with their ratio.
//
//   small: 10,000 sales, 1,000 items, 1,000 customers, 20 employees, a year of attendance
//   large: 1,000,000 sales (each with its cash posting), 50,000 items, 20,000 customers,
//          950 employees over two branches (20 of them in both), four years of daily
//          attendance (1.4 million rows), three years of salary slips with four lines and a
//          history row each, leave, advances, components and holidays: about 1.6 million HR
//          rows
//
// Timed (median of the repeats unless "first"): building the page and its first show, a page
// show (HRWidget::refreshData: the register, the daily and the monthly sheet, the holiday and
// leave lists), the register's reads alone (counts and one page of 25), an employee created,
// an assignment edited and deactivated (each one transaction with its outbox rows); the
// attendance pages' reads (a page of the daily sheet, a page of the monthly sheet over 31 and
// 62 days, the absent days of one employee's month and of the whole branch's), a mark clicked
// on the daily sheet (the write with its outbox row, the tiles, the monthly sheet), a week of
// leave recorded with its marks, the holiday, leave, component and advance lists, an advance
// paid and deleted (with its postings); "Present All" over the branch and the A3 PDF of the
// whole month's sheet, which touch every employee of the branch; a month's salary run for the
// branch, a slip paid, a slip cancelled, a payslip built and its dialog's lists, the salary
// tiles, the month's slips, one employee's salary dialogs and the branch's ledger. On the
// large shop, as the baselines of the same run: the read of every HR row of the branch that a
// page show used to re-queue, and a day's statuses read without the date index.
//
// Run by hand: ./bench_hrpage [large sales, default 1000000] [repeats, default 7].
// BENCH_HR_SAVE=<file> keeps a copy of the large file (for a picture of the page);
// BENCH_HR_PDF=<file> keeps the large shop's attendance sheet PDF.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrleaves.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrreports.h"
#include "data/hr/hrsalarysetup.h"
#include "data/hr/hrscope.h"
#include "pages/hr/hrpayslip.h"
#include "pages/hr/hrwidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Bench;

// One size of shop to fill and measure. main lists two of them, and the fields turn into the row
// counts of the fill statements, so a larger number costs fill time as well as measuring time.
struct HrShop
{
    const char* name;
    int sales;
    int items;
    int customers;
    // The large shop sets 475 here, which gives 950 employees over its two branches.
    int employees; // in the main branch; the large shop has as many again in a second branch
    // Counted from 2021-01-01: 365 days end on 2021-12-31, 1460 days on 2024-12-30. The reads
    // timed on March 2021 therefore find marks in both shops.
    int days;      // of attendance per employee
    // Counted from January 2022: 12 months end in December 2022, 36 in December 2024.
    int months;    // of salary slips per employee
};

// One timed operation. main pairs the two shops' figures by position, not by label, so both runs
// must push the same operations in the same order.
struct HrFigure
{
    QByteArray label;
    double ms = 0;
};

// Fills the sales side of the shop. Each step runs only while ok is still true, so the first
// failing statement skips the rest and makes the result false.
bool fillTrade(QSqlDatabase db, int branch, const HrShop& shop)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, series(shop.items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 'Product' FROM n"));
    ok = ok && fillCustomers(db, shop.customers);
    // The account has to exist before the postings below, which look it up as the highest account
    // id.
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                       "branch_id) VALUES ('Cash', 'Asset', 'AC-1', 0, 0, %1)").arg(b));
    // The integer division i / 400 puts 400 sales on each hour from 2020-01-01: sale 399 falls on
    // hour 0, sale 400 on hour 1, and a million sales span 2500 hours. QString::arg also reads the
    // %07 of printf's format as a place marker, number 7; it stays intact because %1 and %2 are
    // lower and use up both arguments, so an extra arg() call would break the sale ids.
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%07d', i), 'C' || (i % %1), 'Customer ' || (i % %1), 100, 100, %2, "
        "datetime('2020-01-01', '+' || (i / 400) || ' hours') FROM n").arg(shop.customers).arg(b));
    // One credit of 100 per sale, its reference built from the same i as the sale id above, so
    // posting and sale match one to one.
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, payment_method, reference, debit, credit, "
        "added_by, branch_id, firestore_id) SELECT (SELECT MAX(id) FROM accounts), 'Sell', 'Sale payment', 'Cash', "
        "'D-INV-' || printf('%07d', i), 0, 100, 'Admin', %1, 'atx_' || i FROM n").arg(b));
    return ok;
}

// Employees E00001.. in `branch`, numbered from `first`; the first `shared` of them also in
// `otherBranch`. Their attendance, slips, lines, history, leave and advances in `branch`.
bool fillHr(QSqlDatabase db, int branch, int otherBranch, int first, const HrShop& shop, int shared)
{
    const QString b = QString::number(branch);
    // Employee id for row i of a table that holds several rows per employee. The remainder picks
    // the employee and the quotient, used in the statements below, picks the day, month or leave.
    // With 20 employees from number 1, row 20 is E00020 on day 0 and row 21 is E00001 on day 1, so
    // no employee gets the same day twice.
    const QString emp = QStringLiteral("printf('E%05d', %1 + (i - 1) % %2)").arg(first).arg(shop.employees);
    bool ok = exec(db, series(shop.employees, first) + QStringLiteral(
        "INSERT INTO hr_employees (employee_id, name, phone, firestore_id) "
        "SELECT printf('E%05d', i), 'Employee ' || i, printf('017%08d', i), printf('E%05d', i) FROM n"));
    // The assignment id joins employee number and branch, which keeps it distinct when an employee
    // is also put in a second branch. Every ninth employee number is Inactive: 9 and 18 in the
    // small shop.
    ok = ok && exec(db, series(shop.employees, first) + QStringLiteral(
        "INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, designation, "
        "joining_date, salary, status) SELECT 'as-' || i || '-' || %1, printf('E%05d', i), %1, 'Sales', 'Cashier', "
        "'2020-01-01', 10000 + i, CASE WHEN i % 9 = 0 THEN 'Inactive' ELSE 'Active' END FROM n").arg(b));
    // The shared employees get only an assignment in the other branch, at a salary of 9000; the
    // attendance, slips and leave written below carry `branch` alone.
    if (shared > 0 && otherBranch > 0)
        ok = ok && exec(db, series(shared, first) + QStringLiteral(
            "INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, designation, "
            "joining_date, salary, status) SELECT 'as-' || i || '-' || %1, printf('E%05d', i), %1, 'Sales', "
            "'Cashier', '2020-01-01', 9000, 'Active' FROM n").arg(otherBranch));
    // The absences follow the row number, not the employee number, so every thirteenth row is
    // Absent and the absences spread over employees and days. The inserted employee expression
    // contains %05d, which arg() counts as marker 5; the later calls fill %2 and %3 first, so the
    // format text survives.
    ok = ok && exec(db, series(shop.employees * shop.days) + QStringLiteral(
        "INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, status, branch_id, firestore_id) "
        "SELECT %1, 'Employee', date('2021-01-01', '+' || ((i - 1) / %2) || ' days'), "
        "CASE WHEN i % 13 = 0 THEN 'Absent' ELSE 'Present' END, %3, %1 || '_' || "
        "date('2021-01-01', '+' || ((i - 1) / %2) || ' days') FROM n").arg(emp).arg(shop.employees).arg(b));
    // Starts on the first of a month, so adding months cannot spill over into the next one. With
    // 20 employees, row 41 gives (41 - 1) / 20 = 2 and thus 2022-03.
    const QString month = QStringLiteral("strftime('%Y-%m', date('2022-01-01', '+' || ((i - 1) / %1) || ' months'))")
                              .arg(shop.employees);
    // The three texts go into one arg() call, which replaces its markers in a single pass and does
    // not look for markers inside the inserted expressions.
    ok = ok && exec(db, series(shop.employees * shop.months) + QStringLiteral(
        "INSERT INTO hr_payroll (employee_id, employee_name, month, basic_salary, net_salary, payment_status, "
        "branch_id, firestore_id) SELECT %1, 'Employee', %2, 10000, 9500, 'Paid', %3, %1 || '_' || %2 FROM n")
                                   .arg(emp, month, b));
    // Crosses the branch's slips with a four-row table, two allowances and two deductions. It
    // reads the slip ids from hr_payroll, so the slips must already be inserted.
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO hr_payroll_items (payroll_id, component_name, component_type, calculation_type, value, amount, "
        "branch_id) SELECT p.id, c.name, c.type, 'Fixed', 100, 100, p.branch_id FROM hr_payroll p, "
        "(SELECT 'House' AS name, 'Allowance' AS type UNION ALL SELECT 'Food', 'Allowance' UNION ALL "
        "SELECT 'Tax', 'Deduction' UNION ALL SELECT 'Late', 'Deduction') c WHERE p.branch_id=%1").arg(b));
    // Copies each slip of the branch, with its id and firestore_id, and so must also run after the
    // slips.
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO hr_salary_history (employee_id, payroll_id, month, basic_salary, net_salary, payment_status, "
        "branch_id, firestore_id) SELECT employee_id, id, month, basic_salary, net_salary, payment_status, branch_id, "
        "firestore_id FROM hr_payroll WHERE branch_id=%1").arg(b));
    // Ten two-day leaves per employee, 30 days apart. Division comes before multiplication, so
    // with 20 employees rows 1 to 20 start on 2021-02-01 and rows 21 to 40 on 2021-03-03.
    ok = ok && exec(db, series(shop.employees * 10) + QStringLiteral(
        "INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason, branch_id) "
        "SELECT %1, 'Employee', date('2021-02-01', '+' || ((i - 1) / %2 * 30) || ' days'), "
        "date('2021-02-02', '+' || ((i - 1) / %2 * 30) || ' days'), 'Sick', %3 FROM n").arg(emp).arg(shop.employees).arg(b));
    // The row number restarts at 1 for the second branch, so the id also carries `first`: adv_1_7
    // in one branch and adv_476_7 in the other.
    ok = ok && exec(db, series(shop.employees * 5) + QStringLiteral(
        "INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, remaining_amount, branch_id, "
        "firestore_id) SELECT %1, 1000, '2023-01', 'Applied', 0, %2, 'adv_' || %3 || '_' || i FROM n")
                                   .arg(emp, b).arg(first));
    return ok;
}

// Fills everything inside one transaction, which spares SQLite a commit per statement. Sales,
// items and the cash account go to the main branch only; with two branches the second HR fill
// starts at shop.employees + 1, so the large shop's second branch holds E00476 to E00950 plus the
// 20 shared employees.
bool fillShop(QSqlDatabase db, int mainBranch, int otherBranch, const HrShop& shop, bool twoBranches)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && fillTrade(db, mainBranch, shop);
    ok = ok && fillHr(db, mainBranch, otherBranch, 1, shop, twoBranches ? 20 : 0);
    if (twoBranches)
        ok = ok && fillHr(db, otherBranch, 0, shop.employees + 1, shop, 0);
    ok = ok && exec(db, series(50) + QStringLiteral(
        "INSERT INTO hr_salary_components (name, component_type, calculation_type, value, scope_type, branch_id, "
        "firestore_id) SELECT 'Component ' || i, 'Allowance', 'Fixed', 100, 'All', %1, 'cmp_' || i FROM n")
                                   .arg(mainBranch));
    // One holiday every ninth day, from 2021-01-10 to 2024-09-12. No date comes twice, which
    // matters because the date also serves as the firestore_id.
    ok = ok && exec(db, series(150) + QStringLiteral(
        "INSERT INTO hr_holidays (holiday_date, name, firestore_id) SELECT date('2021-01-01', '+' || (i * 9) || "
        "' days'), 'Holiday ' || i, date('2021-01-01', '+' || (i * 9) || ' days') FROM n"));
    // COMMIT comes first in the chain so that the transaction is closed even after a failed step;
    // the result is still false then. ANALYZE runs only after a complete fill and gives SQLite's
    // planner statistics on the real table sizes.
    return exec(db, QStringLiteral("COMMIT")) && ok && exec(db, QStringLiteral("ANALYZE"));
}

// Returns 0 when the query fails as well as for an empty table. The name is put into the SQL text
// because a table name cannot be bound as a value, so callers pass fixed names.
int countRows(QSqlDatabase db, const char* table)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next() ? q.value(0).toInt() : 0;
}

// What a page show used to read before queueing every row again: each HR table of the
// branch, every row.
bool readEveryHrRow(QSqlDatabase db, int branch, int* rows)
{
    // The condition expects the table under the alias r. The ORDER BY r.id added in the loop
    // relies on the same alias, so a statement added to the list has to use it too.
    const QString scope = QStringLiteral(" WHERE ") + HrScope::hrAssignmentExists(QStringLiteral("r.employee_id"), false);
    const QStringList statements = {
        QStringLiteral("SELECT r.* FROM hr_employees r") + scope,
        QStringLiteral("SELECT r.* FROM hr_employee_branches r WHERE r.branch_id=%1").arg(branch),
        QStringLiteral("SELECT r.* FROM hr_attendance r") + scope,
        QStringLiteral("SELECT r.* FROM hr_salary_components r"),
        QStringLiteral("SELECT r.* FROM hr_salary_advances r") + scope,
        QStringLiteral("SELECT r.* FROM hr_payroll r") + scope,
        QStringLiteral("SELECT r.* FROM hr_payroll_items r WHERE payroll_id IN (SELECT p.id FROM hr_payroll p WHERE ")
            + HrScope::hrAssignmentExists(QStringLiteral("p.employee_id"), false) + QLatin1Char(')'),
        QStringLiteral("SELECT r.* FROM hr_salary_history r") + scope,
        QStringLiteral("SELECT r.* FROM hr_holidays r"),
        QStringLiteral("SELECT r.* FROM hr_leaves r") + scope,
    };
    *rows = 0;
    // Steps through the rows and counts them without taking values out. A failing statement ends
    // the read with false, and *rows then holds the count up to that point.
    for (const QString& sql : statements) {
        QSqlQuery q(db);
        // Forward-only keeps Qt from caching the rows already passed, which would add memory and
        // time to the figure on more than half a million rows.
        q.setForwardOnly(true);
        if (!q.exec(sql + QStringLiteral(" ORDER BY r.id DESC"))) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
        while (q.next())
            ++*rows;
    }
    return true;
}

// Terms that differ in nothing but the salary, so an edit made with them changes that one value.
HrEmployees::Terms benchTerms(double salary)
{
    HrEmployees::Terms terms;
    terms.department = QStringLiteral("Sales");
    terms.designation = QStringLiteral("Cashier");
    terms.joiningDate = QStringLiteral("2024-01-01");
    terms.salary = salary;
    return terms;
}

// The attendance pages, on days no salary slip locks (the slips run to the end of 2024).
bool measureAttendance(int repeats, HRWidget* page, std::vector<HrFigure>* figures)
{
    Dialogs::ScriptedHandler dialogs; // no message box may wait for a click here
    // The filled attendance ends on 2024-12-30 at the latest, so this day starts without marks in
    // both shops.
    const QDate day(2025, 1, 6);
    // One employee, the first of the sheet, serves the absence, leave and advance timings below,
    // so both shops are measured on the same kind of row.
    const QList<HrAttendance::Employee> first = HrAttendance::sheetEmployees(1, 0);
    if (first.isEmpty()) {
        std::fprintf(stderr, "no sheet employee\n");
        return false;
    }
    const QString employee = first.first().employeeId;
    // The reads of the daily sheet in one body: the ids of the page come first because the marks
    // and the leave are asked for those 25 employees only. The results are dropped; only the time
    // counts.
    figures->push_back({"daily sheet reads: a page of 25 and its marks", timeMedian(repeats, [&] {
                            HrAttendance::sheetEmployeeCount();
                            QStringList ids;
                            for (const HrAttendance::Employee& e : HrAttendance::sheetEmployees(25, 0))
                                ids << e.employeeId;
                            HrAttendance::statusesOn(day, ids);
                            HrLeaves::between(day, day, ids);
                            HrCalendar::isOffDay(day);
                        })});
    figures->push_back({"monthly sheet reads: 25 employees, 31 days", timeMedian(repeats, [&] {
                            HrAttendance::monthlySheet(QDate(2021, 3, 1), QDate(2021, 3, 31), 25, 0);
                        })});
    // 1 March to 1 May with both ends is 31 + 30 + 1 = 62 days, twice the range above, which shows
    // how the read grows with the number of days.
    figures->push_back({"monthly sheet reads: 25 employees, 62 days", timeMedian(repeats, [&] {
                            HrAttendance::monthlySheet(QDate(2021, 3, 1), QDate(2021, 5, 1), 25, 0);
                        })});
    figures->push_back({"absent days of one employee's month",
                        timeMedian(repeats, [&] { HrAttendance::countAbsentDays(employee, QStringLiteral("2021-03")); })});
    // Kept outside the timed body so that the count can be printed with the Present All line
    // further down.
    int absentees = 0;
    figures->push_back({"absent days of the branch's month (all employees)", timeMedian(repeats, [&] {
                            absentees = int(HrAttendance::absentDaysByEmployee(QStringLiteral("2021-03")).size());
                        })});

    // The sections are built when first opened.
    page->showTab(QStringLiteral("Attendance"));
    // The date edit can be found only once showTab has built the section; before that findChild
    // would return null. Moving to `day` makes the clicks below write on a day without a slip.
    page->findChild<QDateEdit*>(QStringLiteral("dailyDateEdit"))->setDate(day);
    int clicks = 0;
    // The counter alternates the mark, Absent on the first click and Present on the second, so a
    // repeat does not write the status the row already has.
    figures->push_back({"a mark clicked on the daily sheet (write, tiles, month)", timeMedian(repeats, [&] {
                            page->markDailyRow(0, (++clicks % 2) ? QStringLiteral("Absent") : QStringLiteral("Present"));
                        })});
    int leaves = 0;
    // Each repeat moves on by seven days, so the leaves do not overlap: 1 to 7 February 2025, then
    // 8 to 14 February, and so on.
    figures->push_back({"a week of leave recorded with its marks", timeMedian(repeats, [&] {
                            const QDate from = QDate(2025, 2, 1).addDays(7 * leaves++);
                            HrLeaves::add(employee, from, from.addDays(6), QStringLiteral("Bench"));
                        })});
    figures->push_back({"holiday list: count and a page of 25", timeMedian(repeats, [&] {
                            HrCalendar::holidayCount();
                            HrCalendar::holidayPage(25, 0);
                        })});
    figures->push_back({"leave list: count and a page of 25", timeMedian(repeats, [&] {
                            HrLeaves::count();
                            HrLeaves::page(25, 0);
                        })});
    figures->push_back({"component and advance lists: counts and a page each", timeMedian(repeats, [&] {
                            HrSalaryComponents::count();
                            HrSalaryComponents::page(25, 0);
                            HrSalaryAdvances::count();
                            HrSalaryAdvances::page(25, 0);
                        })});
    QSqlQuery account(DatabaseManager::instance().database());
    // The highest account id is the Cash account that the fill inserted. The id is 0 if the query
    // fails.
    const int cash = account.exec(QStringLiteral("SELECT MAX(id) FROM accounts")) && account.next() ? account.value(0).toInt() : 0;
    bool paidBack = true;
    // Paying and deleting are timed together, and the advance is gone again before the next
    // repeat, so advances do not pile up. One refusal leaves paidBack false for good, and the
    // check below then ends the run instead of reporting a figure for work that was not done.
    figures->push_back({"an advance paid and deleted (with its postings)", timeMedian(repeats, [&] {
                            HrSalaryAdvances::Input in;
                            in.employeeId = employee;
                            in.amount = 500;
                            in.startMonth = QDate(2025, 2, 1);
                            in.installments = 2;
                            in.method = QStringLiteral("Cash");
                            in.accountId = cash;
                            const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(in);
                            paidBack = paidBack && paid.ok && HrSalaryAdvances::remove(paid.id).ok;
                        })});
    if (!paidBack) {
        // The reason comes from the last message box that the scripted handler answered.
        std::fprintf(stderr, "an advance was refused: %s\n", qPrintable(dialogs.last().text));
        return false;
    }

    // Timed once, on the day after the clicked one: a repeat would find the marks already in place
    // and measure something else.
    QElapsedTimer all;
    all.start();
    const HrAttendance::Batch batch = HrAttendance::markAll(day.addDays(1), QStringLiteral("Present"));
    figures->push_back({"Present All over the branch (first)", msSince(all)});
    std::printf("  Present All marked %d employees (%lld kept); %d employees were absent in March 2021\n", batch.saved,
                qlonglong(batch.refused.size()), absentees);

    // The folder is removed with its contents when `dir` goes out of scope, so the PDF's size has
    // to be read before the function returns.
    QTemporaryDir dir;
    // BENCH_HR_PDF=<file> keeps the sheet's PDF (the large shop's, when both run).
    const QString pdf = qEnvironmentVariableIsSet("BENCH_HR_PDF") ? qEnvironmentVariable("BENCH_HR_PDF")
                                                                  : dir.filePath(QStringLiteral("march.pdf"));
    page->showTab(QStringLiteral("Attendance Report"));
    auto* from = page->findChild<QDateEdit*>(QStringLiteral("sheetFromEdit"));
    auto* to = page->findChild<QDateEdit*>(QStringLiteral("sheetToEdit"));
    from->setDate(QDate(2021, 3, 1));
    to->setDate(QDate(2021, 3, 31));
    // The answer must be waiting before the click, because the click returns only after the page
    // has asked for the file and been answered.
    dialogs.answerText(pdf);
    QElapsedTimer printing;
    printing.start();
    page->findChild<QPushButton*>(QStringLiteral("hrSheetSavePdf"))->click();
    figures->push_back({"A3 PDF of the month's whole sheet (first)", msSince(printing)});
    // Read straight after the click, so the PDF has to be written by the time click() returns. A
    // file that does not exist would show as 0 KB.
    std::printf("  the month's sheet PDF: %lld KB\n", qlonglong(QFileInfo(pdf).size() / 1024));
    return true;
}

// A month's salary run over the branch, then single slips paid, cancelled and printed, and
// the salary reads of the dialogs and tiles.
bool measurePayroll(int repeats, std::vector<HrFigure>* figures)
{
    // Later than the last filled slip, December 2024, so the run starts from a month without
    // slips.
    const QString month = QStringLiteral("2025-03");
    QElapsedTimer run;
    run.start();
    // Timed once, since the slips it makes would be there for a second run.
    const HrPayroll::Generated made = HrPayroll::generate(month, {});
    figures->push_back({"a month generated for the branch (first)", msSince(run)});
    std::printf("  salary run of %s: %d slips made, %d passed over\n", qPrintable(month), made.created, made.skipped);
    const QList<QVariantMap> slips = HrPayroll::slips(month);
    // The timings below use up slips: one per payment, one per cancellation, and one more for the
    // payslip. With 7 repeats the check asks for 16. The small shop has only 20 filled employees,
    // so a high number of repeats can end the run here.
    if (!made.ok || slips.size() < 2 * repeats + 2) {
        std::fprintf(stderr, "salary run: %s\n", qPrintable(made.text));
        return false;
    }
    QSqlQuery account(DatabaseManager::instance().database());
    const int cash = account.exec(QStringLiteral("SELECT MAX(id) FROM accounts")) && account.next() ? account.value(0).toInt() : 0;
    // Shared by the payments and the cancellations, so they work on different slips: no slip paid
    // here is cancelled afterwards.
    int next = 0;
    bool paid = true;
    figures->push_back({"a slip paid (posting, slip, history, outbox)", timeMedian(repeats, [&] {
                            const HrPayroll::Paid p = HrPayroll::pay(
                                {slips.at(next++).value(QStringLiteral("id")).toInt(), cash, QStringLiteral("Cash"), {}});
                            paid = paid && p.ok;
                        })});
    // After a refusal the && stops further cancellations, and the check below reports it.
    bool cancelled = true;
    figures->push_back({"a slip cancelled (lines, history, advances, outbox)", timeMedian(repeats, [&] {
                            cancelled = cancelled && HrPayroll::cancel(slips.at(next++).value(QStringLiteral("id")).toInt()).ok;
                        })});
    if (!paid || !cancelled) {
        std::fprintf(stderr, "a slip was refused (paid %d, cancelled %d)\n", int(paid), int(cancelled));
        return false;
    }
    // The first slip in the list that was neither paid nor cancelled above.
    const QVariantMap slip = slips.at(next);
    figures->push_back({"payslip: lines read and page built", timeMedian(repeats, [&] {
                            HrPayslip::html(slip, HrPayroll::lines(slip.value(QStringLiteral("id")).toInt()),
                                            QDateTime::currentDateTime());
                        })});
    figures->push_back({"payslip dialog lists: months, the month's employees", timeMedian(repeats, [&] {
                            HrPayroll::months();
                            HrPayroll::slipEmployees(month);
                        })});
    figures->push_back({"salary tiles: the month's figures",
                        timeMedian(repeats, [&] { HrPayroll::monthFigures(month); })});
    figures->push_back({"the month's slips (the salary list's read)",
                        timeMedian(repeats, [&] { HrPayroll::slips(month); })});
    const QString employee = slip.value(QStringLiteral("employee_id")).toString();
    // April 2024 to March 2025 is twelve months. In the large shop ten of them hold slips, the
    // nine filled up to December 2024 and the month just generated; in the small shop only the
    // generated one does.
    figures->push_back({"one employee's slips and 12-month ledger", timeMedian(repeats, [&] {
                            HrPayroll::employeeSlips(employee);
                            HrPayroll::ledger(employee, QStringLiteral("2024-04"), month);
                        })});
    figures->push_back({"the branch's 12-month salary ledger", timeMedian(repeats, [&] {
                            HrPayroll::ledger(QString(), QStringLiteral("2024-04"), month);
                        })});
    figures->push_back({"generate dialog reads: register, absent days, the month's slips", timeMedian(repeats, [&] {
                            // The whole register as one page, with its size taken from the summary
                            // in the same timed body. The lower bound of 1 keeps the page size
                            // above zero for an empty register.
                            HrEmployees::registerPage(std::max(1, HrEmployees::registerSummary().total), 0);
                            HrAttendance::absentDaysByEmployee(month);
                            HrPayroll::slips(month);
                        })});
    // The reports read the month generated above. The filled attendance ends before it, so the
    // salary reports have a full month of slips to read while the attendance reports get none of
    // the filled marks.
    const HrReports::Selection march = HrReports::Selection::of(2025, 3, {}, true);
    for (const char* key : {"att_monthly", "att_daily", "att_absent", "emp_by_dept", "sal_register", "sal_ledger"}) {
        int rows = 0;
        const double ms = timeMedian(repeats, [&] { rows = int(HrReports::rows(QLatin1String(key), march).size()); });
        std::printf("  report %s: %d rows\n", key, rows);
        // The last label is the fallback of the chain: a key added to the list without its own
        // branch here would be printed as the salary ledger.
        figures->push_back({key == QLatin1String("att_monthly") ? "report: Monthly Attendance Summary of the month"
                            : key == QLatin1String("att_daily") ? "report: Daily Attendance Log of the month"
                            : key == QLatin1String("att_absent") ? "report: Absent Report of the month"
                            : key == QLatin1String("emp_by_dept") ? "report: By Department"
                            : key == QLatin1String("sal_register") ? "report: Payroll Register of the month"
                                                                    : "report: the month's salary ledger",
                            ms});
    }
    figures->push_back({"report: HR Summary of the month", timeMedian(repeats, [&] { HrReports::summary(march); })});
    return true;
}

// Runs the whole benchmark on one shop: sign in, add the second branch if large, fill, build the
// page, then time the page, the employees, the attendance and the payroll. It returns false at the
// first step that fails, and main then stops without printing the table. It expects an empty
// database, which main provides through a new TestEnvironment per shop.
bool measure(const HrShop& shop, int repeats, bool large, std::vector<HrFigure>* figures)
{
    if (!openAsOwner())
        return false;
    // Session and role are set for the same user before the page is built, because the page is
    // constructed under the signed-in employee's rights.
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                       QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int mainBranch = dm.currentBranchId();
    QSqlQuery add(db);
    if (large && !add.exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                          "VALUES ('default', lower(hex(randomblob(16))), 'Chattogram', 'CTG', "
                                          "'Active', 0)"))) {
        std::fprintf(stderr, "no second branch: %s\n", qPrintable(add.lastError().text()));
        return false;
    }
    // The id is read from the same query object that made the insert. The small shop passes 0, and
    // the fill then leaves the second branch out.
    const int otherBranch = large ? add.lastInsertId().toInt() : 0;
    // The branch was inserted by raw SQL, without the branch context taking part, so the context
    // has to read the list again.
    BranchContext::instance().refreshBranches();
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (mainBranch <= 0 || !fillShop(db, mainBranch, otherBranch, shop, large))
        return false;
    int hrRows = 0;
    // The counting falls inside the printed fill time, because the timer is read only after this
    // loop. For the large shop the sum is about 1.6 million, of which attendance is 475 * 1460 * 2
    // = 1,387,000.
    for (const char* table : {"hr_employees", "hr_employee_branches", "hr_attendance", "hr_salary_components",
                              "hr_salary_advances", "hr_payroll", "hr_payroll_items", "hr_salary_history",
                              "hr_holidays", "hr_leaves"})
        hrRows += countRows(db, table);
    std::printf("%s shop: %d sales, %d items, %d customers, %d HR rows; filled in %.1f s\n", shop.name, shop.sales,
                shop.items, shop.customers, hrRows, msSince(fillTimer) / 1000.0);
    // Shows the line before the long measurements begin, even when the output goes to a file or a
    // pipe.
    std::fflush(stdout);
    // Saved before anything is measured, so the copy holds the filled data alone. VACUUM INTO
    // refuses a target file that already has content; the error is then printed and the run goes
    // on.
    if (large && qEnvironmentVariableIsSet("BENCH_HR_SAVE")) {
        QSqlQuery save(db);
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(qEnvironmentVariable("BENCH_HR_SAVE"));
        std::printf("copy of the large file %s\n", save.exec() ? "saved" : qPrintable(save.lastError().text()));
    }

    QElapsedTimer first;
    first.start();
    auto page = std::make_unique<HRWidget>();
    figures->push_back({"page built and first shown (first)", msSince(first)});
    // Must stay the second figure: the baseline ratio at the end reads it as figures->at(1).
    figures->push_back({"page show: refreshData", timeMedian(repeats, [&] { page->refreshData(); })});
    figures->push_back({"register reads: counts and 25 rows", timeMedian(repeats, [&] {
                            HrEmployees::registerSummary();
                            HrEmployees::registerPage(25, 0);
                        })});
    int made = 0;
    QString lastId;
    // The counter gives each new employee a name of its own. lastId ends up with the newest one,
    // which the two timings below edit and deactivate.
    figures->push_back({"employee created (with its outbox rows)", timeMedian(repeats, [&] {
                            const HrEmployees::Outcome out = HrEmployees::create(
                                QStringLiteral("Bench %1").arg(++made), QStringLiteral("01700000000"), benchTerms(5000));
                            lastId = out.employeeId;
                        })});
    double salary = 5000;
    // The salary rises by 1 per repeat, 5001 and then 5002, so each edit really changes the
    // assignment.
    figures->push_back({"assignment edited (with its outbox row)", timeMedian(repeats, [&] {
                            HrEmployees::updateTerms(lastId, benchTerms(salary += 1));
                        })});
    figures->push_back({"assignment deactivated (with its outbox row)",
                        timeMedian(repeats, [&] { HrEmployees::deactivate(lastId); })});
    // Attendance goes before payroll: the salary run makes slips for March 2025 and a slip locks
    // its days, while the weeks of leave reach into March once there are more than four repeats.
    if (!measureAttendance(repeats, page.get(), figures))
        return false;
    if (!measurePayroll(repeats, figures))
        return false;
    if (large) {
        QElapsedTimer unindexed;
        unindexed.start();
        QSqlQuery scan(db);
        scan.setForwardOnly(true);
        int seen = 0;
        // Wrapping the column in substr() keeps SQLite from using an index on the plain date, so
        // the whole table is read. The day lies in the large shop's filled range only; with one
        // mark per employee and no branch condition it matches 475 * 2 = 950 rows.
        if (scan.exec(QStringLiteral("SELECT employee_id, status FROM hr_attendance WHERE substr(attendance_date,1,10)="
                                     "'2024-03-04'"))) {
            while (scan.next())
                ++seen;
        }
        std::printf("baseline, a day's statuses read without the date index: %d rows, %.1f ms (first)\n", seen,
                    msSince(unindexed));
        int rows = 0;
        QElapsedTimer t;
        t.start();
        if (!readEveryHrRow(db, mainBranch, &rows))
            return false;
        const double former = msSince(t);
        std::printf("baseline, the former re-queue read of the branch's HR rows: %d rows, %.1f ms (first)\n", rows,
                    former);
        // Sets the full read against the median page show, the second figure pushed.
        std::printf("ratio baseline / page show: %.0f\n", ratio(former, figures->at(1).ms));
    }
    // The page is destroyed here, before main closes the database it works on.
    page.reset();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin when constructed. It
    // also replaces a value set in the shell.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quietLogging();
    const int largeSales = countArgument(argc, argv, 1000000, 10000);
    // At least 3 repeats, so that a median means something. Text that is not a number gives 0 from
    // atoi and so also ends at 3.
    const int repeats = argc > 2 ? std::max(3, atoi(argv[2])) : 7;
    // The first argument changes only the large shop's sales; its 475 employees per branch, 1460
    // days and 36 months stay fixed.
    const HrShop shops[] = {{"small", 10000, 1000, 1000, 20, 365, 12}, {"large", largeSales, 50000, 20000, 475, 1460, 36}};

    std::vector<std::vector<HrFigure>> results;
    for (const HrShop& shop : shops) {
        // A new environment for each shop, so the large one does not start on the small one's
        // rows. It lives until the end of the loop body, after the database has been closed.
        auto env = std::make_unique<TestEnvironment>();
        std::vector<HrFigure> figures;
        // The large shop is recognised by its address in the array, which works only because the
        // loop takes the shops by reference; a copy would never match.
        if (!measure(shop, repeats, &shop == &shops[1], &figures)) {
            std::fprintf(stderr, "%s shop failed\n", shop.name);
            return 1;
        }
        results.push_back(figures);
        DatabaseManager::instance().close();
    }

    std::printf("\n%-48s %12s %12s %8s\n", "operation (ms)", "small", "large", "ratio");
    // Rows are paired by index and labelled from the small shop's list. The smaller of the two
    // sizes keeps the index inside both lists.
    for (size_t i = 0; i < std::min(results[0].size(), results[1].size()); ++i)
        std::printf("%-48s %12.3f %12.3f %8.2f\n", results[0][i].label.constData(), results[0][i].ms, results[1][i].ms,
                    ratio(results[1][i].ms, results[0][i].ms));
    return 0;
}
