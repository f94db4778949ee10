/*
 * Runs the loans page against rows that the LoanFixture helpers and LoanService write, and reads
 * the result back from its cards, tables, tabs and labels by object name. A ScriptedHandler stands
 * in for the user at the dialogs: a test queues an answer first, then triggers the page, because
 * the answer is taken while the page's call is still running. The new loan form is driven from
 * inside such an answer by driveNewLoanForm, and the test then checks what showLoanDialog returned
 * and what the service stored. Tests that try another role switch the shared RoleManager, and the
 * Bangla test switches a machine setting.
 */
#include "loanpagetesting.h"
#include "support/bengalicombos.h"
#include "support/testmain.h"
#include "ui/combokeys.h"
#include "ui/machinesettings.h"

#include "auth/rolemanager.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/accounts/loanwidget.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QScopeGuard>

namespace {

namespace Fx = AccountsFixture;
namespace Lf = LoanFixture;
using LoanPageKit::money;
using namespace LoanPageTest;

// Walks the new loan dialog through its relabelling and plan rules, then saves it: first
// without a name (refused), then with one.
void driveNewLoanForm(QDialog* dlg, int cash, Dialogs::ScriptedHandler& dialogs, QStringList* seen)
{
    // The fields are looked up by object name, so a rename in the dialog has to be repeated here.
    // The checks below build on each other: each block starts from the form as the block before
    // left it.
    auto* type = loanFormField<QComboBox>(dlg, "comboType");
    auto* lender = loanFormField<QLineEdit>(dlg, "editLender");
    auto* method = loanFormField<QComboBox>(dlg, "comboMethod");
    auto* freq = loanFormField<QComboBox>(dlg, "comboFreq");
    auto* first = loanFormField<QDateEdit>(dlg, "dateFirst");
    auto* loanDate = loanFormField<QDateEdit>(dlg, "dateLoan");
    auto* tenure = loanFormField<QSpinBox>(dlg, "spinTenure");
    auto* rate = loanFormField<QDoubleSpinBox>(dlg, "spinRate");
    auto* amount = loanFormField<QDoubleSpinBox>(dlg, "spinAmount");
    auto* account = loanFormField<QComboBox>(dlg, "comboAccount");
    auto* summary = loanFormField<QLabel>(dlg, "prevSummary");
    auto* preview = loanFormField<QTableWidget>(dlg, "prevTable");
    auto* hint = loanFormField<QLabel>(dlg, "hint");
    const QDate today = QDate::currentDate();
    // Opening state.
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Add Loan"));
    QCOMPARE(type->currentText(), QStringLiteral("Bank Loan"));
    QCOMPARE(loanFormLabel(lender), QStringLiteral("Bank Name *"));
    // The form opens on a method without interest, so the rate row is hidden until a method that
    // needs a rate is picked further down.
    QVERIFY(!loanFormRowShown(rate));
    QCOMPARE(first->date(), today.addMonths(1));
    // A loan cannot be dated in the future, which is why the later step moves the loan date back
    // and not forward.
    QCOMPARE(loanDate->maximumDate(), today);
    QCOMPARE(summary->text(), QStringLiteral("Enter the loan amount and tenure to see the installments."));
    QVERIFY(preview->property("emptyPlaceholder").toBool());
    QVERIFY(hint->text().contains(QStringLiteral("ADDED")));
    QVERIFY(!hint->property("amberHint").toBool());

    // Changing the type rewrites the labels at once, while the placeholder checked two lines on
    // still offers a bank as its example.
    type->setCurrentIndex(type->findText(QStringLiteral("Personal Loan")));
    QCOMPARE(loanFormLabel(lender), QStringLiteral("Lender Name *"));
    QCOMPARE(lender->placeholderText(), QStringLiteral("e.g. Dutch-Bangla Bank"));
    // For a loan given the money runs the other way, so the lender becomes a borrower, the
    // repayment plan a collection plan, and the hint speaks of a deduction where it spoke of an
    // addition.
    type->setCurrentIndex(type->findText(QStringLiteral("Loan Given")));
    QCOMPARE(loanFormLabel(lender), QStringLiteral("Borrower Name *"));
    QCOMPARE(loanFormLabel(amount), QStringLiteral("Amount Given *"));
    QCOMPARE(loanFormLabel(freq), QStringLiteral("Collection Plan"));
    QCOMPARE(loanCardTitleOf(account), QStringLiteral("Money Paid Out"));
    QCOMPARE(loanCardTitleOf(loanFormField<QDoubleSpinBox>(dlg, "spinOldPrincipal")),
             QStringLiteral("Already Collected (Old Loan)"));
    QVERIFY(hint->text().contains(QStringLiteral("DEDUCTED")));

    // Old loan: the account card gives way to the amounts already collected.
    auto* old = loanFormField<QCheckBox>(dlg, "chkOld");
    old->setChecked(true);
    // isVisibleTo(dlg) asks whether the field would show if the dialog did, so the check does not
    // depend on the dialog being on screen.
    QVERIFY(!account->isVisibleTo(dlg));
    QVERIFY(loanFormField<QDoubleSpinBox>(dlg, "spinOldPrincipal")->isVisibleTo(dlg));
    QVERIFY(hint->property("amberHint").toBool());
    amount->setValue(100000.0);
    // More collected than was lent: 100,000 - 150,000 would be -50,000, and the label has to stop
    // at 0.00. With 30,000 in the next step it shows the plain difference, 70,000.
    loanFormField<QDoubleSpinBox>(dlg, "spinOldPrincipal")->setValue(150000.0);
    QCOMPARE(loanFormField<QLabel>(dlg, "lblOldOut")->text(), money(0.0));
    loanFormField<QDoubleSpinBox>(dlg, "spinOldPrincipal")->setValue(30000.0);
    QCOMPARE(loanFormField<QLabel>(dlg, "lblOldOut")->text(), money(70000.0));
    // Back to a new loan, so that the account card applies again when the cash account is picked
    // before saving.
    old->setChecked(false);

    // Flexible: no interest, no tenure, no first date.
    method->setCurrentIndex(1);
    QVERIFY(loanFormRowShown(rate));
    freq->setCurrentIndex(freq->findData(QStringLiteral("Flexible")));
    // The flexible plan does more than hide the rate: it sets the method back to None and locks
    // it, so a rate cannot reach the saved loan through a hidden row.
    QCOMPARE(method->currentData().toString(), QStringLiteral("None"));
    QVERIFY(!method->isEnabled());
    QVERIFY(!loanFormRowShown(rate));
    QVERIFY(!loanFormRowShown(tenure));
    QVERIFY(!loanFormRowShown(first));
    QVERIFY(summary->text().startsWith(QStringLiteral("Flexible plan")));

    // One-time: the due date follows the tenure, and a reducing balance is not offered.
    freq->setCurrentIndex(freq->findData(QStringLiteral("One-time")));
    QVERIFY(method->isEnabled());
    QCOMPARE(loanFormLabel(first), QStringLiteral("Due Date"));
    // The tenure has not been touched yet, so the 12 months here are the form's own default.
    QCOMPARE(first->date(), today.addMonths(12));
    // A tenure of 0 would put the due date on the loan date itself; the form counts it as one
    // month.
    tenure->setValue(0);
    QCOMPARE(first->date(), today.addMonths(1));
    // The combo has no call to disable one entry, so the test reaches the item flags through the
    // standard model. Entry 2 is the reducing balance, and the pointer is used again for the
    // monthly plan.
    auto* model = qobject_cast<QStandardItemModel*>(method->model());
    QVERIFY(!(model->item(2)->flags() & Qt::ItemIsEnabled));

    // Monthly: a typed first date gives way when the loan date moves.
    freq->setCurrentIndex(freq->findData(QStringLiteral("Monthly")));
    QVERIFY(model->item(2)->flags() & Qt::ItemIsEnabled);
    // Puts back the tenure that the one-time check set to 0; the preview below needs 12 months to
    // give 12 rows.
    tenure->setValue(12);
    // The typed date, three days ahead, must be replaced once the loan date moves: a loan dated
    // ten days ago falls due one month after that day, not one month after today.
    first->setDate(today.addDays(3));
    loanDate->setDate(today.addDays(-10));
    QCOMPARE(first->date(), today.addDays(-10).addMonths(1));

    // A flat 120,000 over 12 months at 10 %: the preview and its summary.
    type->setCurrentIndex(type->findText(QStringLiteral("Bank Loan")));
    // The flexible plan reset the method to None, so flat has to be picked again before the rate
    // is entered.
    method->setCurrentIndex(1);
    rate->setValue(10.0);
    amount->setValue(120000.0);
    QCOMPARE(preview->rowCount(), 12);
    // The expected plan comes from the same service that stores loans, so the test checks that the
    // form hands over the right inputs and does not repeat the interest formula. The days are
    // taken off before the month is added, as the form does: on 5 March of a common year this
    // gives 23 March, while the other order would give 26 March.
    const QList<LoanService::ScheduleRow> plan = [&] {
        LoanService::LoanInput in;
        in.principal = 120000.0;
        in.interestRate = 10.0;
        in.interestMethod = QStringLiteral("Flat");
        in.tenureMonths = 12;
        in.frequency = QStringLiteral("Monthly");
        in.loanDate = today.addDays(-10);
        in.firstDueDate = today.addDays(-10).addMonths(1);
        return LoanService::buildSchedule(in);
    }();
    // The summary joins the currency and the figure with non-breaking spaces so that an amount is
    // not split over two lines. The expected text swaps its plain spaces for U+00A0 to match. Only
    // the start is compared, so the label may go on after the last date.
    QVERIFY(summary->text().startsWith(
        QStringLiteral("12 installment(s) \u00B7 first %1 \u00B7 last %2")
            .arg(money(plan.first().principal + plan.first().interest).replace(QLatin1Char(' '), QChar(0x00A0)),
                 plan.last().due.toString(QStringLiteral("yyyy-MM-dd")))));

    // No name: the service refuses and the dialog stays as it was.
    account->setCurrentIndex(account->findData(cash));
    // The refusal is shown through the scripted handler while this call runs, so its title can be
    // read from the handler's last request straight after.
    clickLoanSave(dlg);
    *seen << dialogs.last().title;
    // A QDialog's result is Rejected from the start, so this shows that the refused save did not
    // accept the dialog. The amount is checked as well, because a refusal must not clear what was
    // typed.
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(amount->value(), 120000.0);
    lender->setText(QStringLiteral("Sonali Bank"));
    clickLoanSave(dlg);
}

} // namespace

// QtTest finds the tests as private slots and runs them in the order they are declared, with
// initTestCase before the first and cleanupTestCase after the last. A new test has to be a private
// slot too, or it will not run.
class TstLoanWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // Runs before each test. The row counts, card sums and newest-first positions below hold only
    // because each test starts with no loans from the one before.
    void init() { QVERIFY(Lf::resetLoanWorld()); }

    // Covers the shared text and colour helpers on their own, without a page around them.
    void kitTexts()
    {
        const QString prefix = UiStyle::currencyPrefix();
        QCOMPARE(money(0.0), prefix + QStringLiteral("0.00"));
        QCOMPARE(money(1250000.0), prefix + QStringLiteral("1,250,000.00"));
        QCOMPARE(money(-5.5), prefix + QStringLiteral("-5.50"));
        // An empty date gives a dash, and text that is not in the expected date form, such as one
        // without leading zeros, comes back unchanged instead of being lost.
        QCOMPARE(LoanPageKit::dateText(QString()), QStringLiteral("\u2014"));
        QCOMPARE(LoanPageKit::dateText(QStringLiteral("2024-1-5")), QStringLiteral("2024-1-5"));
        // The status match depends on case: "overdue" is not a known status and gets the fallback
        // green, while "Overdue" gets red.
        QCOMPARE(LoanPageKit::statusColor(QStringLiteral("overdue")), QColor(QStringLiteral("#16a34a")));
        QCOMPARE(LoanPageKit::statusColor(QStringLiteral("Overdue")), QColor(QStringLiteral("#dc2626")));
        QCOMPARE(LoanPageKit::statusBackground(QStringLiteral("Upcoming")), QStringLiteral("#dbeafe"));
        // The label and the value are both escaped before they go into the markup, so "A<b>"
        // arrives as A&lt;b&gt; and cannot open a tag. The spans around them are the helper's own.
        QCOMPARE(LoanPageKit::loanStat(QStringLiteral("A<b>"), QStringLiteral("1 & 2"), QStringLiteral("#0f172a")),
                 QStringLiteral("<span style='color:#64748b; white-space:nowrap;'>A&lt;b&gt;:</span> "
                                "<b style='color:#0f172a; white-space:nowrap;'>1 &amp; 2</b>"));
        // The table is made without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<QTableWidget> empty(LoanPageKit::makeTable({}));
        LoanPageKit::showEmpty(empty.get(), QStringLiteral("none"));
        QVERIFY(empty->property("emptyPlaceholder").toBool());
        // Starting a fill has to take away both the placeholder row and its property. With the
        // property left set, a table with real rows would still count as empty.
        LoanPageKit::beginFill(empty.get());
        QVERIFY(!empty->property("emptyPlaceholder").toBool());
        QCOMPARE(empty->rowCount(), 0);
        // A name that looks like markup is shown as it was typed, in the cell and its tip.
        std::unique_ptr<QTableWidgetItem> cell(LoanPageKit::textCell(QStringLiteral("<b>Rahim</b>")));
        // The tip is held as rich text, so the name is found there in escaped form; unescaped, Qt
        // would draw Rahim in bold and drop the tags.
        QVERIFY(cell->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }

    // A new branch: zero cards, the empty list, the pickers with nothing to pick.
    void emptyPageShowsItsEmptyState()
    {
        LoanWidget page;
        page.refreshData();
        for (const char* card : {"cardBorrowed", "cardRepaid", "cardOutstanding", "cardInterest", "cardOverdue"})
            QCOMPARE(loanCardText(page, card), money(0.0));
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("cardBorrowedGiven"))->isVisibleTo(&page));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("loanCount"))->text(), QStringLiteral("0 loan(s)"));
        QTableWidget* table = loanListOf(page);
        // The empty state takes up a row of its own, so rowCount() is 1 here and not 0. Code that
        // counts loans must look at the emptyPlaceholder property first.
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(table->property("emptyPlaceholder").toBool());
        QVERIFY(table->item(0, 0)->text().startsWith(QStringLiteral("No loans found.")));
        // The placeholder row stands for no loan, and 0 is the id that says so.
        QCOMPARE(page.selectedLoanId(), 0);
        const QStringList tabs = {QStringLiteral("Loans"), QStringLiteral("Repayment History"),
                                  QStringLiteral("Installment Schedule"), QStringLiteral("Reports")};
        auto* tabWidget = page.findChild<QTabWidget*>(QStringLiteral("loanTabs"));
        QCOMPARE(tabWidget->count(), 4);
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(tabWidget->tabText(i), tabs.at(i));
    }

    // Built in the window, the page styles each widget once as it is made (and again for a
    // sheet of its own, which the loans table has in two steps): none is styled again by a
    // sheet set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new LoanWidget(host); }, 3);
        // Guards the check that follows: a measurement that met hardly any widgets would report
        // none styled again and pass for nothing.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // A visit opens on the loans: each other tab is made when first opened, and a picker
    // made after the other one was filled still holds every loan.
    void otherTabsAreMadeWhenFirstOpened()
    {
        const int cash = Lf::cashAccount(100000);
        const int loan = Lf::createLoanOrZero(Lf::bankLoanInput(cash, 12000.0, 12.0, 12));
        QVERIFY(loan > 0);
        LoanWidget page;
        page.refreshData();
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("loanTabs"));
        // Starts at 1 because the loans tab is built with the page. The other tabs exist as empty
        // holders, so their titles can be shown before their contents are made.
        for (int i = 1; i < tabs->count(); ++i)
            QVERIFY2(tabs->widget(i)->findChildren<QWidget*>().isEmpty(), qPrintable(tabs->tabText(i)));
        QVERIFY(!page.findChild<QComboBox*>(QStringLiteral("histLoan")));
        tabs->setCurrentIndex(1);
        auto* history = page.findChild<QComboBox*>(QStringLiteral("histLoan"));
        QVERIFY(history);
        // The refresh ran before this picker existed, so making the tab has to fill it with the
        // loans already read.
        QVERIFY(history->findData(loan) >= 0);
        QVERIFY(!page.findChild<QComboBox*>(QStringLiteral("schedLoan")));
        // openSchedule has to make the tab, switch to it and select the loan in one call, even on
        // a page where that tab was not opened before.
        page.openSchedule(loan);
        QCOMPARE(tabs->currentIndex(), 2);
        auto* schedule = page.findChild<QComboBox*>(QStringLiteral("schedLoan"));
        QVERIFY(schedule);
        QCOMPARE(schedule->currentData().toInt(), loan);
        // The same pointer as before: opening another tab must not build the history tab anew,
        // which would lose what was chosen in it.
        QCOMPARE(page.findChild<QComboBox*>(QStringLiteral("histLoan")), history);
    }

    // Loans taken make the liability; loans given are owed to the shop and are shown apart.
    void cardsKeepLoansGivenOutOfTheLiability()
    {
        const int cash = Lf::cashAccount(100000);
        const int taken = Lf::createLoanOrZero(Lf::bankLoanInput(cash, 12000.0, 12.0, 12));
        QVERIFY(taken > 0);
        QVERIFY(Lf::createLoanOrZero(Lf::givenLoanInput(cash, 5000.0)) > 0);
        QString err;
        // Pays 1,000 of principal and 120 of interest. Only the principal lowers the debt, so
        // outstanding is 12,000 - 1,000 = 11,000 and the 120 goes to the interest card alone.
        QVERIFY2(LoanService::addRepayment(Lf::repaymentOf(taken, cash, 1000.0, 120.0), nullptr, &err), qPrintable(err));
        LoanWidget page;
        page.refreshData();
        // The 5,000 lent out must not be added in: with it the borrowed card would read 17,000 and
        // the outstanding card 16,000.
        QCOMPARE(loanCardText(page, "cardBorrowed"), money(12000.0));
        QCOMPARE(loanCardText(page, "cardRepaid"), money(1000.0));
        QCOMPARE(loanCardText(page, "cardOutstanding"), money(11000.0));
        QCOMPARE(loanCardText(page, "cardInterest"), money(120.0));
        QCOMPARE(loanCardText(page, "cardBorrowedGiven"), QStringLiteral("Lent out %1").arg(money(5000.0)));
        QCOMPARE(loanCardText(page, "cardOutstandingGiven"), QStringLiteral("Due from borrowers %1").arg(money(5000.0)));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("cardOutstandingGiven"))->isVisibleTo(&page));
    }

    // The rows of both kinds, and a closed loan that takes no payment whatever the role.
    void rowsShowTheirKindAndClosedLoansTakeNoPayment()
    {
        const int cash = Lf::cashAccount(100000);
        // An old loan that is fully paid from the start: the opening paid principal equals the
        // 3,000 borrowed, which leaves nothing outstanding and closes it. It names no account,
        // since account id 0 means none.
        LoanService::LoanInput closed = Lf::bankLoanInput(0, 3000.0, 0.0, 0, QStringLiteral("None"));
        closed.isOld = true;
        closed.frequency = QStringLiteral("Flexible");
        closed.lenderName = QStringLiteral("Old Lender");
        closed.openingPaidPrincipal = 3000.0;
        QVERIFY(Lf::createLoanOrZero(closed) > 0);
        QVERIFY(Lf::createLoanOrZero(Lf::givenLoanInput(cash, 5000.0)) > 0);
        QVERIFY(Lf::createLoanOrZero(Lf::bankLoanInput(cash)) > 0);
        LoanWidget page;
        page.refreshData();
        QTableWidget* table = loanListOf(page);
        QCOMPARE(table->rowCount(), 3);
        // Newest first: the bank loan, the loan given, the closed old loan.
        QCOMPARE(loanRowButton(page, 0, "loanPay")->text(), QStringLiteral("Repay"));
        QVERIFY(loanRowButton(page, 0, "loanPay")->isEnabled());
        // Column 6 is the outstanding amount. It is red on this open bank loan, and the closed
        // loan further down keeps the default colour, seen as a foreground with no brush.
        QCOMPARE(table->item(0, 6)->foreground().color(), QColor(QStringLiteral("#b91c1c")));
        QCOMPARE(loanRowButton(page, 1, "loanPay")->text(), QStringLiteral("Collect"));
        QCOMPARE(table->item(1, 8)->text(), QStringLiteral("Flexible / no schedule"));
        QCOMPARE(table->item(2, 2)->text(), QStringLiteral("Old Lender  (old)"));
        QCOMPARE(table->item(2, 9)->text(), QStringLiteral("Closed"));
        QCOMPARE(table->item(2, 8)->text(), QStringLiteral("\u2014"));
        QVERIFY(!loanRowButton(page, 2, "loanPay")->isEnabled());
        QCOMPARE(table->item(2, 6)->foreground().style(), Qt::NoBrush);
        // Selects the loan given. The id is checked against the service's own list, which holds
        // the loans in the same newest-first order as the rows.
        table->setCurrentCell(1, 0);
        QCOMPARE(page.selectedLoanId(), LoanService::listLoans().at(1).value(QStringLiteral("id")).toInt());

        // Without the rights to write, the row still opens its views.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        // Row 0 is the open bank loan whose Repay button was enabled above, so after this refresh
        // the disabled button comes from the cashier's role and not from the loan.
        page.refreshData();
        QVERIFY(!loanRowButton(page, 0, "loanPay")->isEnabled());
        QVERIFY(!loanRowAction(page, 0, QStringLiteral("Edit Info"))->isEnabled());
        QVERIFY(!loanRowAction(page, 0, QStringLiteral("Delete Loan"))->isEnabled());
        QVERIFY(loanRowAction(page, 0, QStringLiteral("View Details"))->isEnabled());
        QVERIFY(loanRowAction(page, 0, QStringLiteral("Repayment History"))->isEnabled());
    }

    // A busy branch: one page of rows, the count of all, filters and search narrowing the list
    // the refresh read, the search after its pause.
    void listPagesFiltersAndSearches()
    {
        const int cash = Lf::cashAccount(1000000);
        for (int i = 0; i < 30; ++i) {
            // Of i = 0 to 29, the ten multiples of 3 become loans given and the other twenty bank
            // loans, which is where the 10 in the type filter comes from.
            LoanService::LoanInput in = i % 3 == 0 ? Lf::givenLoanInput(cash, 1000.0) : Lf::bankLoanInput(cash, 6000.0);
            in.lenderName = QStringLiteral("Lender %1").arg(i);
            QVERIFY(Lf::createLoanOrZero(in) > 0);
        }
        LoanWidget page;
        page.refreshData();
        QTableWidget* table = loanListOf(page);
        auto* count = page.findChild<QLabel*>(QStringLiteral("loanCount"));
        QCOMPARE(count->text(), QStringLiteral("30 loan(s)"));
        // A page holds 25 rows. Newest first, page one runs from Lender 29 to Lender 5 and page
        // two from Lender 4 to Lender 0, so Lender 0 is the fifth row there.
        QCOMPARE(table->rowCount(), 25);
        page.findChild<QFrame*>(QStringLiteral("loanPageBar"))->findChild<QPushButton*>(QStringLiteral("pageNext"))->click();
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(4, 2)->text(), QStringLiteral("Lender 0"));

        auto* type = page.findChild<QComboBox*>(QStringLiteral("loanFilterType"));
        // The filter is set while page two is showing. All ten matches fit on one page, so the
        // list has to return to the first page or it would show no rows.
        type->setCurrentIndex(type->findData(QStringLiteral("Loan Given")));
        QCOMPARE(count->text(), QStringLiteral("10 loan(s)"));
        QCOMPARE(table->rowCount(), 10);
        // Entry 0 lifts the type filter again; otherwise the Open count below would be 10 and not
        // 30.
        type->setCurrentIndex(0);
        auto* status = page.findChild<QComboBox*>(QStringLiteral("loanFilterStatus"));
        status->setCurrentIndex(status->findData(QStringLiteral("Closed")));
        QVERIFY(table->property("emptyPlaceholder").toBool());
        QCOMPARE(count->text(), QStringLiteral("0 loan(s)"));
        status->setCurrentIndex(status->findData(QStringLiteral("Open")));
        QCOMPARE(count->text(), QStringLiteral("30 loan(s)"));

        auto* search = page.findChild<QLineEdit*>(QStringLiteral("loanSearch"));
        search->setText(QStringLiteral("Lender 2"));
        // Nothing is rebuilt per keystroke; the list follows after the pause.
        QCOMPARE(count->text(), QStringLiteral("30 loan(s)"));
        // QTRY_COMPARE keeps the event loop running until the search pause has passed. "Lender 2"
        // matches as part of a name: Lender 2 itself and Lender 20 to 29 make 11.
        QTRY_COMPARE(count->text(), QStringLiteral("11 loan(s)"));
        QCOMPARE(table->rowCount(), 11);
    }

    // The file has the byte-order mark, no "Action" column, every cell of every loan the
    // filters keep (not only the page shown), money as numbers, text as typed but never
    // as a formula.
    void exportWritesEveryKeptLoan()
    {
        const int cash = Lf::cashAccount(1000000);
        // The two odd names are created first, so in a newest-first file they come last. With the
        // 26 plain loans that makes 28, more than the 25 a page shows.
        LoanService::LoanInput quoted = Lf::bankLoanInput(cash, 1234.5, 0.0, 1, QStringLiteral("None"));
        quoted.lenderName = QStringLiteral("Rahim, \"Karim\" & Co");
        QVERIFY(Lf::createLoanOrZero(quoted) > 0);
        LoanService::LoanInput formula = Lf::bankLoanInput(cash, 100.0, 0.0, 1, QStringLiteral("None"));
        formula.lenderName = QStringLiteral("=HYPERLINK(\"x\")");
        QVERIFY(Lf::createLoanOrZero(formula) > 0);
        for (int i = 0; i < 26; ++i)
            QVERIFY(Lf::createLoanOrZero(Lf::bankLoanInput(cash, 10.0, 0.0, 1, QStringLiteral("None"))) > 0);
        LoanWidget page;
        page.refreshData();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loans.csv"));
        Dialogs::ScriptedHandler dialogs;
        // The path has to be queued before the click, because the save question is asked and
        // answered inside click().
        dialogs.answerText(path);
        page.findChild<QPushButton*>(QStringLiteral("loanExport"))->click();
        const Dialogs::Request ask = dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0);
        QCOMPARE(ask.title, QStringLiteral("Export Loans"));
        // The suggested path carries a folder before the file name, hence the slash.
        QVERIFY(ask.value.endsWith(QStringLiteral("/loans.csv")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Loans exported."));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // mid(3) drops the three bytes of the byte-order mark, and trimmed() the final line break,
        // which would otherwise give an empty last element. One header and 28 loans make 29 lines.
        const QList<QByteArray> lines = bytes.mid(3).trimmed().split('\n');
        QCOMPARE(lines.size(), 29);
        QCOMPARE(lines.at(0).trimmed(),
                 QByteArray("\"Loan No\",\"Type\",\"Bank / Lender\",\"Loan Date\",\"Loan Amount\",\"Principal Repaid\","
                            "\"Outstanding\",\"Interest/Fee Paid\",\"Next Installment\",\"Status\""));
        // The apostrophe in front makes a spreadsheet read the cell as text and not run it as a
        // formula. The quotes inside are doubled, as CSV asks.
        QVERIFY(lines.at(27).contains(",\"'=HYPERLINK(\"\"x\"\")\","));
        // Amount, repaid, outstanding and interest stand without quotes, currency or thousands
        // separators, so a spreadsheet can add them up.
        QVERIFY(lines.at(27).contains(",100.00,0.00,100.00,0.00,"));
        // The comma in the name stays inside the quoted cell and does not start a new column.
        QVERIFY(lines.at(28).contains(",\"Rahim, \"\"Karim\"\" & Co\","));
        QVERIFY(lines.at(28).contains(",1234.50,0.00,1234.50,0.00,"));
    }

    void exportAsksFirstAndSaysWhenItFails()
    {
        LoanWidget page;
        page.refreshData();
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        // Answers the file question as cancelled. One request in total means the page then
        // stopped, with neither a file nor a message.
        dialogs.answerText(QString(), false);
        page.findChild<QPushButton*>(QStringLiteral("loanExport"))->click();
        QCOMPARE(dialogs.requests().size(), 1);
        // The empty list still gives its header line.
        const QString path = dir.filePath(QStringLiteral("empty.csv"));
        dialogs.answerText(path);
        page.findChild<QPushButton*>(QStringLiteral("loanExport"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // After trimming, a file with only the header has no line break left in it.
        QCOMPARE(file.readAll().mid(3).trimmed().count('\n'), 0);
        // The folder in this path was not created, so the file cannot be opened for writing and
        // the page has to say so.
        dialogs.answerText(dir.filePath(QStringLiteral("missing/folder/x.csv")));
        page.findChild<QPushButton*>(QStringLiteral("loanExport"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Export"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Cannot write the file."));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        dialogs.clear();
        // Called directly, because a cashier finds the export button disabled. The page was not
        // refreshed after the role change, so the right is checked at the time of the call, and
        // before a file name is asked for: the refusal is the only request.
        page.exportTable(loanListOf(page), QStringLiteral("Loans"), QStringLiteral("loans.csv"), [] {
            return QList<QVariantList>();
        });
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }

    // The dialog relabels itself for a loan given, follows the plan, and saves through the
    // service; a refusal keeps the dialog open with what was typed.
    void newLoanDialogFollowsTheFormAndSaves()
    {
        const int cash = Lf::cashAccount(50000);
        LoanWidget page;
        page.refreshData();
        // Starts on the reports tab so that the check for tab 0 below proves that saving moved the
        // page back to the loans.
        page.findChild<QTabWidget*>(QStringLiteral("loanTabs"))->setCurrentIndex(3);
        Dialogs::ScriptedHandler dialogs;
        QStringList seen;
        // The handler runs this while showLoanDialog waits, so capturing the test's locals by
        // reference is fine. The checks sit in a void function of their own because a failing
        // QCOMPARE returns without a value, which a lambda returning int does not allow.
        dialogs.answerDialog([&](QDialog* dlg) {
            driveNewLoanForm(dlg, cash, dialogs, &seen);
            return dlg->result();
        });
        QVERIFY(page.showLoanDialog());
        // One refusal was collected, and the single stored loan below shows that the refused save
        // wrote nothing.
        QCOMPARE(seen, QStringList{QStringLiteral("Cannot save loan")});
        QCOMPARE(dialogs.last().title, QStringLiteral("Loan saved"));
        QCOMPARE(page.findChild<QTabWidget*>(QStringLiteral("loanTabs"))->currentIndex(), 0);
        const QList<QVariantMap> loans = LoanService::listLoans();
        QCOMPARE(loans.size(), 1);
        QCOMPARE(loans.first().value(QStringLiteral("lender_name")).toString(), QStringLiteral("Sonali Bank"));
        QCOMPARE(loans.first().value(QStringLiteral("interest_method")).toString(), QStringLiteral("Flat"));
        QCOMPARE(loans.first().value(QStringLiteral("installments_total")).toInt(), 12);
        QCOMPARE(loanListOf(page)->rowCount(), 1);
        QCOMPARE(loanCardText(page, "cardBorrowed"), money(120000.0));
    }

    // An old loan sends no account, whatever was chosen; cancelling writes nothing.
    void newLoanDialogOldLoanAndCancel()
    {
        const int cash = Lf::cashAccount(50000);
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* dlg) {
            loanFormField<QLineEdit>(dlg, "editLender")->setText(QStringLiteral("Ignored"));
            loanFormField<QDoubleSpinBox>(dlg, "spinAmount")->setValue(5000.0);
            // Returning Rejected plays the part of the Cancel button: the fields were filled, yet
            // no row may be written.
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showLoanDialog());
        QCOMPARE(Lf::loanRows("loans"), 0);

        dialogs.answerDialog([cash](QDialog* dlg) {
            loanFormField<QLineEdit>(dlg, "editLender")->setText(QStringLiteral("Karim Uncle"));
            auto* account = loanFormField<QComboBox>(dlg, "comboAccount");
            // The account is chosen before the loan is marked old, so the hidden card still holds
            // a choice. The stored deposit account must be 0 all the same.
            account->setCurrentIndex(account->findData(cash));
            loanFormField<QCheckBox>(dlg, "chkOld")->setChecked(true);
            loanFormField<QDoubleSpinBox>(dlg, "spinAmount")->setValue(6000.0);
            loanFormField<QDoubleSpinBox>(dlg, "spinOldPrincipal")->setValue(1000.0);
            loanFormField<QDateEdit>(dlg, "dateLoan")->setDate(QDate::currentDate().addMonths(-2));
            clickLoanSave(dlg);
            return dlg->result();
        });
        QVERIFY(page.showLoanDialog());
        const QVariantMap loan = LoanService::listLoans().value(0);
        QCOMPARE(loan.value(QStringLiteral("is_old")).toInt(), 1);
        QCOMPARE(loan.value(QStringLiteral("deposit_account_id")).toInt(), 0);
        // The 6,000 borrowed less the 1,000 already paid.
        QCOMPARE(loan.value(QStringLiteral("outstanding")).toDouble(), 5000.0);
        // The chosen cash account keeps the single transaction it had from its own creation; the
        // old loan adds none.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {cash}).toInt(),
                 1);
    }

    // In Bangla the form's words follow the loan's kind as it changes (after the window put
    // the dialog into its language), its kinds show in Bengali while the loan keeps the
    // stored kind, and the report's totals read in Bengali.
    void newLoanFormInBangla()
    {
        // Set before the page is built, so that the page and its dialog find the language when
        // they are made.
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // The setting outlives this test, so the guard takes it away on every way out, including
        // the early return of a failed check. Without it the tests after this one would run in
        // Bangla.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        const int cash = Lf::cashAccount(50000);
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        QString name;
        QString hintText;
        QString amountLabel;
        dialogs.answerDialog([&](QDialog* dlg) {
            // Rewrites the shown texts as the window's language pass does. From here the kind can
            // no longer be found by its English text, so the type is looked up by its stored key
            // through ComboKeys.
            BengaliCombos::rewriteAll(dlg, BengaliCombos::asAForeignWord);
            auto* type = loanFormField<QComboBox>(dlg, "comboType");
            type->setCurrentIndex(ComboKeys::indexOf(type, QStringLiteral("Loan Given")));
            auto* lender = loanFormField<QLineEdit>(dlg, "editLender");
            // The texts are only collected here and compared after the dialog is done, since the
            // QCOMPARE macros cannot be used in a lambda that returns a value.
            name = loanFormLabel(lender);
            amountLabel = loanFormLabel(loanFormField<QDoubleSpinBox>(dlg, "spinAmount"));
            hintText = loanFormField<QLabel>(dlg, "hint")->text();
            lender->setText(QStringLiteral("Karim Uncle"));
            auto* account = loanFormField<QComboBox>(dlg, "comboAccount");
            account->setCurrentIndex(account->findData(cash));
            loanFormField<QDoubleSpinBox>(dlg, "spinAmount")->setValue(6000.0);
            clickLoanSave(dlg);
            return dlg->result();
        });
        QVERIFY(page.showLoanDialog());
        QCOMPARE(name, BengaliCombos::asThePassShowsIt(QStringLiteral("Borrower Name *")));
        QCOMPARE(amountLabel, BengaliCombos::asThePassShowsIt(QStringLiteral("Amount Given *")));
        // The English hint for a loan given contains this word, as the English form test shows, so
        // its absence means the hint was rewritten too.
        QVERIFY2(!hintText.contains(QStringLiteral("DEDUCTED")), qPrintable(hintText));
        QCOMPARE(LoanService::listLoans().value(0).value(QStringLiteral("loan_type")).toString(),
                 QStringLiteral("Loan Given"));

        page.findChild<QTabWidget*>(QStringLiteral("loanTabs"))->setCurrentIndex(3);
        auto* totals = page.findChild<QLabel*>(QStringLiteral("repTotals"));
        QVERIFY(totals);
        // The totals may arrive after the tab is opened, so the test waits for text before reading
        // it.
        QTRY_VERIFY(!totals->text().isEmpty());
        // The label holds rich text; turned into plain text, a word and the colon after it can be
        // matched without tags in between.
        const QString shown = QTextDocumentFragment::fromHtml(totals->text()).toPlainText();
        QVERIFY2(shown.contains(BengaliCombos::asThePassShowsIt(QStringLiteral("Loans given")) + QLatin1Char(':')),
                 qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("Principal")) && !shown.contains(QStringLiteral("Paid between")),
                 qPrintable(shown));
    }

    void newLoanNeedsTheRight()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        LoanWidget page;
        page.refreshData();
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.showLoanDialog());
        // No dialog may be run at all. The refusal comes before the form is built up for the user,
        // and only the message is shown.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to create in the accounts module."));
        QPushButton* add = nullptr;
        // The object name btnPrimary is shared for styling and does not single out a button, so
        // the right one is picked by its text. A renamed button leaves the pointer null, which the
        // check below catches before using it.
        for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
            if (b->text() == QLatin1String("+ Add Loan"))
                add = b;
        QVERIFY(add && !add->isEnabled());
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("loanExport"))->isEnabled());
    }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the moc file has to be
// included after it; otherwise its meta-object would be missing at link time.
ORVANE_TEST_MAIN(TstLoanWidget)
#include "tst_loanwidget.moc"
