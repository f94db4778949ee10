/*
 * Drives the loan page's dialogs and its history, schedule, report and delete paths through a real
 * LoanWidget, then checks both what the widgets show and what the database holds. The tests create
 * loans through the fixture helpers, refresh a page so that it picks them up, and read its widgets
 * by object name and fixed column number. A scripted dialog handler plays the user: an answer is
 * queued before the call that opens the dialog, and the handler's record of requests is read
 * afterwards. The books, the current employee and that record are shared state, so the order of
 * these steps matters.
 */
#include "loanpagetesting.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

namespace Fx = AccountsFixture;
namespace Lf = LoanFixture;
using LoanPageKit::money;
using namespace LoanPageTest;

// The tests rely on the tab order: 0 is the loan list, 1 the history, 2 the schedule and 3 the
// report.
QTabWidget* loanDlgTabs(const LoanWidget& page)
{
    return page.findChild<QTabWidget*>(QStringLiteral("loanTabs"));
}

// Gives null when no descendant has both this name and this type. Callers use the result without a
// test, so the names passed in must match the page's object names exactly.
template <typename T>
T* loanDlgChild(const LoanWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// Returns the first label whose raw text begins with `startsWith`, compared case-sensitively, or
// an empty string when there is none. That is why isEmpty() on the result serves as the check that
// a label is absent. Hidden labels are searched too.
QString loanDlgLabelText(QDialog* dlg, const QString& startsWith)
{
    for (QLabel* l : dlg->findChildren<QLabel*>()) {
        if (l->text().startsWith(startsWith))
            return l->text();
    }
    return QString();
}

// A bank loan of `principal` over `months` flat installments at 12 % from `cash`.
int loanDlgBankLoan(int cash, double principal, int months, const QString& lender = QStringLiteral("City Bank"))
{
    // Flat interest is worked on the full principal: 1,000 over 3 months at 12 % a year gives
    // 1,000 x 0.12 x 3 / 12 = 30, so 10 in each installment. Several expected figures below rest
    // on this rate.
    LoanService::LoanInput in = Lf::bankLoanInput(cash, principal, 12.0, months);
    in.lenderName = lender;
    return Lf::createLoanOrZero(in);
}

// An old loan (no money moved) with amounts already repaid before the program.
int loanDlgOldLoan(double principal, double repaid, double interest)
{
    LoanService::LoanInput in = Lf::bankLoanInput(0, principal, 0.0, 0, QStringLiteral("None"));
    in.isOld = true;
    in.frequency = QStringLiteral("Flexible");
    in.lenderName = QStringLiteral("Old Friend");
    in.loanDate = QDate::currentDate().addMonths(-3);
    // These amounts become one opening payment in the history. Repaying the whole principal here
    // (3,000 of 3,000) gives a loan that is closed from the start, while zeros give one that can
    // still be deleted.
    in.openingPaidPrincipal = repaid;
    in.openingPaidInterest = interest;
    return Lf::createLoanOrZero(in);
}

// Drives the repayment dialog's three amounts and quick-fill buttons; the dialog is then
// cancelled. Loan: 10,000 outstanding; `cash` holds 3,000.
void driveRepaymentAmounts(QDialog* dlg, int cash)
{
    // The checks sit in a void function because a failing QCOMPARE or QVERIFY leaves with a bare
    // return. Control then goes back to the dialog callback, which still cancels the dialog.
    auto* principal = loanFormField<QDoubleSpinBox>(dlg, "spinPrincipal");
    auto* interest = loanFormField<QDoubleSpinBox>(dlg, "spinInterest");
    auto* total = loanFormField<QDoubleSpinBox>(dlg, "spinTotal");
    auto* account = loanFormField<QComboBox>(dlg, "comboAccount");
    auto* check = loanFormField<QLabel>(dlg, "lblCheck");
    auto* save = dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    QCOMPARE(total->value(), 0.0);
    // With nothing entered Save is off, but the check line stays hidden: the form does not
    // complain before the user has typed an amount.
    QVERIFY(!save->isEnabled());
    QVERIFY(check->isHidden());
    QVERIFY(loanFormField<QLabel>(dlg, "lblAvail")->text().isEmpty());
    QCOMPARE(principal->maximum(), 10000.0);

    interest->setValue(300.0);
    QCOMPARE(total->value(), 300.0);
    QCOMPARE(check->text(), QStringLiteral("Select the account the money is paid from."));
    // A typed total is split by keeping the interest and giving the rest to principal: 2,000 - 300
    // = 1,700.
    total->setValue(2000.0);
    QCOMPARE(principal->value(), 1700.0);
    QCOMPARE(interest->value(), 300.0);
    // A total smaller than the interest leaves nothing for principal, and the interest itself is
    // cut down to the total, 200.
    total->setValue(200.0);
    QCOMPARE(principal->value(), 0.0);
    QCOMPARE(interest->value(), 200.0);
    // Principal stops at the 10,000 outstanding, so the excess goes to interest: 12,000 - 10,000 =
    // 2,000. The three boxes still add up.
    total->setValue(12000.0);
    QCOMPARE(principal->value(), 10000.0);
    QCOMPARE(interest->value(), 2000.0);

    // 12,000 from an account holding 3,000: refused before the service is asked.
    account->setCurrentIndex(account->findData(cash));
    QCOMPARE(loanFormField<QLabel>(dlg, "lblAvail")->text(), QStringLiteral("Available balance: %1").arg(money(3000.0)));
    QVERIFY(check->text().contains(QStringLiteral("Insufficient balance. Available %1, required %2.")
                                       .arg(money(3000.0), money(12000.0))));
    QVERIFY(!save->isEnabled());
    // Within half a cent of the balance is allowed.
    principal->setValue(2999.996);
    // Interest still holds the 2,000 from the split above. Until it is cleared the total is far
    // over the 3,000 balance, so Save can be checked only after this line.
    interest->setValue(0.0);
    QVERIFY(save->isEnabled());
    QVERIFY(check->text().startsWith(QStringLiteral("After payment")));
    // Index 0 is the entry without an account; going back to it must turn Save off again even
    // though the amounts are acceptable.
    account->setCurrentIndex(0);
    QVERIFY(!save->isEnabled());
    QVERIFY(check->text().startsWith(QStringLiteral("Select the account")));

    // With no account chosen the balance does not limit the fill, so principal takes the whole
    // outstanding 10,000. Interest is read back from its box, which ties the total to the sum
    // without fixing what the button puts there.
    loanFormField<QPushButton>(dlg, "btnFull")->click();
    QCOMPARE(principal->value(), 10000.0);
    QCOMPARE(total->value(), 10000.0 + interest->value());
}

} // namespace

// Qt Test runs the private slots as test functions in the order declared, apart from initTestCase,
// cleanupTestCase and init, which it calls by name around them.
class TstLoanDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // Runs before each test function. Tests compare row counts of whole tables, such as 28
    // payments or 2 listed loans, and those hold only if an earlier test's rows are gone.
    void init() { QVERIFY(Lf::resetLoanWorld()); }

    // Follows the cancelled path: showRepaymentDialog must return false and leave loan_payments
    // empty, whatever was typed before.
    void repaymentAmountsFollowEachOther()
    {
        const int cash = Lf::cashAccount(3000);
        const int loan = loanDlgBankLoan(cash, 10000.0, 10);
        QVERIFY(loan > 0);
        // The loan's 10,000 came into the till: take it out again so 3,000 is left.
        QString err;
        QVERIFY2(DatabaseManager::instance().linkPaymentToAccount(cash, 10000.0, false, QStringLiteral("Expense"),
                                                                  QStringLiteral("Rent"), QStringLiteral("Cash"),
                                                                  QStringLiteral("EXP-T"), QString(), &err, QString()),
                 qPrintable(err));
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        // Has to be queued before showRepaymentDialog, which does not return until the dialog is
        // done. The callback receives the open dialog and its return value stands for the user's
        // choice.
        dialogs.answerDialog([cash](QDialog* dlg) {
            driveRepaymentAmounts(dlg, cash);
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showRepaymentDialog(loan));
        QCOMPARE(dialogs.last().title, QStringLiteral("Loan Repayment \u2014 %1").arg(LoanService::loanById(loan).value("loan_no").toString()));
        QCOMPARE(Lf::loanRows("loan_payments"), 0);
    }

    // "Next installment" never asks for more principal than is outstanding; a collection
    // is not held to the balance and saves; the message reads the books afterwards.
    void repaymentQuickFillAndCollection()
    {
        const int cash = Lf::cashAccount(20000);
        const int loan = loanDlgBankLoan(cash, 12000.0, 12);
        // A payment another device recorded: the schedule still shows installment 1 unpaid.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, "
                                        "principal_amount, interest_amount, is_opening, branch_id) "
                                        "VALUES (?, ?, ?, 11200, 11200, 0, 0, ?)"),
                         {loan, QDate::currentDate().toString(Qt::ISODate), cash, Fx::world().mainBranch}));
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* dlg) {
            loanFormField<QPushButton>(dlg, "btnNext")->click();
            // The checks need a void lambda of their own: their bare return on failure would not
            // compile in a callback that returns int. After a failure the outer callback still
            // goes on to close the dialog.
            [&] {
                // Installment 1 asks for 1,000 + 120, but only 12,000 - 11,200 = 800 of principal
                // is outstanding. Principal is cut to 800, interest stays at 120, and the total is
                // 920.
                QCOMPARE(loanFormField<QDoubleSpinBox>(dlg, "spinPrincipal")->value(), 800.0);
                QCOMPARE(loanFormField<QDoubleSpinBox>(dlg, "spinInterest")->value(), 120.0);
                QCOMPARE(loanFormField<QDoubleSpinBox>(dlg, "spinTotal")->value(), 920.0);
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showRepaymentDialog(loan));

        const int given = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 5000.0));
        QVERIFY(given > 0);
        page.refreshData();
        // Created after the refresh, so the count of 1 below belongs to the saved collection
        // alone.
        QSignalSpy moved(&page, &LoanWidget::accountsChanged);
        dialogs.answerDialog([cash](QDialog* dlg) {
            [&] {
                // A loan given by this helper is flexible and has no installments, so there is no
                // next one to fill in or to announce.
                QVERIFY(!loanFormField<QPushButton>(dlg, "btnNext")->isEnabled());
                QVERIFY(loanDlgLabelText(dlg, QStringLiteral("Next Installment")).isEmpty());
                auto* account = loanFormField<QComboBox>(dlg, "comboAccount");
                account->setCurrentIndex(account->findData(cash));
                loanFormField<QDoubleSpinBox>(dlg, "spinPrincipal")->setValue(2000.0);
                loanFormField<QDoubleSpinBox>(dlg, "spinInterest")->setValue(150.0);
                // Both parts of a collection reach the account, 2,000 + 150 = 2,150, but only
                // principal lowers the debt: 5,000 - 2,000 = 3,000. The balance is read here while
                // the dialog is open, before anything is saved.
                QCOMPARE(loanFormField<QLabel>(dlg, "lblCheck")->text(),
                         QStringLiteral("After collection \u2192 account balance: %1  \u00B7  loan due: %2")
                             .arg(money(DatabaseManager::instance().getAccountBalance(cash) + 2150.0), money(3000.0)));
                loanFormField<QLineEdit>(dlg, "editRef")->setText(QStringLiteral("RCPT-9"));
            }();
            clickLoanSave(dlg);
            return dlg->result();
        });
        QVERIFY(page.showRepaymentDialog(given));
        QCOMPARE(moved.count(), 1);
        // The message comes after the repayment dialog, so last() is the message and no longer the
        // dialog.
        QCOMPARE(dialogs.last().title, QStringLiteral("Collection saved"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Collection recorded.\nAmount still due from borrower: %1.").arg(money(3000.0)));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT reference FROM loan_payments WHERE loan_id=?"), {given}).toString(),
                 QStringLiteral("RCPT-9"));
    }

    void repaymentRefusesMissingAndClosedLoans()
    {
        // Fully repaid on entry, so the loan is closed without a single repayment call.
        const int closed = loanDlgOldLoan(3000.0, 3000.0, 0.0);
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.showRepaymentDialog(closed));
        QCOMPARE(dialogs.last().text, QStringLiteral("This loan is already fully paid and closed."));
        QVERIFY(!page.showRepaymentDialog(9999));
        QCOMPARE(dialogs.last().text, QStringLiteral("Loan not found."));
        // Both refusals are plain messages. No dialog was run, which shows that the loan is
        // checked before the form opens.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // Newest first, a page at a time, totals over every kept payment; an opening payment
    // shows where it came from and cannot be deleted; a delete asks first.
    void historyListsPagesAndDeletes()
    {
        const int cash = Lf::cashAccount(100000);
        const int loan = loanDlgBankLoan(cash, 60000.0, 12);
        QString err;
        // 27 payments and the old loan's opening one make 28, enough to spill over a page of 25
        // and leave 3 on the second.
        for (int i = 0; i < 27; ++i)
            QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 100.0, 10.0), nullptr, &err), qPrintable(err));
        const int old = loanDlgOldLoan(9000.0, 4000.0, 500.0);
        LoanWidget page;
        page.refreshData();
        // Loan id 0 stands for no single loan, so the list covers the payments of both.
        page.openHistory(0);
        QCOMPARE(loanDlgTabs(page)->currentIndex(), 1);
        auto* table = loanDlgChild<QTableWidget>(page, "histTable");
        auto* totals = loanDlgChild<QLabel>(page, "histTotals");
        QCOMPARE(table->rowCount(), 25);
        QVERIFY(totals->text().contains(QStringLiteral("<b style='color:#0f172a; white-space:nowrap;'>28</b>")));
        // The total spans both pages and includes the opening payment: 27 x 110 + 4,500 = 7,470.
        // The label holds markup, so the expected amount is escaped before it is searched for.
        QVERIFY(totals->text().contains(money(27 * 110.0 + 4500.0).toHtmlEscaped()));
        page.findChild<QFrame*>(QStringLiteral("histPageBar"))->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(table->rowCount(), 3);

        page.openHistory(old);
        QCOMPARE(loanDlgChild<QComboBox>(page, "histLoan")->currentData().toInt(), old);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("(before software)"));
        QCOMPARE(table->item(0, 9)->text(), QStringLiteral("\u2014"));
        QVERIFY(!table->cellWidget(0, 9));

        // Dates: a range the other way round finds nothing; off again lists every date.
        page.openHistory(loan);
        auto* useDates = loanDlgChild<QCheckBox>(page, "histUseDates");
        loanDlgChild<QDateEdit>(page, "histFrom")->setDate(QDate::currentDate().addDays(1));
        QCOMPARE(table->rowCount(), 25);
        useDates->setChecked(true);
        // An empty table still has a row, which carries the placeholder text. The property is what
        // tells it from a table with one payment, since a row count would not.
        QVERIFY(table->property("emptyPlaceholder").toBool());
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No repayments found."));
        useDates->setChecked(false);
        QCOMPARE(table->rowCount(), 25);

        QSignalSpy moved(&page, &LoanWidget::accountsChanged);
        Dialogs::ScriptedHandler dialogs;
        const double before = DatabaseManager::instance().getAccountBalance(cash);
        auto* remove = table->cellWidget(0, 9)->findChild<QPushButton*>(QStringLiteral("histDelete"));
        // No answer is queued for this first click, so the delete must not go through and all 28
        // rows stay.
        remove->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Confirm"));
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(Lf::loanRows("loan_payments"), 28);
        dialogs.answerButton(QMessageBox::Yes);
        // The button is looked up again, so the test does not depend on the row's widgets
        // surviving the first click.
        table->cellWidget(0, 9)->findChild<QPushButton*>(QStringLiteral("histDelete"))->click();
        QCOMPARE(Lf::loanRows("loan_payments"), 27);
        QCOMPARE(moved.count(), 1);
        // Deleting gives the account back the whole payment, 100 principal and 10 interest.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(cash), before + 110.0);

        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        // Row buttons take the new role only when the rows are rebuilt. The direct call further
        // down shows that deleteRepayment refuses by itself and does not lean on the disabled
        // button.
        page.refreshData();
        QVERIFY(!table->cellWidget(0, 9)->findChild<QPushButton*>(QStringLiteral("histDelete"))->isEnabled());
        dialogs.clear();
        page.deleteRepayment(1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(Lf::loanRows("loan_payments"), 27);
    }

    // The export is not tied to the visible page: 30 payments, shown 25 at a time, must all be
    // written.
    void historyExportWritesEveryKeptPayment()
    {
        const int cash = Lf::cashAccount(100000);
        const int loan = loanDlgBankLoan(cash, 60000.0, 12);
        QString err;
        for (int i = 0; i < 30; ++i) {
            LoanService::RepaymentInput in = Lf::repaymentOf(loan, cash, 100.0, 10.0);
            // Starts with an equals sign and holds a comma and quotes. In the file it must gain a
            // leading apostrophe, have its inner quotes doubled and be quoted as a whole.
            in.note = QStringLiteral("=cmd, \"x\"");
            QVERIFY2(LoanService::addRepayment(in, nullptr, &err), qPrintable(err));
        }
        LoanWidget page;
        page.refreshData();
        page.openHistory(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("h.csv"));
        Dialogs::ScriptedHandler dialogs;
        // This path is the answer to the save-file dialog, so it must be queued before the export
        // button is clicked.
        dialogs.answerText(path);
        loanDlgChild<QPushButton>(page, "histExport")->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0).title,
                 QStringLiteral("Export Loan Repayment History"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // mid(3) drops three leading bytes, the length of a UTF-8 byte order mark, and trimmed()
        // takes off the final line break so that no empty line is counted. One header and 30
        // payments make 31. Splitting on line breaks works because the notes contain none.
        const QList<QByteArray> lines = file.readAll().mid(3).trimmed().split('\n');
        QCOMPARE(lines.size(), 31);
        // The column that holds the delete buttons belongs to the screen only and must not reach
        // the file.
        QVERIFY(!lines.at(0).contains("Action"));
        QVERIFY(lines.at(1).contains(",110.00,100.00,10.00,\"Cash\",\"CHQ-1\",\"'=cmd, \"\"x\"\"\""));
    }

    // Each totals figure is the sum of its column; a flexible loan and an empty branch say
    // what they are.
    void scheduleShowsOneLoan()
    {
        // The page is made while there are no loans, so its empty state is seen before the same
        // page is refreshed with data.
        LoanWidget page;
        page.refreshData();
        loanDlgTabs(page)->setCurrentIndex(2);
        QCOMPARE(loanDlgChild<QLabel>(page, "schedInfo")->text(),
                 QStringLiteral("No loans yet. Add a loan to see its installments."));
        QCOMPARE(loanDlgChild<QTableWidget>(page, "schedTable")->item(0, 0)->text(), QStringLiteral("No loan selected."));
        QVERIFY(loanDlgChild<QLabel>(page, "schedTotals")->text().isEmpty());

        const int cash = Lf::cashAccount(100000);
        const int loan = loanDlgBankLoan(cash, 1000.0, 3);
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(loan, cash, 400.0, 10.0), nullptr, &err), qPrintable(err));
        const int flexible = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 700.0));
        // The picker has to list the new loans before openSchedule can select one; an id it does
        // not know changes nothing, as shown further down.
        page.refreshData();
        page.openSchedule(loan);
        auto* table = loanDlgChild<QTableWidget>(page, "schedTable");
        QCOMPARE(table->rowCount(), 3);
        double principal = 0.0;
        double interest = 0.0;
        double paid = 0.0;
        double remaining = 0.0;
        // Sums the raw numbers stored under kAmountRole, not the formatted cell text, so rounding
        // and currency formatting stay out of the arithmetic. Columns 2, 3, 5 and 6 are principal,
        // interest, paid and remaining.
        for (int r = 0; r < 3; ++r) {
            principal += table->item(r, 2)->data(LoanPageKit::kAmountRole).toDouble();
            interest += table->item(r, 3)->data(LoanPageKit::kAmountRole).toDouble();
            paid += table->item(r, 5)->data(LoanPageKit::kAmountRole).toDouble();
            remaining += table->item(r, 6)->data(LoanPageKit::kAmountRole).toDouble();
        }
        const QString totals = loanDlgChild<QLabel>(page, "schedTotals")->text();
        QVERIFY(totals.contains(money(principal).toHtmlEscaped()));
        QVERIFY(totals.contains(money(interest).toHtmlEscaped()));
        QVERIFY(totals.contains(money(principal + interest).toHtmlEscaped()));
        QVERIFY(totals.contains(money(paid).toHtmlEscaped()));
        QVERIFY(totals.contains(money(remaining).toHtmlEscaped()));
        QCOMPARE(paid, 410.0);
        // 410 pays the first installment (333.33 + 10) and part of the second.
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("Paid"));
        // After 343.33 for the first installment, 410 leaves 66.67 for the second, which is less
        // than its amount due.
        QCOMPARE(table->item(1, 7)->text(), QStringLiteral("Partial"));
        QVERIFY(loanDlgChild<QLabel>(page, "schedInfo")->text().contains(QStringLiteral("1 of 3 installments paid")));

        page.openSchedule(flexible);
        QCOMPARE(loanDlgChild<QLabel>(page, "schedInfo")->text(),
                 QStringLiteral("Flexible loan \u2014 no fixed installments. Repay any amount at any time; outstanding: %1")
                     .arg(money(700.0)));
        // The installment loan's totals were on display a moment ago, so switching to a flexible
        // loan has to clear them.
        QVERIFY(loanDlgChild<QLabel>(page, "schedTotals")->text().isEmpty());
        // A loan the picker does not list leaves the choice as it was.
        page.openSchedule(4242);
        QCOMPARE(loanDlgChild<QComboBox>(page, "schedLoan")->currentData().toInt(), flexible);

        // "+ Add Repayment" opens the dialog for the chosen loan.
        Dialogs::ScriptedHandler dialogs;
        // The object name is not enough to pick out this button, so it is told apart by its
        // scheduleRepay property.
        for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
            if (b->property("scheduleRepay").toBool())
                b->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        // The picker still stands on the flexible loan, which was given out. The title therefore
        // says collection, not repayment, and shows that the button used the picker's loan.
        QVERIFY(dialogs.last().title.startsWith(QStringLiteral("Loan Collection")));
    }

    // The period leaves out what an old loan had paid before the program; loans given are
    // summed apart from the borrowing.
    void reportPeriodAndKinds()
    {
        const int cash = Lf::cashAccount(100000);
        const int taken = loanDlgBankLoan(cash, 12000.0, 12);
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(taken, cash, 1000.0, 120.0), nullptr, &err), qPrintable(err));
        const int old = loanDlgOldLoan(9000.0, 4000.0, 500.0);
        // Moves the opening payment to today, inside the report's period. The zeros expected for
        // it can then come only from its being an opening payment, not from its date.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE loan_payments SET pay_date=? WHERE loan_id=?"),
                         {QDate::currentDate().toString(Qt::ISODate), old}));
        QVERIFY(Lf::createLoanOrZero(Lf::givenLoanInput(cash, 5000.0)) > 0);
        LoanWidget page;
        page.refreshData();
        loanDlgTabs(page)->setCurrentIndex(3);
        auto* table = loanDlgChild<QTableWidget>(page, "repTable");
        QCOMPARE(table->rowCount(), 3);
        // Rows newest first: the loan given, the old loan, the bank loan.
        QCOMPARE(table->item(1, 5)->data(LoanPageKit::kAmountRole).toDouble(), 4000.0);
        // Column 5 keeps the 4,000 repaid in all, while columns 8 and 9 count only the principal
        // and interest paid within the period.
        QCOMPARE(table->item(1, 8)->data(LoanPageKit::kAmountRole).toDouble(), 0.0);
        QCOMPARE(table->item(1, 9)->data(LoanPageKit::kAmountRole).toDouble(), 0.0);
        QCOMPARE(table->item(2, 8)->data(LoanPageKit::kAmountRole).toDouble(), 1000.0);
        QCOMPARE(table->item(2, 9)->data(LoanPageKit::kAmountRole).toDouble(), 120.0);
        const QString totals = loanDlgChild<QLabel>(page, "repTotals")->text();
        // 12,000 + 9,000 = 21,000 borrowed. The 5,000 given out must not be mixed in, so the label
        // and its figure are matched together.
        QVERIFY(totals.contains(QStringLiteral("Borrowed:</span> <b style='color:#1d4ed8; white-space:nowrap;'>%1</b>")
                                    .arg(money(21000.0).toHtmlEscaped())));
        QVERIFY(totals.contains(QStringLiteral("Lent:</span> <b style='color:#1d4ed8; white-space:nowrap;'>%1</b>")
                                    .arg(money(5000.0).toHtmlEscaped())));
        // 1,000 + 120 = 1,120 paid in the period; the old loan's opening 4,500 stays out of it.
        QVERIFY(totals.contains(QStringLiteral("Total:</span> <b style='color:#1d4ed8; white-space:nowrap;'>%1</b>")
                                    .arg(money(1120.0).toHtmlEscaped())));

        auto* type = loanDlgChild<QComboBox>(page, "repType");
        // None of the three loans has this type. The report then falls back to its placeholder
        // row, and the totals shrink to the loan count with no money figures.
        type->setCurrentIndex(type->findData(QStringLiteral("Personal Loan")));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No loans to report."));
        QCOMPARE(loanDlgChild<QLabel>(page, "repTotals")->text(),
                 LoanPageKit::loanStat(QStringLiteral("Loans"), QStringLiteral("0"), QStringLiteral("#0f172a")));
        type->setCurrentIndex(0);
        // A period the wrong way round matches no payment but still names its dates.
        loanDlgChild<QDateEdit>(page, "repFrom")->setDate(QDate::currentDate().addDays(1));
        loanDlgChild<QDateEdit>(page, "repTo")->setDate(QDate::currentDate().addDays(-1));
        // The period filters payments, not loans: the bank loan keeps its row and its principal
        // paid drops from 1,000 to 0.
        QCOMPARE(table->item(2, 8)->data(LoanPageKit::kAmountRole).toDouble(), 0.0);
        QVERIFY(loanDlgChild<QLabel>(page, "repTotals")->text().contains(
            QStringLiteral("Paid between %1 and %2").arg(QDate::currentDate().addDays(1).toString(Qt::ISODate),
                                                         QDate::currentDate().addDays(-1).toString(Qt::ISODate))));
    }

    // Checks that names appear as typed, that blank notes leave no row, and that the dialog's two
    // buttons lead to the schedule and history tabs with the same loan selected.
    void detailsShowTheLoanAndLeadOn()
    {
        const int cash = Lf::cashAccount(100000);
        LoanService::LoanInput in = Lf::bankLoanInput(cash, 12000.0, 9.5, 12);
        in.lenderName = QStringLiteral("<b>Trust</b> Bank");
        in.notes = QStringLiteral("   ");
        const int loan = Lf::createLoanOrZero(in);
        const int old = loanDlgOldLoan(9000.0, 4000.0, 0.0);
        // Written straight to the table, so it has to happen before the refresh below.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE loans SET notes='Keep the cheque book' WHERE id=?"), {old}));
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* dlg) {
            [&] {
                auto* lender = loanFormField<QLabel>(dlg, "detailsLender");
                // Plain text format is what keeps the tags in the lender's name visible as
                // characters; as rich text the label would show bold type.
                QCOMPARE(lender->textFormat(), Qt::PlainText);
                QCOMPARE(lender->text(), QStringLiteral("<b>Trust</b> Bank"));
                QVERIFY(!loanDlgLabelText(dlg, QStringLiteral("9.50 % / year (Flat)")).isEmpty());
                QVERIFY(!loanDlgLabelText(dlg, QStringLiteral("12, 12 month(s)")).isEmpty()
                        || !loanDlgLabelText(dlg, QStringLiteral("Monthly, 12 month(s)")).isEmpty());
                QVERIFY(loanDlgLabelText(dlg, QStringLiteral("Notes")).isEmpty());
            }();
            dlg->findChild<QPushButton*>(QStringLiteral("detailsInstallments"))->click();
            // Passes on whatever result the click left on the dialog, so the page sees the same
            // outcome as with a real user.
            return dlg->result();
        });
        page.showLoanDetails(loan);
        QCOMPARE(loanDlgTabs(page)->currentIndex(), 2);
        QCOMPARE(loanDlgChild<QComboBox>(page, "schedLoan")->currentData().toInt(), loan);

        dialogs.answerDialog([](QDialog* dlg) {
            [&] {
                QVERIFY(loanFormField<QLabel>(dlg, "detailsSubtitle")->text().endsWith(QStringLiteral("  (old loan)")));
                QVERIFY(!loanDlgLabelText(dlg, QStringLiteral("(before software)")).isEmpty());
                QVERIFY(!loanDlgLabelText(dlg, QStringLiteral("Keep the cheque book")).isEmpty());
                // A value the old loan does not have is shown as a lone dash, with no other text
                // after it.
                QCOMPARE(loanDlgLabelText(dlg, QStringLiteral("\u2014")), QStringLiteral("\u2014"));
            }();
            dlg->findChild<QPushButton*>(QStringLiteral("detailsHistory"))->click();
            return dlg->result();
        });
        page.showLoanDetails(old);
        QCOMPARE(loanDlgTabs(page)->currentIndex(), 1);
        QCOMPARE(loanDlgChild<QComboBox>(page, "histLoan")->currentData().toInt(), old);
        // A double click on a row opens the same view; the empty row opens nothing.
        loanDlgTabs(page)->setCurrentIndex(0);
        // The record still holds the two dialogs opened above. Without clearing it the count below
        // would not be 1.
        dialogs.clear();
        emit loanListOf(page)->cellDoubleClicked(0, 3);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }

    void editSavesTheDescriptiveFields()
    {
        const int cash = Lf::cashAccount(100000);
        const int loan = loanDlgBankLoan(cash, 12000.0, 12);
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        QStringList warnings;
        // The handler is captured by reference so the callback can read the warning from its
        // record while the edit dialog is still open.
        dialogs.answerDialog([&warnings, &dialogs](QDialog* dlg) {
            auto* lender = loanFormField<QLineEdit>(dlg, "editLender");
            // A name made only of spaces is refused and the dialog stays open, so the same field
            // can be corrected and saved a second time.
            lender->setText(QStringLiteral("   "));
            clickLoanSave(dlg);
            warnings << dialogs.last().title;
            lender->setText(QStringLiteral("Prime Bank"));
            loanFormField<QPlainTextEdit>(dlg, "editNotes")->setPlainText(QStringLiteral("Moved to Prime"));
            clickLoanSave(dlg);
            return dlg->result();
        });
        page.showEditInfoDialog(loan);
        // Compared here and not in the callback, because a failing QCOMPARE needs a void function
        // to return from.
        QCOMPARE(warnings, QStringList{QStringLiteral("Cannot save")});
        QCOMPARE(LoanService::loanById(loan).value("lender_name").toString(), QStringLiteral("Prime Bank"));
        // No refresh is called after the edit; the page must reload its own list.
        QCOMPARE(loanListOf(page)->item(0, 2)->text(), QStringLiteral("Prime Bank"));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        dialogs.clear();
        page.showEditInfoDialog(loan);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }

    // The question says which way the money goes back; a loan with repayments is refused.
    void deleteAsksTheRightQuestion()
    {
        const int cash = Lf::cashAccount(100000);
        const int taken = loanDlgBankLoan(cash, 12000.0, 12);
        const int given = Lf::createLoanOrZero(Lf::givenLoanInput(cash, 5000.0));
        const int old = loanDlgOldLoan(9000.0, 0.0, 0.0);
        QString err;
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(taken, cash, 1000.0, 0.0), nullptr, &err), qPrintable(err));
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        const QString takenNo = LoanService::loanById(taken).value("loan_no").toString();
        // Nothing is queued yet, so this call only shows the question. It names the full 12,000
        // borrowed, not the 11,000 left after the repayment, and the loan stays for the second
        // attempt.
        page.deleteLoan(taken);
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete loan %1 (City Bank)?\n\n%2 will be paid back out of 'Cash'.")
                                          .arg(takenNo, money(12000.0)));
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteLoan(taken);
        // The refusal comes after the user has said yes: the 1,000 repayment keeps the loan in
        // place.
        QCOMPARE(dialogs.last().title, QStringLiteral("Cannot delete loan"));

        const QString givenNo = LoanService::loanById(given).value("loan_no").toString();
        // Asked without a queued yes, so this loan is still there for the row count at the end.
        page.deleteLoan(given);
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Delete loan %1 (Karim)?\n\n%2 will come back into 'Cash'.").arg(givenNo, money(5000.0)));
        QSignalSpy moved(&page, &LoanWidget::accountsChanged);
        const QString oldNo = LoanService::loanById(old).value("loan_no").toString();
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteLoan(old);
        // A message follows the question, so the question is fetched by its kind. This loan moved
        // no money when it was entered, hence no sentence about an account.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).last().text,
                 QStringLiteral("Delete loan %1 (Old Friend)?").arg(oldNo));
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        // accountsChanged is emitted once for the delete even though this loan moved no money.
        QCOMPARE(moved.count(), 1);
        QVERIFY(LoanService::loanById(old).isEmpty());
        QCOMPARE(loanListOf(page)->rowCount(), 2);
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so the moc output has to be included after it
// in this same file.
ORVANE_TEST_MAIN(TstLoanDialogs)
#include "tst_loandialogs.moc"
