/*
 * Exercises HRWidget as a whole: moving between its eight sections, when each one reads the
 * database, and the employee register with its dialogs, row menu and paging. Tests of loading
 * attach a StatementCounter to the shared database and count statements by a fragment of their
 * SQL. Tests of editing script their dialogs through a ScriptedHandler before triggering the
 * button or action, then compare the register, the tables and the sync outbox. HR data is reset
 * before each test, and each test builds its own page after seeding what it needs.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "pages/hr/hrwidget.h"
#include "pages/shared/paintedbutton.h"
#include "pages/shared/paintedcells.h"
#include "support/statementcounter.h"
#include "ui/scripteddialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {

using SqlTest::scalar;

// The helpers below find widgets by object name or label, so those strings are a contract between
// the page and these tests.
QTableWidget* hrRegister(const HRWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("employeeTable"));
}

QStackedWidget* hrStack(const HRWidget& page)
{
    return page.findChild<QStackedWidget*>(QStringLiteral("hrPageStack"));
}

QList<QPushButton*> hrNavButtons(const HRWidget& page)
{
    return page.findChildren<QPushButton*>(QStringLiteral("hrNavButton"));
}

// Gives the position of the first checked button, or -1 when none is. The tests compare it with
// the stack's index, so the buttons have to stand in the same order as the pages.
int hrCheckedNav(const HRWidget& page)
{
    const QList<QPushButton*> buttons = hrNavButtons(page);
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            return i;
    }
    return -1;
}

// Takes any root, so the same search serves the page, a dialog or a single frame. The label must
// match in full and the first match wins.
QPushButton* hrButton(const QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The words need only be part of the entry's text, so a label may carry more than them. A row
// without a menu, or a menu without the entry, gives nullptr.
QAction* hrRowAction(HRWidget& page, int row, const QString& text)
{
    // The row's menu as its painted "⋯" button opens it; the register owns it.
    QMenu* menu = page.employeeRowMenu(row);
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text().contains(text))
            return a;
    }
    return nullptr;
}

// The painted status pill: its word and colours.
QString hrBadge(const HRWidget& page, int row)
{
    // Joins the three values into one string, such as "Active|background:#dcfce7; color:#166534",
    // so a single comparison covers the word and both colours. A missing cell gives an empty
    // string.
    const QTableWidgetItem* cell = hrRegister(page)->item(row, 7);
    return cell ? QStringLiteral("%1|background:%2; color:%3")
                      .arg(cell->data(Qt::UserRole + 62).toString(),
                           cell->data(PaintedCells::PillBackgroundRole).toString(),
                           cell->data(PaintedCells::PillForegroundRole).toString())
                : QString();
}

} // namespace

// The slots share one open database, and init() clears the HR data before each of them, so they
// can run alone or in any order.
class TstHrWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetHr()); }

    void opensOnEmployeesAndBuildsEachOtherSectionWhenOpened()
    {
        HRWidget page;
        // Only the register is built and read: the other sections wait for their opening,
        // and a show of the page reads none of theirs.
        QVERIFY(!page.findChild<QTreeWidget*>(QStringLiteral("hrReportNav")));
        QVERIFY(!page.findChild<QTableWidget*>(QStringLiteral("payrollTable")));
        {
            StatementCounter counter(DatabaseManager::instance().database());
            // Checked before any count is trusted: a counter that is not attached would report 0
            // for everything.
            QVERIFY(counter.isAttached());
            page.refreshData();
            QCOMPARE(counter.count(QStringLiteral("hr_payroll")), 0);
            QCOMPARE(counter.count(QStringLiteral("hr_holidays")), 0);
            // Shows that the refresh did read something, which gives the two zeros above their
            // meaning. The fragment is a common prefix of hr_employees and hr_employee_branches.
            QVERIFY(counter.count(QStringLiteral("hr_employee")) > 0);
        }
        // All eight places exist from the start although most sections are not built, so an index
        // means the same section before and after its first opening.
        QCOMPARE(hrStack(page)->count(), 8);
        QCOMPARE(hrStack(page)->currentIndex(), 0);
        QCOMPARE(hrCheckedNav(page), 0);
        // An empty register still has a row, which holds this message.
        QCOMPARE(hrRegister(page)->item(0, 0)->text(), QStringLiteral("No employees in this branch yet."));
        QStringList labels;
        // A button's text has a part before three spaces and the label after them. Section 1
        // onwards keeps the label alone.
        for (QPushButton* b : hrNavButtons(page))
            labels << b->text().section(QStringLiteral("   "), 1);
        QCOMPARE(labels, (QStringList{"Employees", "Salary Setup", "Attendance", "Monthly Salary", "Reports",
                                      "Attendance Report", "Holidays", "Leave"}));
        // "Payroll" is a second name for the Monthly Salary section, and opening that section must
        // not build Reports along with it.
        page.showTab(QStringLiteral("Payroll"));
        QVERIFY(page.findChild<QTableWidget*>(QStringLiteral("payrollTable")));
        QVERIFY(!page.findChild<QTreeWidget*>(QStringLiteral("hrReportNav")));
        hrNavButtons(page).at(4)->click();
        QCOMPARE(hrStack(page)->currentIndex(), 4);
        // Searched under the current page, not the whole widget, so the tree must be in the
        // section now on show.
        QVERIFY(hrStack(page)->currentWidget()->findChild<QTreeWidget*>(QStringLiteral("hrReportNav")));
    }

    // The salary tiles are read when Monthly Salary is built or the page refreshed, not
    // again for each other section's first show.
    void aSectionWithoutTilesReadsNoSalaryFigures()
    {
        HRWidget page;
        // Opened before the counter is attached, so the tiles' own first reading is not counted.
        page.showTab(QStringLiteral("Monthly Salary"));
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        // Each label is paired with its place in the stack, which shows that the section was
        // really reached before its reads are judged.
        const QPair<const char*, int> sections[] = {{"Attendance", 2}, {"Attendance Report", 5}, {"Holidays", 6}, {"Leave", 7}};
        for (const auto& [section, index] : sections) {
            page.showTab(QLatin1String(section));
            QCOMPARE(hrStack(page)->currentIndex(), index);
        }
        // At least one of the sections was truly built on the way, so the zero below is not due to
        // nothing having happened.
        QVERIFY(page.findChild<QTableWidget*>(QStringLiteral("sheetTable")));
        QCOMPARE(counter.count(QStringLiteral("SUM(CAST(p.net_salary")), 0);
        page.refreshData();
        // The refresh reads the tiles once even though Leave, which has none, is the section on
        // show.
        QCOMPARE(counter.count(QStringLiteral("SUM(CAST(p.net_salary")), 1);
    }

    // A section's fields take the HR field look from the section's own sheet, as they are
    // made: no sheet of their own, so a combo box's pop-up list is not made until it is
    // opened, and each field and the paging bar keep the height the look asks for.
    void aSectionsFieldsTakeTheirLookFromTheSection()
    {
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        QWidget* section = hrStack(page)->currentWidget();
        const QList<QComboBox*> combos = section->findChildren<QComboBox*>();
        // Makes sure that the loop below has something to check.
        QVERIFY(combos.size() >= 5);
        for (QComboBox* combo : combos) {
            QVERIFY2(combo->styleSheet().isEmpty(), qPrintable(combo->objectName()));
            // The popup list is a frame made as the combo's child the first time it is needed.
            QVERIFY2(!combo->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly), qPrintable(combo->objectName()));
            // min-height 30, padding 3 above and below, a one-pixel border
            QCOMPARE(combo->minimumHeight(), 38);
        }
        auto* bar = section->findChild<QFrame*>(QStringLiteral("hrPayrollPager"));
        QVERIFY(bar);
        // The bar must leave 16 pixels around its combo box. With the minimum of 38 checked above,
        // that makes at least 54.
        QVERIFY(bar->sizeHint().height() >= bar->findChild<QComboBox*>()->minimumHeight() + 16);
        auto* search = section->findChild<QLineEdit*>(QStringLiteral("payrollSearchEdit"));
        // The search field is the exception: it does carry a sheet of its own, and that sheet
        // starts with the same 30 pixel minimum.
        QVERIFY(search->styleSheet().startsWith(QStringLiteral("QLineEdit { min-height: 30px;")));
        page.showTab(QStringLiteral("Attendance Report"));
        for (const char* name : {"sheetFromEdit", "sheetToEdit"}) {
            // The report's date fields are looked up only after the section is opened, because
            // they do not exist before it is built.
            auto* date = page.findChild<QDateEdit*>(QLatin1String(name));
            QVERIFY(date);
            QVERIFY(date->styleSheet().isEmpty());
            QCOMPARE(date->minimumHeight(), 38);
        }
    }

    // A refresh (each show of the page) reads the section on show; another section opened
    // before reads its rows again when it is next opened, once.
    void aRefreshReadsTheSectionOnShowAndTheOthersWhenOpened()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        // Both sections are opened before counting starts, ending on Employees, so what is counted
        // later is rereading and not first building.
        page.showTab(QStringLiteral("Monthly Salary"));
        page.showTab(QStringLiteral("Employees"));
        // Each fragment stands for one section's query: this one for the Monthly Salary rows, the
        // next for the employee register.
        const QString slips = QStringLiteral("p.id DESC");
        const QString staff = QStringLiteral("COALESCE(SUM(lower(a.status)='active'),0)");
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        page.refreshData();
        QCOMPARE(counter.count(staff), 1);
        QCOMPARE(counter.count(slips), 0);
        // Cleared between the steps so that every count belongs to one action.
        counter.clear();
        page.showTab(QStringLiteral("Monthly Salary"));
        // The refresh left this section out of date, so opening it reads its rows now, and the
        // register is not read again.
        QCOMPARE(counter.count(slips), 1);
        QCOMPARE(counter.count(staff), 0);
        counter.clear();
        // Read once: opened again without a refresh between, it reads nothing.
        page.showTab(QStringLiteral("Employees"));
        page.showTab(QStringLiteral("Monthly Salary"));
        QCOMPARE(counter.count(slips), 0);
        QCOMPARE(counter.count(staff), 0);
        // The register still shows its row although the last visit read nothing, so the rows
        // loaded earlier were kept.
        QCOMPARE(hrRegister(page)->item(0, 1)->text(), QStringLiteral("Karim"));
    }

    // Through a section's own sidebar entry, the show's refresh reads that section, not the
    // one it is about to replace; the replaced one reads when it is next opened. A label the
    // page does not know leaves the refresh to the section on show.
    void aShowThroughASectionsEntryReadsThatSection()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        // The same two fragments as in the test above tell the sections' queries apart.
        const QString slips = QStringLiteral("p.id DESC");
        const QString register_ = QStringLiteral("COALESCE(SUM(lower(a.status)='active'),0)");
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        // The order matters: prepareTab names the section that is coming, refreshData reads that
        // one instead of the section on show, and showTab then switches to it without reading
        // again. One register read in total proves both halves.
        page.prepareTab(QStringLiteral("Employees"));
        page.refreshData();
        page.showTab(QStringLiteral("Employees"));
        QCOMPARE(counter.count(slips), 0);
        QCOMPARE(counter.count(register_), 1);
        QCOMPARE(hrStack(page)->currentIndex(), 0);
        QCOMPARE(hrCheckedNav(page), 0);
        counter.clear();
        page.showTab(QStringLiteral("Monthly Salary"));
        // Monthly Salary was passed over by the refresh, so it catches up with one read when it is
        // opened again.
        QCOMPARE(counter.count(slips), 1);
        QCOMPARE(counter.count(register_), 0);
        counter.clear();
        // "Salary" alone is not a label the page knows, so the refresh falls back to Monthly
        // Salary, which is on show.
        page.prepareTab(QStringLiteral("Salary"));
        page.refreshData();
        QCOMPARE(counter.count(slips), 1);
        QCOMPARE(counter.count(register_), 0);
    }

    // QtTest runs showTabMatchesLabels once for every row added here, pairing the two by the _data
    // suffix. An index of -1 marks a label that must match nothing.
    void showTabMatchesLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("index");
        // Spaces around the label and the case of its letters do not count.
        QTest::newRow("payroll, padded") << " payroll " << 3;
        QTest::newRow("monthly salary, capitals") << "MONTHLY salary" << 3;
        QTest::newRow("attendance report") << "Attendance Report" << 5;
        QTest::newRow("leave") << "leave" << 7;
        QTest::newRow("empty") << "" << -1;
        // Part of a label is not enough: "Salary" must open neither Salary Setup nor Monthly
        // Salary.
        QTest::newRow("unknown") << "Salary" << -1;
    }

    void showTabMatchesLabels()
    {
        QFETCH(QString, label);
        QFETCH(int, index);
        HRWidget page;
        // Starts on Holidays, index 6, which no row of the data expects. An unmatched label must
        // leave the page there, and a matched one must visibly move it.
        page.showTab(QStringLiteral("Holidays"));
        page.showTab(label);
        const int expected = index < 0 ? 6 : index;
        QCOMPARE(hrStack(page)->currentIndex(), expected);
        QCOMPARE(hrCheckedNav(page), expected);
    }

    void creatingRahimSaysItsNumberAndQueuesTheAssignmentFirst()
    {
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("hrEmployeeName"))->setText(QStringLiteral("Rahim"));
            d->findChild<QLineEdit*>(QStringLiteral("hrEmployeePhone"))->setText(QStringLiteral("01712345678"));
            // "Dispatch" is typed as a new name, which the check on the stored list below relies
            // on.
            d->findChild<QComboBox*>(QStringLiteral("hrEmployeeDepartment"))->setCurrentText(QStringLiteral("Dispatch"));
            d->findChild<QDoubleSpinBox*>(QStringLiteral("hrEmployeeSalary"))->setValue(18000);
            hrButton(*d, QStringLiteral("Create"))->click();
            return d->result();
        });
        hrButton(page, QStringLiteral("+  New Employee"))->click();
        // Needs no WHERE clause, because the reset left no other employee.
        const QString created = scalar(QStringLiteral("SELECT employee_id FROM hr_employees")).toString();
        QVERIFY(created.startsWith(QStringLiteral("EMP")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Employee"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Employee created: ") + created);
        const QString assignment = scalar(QStringLiteral("SELECT assignment_id FROM hr_employee_branches")).toString();
        QStringList hrRows;
        // The outbox also holds the settings record for the departments, so only the HR rows are
        // kept to compare their order.
        for (const QString& row : HrTestWorld::outboxRows()) {
            if (row.startsWith(QStringLiteral("hr_")))
                hrRows << row;
        }
        // The assignment has to be queued ahead of the employee, and the list comparison fixes
        // that order.
        QCOMPARE(hrRows, (QStringList{QStringLiteral("hr_employee_branches %1 upsert").arg(assignment),
                                      QStringLiteral("hr_employees %1 upsert").arg(created)}));
        QVERIFY(HrTestWorld::outboxRows().contains(QStringLiteral("settings hr_departments upsert")));
        // The typed department joined the stored list; the new row is on the page.
        QVERIFY(scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_departments'"))
                    .toString()
                    .endsWith(QStringLiteral(";Dispatch")));
        // The page was not refreshed by the test: saving the dialog has to bring the new row in by
        // itself.
        QCOMPARE(hrRegister(page)->rowCount(), 1);
        QCOMPARE(hrRegister(page)->item(0, 1)->text(), QStringLiteral("Rahim"));
        QCOMPARE(hrRegister(page)->item(0, 3)->text(), QStringLiteral("Dispatch"));
        QCOMPARE(hrRegister(page)->item(0, 6)->text(), QStringLiteral("18000"));
        QCOMPARE(hrBadge(page, 0), QStringLiteral("Active|background:#dcfce7; color:#166534"));
        // The label's text is markup, so the count is looked for between two tags. That way 1 is
        // not confused with 10 or 21.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("employeesSummaryLabel"))->text().contains(QStringLiteral(">1<")),
                 true);
    }

    void aNewEmployeeNeedsNameThenPhone()
    {
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList said;
        dialogs.answerDialog([&](QDialog* d) {
            // Create is pressed with both fields empty and then with the name alone, so the order
            // of the two checks shows in the messages. The dialog stays open after each refusal.
            hrButton(*d, QStringLiteral("Create"))->click();
            said << dialogs.last().text;
            d->findChild<QLineEdit*>(QStringLiteral("hrEmployeeName"))->setText(QStringLiteral("Rahim"));
            hrButton(*d, QStringLiteral("Create"))->click();
            said << dialogs.last().text;
            // Closes the dialog by its own button, so its result is the one a user's Cancel would
            // give.
            hrButton(*d, QStringLiteral("Cancel"))->click();
            return d->result();
        });
        hrButton(page, QStringLiteral("+  New Employee"))->click();
        QCOMPARE(said, (QStringList{"Employee name is required.", "Phone number is required."}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employees")).toInt(), 0);
        // Opening the form offers default departments and designations, but refused attempts must
        // not store those lists.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key IN ('hr_departments','hr_designations')"))
                     .toInt(),
                 0);
    }

    void theRegisterPaintsItsRowsAndItsButtonOpensTheRowsMenu()
    {
        const int main = HrTestWorld::mainBranch();
        // The ids are padded to two digits, E01 to E30, so that they sort as text in the same
        // order as by number.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Staff %1").arg(i), {main}));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE hr_employee_branches SET status='Inactive' WHERE employee_id='E02'")));
        HRWidget page;
        // Really shown, because this test opens the row's menu as a popup on the screen.
        page.show();
        QTableWidget* table = hrRegister(page);
        // A page of the 30, and no widget a row: the pill and the "⋯" button are painted.
        QCOMPARE(table->rowCount(), 25);
        for (int row = 0; row < table->rowCount(); ++row) {
            QVERIFY(!table->cellWidget(row, 7));
            QVERIFY(!table->cellWidget(row, 8));
        }
        // The pill says what the stored status says, whatever page E02 falls on.
        QStringList inactive;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (hrBadge(page, row) != QLatin1String("Active|background:#dcfce7; color:#166534"))
                inactive << table->item(row, 0)->text() + QLatin1Char(' ') + hrBadge(page, row);
        }
        // If E02 is on the other page the list is empty. If it is on this one, it must be the only
        // row whose pill differs from the green Active one.
        QVERIFY(inactive.isEmpty() || inactive == QStringList{QStringLiteral("E02 Inactive|background:#fee2e2; color:#991b1b")});
        // The status cell keeps the stored text.
        QSet<QString> stored;
        for (int row = 0; row < table->rowCount(); ++row)
            stored.insert(table->item(row, 7)->text());
        QVERIFY(stored.contains(QStringLiteral("Active")));
        // Ties the two readings together: the stored word Inactive appears on this page exactly
        // when a red pill was seen.
        QCOMPARE(stored.contains(QStringLiteral("Inactive")), !inactive.isEmpty());
        auto* button = PaintedButton::of(table, 8);
        QVERIFY(button);
        // Counted beforehand so that the end of the test can tell whether the opened menu was
        // cleaned up.
        const int before = table->findChildren<QMenu*>().size();
        QVERIFY(button->click(0));
        QMenu* opened = nullptr;
        // Waits for the popup instead of expecting it as soon as click() returns.
        QTRY_VERIFY((opened = QApplication::activePopupWidget() ? qobject_cast<QMenu*>(QApplication::activePopupWidget())
                                                                : nullptr));
        QStringList entries;
        for (QAction* a : opened->actions()) {
            if (!a->isSeparator())
                entries << a->text();
        }
        // Separators were left out, so this counts only the entries a user can choose.
        QCOMPARE(entries.size(), 5);
        QVERIFY(entries.first().contains(QStringLiteral("View profile")));
        opened->close();
        // The closed menu must go away again, or the table would gather one more with each
        // opening. The wait allows for a deletion that happens later in the event loop.
        QTRY_COMPARE(table->findChildren<QMenu*>().size(), before);
        // The count stays whole: the register says all 30.
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("hrEmployeeCount"))->text().contains(QStringLiteral("30")));
    }

    void anEditChangesOnlyThisBranchAndNeedsNoPhone()
    {
        const int main = HrTestWorld::mainBranch();
        const int other = HrTestWorld::otherBranch();
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {main, other}));
        // A new employee cannot be saved without a phone number. Emptying it here shows that an
        // edit of the branch assignment does not ask for one.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE hr_employees SET phone='' WHERE employee_id='E1'")));
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        bool nameReadOnly = false;
        dialogs.answerDialog([&nameReadOnly](QDialog* d) {
            // Only the edit form is filled in. Any other dialog is turned down, and the checks
            // below would then fail.
            if (d->windowTitle() != QLatin1String("Edit Employee"))
                return int(QDialog::Rejected);
            nameReadOnly = d->findChild<QLineEdit*>(QStringLiteral("hrEmployeeName"))->isReadOnly();
            d->findChild<QDoubleSpinBox*>(QStringLiteral("hrEmployeeSalary"))->setValue(30000);
            d->findChild<QComboBox*>(QStringLiteral("hrEmployeeStatus"))->setCurrentText(QStringLiteral("Inactive"));
            hrButton(*d, QStringLiteral("Update"))->click();
            return d->result();
        });
        hrRowAction(page, 0, QStringLiteral("Edit employee"))->trigger();
        QVERIFY(nameReadOnly);
        QCOMPARE(dialogs.last().text, QStringLiteral("Branch assignment updated successfully."));
        // Salary and status are joined with a bar so that one value, such as 30000.0|Inactive,
        // covers both columns for a branch.
        const QString sql =
            QStringLiteral("SELECT salary || '|' || status FROM hr_employee_branches WHERE employee_id='E1' AND branch_id=?");
        QCOMPARE(scalar(sql, {main}).toString(), QStringLiteral("30000.0|Inactive"));
        // The second branch must keep the salary and status it was seeded with.
        QCOMPARE(scalar(sql, {other}).toString(), QStringLiteral("12000.0|Active"));
        QCOMPARE(hrBadge(page, 0), QStringLiteral("Inactive|background:#fee2e2; color:#991b1b"));
    }

    void deleteAsksThenShowsARedInactiveBadge()
    {
        // The name contains tags on purpose: the question below has to show them as they are
        // stored.
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("<b>Karim</b>"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        QCOMPARE(hrBadge(page, 0), QStringLiteral("Active|background:#dcfce7; color:#166534"));
        {
            // The block ends the first handler before the next one is created, so the scripted Yes
            // belongs only to the second attempt.
            Dialogs::ScriptedHandler dialogs;
            hrRowAction(page, 0, QStringLiteral("Delete"))->trigger(); // answered No
            QCOMPARE(dialogs.last().title, QStringLiteral("Deactivate Assignment"));
            QCOMPARE(dialogs.last().text, QStringLiteral("Deactivate '<b>Karim</b>' (E1) in this branch? The global "
                                                         "employee and all related records will be retained."));
            // Answering No must not queue anything for sync either.
            QCOMPARE(HrTestWorld::outboxRows().size(), 0);
        }
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        hrRowAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Employee assignment deactivated in this branch."));
        QCOMPARE(hrBadge(page, 0), QStringLiteral("Inactive|background:#fee2e2; color:#991b1b"));
        // The row stays in the register after Yes. Deleting only turns the assignment inactive, so
        // the change is seen in the pill and not in the row count.
        QCOMPARE(hrRegister(page)->rowCount(), 1);
        QCOMPARE(HrTestWorld::outboxRows().size(), 1);
    }

    void allBranchesModeRefusesEveryWrite()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Nadia"), {HrTestWorld::otherBranch()}));
        // Set before the page is built, so the register loads the employees of both branches.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        HRWidget page;
        QCOMPARE(hrRegister(page)->rowCount(), 2);
        Dialogs::ScriptedHandler dialogs;
        const QString refusal = QStringLiteral("Select an authorized branch. HR changes are disabled in All Branches mode.");
        // New, edit and delete are tried in turn, and each must end in the same refusal.
        hrButton(page, QStringLiteral("+  New Employee"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("HR"));
        QCOMPARE(dialogs.last().text, refusal);
        hrRowAction(page, 0, QStringLiteral("Edit employee"))->trigger();
        QCOMPARE(dialogs.last().text, refusal);
        hrRowAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, refusal);
        // The refusal comes first: no form was run and no question was asked before it.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
        // The profile reads the row's own branch.
        QString shownName;
        dialogs.answerDialog([&shownName](QDialog* d) {
            shownName = d->findChild<QLabel*>(QStringLiteral("hrProfileName"))->text();
            return int(QDialog::Accepted);
        });
        hrRowAction(page, 0, QStringLiteral("View profile"))->trigger();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
        // Nadia is assigned to the other branch only, so her name can appear only if the profile
        // uses the branch of the clicked row.
        QCOMPARE(shownName, QStringLiteral("Nadia"));
        QCOMPARE(HrTestWorld::outboxRows().size(), 0);
    }

    void profileShowsStoredTextAsText()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("<i>rina</i>"), {HrTestWorld::mainBranch()}));
        // Updates without a WHERE clause because only one assignment exists. The empty department
        // is there to bring out the profile's fallback.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE hr_employee_branches SET department='', status='Inactive'")));
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList values;
        QString avatar;
        QString name;
        dialogs.answerDialog([&](QDialog* d) {
            for (QLabel* v : d->findChildren<QLabel*>(QStringLiteral("hrProfileValue")))
                values << v->text();
            avatar = d->findChild<QLabel*>(QStringLiteral("hrProfileAvatar"))->text();
            auto* shown = d->findChild<QLabel*>(QStringLiteral("hrProfileName"));
            // The name is taken only from a label set to plain text. With any other format it
            // stays empty, and the comparison below fails.
            name = shown->textFormat() == Qt::PlainText ? shown->text() : QString();
            return int(QDialog::Accepted);
        });
        hrRowAction(page, 0, QStringLiteral("View profile"))->trigger();
        QCOMPARE(name, QStringLiteral("<i>rina</i>"));
        // The avatar shows the first character of the stored name, which here is the opening
        // bracket of the tag.
        QCOMPARE(avatar, QStringLiteral("<"));
        // The fields are read by position: the second is the department, shown as General when
        // nothing is stored, and the last is the status.
        QCOMPARE(values.at(1), QStringLiteral("General"));
        QCOMPARE(values.last(), QStringLiteral("Inactive"));
        QCOMPARE(values.size(), 6);
    }

    // On a narrow window the menu's column may be out of sight: the row opens the profile.
    void aDoubleClickOpensTheProfile()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        // A fixed answer is enough here, since the test only asks which dialog was opened.
        dialogs.answerDialog(QDialog::Accepted);
        // The signal is emitted directly, so neither a visible page nor a mouse position is
        // needed. Column 1 is the name, away from the menu's column.
        emit hrRegister(page)->cellDoubleClicked(0, 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Exec);
        QCOMPARE(dialogs.last().title, QStringLiteral("Employee Profile"));
    }

    void aViewerSeesNoSalariesAndMayNotWrite()
    {
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {HrTestWorld::mainBranch()}));
        // The role is changed before the page is built, so the page starts out with the viewer's
        // rights.
        HrTestWorld::signInAs(QStringLiteral("viewer"));
        HRWidget page;
        // Column 6 holds the salary. The payroll total in the label below is replaced by a dash as
        // well, since it would give the same figures away.
        QVERIFY(hrRegister(page)->isColumnHidden(6));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("employeesPayrollLabel"))->text().contains(QStringLiteral("—")));
        QVERIFY(!hrRowAction(page, 0, QStringLiteral("Edit employee"))->isEnabled());
        QVERIFY(!hrRowAction(page, 0, QStringLiteral("Delete"))->isEnabled());
        // The ledger is a view, but it shows salaries, so it is barred along with the writes while
        // the profile stays open.
        QVERIFY(!hrRowAction(page, 0, QStringLiteral("Salary Ledger"))->isEnabled());
        QVERIFY(hrRowAction(page, 0, QStringLiteral("View profile"))->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        // Unlike the menu entries, this button stays enabled and answers with a message. A
        // disabled button would ignore click() and no message would appear.
        hrButton(page, QStringLiteral("+  New Employee"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to create in the hr module."));
    }

    void thePlusButtonStoresANewName()
    {
        HRWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString selected;
        int entries = 0;
        dialogs.answerDialog([&](QDialog* d) {
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("hrEmployeeDepartment"));
            // The text is scripted before the click, because the add button asks for the name
            // while the click is still running.
            dialogs.answerText(QStringLiteral("sales"));
            // The search starts at the combo box's own parent, so it finds the add button beside
            // this list.
            combo->parentWidget()->findChild<QPushButton*>(QStringLiteral("hrAddOption"))->click();
            // The spaces must be trimmed: both the selection and the stored list are compared with
            // "Audit".
            dialogs.answerText(QStringLiteral(" Audit "));
            combo->parentWidget()->findChild<QPushButton*>(QStringLiteral("hrAddOption"))->click();
            selected = combo->currentText();
            entries = combo->count();
            // The form itself is turned down. Names added with the plus button are stored at once
            // and do not depend on an employee being saved.
            return int(QDialog::Rejected);
        });
        hrButton(page, QStringLiteral("+  New Employee"))->click();
        QCOMPARE(selected, QStringLiteral("Audit"));
        QCOMPARE(entries, 13); // 11 defaults, "sales" beside "Sales", "Audit"
        const QStringList stored =
            scalar(QStringLiteral("SELECT value FROM settings WHERE key='hr_departments'")).toString().split(QLatin1Char(';'));
        // The 11 defaults and "Audit" make 12. The lower-case "sales" is in the combo box but not
        // in the stored list, which already has "Sales".
        QCOMPARE(stored.size(), 12);
        QCOMPARE(stored.last(), QStringLiteral("Audit"));
        QCOMPARE(stored.count(QStringLiteral("Sales")), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employees")).toInt(), 0);
    }

    void theRegisterPages()
    {
        for (int i = 1; i <= 30; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Person %1").arg(i), {HrTestWorld::mainBranch()}));
        HRWidget page;
        QCOMPARE(hrRegister(page)->rowCount(), 25);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("hrEmployeeCount"))->text(), QStringLiteral("1–25 of 30 employees"));
        // Searched inside the employee pager's frame, so a button with the same label elsewhere on
        // the page cannot be taken by mistake.
        hrButton(*page.findChild<QFrame*>(QStringLiteral("hrEmployeePager")), QStringLiteral("Next ›"))->click();
        QCOMPARE(hrRegister(page)->rowCount(), 5);
        // E01 was seeded first and comes last, in the fifth and final row of the second page.
        QCOMPARE(hrRegister(page)->item(4, 0)->text(), QStringLiteral("E01"));
        // A reload keeps the page the user is on.
        page.refreshData();
        // The second page begins after the first 25, so its range reads 26 to 30.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("hrEmployeeCount"))->text(), QStringLiteral("26–30 of 30 employees"));
    }
};

ORVANE_TEST_MAIN(TstHrWidget)
#include "tst_hrwidget.moc"
