/*
 * Exercises the payroll tab of HRWidget, its payslip and report PDFs and its salary dialogs
 * against a test database that is put back to one known employee before each test. Tests first
 * write slips through HrPayroll or plain SQL, then build the page, because the page shows what it
 * has read and sees later changes only on a reload. Dialogs are answered by a
 * Dialogs::ScriptedHandler whose answers have to be queued before the click or call that opens
 * them. Results are then read back from three places: the page's widgets, the recorded dialog
 * requests and the database rows. The helpers at the top supply month keys, seed data, row menus
 * and an in-memory filter that serves as the reference for the paged list.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrpayroll.h"
#include "pages/hr/hrpayslip.h"
#include "pages/hr/hrwidget.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using SqlTest::scalar;

QString thisMonth()
{
    // The same text form is the key of the month column in hr_payroll, so it is passed unchanged
    // to queries, to HrPayroll and into expected file names.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

QString lastMonth()
{
    // addMonths shortens the day where the target month lacks it, so 31 March gives the end of
    // February and never falls back into March. From January it goes to December of the year
    // before.
    return QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
}

// The row's actions menu as its painted button opens it: each entry's text, "-" after a
// greyed one.
QStringList payrollRowEntries(HRWidget& page, int row)
{
    // The page makes a new menu for each call and the caller owns it; the smart pointer deletes it
    // once the texts are copied out.
    std::unique_ptr<QMenu> menu(page.payrollRowMenu(row));
    QStringList texts;
    // Without a menu the list is empty, which a caller's comparison reports as a plain mismatch
    // rather than a crash.
    if (!menu)
        return texts;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text() + (a->isEnabled() ? "" : "-");
    }
    return texts;
}

// Triggers the named entry of the row's menu; false when the row has no such entry.
bool triggerPayrollEntry(HRWidget& page, int row, const char* name)
{
    // The menu owns its actions, so it has to stay alive until trigger() has returned; a
    // confirmation the entry asks for is answered within that call.
    std::unique_ptr<QMenu> menu(page.payrollRowMenu(row));
    // Entries are looked up by object name and not by text, as the text varies with the slip's
    // state, "Pay" against "Paid".
    QAction* action = menu ? menu->findChild<QAction*>(QLatin1String(name)) : nullptr;
    if (!action)
        return false;
    action->trigger();
    // True says only that the entry was found; what it did has to be checked by the caller.
    return true;
}

// The list as the page used to make it: the month's every slip read, filtered in memory.
QStringList oldFilteredList(const QString& month, const QString& employeeId, const QString& status, const QString& search)
{
    QStringList out;
    // Needle and row text are both lowercased, so "STAFF 1" becomes "staff 1" and finds "staff 10
    // s10" to "staff 19 s19", but not "staff 01 s01".
    const QString needle = search.trimmed().toLower();
    for (const QVariantMap& r : HrPayroll::slips(month)) {
        const QString id = r.value("employee_id").toString();
        const QString name = r.value("employee_name").toString();
        // The stored status comes in several letter cases ("PAID", "Paid"), so it is compared only
        // after lowercasing.
        const QString state = r.value("payment_status").toString().toLower();
        const bool paid = state == "paid";
        if (!employeeId.isEmpty() && employeeId != id)
            continue;
        // Ready means neither paid nor reversed. "All Status" equals neither filter text, so it
        // drops nothing.
        if ((status == "Paid" && !paid) || (status == "Ready" && (paid || state == "reversed")))
            continue;
        // Name and id are searched as one text with a blank between, so a needle may span both: "a
        // e2" is found in "salma e2".
        if (!needle.isEmpty() && !(name + ' ' + id).toLower().contains(needle))
            continue;
        // Built to equal the table's first cell, a blank and its status cell, so that the test can
        // compare the lists directly. A status other than paid or reversed reads as Ready.
        out << QStringLiteral("%1 (%2) %3").arg(name.trimmed(), id, paid ? "Paid" : state == "reversed" ? "Reversed" : "Ready");
    }
    return out;
}

QPushButton* payrollPageButton(const QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// E1 (basic 12000) and E2 (basic 6000) with slips of this month; E1's also of last month.
bool payrollPageSlips()
{
    // The order matters: Salma must exist before this month is generated, where the empty id list
    // takes in both employees. The && stops at the first failure. In all three slips result, and
    // last month's is the one written last, which tells "newest by month" from "newest by
    // creation" in the payslip test.
    return HrTestWorld::seedEmployee("E2", "Salma", {HrTestWorld::mainBranch()}, "Active", 6000)
        && HrPayroll::generate(thisMonth(), {}).created == 2 && HrPayroll::generate(lastMonth(), {"E1"}).created == 1;
}

QVariantMap payslipRecord()
{
    // The amounts agree with each other: 30000 + 13500 = 43500 gross, and 43500 - 2500 - 2000 =
    // 39000 net. The absent 1000 is not taken off a second time. The name carries a placeholder
    // and markup characters on purpose, and the designation is blank.
    return {{"id", 0},
            {"employee_id", "E1"},
            {"employee_name", "Karim {{NET}} & <Sons>"},
            {"designation", ""},
            {"month", "2024-05"},
            {"basic_salary", 30000},
            {"allowance", 13500},
            {"deduction", 2500},
            {"advance", 2000},
            {"net_salary", 39000},
            {"absent_days", 2},
            {"absent_deduction", 1000},
            {"payment_status", "paid"},
            {"payment_method", "bKash"},
            {"payment_account", "Wallet"},
            {"paid_at", "2024-06-01 10:00:00"}};
}

} // namespace

// QtTest calls the private slots by name, and a slot ending in _data feeds rows to the test of the
// same name. The tests share one database connection but no members, so each builds its own page
// and dialog handler.
class TstHrPayrollPage : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes QtTest skip the tests, so none of them runs without an open database.
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    // Runs before each test and again before each data row, so slips, payments and accounts
    // written by one row never reach the next. Karim is E1.
    void init() { QVERIFY(HrTestWorld::resetWithKarim()); }

    void payslipDocument()
    {
        // The types differ in letter case, and the advance has to land among the deductions
        // although its type is not a deduction.
        const QList<QVariantMap> lines = {
            {{"component_name", "House rent"}, {"component_type", "allowance"}, {"amount", 12000}},
            {{"component_name", "Salary Advance"}, {"component_type", "Advance"}, {"amount", 2000}},
        };
        // The time of generation is passed in, which lets the footer be compared as a fixed text.
        const QString html = HrPayslip::html(payslipRecord(), lines, QDateTime(QDate(2024, 6, 2), QTime(14, 5)));
        // One pass: a name holding a placeholder stays text, escaped.
        QVERIFY(html.contains(QStringLiteral("Karim {{NET}} &amp; &lt;Sons&gt;")));
        QVERIFY(html.contains(QStringLiteral(">39000.00</div>")));
        QVERIFY(html.contains(QStringLiteral(">PAID</span>")));
        QVERIFY(html.contains(QStringLiteral("bKash / Wallet")));
        QVERIFY(html.contains(QStringLiteral("Paid at: 2024-06-01 10:00:00")));
        QVERIFY(html.contains(QStringLiteral(">—</div>")));
        QVERIFY(html.contains(QStringLiteral("Generated on 02 Jun 2024, 14:05")));
        // Gross comes from the record's own totals: the lines hold just 12000 of allowance, which
        // would give 42000 and not 43500.
        QVERIFY(html.contains(QStringLiteral("Gross</td><td style='padding:8px 10px;font-weight:bold;background:#d1fae5;"
                                             "color:#065f46;text-align:right;'>43500.00")));
        // The Deductions heading divides the document, so the positions of the texts show which
        // section each line was put in.
        QVERIFY(html.indexOf(QStringLiteral("House rent")) < html.indexOf(QStringLiteral(">Deductions<")));
        QVERIFY(html.indexOf(QStringLiteral("Salary Advance")) > html.indexOf(QStringLiteral(">Deductions<")));
        // The single "{{" allowed is the one in the employee's name; a placeholder of the template
        // left unfilled would raise the count to two.
        QVERIFY(!html.contains(QStringLiteral("{{")) || html.count(QStringLiteral("{{")) == 1);

        // The same record turned unpaid, with a month that cannot be read as a date.
        QVariantMap pending = payslipRecord();
        pending.insert("payment_status", "Pending");
        pending.insert("paid_at", QString());
        pending.insert("month", "2024-5x");
        // No lines are passed although the record still carries 2500 of deductions, so the "No
        // deductions" text follows the lines and not the totals.
        const QString bare = HrPayslip::html(pending, {}, QDateTime::currentDateTime());
        QVERIFY(bare.contains(QStringLiteral(">PENDING</span>")));
        QVERIFY(bare.contains(QStringLiteral("Not paid yet")));
        QVERIFY(bare.contains(QStringLiteral("No deductions")));
        QVERIFY(!bare.contains(QStringLiteral("Paid at:")));
        // A month that does not parse is printed as it was given, in both places where the
        // document names it.
        QCOMPARE(bare.count(QStringLiteral("2024-5x")), 2);

        // Blanks and slashes of the name become underscores, since a slash would otherwise split
        // the file name into folders.
        QCOMPARE(HrPayslip::proposedFileName("Staff One/B", "E1", "2024-05"), QStringLiteral("Staff_One_B_2024-05_payslip.pdf"));
        // With no name the employee id takes its place, and the blank inside the id is kept.
        QCOMPARE(HrPayslip::proposedFileName("", "E 1", "2024-05"), QStringLiteral("E 1_2024-05_payslip.pdf"));
    }

    void thePayslipPdfIsWritten()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        QTemporaryDir dir;
        // Given without an extension on purpose: the page has to add ".pdf" itself, as the message
        // and the file opened below confirm.
        const QString path = dir.filePath(QStringLiteral("karim"));
        Dialogs::ScriptedHandler dialogs;
        QString proposed;
        // Queued before the button is clicked, because the dialog opens and is answered inside
        // that click.
        dialogs.answerDialog([&](QDialog* d) {
            // Three entries are the "Select employee…" line and the two employees. QVERIFY cannot
            // be used in a lambda that returns a value, so a wrong count closes the dialog early;
            // proposed then stays empty and the check after the click fails.
            auto* employee = d->findChild<QComboBox*>(QStringLiteral("hrPayslipEmployee"));
            // The month of the pickers (this month) is chosen; both its employees are listed.
            if (employee->count() != 3)
                return int(QDialog::Rejected);
            employee->setCurrentIndex(employee->findData(QStringLiteral("E1")));
            d->findChild<QPushButton*>(QStringLiteral("hrPayslipSavePdf"))->click();
            // Saving is finished by now, so the result given here only ends the dialog.
            return int(QDialog::Rejected);
        });
        // Stands in for the file dialog: the request's value is the name the page proposes, the
        // reply's text the path the user would pick.
        dialogs.answer([&](const Dialogs::Request& r) {
            proposed = r.value;
            Dialogs::Reply reply;
            reply.ok = true;
            reply.text = path;
            return reply;
        });
        page.findChild<QPushButton*>(QStringLiteral("payrollPayslipBtn"))->click();
        // Only the end is compared, so a folder in front of the proposed name does not matter.
        QVERIFY(proposed.endsWith(QStringLiteral("Karim_%1_payslip.pdf").arg(thisMonth())));
        QCOMPARE(dialogs.last().text, QStringLiteral("Payslip saved:\n%1.pdf").arg(path));
        QFile pdf(path + QStringLiteral(".pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // A PDF file starts with these bytes, so an empty file or one of another format fails
        // here.
        QVERIFY(pdf.read(5) == "%PDF-");
    }

    void thePayslipDialogNeedsASlip()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        QStringList said;
        QString proposed;
        // Presses Save twice in one dialog: the first press is refused and leaves the dialog
        // usable, the second gets as far as the file dialog.
        dialogs.answerDialog([&](QDialog* d) {
            auto* month = d->findChild<QComboBox*>(QStringLiteral("hrPayslipMonth"));
            auto* employee = d->findChild<QComboBox*>(QStringLiteral("hrPayslipEmployee"));
            employee->setCurrentIndex(0); // "Select employee…"
            d->findChild<QPushButton*>(QStringLiteral("hrPayslipSavePdf"))->click();
            // Taken at once, because a later request would replace what last() returns.
            said << dialogs.last().text;
            // All months: the employee's newest slip is the one saved.
            month->setCurrentIndex(0);
            // Looked up after the month change, so that the index belongs to the employee list as
            // it stands then.
            employee->setCurrentIndex(employee->findData(QStringLiteral("E1")));
            d->findChild<QPushButton*>(QStringLiteral("hrPayslipSavePdf"))->click();
            return int(QDialog::Rejected);
        });
        // The warning wants a button and the file dialog a reply, so both are queued before the
        // click that sets off the whole sequence.
        dialogs.answerButton(QMessageBox::Ok); // the warning
        dialogs.answer([&](const Dialogs::Request& r) {
            proposed = r.value;
            return Dialogs::Reply(); // the save dialog cancelled: nothing written, nothing said
        });
        page.findChild<QPushButton*>(QStringLiteral("payrollPayslipBtn"))->click();
        QCOMPARE(said, QStringList{QStringLiteral("Select an employee who has a generated salary for that month.")});
        // This month's slip is proposed although last month's was generated after it: newest goes
        // by month, not by the order of creation.
        QVERIFY(proposed.endsWith(QStringLiteral("Karim_%1_payslip.pdf").arg(thisMonth())));
        // An Information request here would mean that the page reported a saved file after the
        // cancel.
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
    }

    void payingThroughTheDialog()
    {
        QVERIFY(payrollPageSlips());
        // The account must exist before the dialog is opened, or its account box would have
        // nothing to offer.
        const int account = HrTestWorld::cashAccount(50000, "Cash");
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            // The first entry is a real account and not a prompt, as the "Account: Cash" line in
            // the closing message shows.
            d->findChild<QComboBox*>(QStringLiteral("hrPayAccount"))->setCurrentIndex(0);
            d->findChild<QPushButton*>(QStringLiteral("hrPayConfirm"))->click();
            // Returns what the Confirm click itself set, so the page goes on as it would after a
            // user's click and a refusal is not covered up.
            return d->result();
        });
        page.payPayrollRow(0); // the newest slip of the month: Karim's
        QCOMPARE(dialogs.last().title, QStringLiteral("Salary Paid"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Karim\nSalary: 12000.00\nPayment: Cash\nAccount: Cash")));
        // 50000 less Karim's net salary of 12000.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 38000.0);
    }

    void payingFromAStaleListPostsNothing()
    {
        QVERIFY(payrollPageSlips());
        const int account = HrTestWorld::cashAccount(50000, "Cash");
        HRWidget page; // loads the month's slips, both unpaid
        page.showTab(QStringLiteral("Monthly Salary"));
        // The id is read from the database because the payment below goes straight to HrPayroll,
        // past the page.
        const int e1 = scalar("SELECT id FROM hr_payroll WHERE employee_id='E1' AND month=?", {thisMonth()}).toInt();
        QVERIFY(HrPayroll::pay({e1, account, "Cash", {}}).ok); // paid elsewhere meanwhile
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("hrPayConfirm"))->click();
            return d->result();
        });
        // Nothing has reloaded the page, so its first row is still Karim's slip as unpaid and the
        // pay dialog opens. The refusal therefore has to come from a check against the stored
        // state.
        page.payPayrollRow(0);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().text, QStringLiteral("This salary is already paid."));
        // The one transaction is the direct payment above.
        QCOMPARE(scalar("SELECT COUNT(*) FROM account_transactions WHERE type='Salary Payment'").toInt(), 1);
        // No reversal entry either: the second payment was turned down before posting, not posted
        // and then taken back.
        QCOMPARE(scalar("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE '%-REV'").toInt(), 0);
        // 12000 left the account once; a second posting would have brought it to 26000.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 38000.0);
    }

    // No account is seeded here, so Confirm is pressed with nothing chosen.
    void aPaymentWithoutAccountIsRefusedInTheDialog()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        QString said;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("hrPayConfirm"))->click();
            // The refusal is raised while the pay dialog is still open, so it is read before the
            // dialog's result is handed back.
            said = dialogs.last().text;
            return d->result();
        });
        page.payPayrollRow(0);
        QCOMPARE(said, QStringLiteral("Select the account from which salary will be paid."));
        // The column is compared with the exact spelling 'Paid', so a zero count means that no
        // slip was marked under that spelling.
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE payment_status='Paid'").toInt(), 0);
    }

    void aReversedSlipIsRefusedBeforeThePayDialog_data()
    {
        // The test runs once for each spelling, because the status has to be recognised whatever
        // its letter case.
        QTest::addColumn<QString>("status");
        QTest::newRow("Reversed") << QStringLiteral("Reversed");
        QTest::newRow("reversed") << QStringLiteral("reversed");
    }

    void aReversedSlipIsRefusedBeforeThePayDialog()
    {
        QFETCH(QString, status);
        // One sentence serves both the greyed entry's tooltip and the warning, so it is held once
        // and compared in both places.
        const QString refusal =
            QStringLiteral("A reversed payroll record cannot be paid again; delete it and enter the month again.");
        QVERIFY(payrollPageSlips());
        const int account = HrTestWorld::cashAccount(50000, "Cash");
        // The status is written straight to the table, before the page is built and reads it.
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET payment_status=? WHERE employee_id='E1' AND month=?",
                              {status, thisMonth()}));
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        auto* table = page.findChild<QTableWidget*>("payrollTable");
        QVERIFY(table && table->rowCount() == 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Karim (E1)"));
        // Column 8 shows the status in one fixed spelling, even when the stored text is in lower
        // case.
        QCOMPARE(table->item(0, 8)->text(), QStringLiteral("Reversed"));
        // Pay is spent and says why; Cancel stays, since deleting the slip is the way on.
        {
            // The block ends the menu's life before the filter below makes the page read its list
            // anew.
            std::unique_ptr<QMenu> menu(page.payrollRowMenu(0));
            QVERIFY(menu);
            auto* pay = menu->findChild<QAction*>("payrollPayAction");
            QVERIFY(pay);
            QVERIFY(!pay->isEnabled());
            QCOMPARE(pay->toolTip(), refusal);
            QVERIFY(menu->findChild<QAction*>("payrollCancelAction"));
        }
        // Salma's unpaid slip keeps an enabled Pay, so the refusal is tied to the one slip and not
        // to the whole list.
        QCOMPARE(payrollRowEntries(page, 1), (QStringList{"Details", "Pay", "Cancel"}));
        // Not ready to pay, so the Ready filter leaves it out.
        page.findChild<QComboBox*>("payrollFilterStatus")->setCurrentText("Ready");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Salma (E2)"));
        // Under Ready the first row is Salma's. All Status has to be back before the payment is
        // tried, or row 0 would be a slip that may be paid.
        page.findChild<QComboBox*>("payrollFilterStatus")->setCurrentText("All Status");

        // Reached anyway (a stale list, a keyboard path): refused before any account is asked for.
        // Nothing scripted: a Pay Salary dialog would be recorded (and cancelled) as an Exec.
        Dialogs::ScriptedHandler dialogs;
        page.payPayrollRow(0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        // Exactly one request, the warning, so neither a question nor a second message came with
        // it.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Salary Payment"));
        QCOMPARE(dialogs.last().text, refusal);
        QCOMPARE(scalar("SELECT COUNT(*) FROM account_transactions WHERE type='Salary Payment'").toInt(), 0);
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 50000.0);
        // Compared with the spelling that was stored, so the refusal must not even have rewritten
        // the status.
        QCOMPARE(scalar("SELECT payment_status FROM hr_payroll WHERE employee_id='E1' AND month=?", {thisMonth()}).toString(),
                 status);
    }

    void theListFiltersAndSearches()
    {
        QVERIFY(payrollPageSlips());
        const int account = HrTestWorld::cashAccount(50000);
        // Leaves one paid and one ready slip, so that each status filter has exactly one row to
        // show.
        QVERIFY(HrPayroll::pay({HrPayroll::slipFor("E2", thisMonth()).value("id").toInt(), account, "Cash", {}}).ok);
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        auto* table = page.findChild<QTableWidget*>("payrollTable");
        auto* search = page.findChild<QLineEdit*>("payrollSearchEdit");
        auto* status = page.findChild<QComboBox*>("payrollFilterStatus");
        auto* employee = page.findChild<QComboBox*>("payrollFilterEmployee");
        QVERIFY(table && search && status && employee);
        // Reads the table afresh at each call, which QTRY_COMPARE relies on as it repeats the
        // expression until it matches.
        const auto shown = [table] {
            QStringList rows;
            for (int r = 0; r < table->rowCount(); ++r)
                rows << table->item(r, 0)->text() + " " + table->item(r, 8)->text();
            return rows;
        };
        // The pickers' month: last month's slip of Karim is not listed.
        QCOMPARE(shown(), (QStringList{"Karim (E1) Ready", "Salma (E2) Paid"}));
        // The entry for all employees and the two who have a slip this month.
        QCOMPARE(employee->count(), 3);
        // The paid row's Pay is spent and it has no Cancel; the ready one has both.
        QCOMPARE(payrollRowEntries(page, 0), (QStringList{"Details", "Pay", "Cancel"}));
        QCOMPARE(payrollRowEntries(page, 1), (QStringList{"Details", "Paid-"}));

        // Across the blank between name and id, any letter case, after the typing pause.
        search->setText("A E2");
        // The search is applied only after a pause in typing, so this has to wait. The status and
        // employee boxes act at once and are compared directly below.
        QTRY_COMPARE(shown(), (QStringList{"Salma (E2) Paid"}));
        // The first cell names the slip's row on the page read, the filter's first.
        QCOMPARE(table->item(0, 0)->data(Qt::UserRole).toInt(), 0);
        // After the search, row 0 is Salma's, and its menu must be that of her paid slip and not
        // of the slip that stood first before.
        QCOMPARE(payrollRowEntries(page, 0), (QStringList{"Details", "Paid-"}));
        // The emptied box is not waited for: the status change reads the list with the box's
        // present text. Were "A E2" still applied, the Ready filter below would show no row, as
        // Karim does not match it.
        search->clear();
        status->setCurrentText("Paid");
        QCOMPARE(shown(), (QStringList{"Salma (E2) Paid"}));
        status->setCurrentText("Ready");
        QCOMPARE(shown(), (QStringList{"Karim (E1) Ready"}));
        status->setCurrentText("All Status");
        employee->setCurrentIndex(employee->findData("E2"));
        QCOMPARE(shown(), (QStringList{"Salma (E2) Paid"}));
        // A reload keeps the chosen employee while the month still lists him.
        page.refreshData();
        QCOMPARE(employee->currentData().toString(), QStringLiteral("E2"));
        QCOMPARE(table->rowCount(), 1);
        // The list follows the month's slips: a new one's employee joins it at the next
        // reload, a cancelled one's leaves it.
        QVERIFY(HrTestWorld::seedEmployee("E3", "Rafi", {HrTestWorld::mainBranch()}, "Active", 5000));
        // Generated past the page, so the page learns of the slip only from the reload that
        // follows.
        QCOMPARE(HrPayroll::generate(thisMonth(), {"E3"}).created, 1);
        page.refreshData();
        QCOMPARE(employee->count(), 4);
        // Above zero means found and not in place of the first entry, which stands for all
        // employees.
        QVERIFY(employee->findData("E3") > 0);
        QCOMPARE(employee->itemText(employee->findData("E3")), QStringLiteral("Rafi — E3"));
        // The choice is kept by employee id, so an entry joining the box must not move it to
        // someone else.
        QCOMPARE(employee->currentData().toString(), QStringLiteral("E2"));
        QVERIFY(SqlTest::exec("DELETE FROM hr_payroll WHERE employee_id='E3'"));
        page.refreshData();
        QCOMPARE(employee->count(), 3);
        QCOMPARE(employee->findData("E3"), -1);
        QCOMPARE(employee->currentData().toString(), QStringLiteral("E2"));
    }

    // A large staff's month is shown a page at a time: the page's rows carry no widgets, the
    // tiles still count every slip, the actions of a later page act on their own slips, and
    // a new filter starts again at the first page.
    void aLargeStaffIsShownAPageAtATime()
    {
        // Ids and names are padded to two digits, so 2 becomes "E02" and "Person 02". Thirty are
        // added to Karim, which makes 31 slips: one full page of 25 and a rest of 6.
        for (int i = 2; i <= 31; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')),
                                              {HrTestWorld::mainBranch()}, "Active", 1000));
        QCOMPARE(HrPayroll::generate(thisMonth(), {}).created, 31);
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        auto* table = page.findChild<QTableWidget*>("payrollTable");
        auto* count = page.findChild<QLabel*>("hrPayrollPagerCount");
        QVERIFY(table && count);
        QCOMPARE(table->rowCount(), 25);
        for (int row = 0; row < table->rowCount(); ++row)
            QVERIFY(!table->cellWidget(row, 9));
        QCOMPARE(count->text(), QStringLiteral("1–25 of 31 slips"));
        // Every slip of the month in the tiles, not the page's.
        const double total = scalar("SELECT SUM(net_salary) FROM hr_payroll WHERE month=?", {thisMonth()}).toDouble();
        // The label's text is HTML, so the expected amount is escaped in the same way before it is
        // looked for.
        QVERIFY(page.findChild<QLabel*>("payrollSummaryLabel")->text().contains(UiStyle::moneyOrZero(total, 2).toHtmlEscaped()));

        QPushButton* next = nullptr;
        // Keeps the match once it is found, since the pager holds other buttons too; next stays
        // null when none has this caption.
        for (QPushButton* b : page.findChild<QFrame*>("hrPayrollPager")->findChildren<QPushButton*>())
            next = b->text() == QStringLiteral("Next ›") ? b : next;
        QVERIFY(next);
        next->click();
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(count->text(), QStringLiteral("26–31 of 31 slips"));
        // The last row's actions cancel the last slip of the list (the oldest), not the
        // first page's sixth.
        const QString last = table->item(5, 0)->text();
        // HrPayroll::slips lists the newest first, in the order of the page, so its last entry
        // belongs to the last row of the last page.
        const QVariantMap oldest = HrPayroll::slips(thisMonth()).last();
        QCOMPARE(last, QStringLiteral("%1 (%2)").arg(oldest.value("employee_name").toString(),
                                                     oldest.value("employee_id").toString()));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        // Row 5 of the second page is entry 25 + 5 = 30 of the list, counted from zero. The offset
        // of the page has to be added, or the slip at entry 5 would be deleted.
        QVERIFY(triggerPayrollEntry(page, 5, "payrollCancelAction"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE id=?", {oldest.value("id")}).toInt(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE month=?", {thisMonth()}).toInt(), 30);
        // section() cuts the cell at " (" and keeps the front part, so "Person 02 (E02)" gives
        // "Person 02".
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Salary for %1 (%2) cancelled.").arg(last.section(" (", 0, 0), thisMonth())));
        // After the reload the 30 slips left need two pages, and the second is still shown.
        QCOMPARE(count->text(), QStringLiteral("26–30 of 30 slips"));

        page.findChild<QLineEdit*>("payrollSearchEdit")->setText("Person 0");
        // "Person 0" fits Person 02 to Person 09, which is eight slips. The count starting at 1
        // shows that the pager left the second page.
        QTRY_COMPARE(count->text(), QStringLiteral("1–8 of 8 slips"));
        QCOMPARE(table->rowCount(), 8);
    }

    // Sixty staff, some paid and one reversed: every page of the list, for each filter,
    // is the page the old in-memory filter of the month's every slip would show, and the
    // tiles sum the whole month.
    void everyPageIsTheOldFilteredListsPage_data()
    {
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search");
        // The status texts are those of the filter box, as one value is both set in the box and
        // handed to oldFilteredList.
        QTest::newRow("all") << QString() << "All Status" << QString();
        QTest::newRow("paid") << QString() << "Paid" << QString();
        QTest::newRow("ready") << QString() << "Ready" << QString();
        QTest::newRow("search, any case") << QString() << "All Status" << "STAFF 1";
        QTest::newRow("search by id") << QString() << "All Status" << "s05";
        // No name or id holds a percent sign, so nothing may be found; taken as an SQL wildcard it
        // would match every slip.
        QTest::newRow("search a % as itself") << QString() << "All Status" << "%";
        QTest::newRow("search and ready") << QString() << "Ready" << "staff 2";
        QTest::newRow("one employee") << "S07" << "All Status" << QString();
        // Whether this slip is paid depends on its row id. The expected list is computed from the
        // same data, so one slip or none are both valid outcomes.
        QTest::newRow("one employee, paid") << "S08" << "Paid" << QString();
    }

    void everyPageIsTheOldFilteredListsPage()
    {
        QFETCH(QString, employee);
        QFETCH(QString, status);
        QFETCH(QString, search);
        // Sixty staff and Karim give 61 slips. The salaries run from 1010 to 1600 in steps of 10,
        // so no two of these staff share one and a sum over the wrong slips is likely to show.
        for (int i = 1; i <= 60; ++i)
            QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Staff %1").arg(i, 2, 10, QLatin1Char('0')),
                                              {HrTestWorld::mainBranch()}, "Active", 1000 + 10 * i));
        QCOMPARE(HrPayroll::generate(thisMonth(), {}).created, 61);
        // Slips of another month, which must appear neither in the list nor in the tiles.
        QCOMPARE(HrPayroll::generate(lastMonth(), {"S01", "S02"}).created, 2);
        // Every third slip paid (mixed letter case), one reversed.
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET payment_status=CASE WHEN id%6=0 THEN 'PAID' ELSE 'Paid' END "
                              "WHERE month=? AND id%3=0",
                              {thisMonth()}));
        // Comes after the paid update, so S10 ends up reversed even if its row id made it paid a
        // moment ago.
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET payment_status='Reversed' WHERE month=? AND employee_id='S10'",
                              {thisMonth()}));
        // Computed after the last status change and before the page reads, so both sides see the
        // same rows.
        const QStringList expected = oldFilteredList(thisMonth(), employee, status, search);

        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        auto* table = page.findChild<QTableWidget*>("payrollTable");
        auto* count = page.findChild<QLabel*>("hrPayrollPagerCount");
        auto* employeeBox = page.findChild<QComboBox*>("payrollFilterEmployee");
        QVERIFY(table && count && employeeBox);
        // The month's employees, each once: the filter lists them all, not the page's.
        QCOMPARE(employeeBox->count(), 62);
        if (!employee.isEmpty())
            employeeBox->setCurrentIndex(employeeBox->findData(employee));
        page.findChild<QComboBox*>("payrollFilterStatus")->setCurrentText(status);
        page.findChild<QLineEdit*>("payrollSearchEdit")->setText(search);
        // Waits for the delayed search. With 61 matches the text is "1–25 of 61 slips", with ten
        // "1–10 of 10 slips", and with none the short form without a range.
        QTRY_COMPARE(count->text(), expected.isEmpty() ? QStringLiteral("0 slips")
                                                       : QStringLiteral("1–%1 of %2 slips")
                                                             .arg(std::min<qsizetype>(25, expected.size()))
                                                             .arg(expected.size()));
        QPushButton* next = nullptr;
        for (QPushButton* b : page.findChild<QFrame*>("hrPayrollPager")->findChildren<QPushButton*>())
            next = b->text() == QStringLiteral("Next ›") ? b : next;
        QVERIFY(next);
        QStringList seen;
        // max(1, …) gives an empty list one round too, which checks that the table has no rows.
        // For 61 slips the rounds start at 0, 25 and 50.
        for (int pageIndex = 0; pageIndex * 25 < std::max<qsizetype>(1, expected.size()); ++pageIndex) {
            if (pageIndex > 0)
                next->click();
            QStringList rows;
            for (int r = 0; r < table->rowCount(); ++r)
                rows << table->item(r, 0)->text() + " " + table->item(r, 8)->text();
            // mid() cuts off at the end of the list, so the third page of 61 expects 11 rows.
            QCOMPARE(rows, expected.mid(pageIndex * 25, 25));
            seen << rows;
        }
        // The pages joined together must give the whole list, with no slip twice or left out
        // between two pages.
        QCOMPARE(seen, expected);

        // Whatever the filter and the page, the tiles sum every slip of the month.
        const double total = scalar("SELECT SUM(net_salary) FROM hr_payroll WHERE month=?", {thisMonth()}).toDouble();
        // lower() is needed because the update above stored both 'PAID' and 'Paid'.
        const double paid =
            scalar("SELECT SUM(net_salary) FROM hr_payroll WHERE month=? AND lower(payment_status)='paid'", {thisMonth()})
                .toDouble();
        // Guards the tile checks: with nothing paid or everything paid, two of the three amounts
        // would be equal and a mix-up of the labels could pass.
        QVERIFY(total > 0 && paid > 0 && paid < total);
        const auto tileHas = [&page](const char* name, double v) {
            return page.findChild<QLabel*>(name)->text().contains(UiStyle::moneyOrZero(v, 2).toHtmlEscaped());
        };
        QVERIFY(tileHas("payrollSummaryLabel", total));
        QVERIFY(tileHas("payrollPaidLabel", paid));
        // Due is whatever is not paid, so the reversed slip of S10 counts in it.
        QVERIFY(tileHas("payrollDueLabel", total - paid));
    }

    // A click on a row's painted actions button opens that row's menu, made then; its
    // entries act on the row's own slip.
    void aClickOnThePaintedButtonOpensTheRowsActions()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.resize(1400, 800);
        page.showTab(QStringLiteral("Monthly Salary"));
        page.show();
        // Real mouse events need a window that is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* table = page.findChild<QTableWidget*>("payrollTable");
        QVERIFY(table && table->rowCount() == 2);
        // The button is painted and not a widget, so the click below has to be aimed at the cell
        // itself.
        QVERIFY(!table->cellWidget(1, 9));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Salma (E2)"));
        // Scrolled into view first, because visualRect depends on the scroll position. Its result
        // is in viewport coordinates, hence the click on the viewport.
        table->scrollTo(table->model()->index(1, 9));
        const QRect cell = table->visualRect(table->model()->index(1, 9));
        QVERIFY(cell.isValid());
        // Shows that menus are made on demand; one kept ready for each row would be found here.
        QVERIFY(page.findChildren<QMenu*>().isEmpty());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QMenu* menu = nullptr;
        // The menu is caught as the active popup, and waited for, since it need not be open the
        // moment the click returns.
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        QCOMPARE(texts, (QStringList{"Details", "Pay", "Cancel"}));
        Dialogs::ScriptedHandler dialogs;
        // The Yes for the confirmation must be queued before the entry is triggered.
        dialogs.answerButton(QMessageBox::Yes);
        menu->findChild<QAction*>("payrollCancelAction")->trigger();
        menu->close();
        // Salma's slip went, Karim's stayed.
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE employee_id='E2'").toInt(), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE employee_id='E1' AND month=?", {thisMonth()}).toInt(), 1);
        QCOMPARE(table->rowCount(), 1);
        // Details of the row left opens its dialog.
        dialogs.answerDialog(int(QDialog::Rejected));
        QVERIFY(triggerPayrollEntry(page, 0, "payrollDetailsAction"));
        // Only the Details dialog counts as an Exec; the confirmation of the cancel is recorded as
        // another kind.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }

    void theGenerateDialogTicksOnlyNotGeneratedRows()
    {
        // The state is in lower case on purpose: such an employee still counts as active and is
        // offered for generation.
        QVERIFY(HrTestWorld::seedEmployee("E2", "Salma", {HrTestWorld::mainBranch()}, "active", 6000));
        // Belongs to two branches, which blocks generation; E4 is inactive and must not be listed
        // at all.
        QVERIFY(HrTestWorld::seedEmployee("E3", "Two Branch", {HrTestWorld::mainBranch(), HrTestWorld::otherBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E4", "Gone", {HrTestWorld::mainBranch()}, "Inactive"));
        QVERIFY(HrTestWorld::seedEmployee("E5", "Nadia", {HrTestWorld::mainBranch()}));
        QCOMPARE(HrPayroll::generate(thisMonth(), {"E1"}).created, 1);
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        QStringList statuses;
        QStringList counts;
        // The script fills these variables and the checks run after the dialog, since QVERIFY
        // cannot be used in a lambda that returns a value.
        bool exposed = false;
        QStringList captions;
        bool captionWritten = false;
        dialogs.answerDialog([&](QDialog* d) {
            auto* table = d->findChild<QTableView*>("hrGenerateTable");
            auto* count = d->findChild<QLabel*>("hrGenerateCount");
            QAbstractItemModel* rows = table->model();
            const auto text = [rows](int r, int c) { return rows->index(r, c).data().toString(); };
            // The captions, which the window's language pass writes through the model.
            for (int c = 0; c < rows->columnCount(); ++c)
                captions << rows->headerData(c, Qt::Horizontal).toString();
            captionWritten = rows->setHeaderData(1, Qt::Horizontal, QStringLiteral("কর্মচারী"))
                             && rows->headerData(1, Qt::Horizontal).toString() == QStringLiteral("কর্মচারী");
            // Makes one text of id, status and, where the row can be ticked, "[x]". The mark says
            // the box may be changed, not that it is ticked.
            for (int r = 0; r < rows->rowCount(); ++r)
                statuses << text(r, 2) + " " + text(r, 6)
                                + (rows->flags(rows->index(r, 0)) & Qt::ItemIsUserCheckable ? " [x]" : "");
            counts << count->text();
            const auto rowOf = [rows, text](const QString& id) {
                for (int r = 0; r < rows->rowCount(); ++r) {
                    if (text(r, 2) == id)
                        return r;
                }
                return -1;
            };
            // A click on a row's Designation flips its box once; a locked row stays as it is.
            const int salma = rowOf("E2");
            // Sends the view's signal directly, as a click beside the box would. The count goes
            // from 2 to 1 and back to 2, stays at 2 for the locked E1, then drops to 1 without
            // Salma.
            emit table->clicked(rows->index(salma, 3));
            counts << count->text();
            emit table->clicked(rows->index(salma, 3));
            counts << count->text();
            emit table->clicked(rows->index(rowOf("E1"), 3));
            counts << count->text();
            emit table->clicked(rows->index(salma, 3)); // leave Salma out
            counts << count->text();
            // A click on the box itself ticks it once, as the view toggles it.
            const QModelIndex box = rows->index(salma, 0);
            // The clicks on the box itself are real mouse events, so the dialog must be shown and
            // sized before a cell has a place to click.
            d->resize(900, 600);
            d->show();
            exposed = QTest::qWaitForWindowExposed(d);
            table->scrollTo(box);
            const QRect cell = table->visualRect(box);
            // Here both the view's own toggling and the clicked signal are in play. If both
            // flipped the box the count would stay at 1; it has to go to 2, and back to 1 with the
            // next click.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            counts << count->text();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            counts << count->text();
            d->hide();
            return int(QDialog::Accepted);
        });
        page.openGenerateSalaryDialog();
        // Gives the order of the rows as well: E5 comes first and E1 last.
        QCOMPARE(statuses, (QStringList{"E5 Not generated [x]", "E3 Blocked — assignment must be unique to one branch",
                                        "E2 Not generated [x]", "E1 Already generated — Cancel slip first"}));
        QVERIFY(exposed);
        QCOMPARE(captions, (QStringList{"", "Employee", "ID", "Designation", "Basic", "Absent", "Status"}));
        QVERIFY(captionWritten);
        QCOMPARE(counts, (QStringList{"2 selected", "1 selected", "2 selected", "2 selected", "1 selected", "2 selected",
                                      "1 selected"}));
        // Only Nadia was generated, while the page answered; the summary follows the run.
        QTRY_COMPARE(dialogs.last().title, QStringLiteral("Monthly Salary"));
        // E1 had a slip before and E5 is new; Salma was unticked and E3 could not be ticked.
        QCOMPARE(SqlTest::scalar("SELECT group_concat(employee_id) FROM hr_payroll WHERE month=?", {thisMonth()}).toString(),
                 QStringLiteral("E1,E5"));

        // Nothing ticked: said, and nothing generated.
        dialogs.answerDialog([](QDialog* d) {
            // Clear takes away the ticks the dialog sets by itself, and the dialog is then
            // accepted with none left.
            for (QPushButton* b : d->findChildren<QPushButton*>()) {
                if (b->text() == "Clear")
                    b->click();
            }
            return int(QDialog::Accepted);
        });
        page.openGenerateSalaryDialog();
        QCOMPARE(dialogs.last().text, QStringLiteral("No employee selected."));
        QCOMPARE(SqlTest::scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 2);
    }

    // The run goes on while the page answers: the Generate button reads Cancel, a line beside
    // tells how far it is, and a click on it stops the run before its next employee.
    void theGenerateButtonStopsARun()
    {
        QVERIFY(HrTestWorld::seedEmployee("E2", "Salma", {HrTestWorld::mainBranch()}));
        QVERIFY(HrTestWorld::seedEmployee("E3", "Nadia", {HrTestWorld::mainBranch()}));
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        auto* button = page.findChild<QPushButton*>(QStringLiteral("payrollGenerateBtn"));
        auto* line = page.findChild<QLabel*>(QStringLiteral("payrollRunProgress"));
        QVERIFY(button && line);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog*) { return int(QDialog::Accepted); });
        page.openGenerateSalaryDialog();
        // Checked straight after the call, before the event loop has had a turn, so the run is
        // started but no employee is done.
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), QStringLiteral("Generating salaries…"));
        // The same button now stops the run. As this comes before the first employee, no slip may
        // be written.
        button->click();
        // The waiting lets the event loop run, which the page needs to end the run and report.
        QTRY_COMPARE(dialogs.last().text, QStringLiteral("Salary generation was stopped before it began."));
        QCOMPARE(SqlTest::scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 0);
        QCOMPARE(button->text(), QStringLiteral("Generate Salary"));
        QVERIFY(line->isHidden());

        // A second run must go through to its end, so the earlier stop may not linger. It makes
        // three slips: E1, E2 and E3.
        dialogs.answerDialog([](QDialog*) { return int(QDialog::Accepted); });
        page.openGenerateSalaryDialog();
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QTRY_COMPARE(dialogs.last().title, QStringLiteral("Monthly Salary"));
        QCOMPARE(SqlTest::scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 3);
        QCOMPARE(button->text(), QStringLiteral("Generate Salary"));
    }

    void thePayrollPdfHoldsTheLoadedSlips()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        // The search fits no slip, and a PDF has to be written all the same.
        page.findChild<QLineEdit*>("payrollSearchEdit")->setText("nobody");
        // The name is given without an extension, and the page adds ".pdf" before it writes and
        // reports the path.
        dialogs.answerText(dir.filePath("salaries"));
        page.savePayrollReportPdf();
        QCOMPARE(dialogs.last().text, QStringLiteral("PDF saved:\n%1").arg(dir.filePath("salaries.pdf")));
        QVERIFY(QFileInfo(dir.filePath("salaries.pdf")).size() > 0);
    }

    void cancellingAsksFirst()
    {
        QVERIFY(payrollPageSlips());
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        page.cancelPayrollRow(0);
        // After No the three seeded slips are all still there, and row 0 is the same slip for the
        // second try.
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 3);
        dialogs.answerButton(QMessageBox::Yes);
        page.cancelPayrollRow(0);
        QCOMPARE(dialogs.last().text, QStringLiteral("Salary for Karim (%1) cancelled.\nYou can generate again after "
                                                     "fixing attendance or components.")
                                          .arg(thisMonth()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll WHERE employee_id='E1' AND month=?", {thisMonth()}).toInt(), 0);
        // What is left is Salma's slip of this month and Karim's of last month, so the cancel took
        // one month only.
        QCOMPARE(scalar("SELECT COUNT(*) FROM hr_payroll").toInt(), 2);
    }

    void theTilesCountOnlyThisMonth()
    {
        QVERIFY(payrollPageSlips());
        const int account = HrTestWorld::cashAccount(50000);
        // Pays Salma's 6000 and leaves Karim's 12000 open, so the paid and the due tile show
        // different amounts.
        QVERIFY(HrPayroll::pay({HrPayroll::slipFor("E2", thisMonth()).value("id").toInt(), account, "Cash", {}}).ok);
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        const auto tile = [&page](const char* name) { return page.findChild<QLabel*>(QLatin1String(name))->text(); };
        // Last month's 12000 is left out.
        QVERIFY(tile("payrollSummaryLabel").contains(UiStyle::moneyOrZero(18000, 2).toHtmlEscaped()));
        QVERIFY(tile("payrollPaidLabel").contains(UiStyle::moneyOrZero(6000, 2).toHtmlEscaped()));
        // 18000 less the 6000 paid. The pending tile holds the same amount, because Karim's slip
        // is the only unpaid one.
        QVERIFY(tile("payrollDueLabel").contains(UiStyle::moneyOrZero(12000, 2).toHtmlEscaped()));
        QVERIFY(tile("payrollPendingLabel").contains(UiStyle::moneyOrZero(12000, 2).toHtmlEscaped()));
    }

    void salaryDialogs()
    {
        QVERIFY(payrollPageSlips());
        // Changes both of Karim's slips, as no month is given. The net salary is left alone, so
        // the totals below still count 12000 for each.
        QVERIFY(SqlTest::exec("UPDATE hr_payroll SET deduction=2500, absent_deduction=1000 WHERE employee_id='E1'"));
        HRWidget page;
        page.showTab(QStringLiteral("Monthly Salary"));
        Dialogs::ScriptedHandler dialogs;
        QString breakdown;
        dialogs.answerDialog([&](QDialog* d) {
            breakdown = d->findChild<QLabel*>(QStringLiteral("hrPayrollBreakdown"))->text();
            return int(QDialog::Rejected);
        });
        page.showPayrollDetailsDialog(0);
        // The absent part is shown on a line of its own, so the other deductions are 2500 - 1000 =
        // 1500.
        QVERIFY(breakdown.contains(QStringLiteral(">- 1500.00<")));
        QVERIFY(breakdown.contains(QStringLiteral(">- 1000<")));

        // The employee's slips, then on to the ledger of the same employee.
        int rows = -1;
        QString totals;
        QString ledgerTitle;
        QString summary;
        // The answers are used up in the order they are queued: this one meets the list of slips,
        // the next one the ledger that its button leads to.
        dialogs.answerDialog([&](QDialog* d) {
            rows = d->findChild<QTableWidget*>(QStringLiteral("hrEmployeeSalaryTable"))->rowCount();
            totals = d->findChild<QLabel*>(QStringLiteral("hrEmployeeSalaryTotals"))->text();
            d->findChild<QPushButton*>(QStringLiteral("hrOpenLedgerBtn"))->click();
            return d->result();
        });
        dialogs.answerDialog([&](QDialog* d) {
            ledgerTitle = d->windowTitle();
            summary = d->findChild<QLabel*>(QStringLiteral("hrLedgerSummary"))->text();
            return int(QDialog::Rejected);
        });
        page.showEmployeeSalaryDialog(QStringLiteral("E1"));
        QCOMPARE(rows, 2);
        // Two slips of 12000, neither paid. The label holds HTML, so its blanks are compared as
        // entities.
        QCOMPARE(totals, QStringLiteral("Total Net Generated: 24000.00 &nbsp;&nbsp; Total Paid: 0.00"));
        QCOMPARE(ledgerTitle, QStringLiteral("Salary Ledger — E1"));
        // The absent deductions are 2 × 1000, one for each slip changed above.
        QCOMPARE(summary, QStringLiteral("Salary Net: 24000.00  ·  Paid: 0.00  ·  Absent Deductions: 2000.00  ·  "
                                         "Advances Issued: 0.00"));
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included below
// it; without that the build lacks the class's meta-object.
ORVANE_TEST_MAIN(TstHrPayrollPage)
#include "tst_hrpayrollpage.moc"
