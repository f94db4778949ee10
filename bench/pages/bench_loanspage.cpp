// The Loans page of a busy branch: N loans (default 2,000), 12 installments a loan with the
// first half due in the past, a repayment per paid installment (about 11,500 at the default
// size). A page show
// reads the loans once and builds one page of rows; a filter change or a search narrows the
// list that show read. Each figure is the median of 7 runs; the baseline is the same page
// over 20 loans in the same run, so the ratios say how the cost follows the branch's size.
//
// BENCH_GRAB_DIR=<folder>: pictures of the page at 1280x720 and of its dialogs after the
// large fill. BENCH_SAVE_DB=<file>: a copy of the filled database, for the screenshot script.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/loans/loanservice.h"
#include "pages/accounts/loanwidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

namespace {

using namespace Bench;

// Size of the small branch that the ratios divide by. It also splits the ids: the first fill
// writes loans 1 to 20, the second starts at 21, so the two never insert the same loan id.
constexpr int kBaselineLoans = 20;

// Loans firstId .. firstId + count - 1 of the branch, paid from account 1.
bool fillLoanRows(QSqlDatabase db, int branch, int count, int firstId)
{
    // Six months back puts the first due date five months ago. With today 15 July, start is 15
    // January, installment 6 falls due on 15 July and installment 7 on 15 August.
    const QString start = QDate::currentDate().addMonths(-6).toString(Qt::ISODate);
    // The chain stops at the first statement that fails, and main ends the run on false. In the
    // installments insert, i / 12 picks the loan and i % 12 the installment: with firstId 21, i =
    // 30 is loan 23, installment 7, unpaid because 6 is not below its six paid ones. Each
    // installment is 12000 / 12 = 1000 principal and 12% of 12000 over twelve months, 120,
    // interest. Loans 1 to 20 get 2 x 12 + 5 x 4 + 13 x 6 = 122 payments. The payments insert is
    // limited to this call's ids, so a second fill does not pay the first one's loans again.
    return exec(db, QStringLiteral("BEGIN"))
        && exec(db, series(count, firstId) + QStringLiteral(
                        "INSERT INTO loans (id, loan_no, loan_type, lender_name, contact, loan_account_no, principal, "
                        "interest_rate, interest_method, tenure_months, frequency, loan_date, first_due_date, "
                        "maturity_date, deposit_account_id, is_old, branch_id, notes, firestore_id) "
                        "SELECT i, 'LN-' || printf('%04d', i), "
                        "CASE i % 3 WHEN 0 THEN 'Loan Given' WHEN 1 THEN 'Bank Loan' ELSE 'Personal Loan' END, "
                        "CASE i % 3 WHEN 0 THEN 'Borrower ' WHEN 1 THEN 'Bank ' ELSE 'Lender ' END || i, "
                        "'Contact ' || i, 'AC-' || i, 12000, 12, 'Flat', 12, 'Monthly', '%1', "
                        "date('%1', '+1 months'), date('%1', '+12 months'), 1, 0, %2, '', 'bench-loan-' || i FROM n")
                        .arg(start)
                        .arg(branch))
        // Six installments paid a loan (four where the id is a multiple of 4, which leaves those
        // loans overdue, all twelve where it ends in 7, which closes them); one repayment per
        // paid installment on its due date (today for one paid ahead), so the schedule and the
        // history agree.
        && exec(db, series(count * 12, 0) + QStringLiteral(
                        "INSERT INTO loan_installments (loan_id, seq, due_date, principal_due, interest_due, "
                        "principal_paid, interest_paid, branch_id) SELECT %1 + i / 12, i % 12 + 1, "
                        "date('%2', '+' || (i % 12 + 1) || ' months'), 1000, 120, "
                        "CASE WHEN i % 12 < (CASE WHEN (%1 + i / 12) % 10 = 7 THEN 12 WHEN (%1 + i / 12) % 4 = 0 "
                        "THEN 4 ELSE 6 END) THEN 1000 ELSE 0 END, "
                        "CASE WHEN i % 12 < (CASE WHEN (%1 + i / 12) % 10 = 7 THEN 12 WHEN (%1 + i / 12) % 4 = 0 "
                        "THEN 4 ELSE 6 END) THEN 120 ELSE 0 END, %3 FROM n")
                        .arg(firstId)
                        .arg(start)
                        .arg(branch))
        && exec(db, QStringLiteral(
                        "INSERT INTO loan_payments (loan_id, pay_date, account_id, total_amount, principal_amount, "
                        "interest_amount, reference, note, is_opening, branch_id, firestore_id) SELECT loan_id, "
                        "MIN(due_date, date('now')), 1, principal_paid + interest_paid, principal_paid, interest_paid, 'R-' || id, "
                        "'Installment ' || seq, 0, branch_id, 'bench-pay-' || id FROM loan_installments "
                        "WHERE branch_id=%1 AND loan_id>=%2 AND loan_id<%3 AND principal_paid>0 ORDER BY id")
                        .arg(branch)
                        .arg(firstId)
                        .arg(firstId + count))
        && exec(db, QStringLiteral("COMMIT")) && exec(db, QStringLiteral("ANALYZE"));
}

// The rows a rebuild replaces are deleted by the event loop right after it; each run
// includes that, as it would between two keystrokes.
void settleLoanPage()
{
    // main never enters app.exec(), so widgets handed to deleteLater() would pile up from run to
    // run, and their cost would be missing from the figures, if their deletion were not forced
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One pass of measureLoansPage, in milliseconds. main keeps one of these for the small branch and
// one for the large, and prints them field by field as pairs.
struct LoansPageFigures
{
    double listLoans = 0.0; // the floor of a show: the one read of the branch's loans
    // The service's sums from 1 January of this year to today, read without the page.
    double periodSums = 0.0;
    double paymentTotals = 0.0;
    double show = 0.0;
    // From here to historyNextPage, apart from the two tab shows, the figures time a change made
    // on a tab that is already open, so they leave out the refresh that a show includes.
    double filter = 0.0;
    double search = 0.0;
    double nextPage = 0.0;
    double historyShow = 0.0; // switching to the tab after a refresh: totals + one page
    double historySearch = 0.0;
    double historyNextPage = 0.0;
    // This and reportShow are timed by tabShowMs, like historyShow: the refresh before the switch
    // is left out of the figure.
    double scheduleShow = 0.0;
    double reportShow = 0.0;
    double reportPeriod = 0.0;
    double repaymentDialog = 0.0; // opening it (read the loan, build, check), then cancel
    // Opened and then cancelled, like the repayment dialog, so neither figure includes a save.
    double detailsDialog = 0.0;
};

// Median of 7 switches to the tab, each after a refresh that left it to be rebuilt.
double tabShowMs(LoanWidget& page, QTabWidget* tabs, int index)
{
    // The runs are timed by hand because each needs a step back to tab 0 and a refresh that must
    // stay off the clock.
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        // QTabWidget signals a change only when the index really changes, so the page has to leave
        // the measured tab before each run. For the same reason index must not be 0.
        tabs->setCurrentIndex(0);
        page.refreshData();
        // Clears what the refresh left for deletion before the clock starts, so that the tab
        // switch is not charged for it.
        settleLoanPage();
        QElapsedTimer t;
        t.start();
        tabs->setCurrentIndex(index);
        settleLoanPage();
        runs.push_back(msSince(t));
    }
    return median(runs);
}

// Both pagers name their buttons pageNext and pagePrev, so the search starts at the bar; from the
// page it could return the other list's button. The result is null when either name is not found,
// and measureLoansPage uses it directly, so the names must match the page's.
QPushButton* pagerButton(LoanWidget& page, const char* bar, const char* name)
{
    auto* frame = page.findChild<QFrame*>(QLatin1String(bar));
    return frame ? frame->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// The search pause of a line edit's tab: the single-shot timer its text restarts.
void pressAfterPause(LoanWidget& page, QLineEdit* search, const QString& text)
{
    // A line edit signals only a real change of text, so setting the text it already holds would
    // not restart the pause. The callers therefore alternate between two texts.
    search->setText(text);
    // Emitting timeout by hand runs the search before this function returns, with no waiting in
    // the figure. The lookup covers the whole page, so another single-shot timer that happens to
    // be running is fired as well.
    for (QTimer* t : page.findChildren<QTimer*>()) {
        if (t->isSingleShot() && t->isActive())
            QMetaObject::invokeMethod(t, "timeout");
    }
}

// Runs the same sequence on the small and the large branch. Each filter or search is put back
// before the next figure, so that paging and the tab shows start from the full list rather than
// from a narrowed one.
LoansPageFigures measureLoansPage(LoanWidget& page)
{
    LoansPageFigures f;
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("loanTabs"));
    tabs->setCurrentIndex(0);
    // Called on the service directly, so this is the read without any widget work; comparing it
    // with show tells how much of a show goes into building rows.
    f.listLoans = timeMedian(7, [] { LoanService::listLoans(); });
    const QDate today = QDate::currentDate();
    f.periodSums = timeMedian(7, [&] { LoanService::periodPaymentSums(QDate(today.year(), 1, 1), today); });
    f.paymentTotals = timeMedian(7, [] { LoanService::paymentTotals(0, QDate(), QDate(), QString()); });
    // Has to come before the filter, search and paging figures: on the second pass this refresh is
    // what brings the newly filled loans into a page that was built over the baseline.
    f.show = timeMedian(7, [&] {
        page.refreshData();
        settleLoanPage();
    });
    auto* type = page.findChild<QComboBox*>(QStringLiteral("loanFilterType"));
    // Stepping before use makes the first run leave entry 0, and the remainder wraps at the end:
    // four entries would give 1, 2, 3, 0, 1, 2, 3. Each run is then a real change of the filter.
    int step = 0;
    f.filter = timeMedian(7, [&] {
        type->setCurrentIndex(++step % type->count());
        settleLoanPage();
    });
    type->setCurrentIndex(0);
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("loanSearch"));
    // The keystroke itself only restarts the pause; what follows the pause is measured.
    f.search = timeMedian(7, [&] {
        // The box starts empty, so the runs search for 1, 2, 1 and so on, ending on 1. The median
        // is taken over both texts.
        pressAfterPause(page, search, search->text() == QLatin1String("1") ? QStringLiteral("2") : QStringLiteral("1"));
        settleLoanPage();
    });
    // The empty text needs its pause fired too; otherwise the list would still be narrowed to the
    // last search when paging is measured.
    pressAfterPause(page, search, QString());
    QPushButton* next = pagerButton(page, "loanPageBar", "pageNext");
    QPushButton* prev = pagerButton(page, "loanPageBar", "pagePrev");
    f.nextPage = timeMedian(7, [&] {
        // At the last page the runs turn back one page and then forward again, so each still
        // changes the page. Clicking a disabled button does nothing in Qt, so where both are
        // disabled the figure holds no rebuild.
        if (next->isEnabled())
            next->click();
        else
            prev->click();
        settleLoanPage();
    });

    f.historyShow = tabShowMs(page, tabs, 1);
    auto* histSearch = page.findChild<QLineEdit*>(QStringLiteral("histSearch"));
    f.historySearch = timeMedian(7, [&] {
        // The fill gives each payment the reference R- followed by its installment's id, so these
        // texts match real references.
        pressAfterPause(page, histSearch, histSearch->text() == QLatin1String("R-1") ? QStringLiteral("R-2")
                                                                                    : QStringLiteral("R-1"));
        settleLoanPage();
    });
    pressAfterPause(page, histSearch, QString());
    QPushButton* histNext = pagerButton(page, "histPageBar", "pageNext");
    QPushButton* histPrev = pagerButton(page, "histPageBar", "pagePrev");
    f.historyNextPage = timeMedian(7, [&] {
        if (histNext->isEnabled())
            histNext->click();
        else
            histPrev->click();
        settleLoanPage();
    });
    f.scheduleShow = tabShowMs(page, tabs, 2);
    f.reportShow = tabShowMs(page, tabs, 3);
    auto* repFrom = page.findChild<QDateEdit*>(QStringLiteral("repFrom"));
    int days = 0;
    f.reportPeriod = timeMedian(7, [&] {
        // Odd runs move the start back a day and even runs move it forward, so the date changes
        // each time while the period stays nearly the same length. From 1 January the runs go to
        // 31 December, 1 January, and so on.
        repFrom->setDate(repFrom->date().addDays(++days % 2 ? -1 : 1));
        settleLoanPage();
    });
    tabs->setCurrentIndex(0);

    // The second loan in the order the service returns them, used for both dialogs. QList::value
    // gives an empty map, and so id 0, if there is no second loan.
    const int someLoan = LoanService::listLoans().value(1).value(QStringLiteral("id")).toInt();
    Dialogs::ScriptedHandler cancel;
    f.repaymentDialog = timeMedian(7, [&] {
        // The answer has to be given before the page opens its dialog, and once for each opening.
        // Rejecting it keeps a repayment from being saved, so each run opens the same loan in the
        // same state.
        cancel.answerDialog(int(QDialog::Rejected));
        page.showRepaymentDialog(someLoan);
        settleLoanPage();
    });
    f.detailsDialog = timeMedian(7, [&] {
        cancel.answerDialog(int(QDialog::Rejected));
        page.showLoanDetails(someLoan);
        settleLoanPage();
    });
    return f;
}

// Works on the filled page after the measurements, so its dialogs and tab changes do not reach the
// figures. It shoots the tabs first, then the dialogs, and last the schedule of one chosen loan.
void grabLoanPictures(QApplication& app, LoanWidget& page, const QString& folder)
{
    QDir().mkpath(folder);
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("loanTabs"));
    // File name parts in the order of the page's tabs. The loop's limit of 4 is the length of this
    // array and has to follow it.
    const char* const names[] = {"loans", "history", "schedule", "report"};
    for (int i = 0; i < tabs->count() && i < 4; ++i) {
        tabs->setCurrentIndex(i);
        // Lets layout and other pending events run before the grab, so the picture shows the
        // settled tab.
        app.processEvents();
        page.grab().save(QDir(folder).filePath(QStringLiteral("tab_%1.png").arg(QLatin1String(names[i]))), "PNG");
    }
    tabs->setCurrentIndex(0);
    Dialogs::ScriptedHandler dialogs;
    // Each dialog at the size it takes on a 1280x720 screen (the offscreen one is smaller),
    // after `prepare` has filled it in.
    auto shoot = [&](const QString& name, const QSize& size, const std::function<void(QDialog*)>& prepare) {
        // The dialog opens only after shoot has returned, so name, size, folder and prepare are
        // captured by value; references to the parameters would be dangling by then.
        dialogs.answerDialog([&app, folder, name, size, prepare](QDialog* dlg) {
            // A widget cannot be resized beyond its maximum, so any limit the dialog has set is
            // lifted before the requested size is applied.
            dlg->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            dlg->resize(size);
            // Some pictures pass nullptr, which makes an empty std::function; calling that would
            // throw.
            if (prepare)
                prepare(dlg);
            dlg->show();
            app.processEvents();
            dlg->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
            dlg->hide();
            return int(QDialog::Rejected);
        });
    };
    shoot(QStringLiteral("dialog_newloan"), QSize(1100, 640), nullptr);
    page.showLoanDialog();
    shoot(QStringLiteral("dialog_newloan_given"), QSize(1100, 640), [](QDialog* dlg) {
        auto* type = dlg->findChild<QComboBox*>(QStringLiteral("comboType"));
        type->setCurrentIndex(type->findText(QStringLiteral("Loan Given")));
        dlg->findChild<QLineEdit*>(QStringLiteral("editLender"))->setText(QStringLiteral("Abdul Karim"));
        auto* method = dlg->findChild<QComboBox*>(QStringLiteral("comboMethod"));
        method->setCurrentIndex(1);
        dlg->findChild<QDoubleSpinBox*>(QStringLiteral("spinRate"))->setValue(10.0);
        dlg->findChild<QDoubleSpinBox*>(QStringLiteral("spinAmount"))->setValue(1250000.0);
    });
    page.showLoanDialog();
    const QList<QVariantMap> loans = LoanService::listLoans();
    // The first loan in the service's order. The repayment, details, edit and schedule pictures
    // all show this one.
    const int overdueLoan = loans.value(0).value(QStringLiteral("id")).toInt();
    shoot(QStringLiteral("dialog_repayment"), QSize(660, 640), [](QDialog* dlg) {
        // Picks the second entry of the account box and then presses btnNext, so the picture shows
        // the dialog as it stands after that click.
        auto* account = dlg->findChild<QComboBox*>(QStringLiteral("comboAccount"));
        account->setCurrentIndex(1);
        dlg->findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
    });
    page.showRepaymentDialog(overdueLoan);
    shoot(QStringLiteral("dialog_collection"), QSize(660, 640), [](QDialog* dlg) {
        dlg->findChild<QDoubleSpinBox*>(QStringLiteral("spinTotal"))->setValue(500.0);
    });
    // One answer was given above, so one dialog is opened and the loop stops. The fill guarantees
    // a match: ids divisible by 3 are of type Loan Given, and loan 3 has only six of its twelve
    // installments paid.
    for (const QVariantMap& loan : loans) {
        if (LoanService::isLoanGiven(loan.value(QStringLiteral("loan_type")).toString())
            && loan.value(QStringLiteral("status")).toString() != QLatin1String("Closed")) {
            page.showRepaymentDialog(loan.value(QStringLiteral("id")).toInt());
            break;
        }
    }
    shoot(QStringLiteral("dialog_details"), QSize(720, 600), nullptr);
    page.showLoanDetails(overdueLoan);
    shoot(QStringLiteral("dialog_edit"), QSize(520, 420), nullptr);
    page.showEditInfoDialog(overdueLoan);
    tabs->setCurrentIndex(2);
    page.openSchedule(overdueLoan);
    app.processEvents();
    page.grab().save(QDir(folder).filePath(QStringLiteral("tab_schedule_loan.png")), "PNG");
    tabs->setCurrentIndex(0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The second fill adds loans - kBaselineLoans rows, so the count has to exceed the baseline;
    // the default of 2,000 adds 1,980.
    const int loans = countArgument(argc, argv, 2000, kBaselineLoans + 1);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    Dialogs::ScriptedHandler dialogs;
    // The accounts come first and with fixed ids, because the fill writes account 1 into each loan
    // and payment. The conditions run left to right, so a branch id of 0 or less ends the run
    // before anything is written.
    if (branch <= 0
        || !exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type, sub_type, branch_id) VALUES "
                                    "(1, 'Cash', 'Asset', 'Cash', %1), (2, 'Dutch-Bangla Bank', 'Asset', 'Bank', %1)")
                         .arg(branch))
        || !exec(db, QStringLiteral("INSERT INTO account_transactions (account_id, type, description, payment_method, "
                                    "reference, debit, credit, branch_id) VALUES (1, 'Opening', 'Opening', 'Cash', "
                                    "'OPEN-1', 0, 5000000, %1), (2, 'Opening', 'Opening', 'Bank', 'OPEN-2', 0, "
                                    "2500000, %1)")
                         .arg(branch))
        || !fillLoanRows(db, branch, kBaselineLoans, 1))
        return 1;

    LoanWidget page;
    page.resize(1280, 720);
    page.show();
    app.processEvents();
    // Has to finish before the second fill, since both passes use the same page and the same
    // database.
    const LoansPageFigures small = measureLoansPage(page);

    QElapsedTimer fillTimer;
    fillTimer.start();
    // Continues at id 21, so at the default size this writes loans 21 to 2000 beside the baseline
    // ones.
    if (!fillLoanRows(db, branch, loans - kBaselineLoans, kBaselineLoans + 1))
        return 1;
    QSqlQuery countPayments(db);
    countPayments.exec(QStringLiteral("SELECT COUNT(*) FROM loan_payments"));
    countPayments.next();
    std::printf("filled %d loans, %d installments, %d payments in %.1f s\n", loans, loans * 12,
                countPayments.value(0).toInt(), msSince(fillTimer) / 1000.0);
    const LoansPageFigures large = measureLoansPage(page);

    if (qEnvironmentVariableIsSet("BENCH_GRAB_DIR"))
        grabLoanPictures(app, page, qEnvironmentVariable("BENCH_GRAB_DIR"));
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        // On a connection of its own: the page's kept statements would stop a vacuum on
        // the data layer's.
        {
            // The inner block destroys the query and this handle before removeDatabase below; Qt
            // warns that the connection is still in use if either is alive at that point.
            QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, QStringLiteral("bench_loans_copy"));
            QSqlQuery q(copy.open() ? copy : QSqlDatabase());
            // SQLite refuses to vacuum into a file that already holds data. Such a failure is only
            // printed, and the figures still follow.
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
            if (!q.exec())
                std::fprintf(stderr, "could not save the database copy: %s\n", qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench_loans_copy"));
    }
    auto line = [](const char* what, double baseline, double big) {
        // The ratio is large over small: 2 ms against 6 ms prints 3.00. The default run has 100
        // times the baseline's loans, so a ratio near 1 means the cost hardly depends on the
        // branch's size.
        std::printf("%-44s %8.2f ms %8.2f ms   ratio %.2f\n", what, baseline, big, ratio(big, baseline));
    };
    std::printf("medians of 7                                   %4d loans %6d loans\n", kBaselineLoans, loans);
    line("listLoans alone (the show's one read)", small.listLoans, large.listLoans);
    line("periodPaymentSums alone (the report's read)", small.periodSums, large.periodSums);
    line("paymentTotals alone (the history's count)", small.paymentTotals, large.paymentTotals);
    line("page show, loans tab (refreshData)", small.show, large.show);
    line("type filter change", small.filter, large.filter);
    line("search, after the pause", small.search, large.search);
    line("next page of the loans list", small.nextPage, large.nextPage);
    line("repayment history shown (totals + a page)", small.historyShow, large.historyShow);
    line("repayment history search, after the pause", small.historySearch, large.historySearch);
    line("next page of the repayment history", small.historyNextPage, large.historyNextPage);
    line("installment schedule shown (one loan)", small.scheduleShow, large.scheduleShow);
    line("report shown (period sums + a page)", small.reportShow, large.reportShow);
    line("report period changed", small.reportPeriod, large.reportPeriod);
    line("repayment dialog opened", small.repaymentDialog, large.repaymentDialog);
    line("loan details opened", small.detailsDialog, large.detailsDialog);
    return 0;
}
