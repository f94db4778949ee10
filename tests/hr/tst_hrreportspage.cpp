/*
 * Runs the HR reports against a test database, both as the rows HrReports returns and as the
 * tables HRWidget draws from them. hrReportsMay() builds one month of attendance, leave, slips and
 * an advance, and the expected figures follow from those inserts. The page is driven through
 * object names: a report is opened by emitting itemClicked with the tree item that hrReportItem()
 * finds, and hrReportRows() turns a table into comparable text. The database is opened once for
 * the class and reset before each test, so a test seeds what it needs itself.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrpayroll.h"
#include "data/hr/hrreports.h"
#include "pages/hr/hrwidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

using SqlTest::scalar;

// May 2024: Karim (E1) present, late and absent on three working days; Salma (E2) on leave
// from 25 April to 5 May; both generated, Salma's slip paid; an advance of Karim's.
bool hrReportsMay()
{
    const int main = HrTestWorld::mainBranch();
    // Writes one attendance row. The check-in time is 09:20 whatever the status, so the status
    // text alone tells the three days apart.
    const auto mark = [main](const char* emp, const char* day, const char* status) {
        return SqlTest::exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, status, "
                                            "check_in, branch_id) VALUES (?, ?, ?, ?, '09:20', ?)"),
                             {emp, QString(emp) == "E1" ? "Karim" : "Salma", day, status, main});
    };
    // The statuses differ in letter case, so a report that matched 'Late' or 'Absent' literally
    // would lose a day. The chain stops at the first insert that fails, and the caller's QVERIFY
    // then ends the test.
    if (!HrTestWorld::seedEmployee("E2", "Salma", {main}, "Active", 6000) || !mark("E1", "2024-05-06", "Present")
        || !mark("E1", "2024-05-07", "LATE") || !mark("E1", "2024-05-08", "absent")
        || !SqlTest::exec("INSERT INTO hr_leaves (employee_id, employee_name, from_date, to_date, reason) VALUES "
                          "('E2', 'Salma', '2024-04-25', '2024-05-05', 'Family')")
        || !SqlTest::exec("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, note, remaining_amount, "
                          "installment_count, installment_amount, recovered_amount) VALUES ('E1', 900, '2024-06', "
                          "'Pending', 'festival', 900, NULL, 300, 0)"))
        return false;
    // Slips are generated after the attendance is in, because they are worked out from it: Karim's
    // absent day is counted on his slip.
    if (HrPayroll::generate("2024-05", {}).created != 2)
        return false;
    // The opening 50000 covers Salma's slip, which is 7100 even with the components of the cell
    // test. Karim's slip stays unpaid, which gives the paid and the pending report one slip each.
    const int account = HrTestWorld::cashAccount(50000);
    return HrPayroll::pay({HrPayroll::slipFor("E2", "2024-05").value("id").toInt(), account, "Cash", "TRX-7"}).ok;
}

// Searches categories and reports alike, at any depth, by the key kept in the first column's user
// data. The returned item still belongs to the tree; null means that no item has the key.
QTreeWidgetItem* hrReportItem(QTreeWidget* nav, const QString& key)
{
    for (QTreeWidgetItemIterator it(nav); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    }
    return nullptr;
}

// Joins the cells of a row with '|'. A cell without an item becomes an empty string, so the cells
// after it keep their positions.
QStringList hrReportRows(const QTableWidget* t)
{
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        rows << cells.join('|');
    }
    return rows;
}

} // namespace

// QtTest calls init() before each test slot, so each test starts from what resetWithKarim()
// leaves. When the QVERIFY in init() fails, the test body is not run.
class TstHrReportsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetWithKarim()); }

    // Opens and saves the reports key by key, so a key without a tree item, a table or rows in the
    // May data fails here.
    void everyReportFillsAndSavesAsPdf()
    {
        QVERIFY(hrReportsMay());
        HRWidget page;
        page.showTab(QStringLiteral("Reports"));
        auto* nav = page.findChild<QTreeWidget*>("hrReportNav");
        auto* stack = page.findChild<QStackedWidget*>("hrReportStack");
        auto* title = page.findChild<QLabel*>("hrReportTitle");
        page.findChild<QComboBox*>("hrReportYearCombo")->setCurrentText("2024");
        // The month list counts from zero, so index 4 is May, the month that hrReportsMay() fills.
        page.findChild<QComboBox*>("hrReportMonthCombo")->setCurrentIndex(4);
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        QStringList empty;
        QStringList keys = HrReports::keys();
        QCOMPARE(keys.size(), 16);
        for (const QString& key : keys) {
            QTreeWidgetItem* item = hrReportItem(nav, key);
            QVERIFY2(item, qPrintable(key));
            // Emitting the signal runs the page's connected slots at once, with no window to show
            // and no mouse position to work out.
            emit nav->itemClicked(item, 0);
            QCOMPARE(title->text(), item->text(0));
            // The summary's table has a fixed object name, while the names of the others end in
            // the report key.
            auto* table = key == "hr_summary" ? page.findChild<QTableWidget*>("reportTable")
                                              : page.findChild<QTableWidget*>("hrReportTable_" + key);
            QVERIFY(stack->currentWidget()->isAncestorOf(table));
            // Empty reports are gathered rather than failed on the spot, so the comparison after
            // the loop names them all together.
            if (table->rowCount() == 0)
                empty << key;
            // The answer has to be queued before the click, because the save asks for its path
            // while click() is still running. The path has no suffix: hr_summary goes in and
            // hr_summary.pdf must come out.
            dialogs.answerText(dir.filePath(key));
            page.findChild<QPushButton*>("hrReportSavePdf")->click();
            QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n%1.pdf").arg(dir.filePath(key)));
            QVERIFY(QFileInfo(dir.filePath(key + ".pdf")).size() > 0);
        }
        QCOMPARE(empty, QStringList());
    }

    // Asks HrReports directly, without the page. Where the number of rows is not compared first,
    // cells are read with value(), which gives an empty result past the end, so a missing row is a
    // failed comparison and not a crash.
    void reportFigures()
    {
        QVERIFY(hrReportsMay());
        const HrReports::Selection may = HrReports::Selection::of(2024, 5, {}, true);
        QCOMPARE(may.monthEnd, QDate(2024, 5, 31));
        // The leave overlapping the month counts all its days, April's too.
        QCOMPARE(HrReports::rows("att_leave", may), (HrReports::Rows{{"E2", "Salma", "2024-04-25", "2024-05-05", "11", "Family"}}));
        // Stored in any letter case.
        QCOMPARE(HrReports::rows("att_late", may).size(), 1);
        QCOMPARE(HrReports::rows("att_absent", may).value(0).value(3), QStringLiteral("Cashier"));
        const HrReports::Rows monthly = HrReports::rows("att_monthly", may);
        QCOMPARE(monthly.size(), 2);
        // The rows are told apart by employee id, so their order does not matter. Cells 2 to 5 are
        // present, late, absent and leave.
        for (const QStringList& row : monthly) {
            if (row.value(0) == "E1")
                QCOMPARE(row.mid(2, 4), (QStringList{"1", "1", "1", "0"}));
            else
                QCOMPARE(row.value(5).toInt() > 0, true); // Salma's leave days of May
        }
        const HrReports::Rows paid = HrReports::rows("sal_paid", may);
        QCOMPARE(paid.size(), 1);
        QCOMPARE(paid.first().value(1), QStringLiteral("E2"));
        QCOMPARE(paid.first().value(7), QStringLiteral("TRX-7"));
        // Karim's unpaid slip reads Ready here, while the ledger calls the same slip Pending.
        QCOMPARE(HrReports::rows("sal_pending", may).value(0).value(6), QStringLiteral("Ready"));
        // The advance of June: NULL instalments read as one; the ledger of one employee is his
        // whole history, of all employees the month's.
        QCOMPARE(HrReports::rows("sal_advances", may).value(0).mid(2, 5),
                 (QStringList{"900.00", "900.00", "1", "300.00", "2024-06"}));
        // Karim's two rows are his May slip and his June advance. For all employees the two rows
        // are the May slips of Karim and Salma, since the advance belongs to June.
        const HrReports::Selection karim = HrReports::Selection::of(2024, 5, "E1", true);
        QCOMPARE(HrReports::rows("sal_ledger", karim).size(), 2);
        QCOMPARE(HrReports::rows("sal_ledger", may).size(), 2);
        // 18000.00 is the sum of the two basics, 12000 for Karim and 6000 for Salma. Inactive
        // keeps its row even with nobody in it.
        QCOMPARE(HrReports::rows("emp_status", may),
                 (HrReports::Rows{{"Active", "2", "18000.00"}, {"Inactive", "0", "0.00"}}));
        // The leave figure is 0 although Salma's leave reaches into May: she has a row in
        // hr_leaves but no attendance row, and unlike att_monthly the summary does not count the
        // former.
        const HrReports::Summary sum = HrReports::summary(may);
        QCOMPARE(QList<int>({sum.present, sum.late, sum.absent, sum.leave, sum.paidSlips, sum.pendingSlips}),
                 QList<int>({1, 1, 1, 0, 1, 1}));

        // Without the salary right the salary reports are empty and the basic columns blank.
        const HrReports::Selection noSalary = HrReports::Selection::of(2024, 5, {}, false);
        QCOMPARE(HrReports::rows("sal_register", noSalary).size(), 0);
        QCOMPARE(HrReports::rows("emp_status", noSalary).value(0).value(2), QString());
    }

    // Every cell of the salary reports, in its column: an allowance of 1500, a deduction of
    // 400 and 250 for each absent day tell the columns apart.
    void salaryReportCellsStandInTheirColumns()
    {
        // The components go in before hrReportsMay(), because the slips generated there take them
        // up. They are inserted with SQL since HrSalaryComponents::add() refuses a component for
        // all employees.
        for (const auto& [name, type, value] : {std::tuple{"House rent", "Allowance", 1500},
                                                std::tuple{"Tax", "Deduction", 400},
                                                std::tuple{"Absent rule", "Absent Deduction", 250}})
            QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_salary_components (name, component_type, calculation_type, "
                                                 "value, scope_type, designation, employee_id, is_active) "
                                                 "VALUES (?, ?, 'Fixed', ?, 'All', '', NULL, 1)"),
                                  {QLatin1String(name), QLatin1String(type), value}));
        QVERIFY(hrReportsMay());
        const HrReports::Selection may = HrReports::Selection::of(2024, 5, {}, true);
        // 12000 + 1500 − (400 + 250 for the one absent day) for Karim; Salma was on leave.
        const QStringList karimRegister{"2024-05", "E1", "Karim", "12000.00", "1500.00", "1",
                                        "650.00",  "0.00", "12850.00", "Ready"};
        // With no absent day just the tax comes off: 6000 + 1500 − 400 = 7100. The advance cell is
        // 0.00 for Karim too, as his advance is not due before June.
        const QStringList salmaRegister{"2024-05", "E2", "Salma", "6000.00", "1500.00", "0",
                                        "400.00",  "0.00", "7100.00", "Paid"};
        const HrReports::Rows registerRows = HrReports::rows("sal_register", may);
        QCOMPARE(registerRows.size(), 2);
        QVERIFY2(registerRows.contains(karimRegister), qPrintable(registerRows.value(0).join('|')));
        QVERIFY2(registerRows.contains(salmaRegister), qPrintable(registerRows.value(1).join('|')));
        const HrReports::Rows absent = HrReports::rows("sal_absent_ded", may);
        // Cells 3 to 6 are the absent days, the deduction for them, all deductions and the net
        // pay, so Karim's 250 is contained in his 650.
        QVERIFY(absent.contains(QStringList{"2024-05", "E1", "Karim", "1", "250.00", "650.00", "12850.00"}));
        QVERIFY(absent.contains(QStringList{"2024-05", "E2", "Salma", "0", "0.00", "400.00", "7100.00"}));
        const HrReports::Rows ledger = HrReports::rows("sal_ledger", HrReports::Selection::of(2024, 5, "E1", true));
        QCOMPARE(ledger.size(), 2);
        QCOMPARE(ledger.value(0),
                 (QStringList{"2024-05", "", "Salary", "12000.00", "1500.00", "650.00", "0.00", "12850.00", "Pending", ""}));
        // An advance fills the same ten columns as a slip: dashes under basic, allowance and
        // deduction, 900.00 under advance, and the amount still owed where a slip has its net pay.
        // The first two cells are not compared.
        QCOMPARE(ledger.value(1).mid(2), (QStringList{"Advance", "—", "—", "—", "900.00", "Remain 900.00", "Pending",
                                                      "festival"}));

        // The page shows the same cells under the same headings.
        HRWidget page;
        page.showTab(QStringLiteral("Reports"));
        page.findChild<QComboBox*>("hrReportYearCombo")->setCurrentText("2024");
        page.findChild<QComboBox*>("hrReportMonthCombo")->setCurrentIndex(4);
        auto* nav = page.findChild<QTreeWidget*>("hrReportNav");
        emit nav->itemClicked(hrReportItem(nav, "sal_register"), 0);
        const QTableWidget* table = page.findChild<QTableWidget*>("hrReportTable_sal_register");
        QVERIFY(table);
        QStringList headings;
        for (int c = 0; c < table->columnCount(); ++c)
            headings << table->horizontalHeaderItem(c)->text();
        // Headings 3 to 7 stand over cells 3 to 7 of karimRegister, so 650.00 falls under
        // Deduction and 0.00 under Advance.
        QCOMPARE(headings.mid(3, 5), (QStringList{"Basic", "Allowance", "Absent", "Deduction", "Advance"}));
        QVERIFY2(hrReportRows(table).contains(karimRegister.join('|')), qPrintable(hrReportRows(table).join('\n')));
    }

    // Covers what the page keeps between clicks: a category leaves the open report as it is, and
    // refreshData() keeps the chosen employee.
    void categoriesChangeNothingAndThePickerSurvivesAReload()
    {
        QVERIFY(HrTestWorld::seedEmployee("E2", "Salma", {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Reports"));
        auto* nav = page.findChild<QTreeWidget*>("hrReportNav");
        auto* subtitle = page.findChild<QLabel*>("hrReportSubtitle");
        QCOMPARE(subtitle->text(), QStringLiteral("Workforce, attendance and payroll reports"));
        QTreeWidgetItem* employees = nullptr;
        for (int i = 0; i < nav->topLevelItemCount(); ++i) {
            if (nav->topLevelItem(i)->text(0) == "Employees")
                employees = nav->topLevelItem(i);
        }
        QVERIFY(employees);
        emit nav->itemClicked(employees, 0);
        QCOMPARE(page.findChild<QLabel*>("hrReportTitle")->text(), QStringLiteral("HR Summary"));
        emit nav->itemClicked(hrReportItem(nav, "emp_directory"), 0);
        QCOMPARE(subtitle->text(), QStringLiteral("Employee workforce reports"));
        auto* picker = page.findChild<QComboBox*>("hrReportEmpFilter");
        // Two employees give three entries, so the list holds one beyond the employees themselves.
        QCOMPARE(picker->count(), 3);
        picker->setCurrentIndex(picker->findData("E2"));
        auto* directory = page.findChild<QTableWidget*>("hrReportTable_emp_directory");
        QCOMPARE(hrReportRows(directory).size(), 1);
        page.refreshData();
        // The picker and the table are the same widgets as before the reload, so refreshData()
        // must refill them in place and apply the filter again.
        QCOMPARE(picker->currentData().toString(), QStringLiteral("E2"));
        QCOMPARE(hrReportRows(directory).value(0).section('|', 0, 1), QStringLiteral("E2|Salma"));
        emit nav->itemClicked(hrReportItem(nav, "hr_summary"), 0);
        QCOMPARE(subtitle->text(), QStringLiteral("Workforce, attendance and payroll overview"));
        // A report without rows saves nothing.
        Dialogs::ScriptedHandler dialogs;
        // This test seeds no attendance, so att_late is empty and the save ends in a notice. No
        // path is queued for it.
        emit nav->itemClicked(hrReportItem(nav, "att_late"), 0);
        page.findChild<QPushButton*>("hrReportSavePdf")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("There are no rows to save."));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp; without it the
// class has no meta-object code and does not link.
ORVANE_TEST_MAIN(TstHrReportsPage)
#include "tst_hrreportspage.moc"
