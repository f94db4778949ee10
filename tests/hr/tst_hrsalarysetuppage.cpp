/*
 * Drives the Salary Setup section of HRWidget through its own buttons and dialogs, then checks the
 * tables it shows and the rows and balances it leaves in the database. Every test starts from a
 * reset world that holds Karim as employee E1, and builds its own page. The answer to a dialog is
 * scripted before the button that opens it is clicked: a lambda fills the fields, presses the
 * dialog's buttons and returns a result code. What the lambda sees goes into captured locals,
 * which are checked once the click has returned.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "pages/hr/hrwidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace {

using SqlTest::scalar;

// The match is on the whole label and the first hit wins. Callers click the result straight away,
// so the text has to be exact, including the "+ " in front of the page's add buttons.
QPushButton* setupPageButton(const QWidget& root, const QString& text)
{
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Looks the table up by object name, so renaming the widget in the page means changing the string
// here too.
QTableWidget* setupPageTable(const HRWidget& page, const char* name)
{
    return page.findChild<QTableWidget*>(QLatin1String(name));
}

} // namespace

// The database is opened once for the class, while init() runs before each test function, so no
// test relies on rows left by another.
class TstHrSalarySetupPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init() { QVERIFY(HrTestWorld::resetWithKarim()); }

    void aComponentIsAddedThroughItsDialog()
    {
        HRWidget page;
        page.showTab(QStringLiteral("Salary Setup"));
        Dialogs::ScriptedHandler dialogs;
        QStringList said;
        bool listsFollowTheScope = false;
        // The lambda runs inside the click that opens the dialog, while the locals it captures by
        // reference are still alive. QVERIFY and QCOMPARE return from the enclosing function on
        // failure, which does not fit a lambda that must return a code, so the checks wait until
        // after the click.
        dialogs.answerDialog([&](QDialog* d) {
            auto* scope = d->findChild<QComboBox*>(QStringLiteral("hrComponentScope"));
            auto* employee = d->findChild<QComboBox*>(QStringLiteral("hrComponentEmployee"));
            auto* designation = d->findChild<QComboBox*>(QStringLiteral("hrComponentDesignation"));
            d->findChild<QLineEdit*>(QStringLiteral("hrComponentName"))->setText(QStringLiteral("Night shift"));
            setupPageButton(*d, QStringLiteral("Save"))->click(); // All Employees: refused, the dialog stays
            // last() is the latest message, so the text is copied before the second Save can
            // replace it.
            said << dialogs.last().text;
            scope->setCurrentText(QStringLiteral("Employee"));
            // Read right after the scope changes: with "Employee" chosen the employee list must be
            // open and the designation list shut.
            listsFollowTheScope = employee->isEnabled() && !designation->isEnabled();
            // The entry is picked by the employee id it carries as data, not by its visible text.
            employee->setCurrentIndex(employee->findData(QStringLiteral("E1")));
            d->findChild<QComboBox*>(QStringLiteral("hrComponentCalculation"))->setCurrentText(QStringLiteral("Percent of Daily Rate"));
            d->findChild<QDoubleSpinBox*>(QStringLiteral("hrComponentValue"))->setValue(10);
            setupPageButton(*d, QStringLiteral("Save"))->click();
            // Hands back the result the dialog set for itself, so the page sees the same outcome
            // as from a user's Save.
            return d->result();
        });
        setupPageButton(page, QStringLiteral("+ Salary Component"))->click();
        QCOMPARE(said, QStringList{QStringLiteral("Only employee-specific components for an actively assigned employee "
                                                  "are branch-safe.")});
        QVERIFY(listsFollowTheScope);
        QTableWidget* list = setupPageTable(page, "salaryComponentTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Night shift"));
        // The list shows the stored code, not the dialog's wording: "Percent of Daily Rate"
        // becomes PercentDaily, and the value 10 reads 10.00% in the next column.
        QCOMPARE(list->item(0, 2)->text(), QStringLiteral("PercentDaily"));
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("10.00%"));
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("E1"));
        QCOMPARE(list->item(0, 6)->text(), QStringLiteral("Yes"));

        // Delete asks first; No keeps it, Yes removes it.
        list->cellWidget(0, 7)->findChild<QPushButton*>()->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete this salary component?"));
        QCOMPARE(list->rowCount(), 1);
        // No answer was scripted for this question, so the handler's default, No, applies and the
        // row must survive in the database too.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components")).toInt(), 1);
        dialogs.answerButton(QMessageBox::Yes);
        list->cellWidget(0, 7)->findChild<QPushButton*>()->click();
        // Counted in the database, because the emptied table still has one row, the one with the
        // placeholder text.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components")).toInt(), 0);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("No salary components yet."));
    }

    void anAdvancePaidFromCashShowsItsTerms()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        HRWidget page;
        page.showTab(QStringLiteral("Salary Setup"));
        Dialogs::ScriptedHandler dialogs;
        QString suggested;
        dialogs.answerDialog([&](QDialog* d) {
            auto* employee = d->findChild<QComboBox*>(QStringLiteral("hrAdvanceEmployee"));
            employee->setCurrentIndex(employee->findData(QStringLiteral("E1")));
            d->findChild<QDoubleSpinBox*>(QStringLiteral("hrAdvanceAmount"))->setValue(1000);
            d->findChild<QSpinBox*>(QStringLiteral("hrAdvanceInstallments"))->setValue(3);
            // Read before the month and account are set: the box has already worked out 1000 / 3 =
            // 333.33 from the amount and the number of installments.
            suggested = d->findChild<QDoubleSpinBox*>(QStringLiteral("hrAdvancePerMonth"))->text();
            d->findChild<QDateEdit*>(QStringLiteral("hrAdvanceMonth"))->setDate(QDate(2024, 5, 1));
            auto* account = d->findChild<QComboBox*>(QStringLiteral("hrAdvanceAccount"));
            account->setCurrentIndex(account->findData(cash));
            setupPageButton(*d, QStringLiteral("Save Advance"))->click();
            return d->result();
        });
        setupPageButton(page, QStringLiteral("+ Salary Advance"))->click();
        // A containment check, so a prefix or suffix on the spin box does not matter.
        QVERIFY2(suggested.contains(QStringLiteral("333.33")), qPrintable(suggested));
        QCOMPARE(dialogs.last().title, QStringLiteral("Salary Advance"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Advance 1000.00 paid from Cash (Cash).\nRecovered over 3 month(s) @ "
                                                     "333.33 per month."));
        // The advance leaves the account at once: 5000 - 1000 = 4000.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), 4000.0);
        QTableWidget* list = setupPageTable(page, "salaryAdvanceTable");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Karim — E1"));
        QCOMPARE(list->item(0, 2)->text(), QStringLiteral("1000.00"));
        QCOMPARE(list->item(0, 4)->text(), QStringLiteral("333.33"));
        // Only the year and month of the chosen 1 May 2024 are shown.
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("2024-05"));

        dialogs.answerButton(QMessageBox::Yes);
        list->cellWidget(0, 8)->findChild<QPushButton*>()->click();
        // Deleting the advance puts the 1000 back, and does so with a transaction of its own whose
        // reference ends in -DEL.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), 5000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'SALADV-%-DEL'")).toInt(), 1);
    }

    // The note under the advance's fields (where the money goes) is read whole: every line of
    // it has its height when the dialog opens.
    void theAdvanceDialogsNoteIsWhole()
    {
        HrTestWorld::cashAccount(5000);
        HRWidget page;
        page.showTab(QStringLiteral("Salary Setup"));
        Dialogs::ScriptedHandler dialogs;
        int needed = 0;
        int has = 0;
        QString note;
        dialogs.answerDialog([&](QDialog* d) {
            // A label's width and height mean something only after layout, so the dialog is shown
            // and its events are processed before measuring.
            d->show();
            QCoreApplication::processEvents();
            for (QLabel* label : d->findChildren<QLabel*>()) {
                if (!label->wordWrap() || !label->isVisible())
                    continue;
                note = label->text();
                // The height the wrapped text needs at the width the label was really given.
                needed = label->heightForWidth(label->width());
                has = label->height();
            }
            return int(QDialog::Rejected);
        });
        setupPageButton(page, QStringLiteral("+ Salary Advance"))->click();
        // Also proves that the loop found the note. With no label matched, both heights would stay
        // 0 and the next check would pass for nothing.
        QVERIFY2(note.contains(QStringLiteral("Balance Sheet")), qPrintable(note));
        QVERIFY2(has >= needed, qPrintable(QStringLiteral("the note needs %1 px, has %2").arg(needed).arg(has)));
    }

    void theAdvanceDialogAsksForTheAccount()
    {
        // An account with enough money exists, so the second refusal is about none being chosen.
        HrTestWorld::cashAccount(5000);
        HRWidget page;
        page.showTab(QStringLiteral("Salary Setup"));
        Dialogs::ScriptedHandler dialogs;
        QStringList said;
        dialogs.answerDialog([&](QDialog* d) {
            // Saved twice: first with nothing filled in, then with E1 and 100 but no account, so
            // each message is met in turn.
            setupPageButton(*d, QStringLiteral("Save Advance"))->click();
            said << dialogs.last().text;
            auto* employee = d->findChild<QComboBox*>(QStringLiteral("hrAdvanceEmployee"));
            employee->setCurrentIndex(employee->findData(QStringLiteral("E1")));
            d->findChild<QDoubleSpinBox*>(QStringLiteral("hrAdvanceAmount"))->setValue(100);
            setupPageButton(*d, QStringLiteral("Save Advance"))->click();
            said << dialogs.last().text;
            return int(QDialog::Rejected);
        });
        setupPageButton(page, QStringLiteral("+ Salary Advance"))->click();
        QCOMPARE(said, (QStringList{"Select employee and enter amount.",
                                    "Select the account from which the advance will be paid."}));
        // Neither refused Save may leave an advance behind.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_salary_advances")).toInt(), 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file.
ORVANE_TEST_MAIN(TstHrSalarySetupPage)
#include "tst_hrsalarysetuppage.moc"
