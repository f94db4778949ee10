// The installment page's shell: the page it opens on, the other pages made when first
// opened, switching pages (bad indexes ignored, the form hiding the bars and reading
// nothing), one read per show, the warning badge counted without a cap, the page helpers,
// and the automatic reminders held back without the right.

#include "installmentpagetesting.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "pages/installment/installmentreminders.h"
#include "pages/installment/installmentwidget_p.h"
#include "pages/stylecount.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

// The caption without its count. The badge tests append two spaces and the number in brackets to
// it, so its spacing has to match the button's text character for character.
const QString kShellWarningTab = QStringLiteral("⚠  Installment Warning");

// Statements of the warning count: the badge's one read.
int shellBadgeReads(const StatementCounter& counter)
{
    // Recognises the badge's query by a piece of its SQL. If that query loses the words GROUP BY
    // level, this returns 0, and the checks that expect 0 then prove nothing.
    return counter.count(QStringLiteral("GROUP BY level"));
}

} // namespace

// The session is opened once and reset before each test and each data row, so tests can insert the
// same contract ids without meeting each other's rows. They read the page's members directly, and
// most make their own page on the stack.
class TstInstallmentShell : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can take an open
    // session for granted.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    // Drops the member env after the last test. The call in init() is the session's own reset(),
    // which is a different thing and runs before every test.
    void cleanupTestCase() { m_session.env.reset(); }

    // Built in the window, the dashboard's cards and tables are made in their places: no
    // widget of the page is styled again by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new InstallmentWidget(host); }, 2);
        // Without this floor a page that made no widgets would pass, since nothing would have been
        // styled twice.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    void aNewPageOpensOnTheDashboardWithoutReadingIt()
    {
        // Attached before the page exists, so reads made in its constructor are counted too.
        StatementCounter counter(Sf::dm().database());
        // A counter that is not attached would also report 0, and the check below would pass for
        // the wrong reason.
        QVERIFY(counter.isAttached());
        InstallmentWidget page;
        QCOMPARE(shellBadgeReads(counter), 0);
        QCOMPARE(page.stack->count(), 6);
        QCOMPARE(page.stack->currentIndex(), InstPage::kDashboardPage);
        QVERIFY(page.tabButtons.at(0)->isChecked());
        QCOMPARE(page.tabButtons.at(0)->text(), QStringLiteral("📊  Dashboard"));
        // isHidden() rather than !isVisible(): the page is never shown in this test, so
        // isVisible() would be false for every child. isHidden() tells whether the widget itself
        // was hidden.
        QVERIFY(!page.topBar->isHidden());
        QVERIFY(!page.tabBarFrame->isHidden());
        // Five tabs for six pages: the form has a place in the stack but no tab.
        QCOMPARE(page.tabGroup->buttons().size(), 5);
        // A button's id equals its place in tabButtons, and for the tabbed pages also the page
        // index. The tests below rely on this when they write tabButtons.at(InstPage::kListPage).
        for (int id = 0; id < 5; ++id)
            QCOMPARE(page.tabGroup->id(page.tabButtons.at(id)), id);
        QCOMPARE(page.btnTabWarning, page.tabButtons.at(2));
        QCOMPARE(page.btnNewSale->text(), QStringLiteral("+  New Installment Sale"));
        // Only the dashboard is made: the other tabs and the form wait in their places.
        QCOMPARE(page.stack->widget(InstPage::kDashboardPage), page.dashPage);
        // Walks the indexes from the list to the form, so these constants must stay consecutive,
        // with the dashboard outside the range.
        for (int i = InstPage::kListPage; i <= InstPage::kFormPage; ++i)
            QVERIFY2(!page.isPageBuilt(i), qPrintable(QString::number(i)));
        // The pointers stay null until their page is made, so code that touches one of them has to
        // have its page built first.
        QVERIFY(!page.listPage && !page.warnPage && !page.collectPage && !page.histPage && !page.formPage);
        QVERIFY(!page.customerCombo && !page.listTable && !page.collectScheduleTable);
    }

    void eachPageIsMadeWhenFirstOpened()
    {
        InstallmentWidget page;
        page.resize(1000, 640);
        page.show();
        // The isVisible() check in the loop needs this: a child counts as visible only when its
        // window is shown too.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const qsizetype unopened = page.findChildren<QWidget*>().size();
        struct Opened
        {
            int index;
            // A pointer to a member, not the member's value: the value is still null when the
            // table is filled and has to be read after the page is made.
            QWidget* InstallmentWidget::*page;
        };
        const Opened opened[] = {{InstPage::kListPage, &InstallmentWidget::listPage},
                                 {InstPage::kWarningPage, &InstallmentWidget::warnPage},
                                 {InstPage::kCollectionPage, &InstallmentWidget::collectPage},
                                 {InstPage::kHistoryPage, &InstallmentWidget::histPage},
                                 {InstPage::kFormPage, &InstallmentWidget::formPage}};
        // Carried from one round to the next, so each page has to add widgets of its own to the
        // total left by the page before it.
        qsizetype before = unopened;
        for (const Opened& o : opened) {
            page.setPage(o.index);
            QVERIFY(page.isPageBuilt(o.index));
            QWidget* made = page.*o.page;
            // The made page sits inside the widget the stack holds at that index. The dashboard
            // differs: there the stack's widget is dashPage itself.
            QVERIFY(made);
            // In the stack's place of its index, shown and no placeholder.
            QCOMPARE(made->parentWidget(), page.stack->widget(o.index));
            QCOMPARE(page.stack->currentIndex(), o.index);
            QVERIFY(made->isVisible());
            QVERIFY(!made->findChild<QLabel*>(QStringLiteral("placeholderNote")));
            const qsizetype now = page.findChildren<QWidget*>().size();
            QVERIFY2(now > before, qPrintable(QStringLiteral("%1 after %2").arg(now).arg(before)));
            before = now;
            // Opened again it is the same page.
            page.setPage(InstPage::kDashboardPage);
            // The visit to the dashboard in between makes this a real switch back. A page made a
            // second time would show as another pointer or a higher widget count.
            page.setPage(o.index);
            QCOMPARE(page.*o.page, made);
            QCOMPARE(page.findChildren<QWidget*>().size(), now);
        }
        // The page as first shown holds well under half of what it holds with every part made.
        QVERIFY2(unopened * 2 < before, qPrintable(QStringLiteral("%1 of %2").arg(unopened).arg(before)));
    }

    void showingThePageReadsOnceThroughTheMainWindowsRefresh()
    {
        InstallmentWidget page;
        // Made after the page, so statements run by the constructor stay out of the count.
        StatementCounter counter(Sf::dm().database());
        // The main window shows the page, then refreshes it.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Called without a text, count() takes in all statements, so showing the page may not read
        // anything at all. The badge's read belongs to refreshData().
        QCOMPARE(counter.count(), 0);
        page.refreshData();
        QCOMPARE(shellBadgeReads(counter), 1);
        // A refresh must not touch the table of sent reminders either; any statement naming it
        // would be counted here.
        QCOMPARE(counter.count(QStringLiteral("sms_reminders_sent")), 0);
        page.hide();
        // Starts again from 0, so that the second show is measured without the read of the refresh
        // above.
        counter.clear();
        page.show();
        QCOMPARE(counter.count(), 0);
    }

    void theFormHidesTheBarsAndReloadsNothing()
    {
        InstallmentWidget page;
        // Made once, it lists its accounts; from then on a switch to it reads nothing.
        QVERIFY(page.builtPage(InstPage::kFormPage));
        StatementCounter counter(Sf::dm().database());
        page.setPage(InstPage::kFormPage);
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);
        QVERIFY(page.topBar->isHidden());
        QVERIFY(page.tabBarFrame->isHidden());
        QCOMPARE(counter.count(), 0);
        page.setPage(InstPage::kHistoryPage);
        QVERIFY(!page.topBar->isHidden());
        QVERIFY(!page.tabBarFrame->isHidden());
        QVERIFY(page.tabButtons.at(InstPage::kHistoryPage)->isChecked());
        // The first read since the counter was attached: the switch to the form made none, and
        // leaving it brings back the bars and reads the badge once.
        QCOMPARE(shellBadgeReads(counter), 1);
        // A tab click goes the same way: with nothing changed the badge shows its kept count,
        // and a change is read at the next click.
        page.tabButtons.at(InstPage::kListPage)->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        QCOMPARE(shellBadgeReads(counter), 1);
        // The row goes straight into the database without the page being told. The next tab click
        // has to notice the change by itself, which takes the count from 1 to 2.
        QVERIFY(Ipt::instContract(QStringLiteral("IC-9")));
        page.tabButtons.at(InstPage::kHistoryPage)->click();
        QCOMPARE(shellBadgeReads(counter), 2);
        // The collection page opens on the contract named, while it can take money.
        page.openCollection(QStringLiteral("IC-9"));
        QCOMPARE(page.stack->currentIndex(), InstPage::kCollectionPage);
        QCOMPARE(page.collectContractId, QStringLiteral("IC-9"));
    }

    void badIndexesChangeNothing_data()
    {
        QTest::addColumn<int>("index");
        // The stack holds pages 0 to 5, so 6 is the first index that is out of range and catches a
        // check that is off by one.
        QTest::newRow("past the end") << 6;
        QTest::newRow("negative") << -1;
        QTest::newRow("far off") << 1000;
    }

    void badIndexesChangeNothing()
    {
        QFETCH(int, index);
        InstallmentWidget page;
        // Starts on the list and not on the dashboard, so a bad index that fell back to page 0
        // would be noticed.
        page.setPage(InstPage::kListPage);
        // Attached after the switch to the list, whose own reads would otherwise count against the
        // bad index.
        StatementCounter counter(Sf::dm().database());
        page.setPage(index);
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        QVERIFY(page.tabButtons.at(InstPage::kListPage)->isChecked());
        QVERIFY(!page.topBar->isHidden());
        QCOMPARE(counter.count(), 0);
    }

    void theBadgeCountsContractsThatNeedAttention()
    {
        // Two overdue contracts (one with two overdue installments), one due in 5 days.
        QVERIFY(Ipt::instContract(QStringLiteral("IC-1")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-1"), 1, -20));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-1"), 2, -3));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-2"), QStringLiteral("Overdue")));
        // 400 of 1000 paid leaves 600, so a partly paid installment still makes its contract
        // count.
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-2"), 1, -1, 1000, 400, QStringLiteral("Partial")));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-3")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-3"), 1, 5));
        // Not counted: due in 8 days, paid, a cent short, a finished or a Draft contract.
        QVERIFY(Ipt::instContract(QStringLiteral("IC-4")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-4"), 1, 8));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-5")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-5"), 1, -4, 1000, 1000, QStringLiteral("Paid")));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-6")));
        // 1000 less 999.995 leaves 0.005, under a cent. The contract is left out although its
        // installment still says Partial.
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-6"), 1, -4, 1000, 999.995, QStringLiteral("Partial")));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-7"), QStringLiteral("Completed")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-7"), 1, -4));
        QVERIFY(Ipt::instContract(QStringLiteral("IC-8"), QStringLiteral("Draft")));
        // Due in 2 days, well within the time that counts for IC-3, so only the Draft status keeps
        // this contract out.
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-8"), 1, 2));

        InstallmentWidget page;
        page.refreshData();
        // IC-1, IC-2 and IC-3. IC-1 has two late installments and still adds one, because
        // contracts are counted and not installments.
        QCOMPARE(page.warningCount, 3);
        QCOMPARE(page.btnTabWarning->text(), kShellWarningTab + QStringLiteral("  (3)"));
        QVERIFY(page.btnTabWarning->property("alert").toBool());

        // Pays every installment behind the page's back but leaves the contracts alone. IC-2 keeps
        // its status Overdue and the badge still falls to 0, so the count follows what is left to
        // pay.
        Sf::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=amount_due, status='Paid'"));
        page.setPage(InstPage::kWarningPage);
        QCOMPARE(page.warningCount, 0);
        // At zero the caption stands alone, without a "(0)", and the alert property goes off with
        // it.
        QCOMPARE(page.btnTabWarning->text(), kShellWarningTab);
        QVERIFY(!page.btnTabWarning->property("alert").toBool());
    }

    void theBadgeHasNoCap()
    {
        // The recursion adds a row while i is below 5001, so it ends with exactly 5001 contracts,
        // IC-1 to IC-5001.
        Sf::exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
            "INSERT INTO installment_contracts (contract_id, contract_no, customer_name, status, outstanding) "
            "SELECT 'IC-' || i, 'NO-' || i, 'Customer ' || i, 'Active', 1000 FROM n"));
        // One unpaid installment for each contract in the table, so the expected count holds only
        // if the table was empty before the insert above. The single placeholder is the due date,
        // two days ago.
        Sf::exec(QStringLiteral(
            "INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, amount_due, amount_paid, "
            "status) SELECT 'S-' || contract_id, contract_id, 1, ?, 1000, 0, 'Pending' FROM installment_contracts"),
            {Ipt::instDay(-2)});
        InstallmentWidget page;
        page.refreshData();
        QCOMPARE(page.btnTabWarning->text(), kShellWarningTab + QStringLiteral("  (5001)"));
    }

    void theCollectableTestIsExact_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("outstanding");
        QTest::addColumn<bool>("collectable");
        // One cent is the smallest sum that can be collected: 0.01 passes and 0.009 in the next
        // row does not.
        QTest::newRow("Active, a cent") << QStringLiteral("Active") << 0.01 << true;
        QTest::newRow("Active, under a cent") << QStringLiteral("Active") << 0.009 << false;
        QTest::newRow("Overdue") << QStringLiteral("Overdue") << 500.0 << true;
        QTest::newRow("Completed") << QStringLiteral("Completed") << 100.0 << false;
        // The status is matched with its case, so "active" is not collectable even with 100
        // outstanding.
        QTest::newRow("lower case") << QStringLiteral("active") << 100.0 << false;
        QTest::newRow("Draft") << QStringLiteral("Draft") << 100.0 << false;
    }

    void theCollectableTestIsExact()
    {
        QFETCH(QString, status);
        QFETCH(double, outstanding);
        QFETCH(bool, collectable);
        QCOMPARE(InstPage::isCollectable(status, outstanding), collectable);
    }

    void tableMoneyHasTwoDecimalsAfterTheCurrencyPrefix()
    {
        DatabaseManager& dm = Sf::dm();
        dm.setCurrencySymbol(QStringLiteral("BDT"));
        QCOMPARE(InstPage::moneyZero(1234.5), QStringLiteral("৳ 1,234.50"));
        // The minus stands after the prefix, next to the digits.
        QCOMPARE(InstPage::moneyZero(-5), QStringLiteral("৳ -5.00"));
        QCOMPARE(InstPage::moneyZero(0), QStringLiteral("৳ 0.00"));
        // A currency written after amounts gives no prefix and no sign.
        dm.setCurrencySymbol(QStringLiteral("SAR"));
        QCOMPARE(InstPage::moneyZero(1234.5), QStringLiteral("1,234.50"));
        // Sets the code back to BDT, since it was changed on the database manager and not on
        // anything local to this test.
        dm.setCurrencySymbol(QStringLiteral("BDT"));
    }

    void theHelpersBuildTheirPieces()
    {
        QWidget host;
        const ListPageKit::PageBar bar = InstPage::pagerBar(&host);
        QCOMPARE(bar.frame->objectName(), QStringLiteral("instPager"));
        QCOMPARE(bar.pageSize->count(), 4);
        QCOMPARE(bar.pageSize->currentText(), QStringLiteral("25"));
        // The size is held twice, as the text shown and as a number in the item's data; the two
        // have to agree.
        QCOMPARE(bar.pageSize->currentData().toInt(), 25);
        QCOMPARE(bar.pageSize->width(), 80);
        QCOMPARE(bar.info->text(), QStringLiteral("Page 1 of 1"));
        QCOMPARE(bar.prev->text(), QStringLiteral("‹ Prev"));
        QCOMPARE(bar.next->text(), QStringLiteral("Next ›"));

        QTableWidgetItem* plain = InstPage::cell(QStringLiteral("<b>Karim</b>"));
        QCOMPARE(plain->toolTip(), QStringLiteral("<b>Karim</b>"));
        QVERIFY(!plain->font().bold());
        QTableWidgetItem* red = InstPage::cell(QStringLiteral("5"), true, Qt::AlignCenter, QStringLiteral("#dc2626"));
        QVERIFY(red->font().bold());
        QCOMPARE(Qt::Alignment(red->textAlignment()), Qt::Alignment(Qt::AlignCenter));
        QCOMPARE(red->foreground().color(), QColor(QStringLiteral("#dc2626")));
        // The items were never put in a table, which would have taken ownership of them, so they
        // are deleted by hand.
        delete plain;
        delete red;

        auto* menu = new QMenu(&host);
        menu->addAction(QStringLiteral("View"));
        QPushButton* toggle = InstPage::toggleButton(menu, &host);
        QCOMPARE(toggle->text(), QStringLiteral("⋯  Actions  ▾"));
        QCOMPARE(toggle->size(), QSize(112, 30));
        QCOMPARE(toggle->menu(), menu);
        // The menu's signals are sent by hand, so the button's open property can be checked
        // without popping up a menu.
        emit menu->aboutToShow();
        QVERIFY(toggle->property("open").toBool());
        emit menu->aboutToHide();
        QVERIFY(!toggle->property("open").toBool());
        // Made without a parent, so the scoped pointer has to free it; the toggle above was given
        // the host.
        QScopedPointer<QPushButton> quick(InstPage::quickButton(QStringLiteral("Collect"), QStringLiteral("#fff"),
                                                                QStringLiteral("#16a34a"), QStringLiteral("#15803d"), 80));
        QCOMPARE(quick->size(), QSize(80, 30));
    }

    void remindersWaitForTheRightAndForOpenDialogs()
    {
        InstallmentReminderRun run;
        // No business signed in: allowed, and the helper itself finds nothing to send.
        QVERIFY(InstallmentReminderRun::permitted());
        // 0 means the run took place and sent nothing, while -1 below means it was held back.
        // Callers have to tell the two apart.
        QCOMPARE(run.runNow(), 0);
        QDialog dialog;
        // Modality has to be set before show() to take effect. show() returns at once, where
        // exec() would block the test.
        dialog.setModal(true);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget());
        QCOMPARE(run.runNow(), -1);
        dialog.hide();
        // The dialog has to be gone before the check of the right, or the -1 below could come from
        // the dialog instead.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        QVERIFY(!InstallmentReminderRun::permitted());
        StatementCounter counter(Sf::dm().database());
        QCOMPARE(run.runNow(), -1);
        // Without the right the run stops before its first statement, so not even the due
        // installments are looked up.
        QCOMPARE(counter.count(), 0);
    }
};

ORVANE_TEST_MAIN(TstInstallmentShell)
#include "tst_installmentshell.moc"
