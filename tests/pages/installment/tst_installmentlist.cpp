// The contract list: its rows and figures, the status chips and the pager, the search
// pause, the export of every matching contract; and the row actions (what a contract
// offers, the permission gates, collect, edit and delete with its sale).

#include "installmenttabstesting.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

namespace Ipt = InstPageTest;
namespace Itt = InstTabsTest;
namespace Sf = SaleFixture;

// Column positions in the list table; they have to move along with the page's columns. The tests
// use two more as bare numbers: 0 for the running number, or the placeholder text, and 3 for the
// customer.
enum { kListContract = 1, kListCollected = 7, kListOutstanding = 8, kListProgress = 9, kListNextDue = 10,
       kListStatus = 11, kListAction = 12 };

// `n` running contracts straight into the table, numbered NO-00001 on (the newest last),
// each owing `outstanding` of a sale of `saleTotal`.
bool listBulk(int n, double saleTotal = 1500000.5, double outstanding = 1000)
{
    // The recursive query counts from 1 to n, so one statement fills the table; n must be at least
    // 1, as the first row is made in any case. The number is padded to five digits, which lets the
    // tests search by a prefix such as NO-0001. `outstanding` is bound twice, as the obligation
    // and as what is still owed, so nothing counts as collected. No date is set, and the export
    // shows those cells empty.
    return Sf::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                   "customer_phone, status, sale_total, total_obligation, outstanding, "
                                   "installment_count) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                   "WHERE i<?) SELECT 'BULK-'||i, printf('NO-%05d', i), 'Bulk '||i, '0170', 'Active', "
                                   "?, ?, ?, 1 FROM n"),
                    {n, saleTotal, outstanding, outstanding});
}

// Returns the file as plain lines, the header first, or an empty list if it cannot be opened. It
// splits at every line feed, even inside quotes, so it suits only data without line breaks in a
// cell.
QStringList listCsvLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Drops a byte order mark if decoding left one, and then the carriage returns, so lines
    // compare as plain text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A file that ends in a line break yields one empty piece at the end. Only that one goes, so
    // the size is the header plus the exported rows, and a blank row elsewhere would still be
    // noticed.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Contracts are made by tabsContract() where schedules matter and by listBulk() where only the
// number of rows does. Tests that switch to a waiter or cashier do not switch back: the reset in
// init() signs the admin in again before the next one.
class TstInstallmentList : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void noContractShowsOnePlaceholderRow()
    {
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        QCOMPARE(page.listTable->rowCount(), 1);
        QCOMPARE(Itt::tabsText(page.listTable, 0, 0), QStringLiteral("No installment contracts found"));
        // The message lies in column 0 and is stretched over all 13 columns, so a new column has
        // to widen the span too.
        QCOMPARE(page.listTable->columnSpan(0, 0), 13);
        // Without flags the row can be neither selected nor enabled, so it does not pass for a
        // contract.
        QCOMPARE(page.listTable->item(0, 0)->flags(), Qt::NoItemFlags);
        QCOMPARE(page.listCountLabel->text(), QStringLiteral("0 contracts"));
        QCOMPARE(page.listPager.bar.info->text(), QStringLiteral("Page 1 of 1"));
        QVERIFY(!page.listPager.bar.prev->isEnabled());
        QVERIFY(!page.listPager.bar.next->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        // There is no contract behind this row, so a double-click on it must open nothing. The
        // signal is emitted by hand because the disabled item is not one to click.
        emit page.listTable->cellDoubleClicked(0, 0);
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // Makes one contract for each status it needs, checks the cells row by row, then presses the
    // chips. The list shows the newest first, so the order of creation fixes the row numbers:
    // Draft is 0, Fine 1 and Late 2.
    void rowsShowTheirFiguresAndTheChipsFilterOnTheShownStatus()
    {
        // Two installments of 1000 overdue, one to come; one contract due later; a Draft.
        const QString late = Itt::tabsContract(QStringLiteral("Late"), {1000, 1000, 1000}, {-40, -10, 20});
        const QString fine = Itt::tabsContract(QStringLiteral("Fine"), {500}, {30});
        const QString draft = Itt::tabsContract(QStringLiteral("Draft"), {700}, {30}, true);
        QVERIFY(!late.isEmpty() && !fine.isEmpty() && !draft.isEmpty());
        // What the down payment brought in is not a collection.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET down_payment=300, amount_paid=200 "
                                        "WHERE contract_id=?"),
                         {fine}));
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        QCOMPARE(page.listCountLabel->text(), QStringLiteral("3 contracts"));
        QCOMPARE(Itt::tabsColumn(page.listTable, 3), (QStringList{"Draft", "Fine", "Late"}));
        const int row = 2;
        QCOMPARE(Itt::tabsText(page.listTable, row, 0), QStringLiteral("3"));
        // The visible text is the contract number; the id that the actions need is kept under
        // UserRole in the same cell.
        QCOMPARE(page.listTable->item(row, kListContract)->data(Qt::UserRole).toString(), late);
        QCOMPARE(Itt::tabsPill(page.listTable, row, kListStatus), QStringLiteral("Overdue"));
        // The next due date is the earliest one unpaid, 40 days back, not the coming one in 20
        // days, and being past it is drawn in red.
        QCOMPARE(Itt::tabsText(page.listTable, row, kListNextDue), Ipt::instDay(-40));
        QCOMPARE(page.listTable->item(row, kListNextDue)->foreground().color(), QColor(QStringLiteral("#DC2626")));
        QCOMPARE(Itt::tabsText(page.listTable, row, kListOutstanding), InstPage::moneyZero(3000));
        auto* bar = page.listTable->cellWidget(row, kListProgress)->findChild<QProgressBar*>();
        QVERIFY(bar);
        // Installments paid out of all three; none has been paid yet.
        QCOMPARE(bar->text(), QStringLiteral("0 / 3"));
        QVERIFY(Itt::tabsButton(page.listTable, row, kListAction, QStringLiteral("instQuickCollect")));
        // Collected is the amount paid less the down payment. Here that is 200 - 300 = -100, and
        // the column shows 0 instead of a negative sum.
        QCOMPARE(Itt::tabsText(page.listTable, 1, kListCollected), InstPage::moneyZero(0));
        QCOMPARE(Itt::tabsText(page.listTable, 1, kListNextDue), Ipt::instDay(30));
        QCOMPARE(Itt::tabsPill(page.listTable, 1, kListStatus), QStringLiteral("Active"));
        QCOMPARE(Itt::tabsText(page.listTable, 0, kListNextDue), Ipt::instDay(30));
        // A Draft shows its due date like the others but has no quick collect button, since it
        // cannot be collected on before it is confirmed.
        QVERIFY(!Itt::tabsButton(page.listTable, 0, kListAction, QStringLiteral("instQuickCollect")));

        // Each pair is a chip's id and the customers it should leave. Chip 3 matches none of the
        // three contracts and brings up the placeholder. Chip 0, which shows all, comes last, so
        // the list is full again for the count after the loop.
        const QList<std::pair<int, QStringList>> chips = {
            {1, {"Fine"}}, {2, {"Late"}}, {3, {"No installment contracts found"}}, {4, {"Draft"}}, {0, {"Draft", "Fine", "Late"}}};
        for (const auto& [id, customers] : chips) {
            page.statusChips->button(id)->click();
            // The placeholder is written in column 0 and customer names in column 3, so the column
            // to read depends on which one is expected.
            const int column = customers.first().startsWith(QLatin1String("No ")) ? 0 : 3;
            QCOMPARE(Itt::tabsColumn(page.listTable, column), customers);
        }
        QCOMPARE(page.listCountLabel->text(), QStringLiteral("3 contracts"));
        page.statusChips->button(4)->click();
        QCOMPARE(page.listCountLabel->text(), QStringLiteral("1 contract"));

        // A double-click opens the invoice of the row's contract.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(int(QDialog::Rejected));
        // The Draft chip is still on, so row 0 is the Draft. The column clicked makes no
        // difference to which contract is opened.
        emit page.listTable->cellDoubleClicked(0, 5);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY(dialogs.last().title.endsWith(Itt::tabsContractNo(draft)));
    }

    // Uses 26 contracts, one more than a page of 25 holds, so the second page has a single row.
    // That row shows that the running number goes on across pages and that the oldest contract
    // comes last.
    void thePagerAndTheSearchPauseGoBackToTheFirstPage()
    {
        QVERIFY(listBulk(26));
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        QCOMPARE(page.listTable->rowCount(), 25);
        QCOMPARE(page.listPager.bar.info->text(), QStringLiteral("Page 1 of 2"));
        page.listPager.bar.next->click();
        QCOMPARE(page.listPager.bar.info->text(), QStringLiteral("Page 2 of 2"));
        QVERIFY(!page.listPager.bar.next->isEnabled());
        QCOMPARE(page.listTable->rowCount(), 1);
        QCOMPARE(Itt::tabsText(page.listTable, 0, 0), QStringLiteral("26"));
        QCOMPARE(Itt::tabsText(page.listTable, 0, kListContract), QStringLiteral("NO-00001"));

        // Typing reads nothing until the pause is over, then one count and one page.
        StatementCounter counter(Sf::dm().database());
        page.searchEdit->setText(QStringLiteral("NO-0001"));
        QCOMPARE(counter.count(), 0);
        // "NO-0001" matches NO-00010 to NO-00019, ten contracts. The retry runs the event loop,
        // which the pause needs in order to end.
        QTRY_COMPARE(page.listCountLabel->text(), QStringLiteral("10 contracts"));
        QCOMPARE(counter.count(QStringLiteral("installment_contracts")), 2);
        // The search was typed on the second page, and its ten matches fill only one, so keeping
        // the old page would show nothing. `page` counts from 0 while the label counts from 1.
        QCOMPARE(page.listPager.page, 0);
        QCOMPARE(page.listPager.bar.info->text(), QStringLiteral("Page 1 of 1"));
        page.searchEdit->clear();
        // Emptying the field goes through the same pause as typing, hence the retry here too.
        QTRY_COMPARE(page.listCountLabel->text(), QStringLiteral("26 contracts"));
        // A new page size takes effect at once, without a pause, so plain comparisons do: 26
        // contracts at 10 a page make 3 pages.
        page.listPager.bar.pageSize->setCurrentIndex(page.listPager.bar.pageSize->findData(10));
        QCOMPARE(page.listTable->rowCount(), 10);
        QCOMPARE(page.listPager.bar.info->text(), QStringLiteral("Page 1 of 3"));
    }

    // Exports the whole list, then a filtered one, and then cancels. Only the contracts' order and
    // the filter come from the screen; the page size must not limit the file.
    void theExportWritesEveryMatchingContractWithFixedDecimalsAndSafeCells()
    {
        // More contracts than the export reads at a time, and more than a page.
        QVERIFY(listBulk(2050));
        // One name brings together what can upset a CSV cell: a leading equals sign, double quotes
        // and a comma. It sits on the highest number, so it is expected as the first row after the
        // header.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET customer_name='=HYPERLINK(\"x\"), \"Kabir\"', "
                                        "sale_total=12345.67, down_payment=45000, amount_paid=45500 "
                                        "WHERE contract_no='NO-02050'")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("contracts.csv"));
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        {
            // This handler lives only inside the block, so the one installed further down starts
            // with an empty record of its own.
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(path);
            page.btnExport->click();
            // The file dialog and the success message, and nothing in between.
            QCOMPARE(dialogs.requests().size(), 2);
            QCOMPARE(dialogs.requests().at(0).title, QStringLiteral("Export installment contracts"));
            QCOMPARE(dialogs.last().text, QStringLiteral("Exported successfully."));
        }
        const QStringList lines = listCsvLines(path);
        // All 2050 contracts and the header.
        QCOMPARE(lines.size(), 2051);
        QCOMPARE(lines.first(), QStringLiteral("Contract,Date,Customer,Phone,Sale Total,Down Payment,Collected,"
                                               "Outstanding,Installments,Paid,Next Due,Status"));
        // The newest first, as the list; a formula stays text and its quotes are doubled.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("NO-02050,,\"'=HYPERLINK(\"\"x\"\"), \"\"Kabir\"\"\",0170,"
                                                       "12345.67,45000.00,500.00,1000.00,1,0,,Active")),
                 qPrintable(lines.at(1)));
        // The oldest contract, untouched by the update above, closes the file. Its 1500000.5 is
        // written as 1500000.50, with two decimals and no thousands commas. In the first row,
        // Collected is 45500 - 45000 = 500.00.
        QVERIFY2(lines.last().startsWith(QStringLiteral("NO-00001,,Bulk 1,0170,1500000.50,0.00,0.00,1000.00,1,0,,Active")),
                 qPrintable(lines.last()));

        // A narrower list exports only what it shows, all its pages; a cancelled dialog
        // writes nothing.
        page.searchEdit->setText(QStringLiteral("NO-000"));
        // Applies the search text at once, so the test does not have to wait for the pause.
        page.refreshList();
        QCOMPARE(page.listTable->rowCount(), 25);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        page.exportList();
        // "NO-000" matches NO-00001 to NO-00099. The 99 rows and one header also show that the
        // longer file of the same name was replaced, not added to.
        QCOMPARE(listCsvLines(path).size(), 1 + 99);
        dialogs.answerText(QString(), false);
        page.exportList();
        // The one message belongs to the filtered export; the cancelled one must not report
        // success.
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
    }

    // Checks the right in two places, on the button and in exportList() itself.
    void theExportIsForUsersWhoMayExportSales()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("waiter"), m_session.biz.mainBranch);
        InstallmentWidget page;
        QVERIFY(page.builtPage(InstPage::kListPage));
        QVERIFY(!page.btnExport->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        // Called directly, past the disabled button, so the method has to refuse by its own check.
        // It does so before asking for a file name, as the last comparison shows.
        page.exportList();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName), 0);
    }

    // The first three columns are the input, the other four what the row should offer. Delete
    // stays enabled for the admin even on Active and Completed contracts: the menu looks at the
    // right alone, and the refusal comes later, when deleting is tried.
    void whatARowOffersFollowsTheContractAndTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("outstanding");
        QTest::addColumn<bool>("quickCollect");
        QTest::addColumn<bool>("collectEntry");
        QTest::addColumn<bool>("smsEntry");
        QTest::addColumn<bool>("deleteEntry");
        QTest::newRow("overdue, owing") << "admin" << "Overdue" << 100.0 << true << true << true << true;
        // Half a cent left over counts as nothing owed, so an Active contract loses its collect
        // and message entries to a rounding remainder.
        QTest::newRow("active, under a cent") << "admin" << "Active" << 0.005 << false << false << false << true;
        QTest::newRow("completed") << "admin" << "Completed" << 0.0 << false << false << false << true;
        // The Draft owes 500, yet nothing can be collected on it: here the status decides, not the
        // amount.
        QTest::newRow("draft") << "admin" << "Draft" << 500.0 << false << false << false << true;
        // The quick button has no gate; the entry has.
        QTest::newRow("waiter, owing") << "waiter" << "Active" << 100.0 << true << false << true << false;
    }

    void whatARowOffersFollowsTheContractAndTheRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, status);
        QFETCH(double, outstanding);
        QFETCH(bool, quickCollect);
        QFETCH(bool, collectEntry);
        QFETCH(bool, smsEntry);
        QFETCH(bool, deleteEntry);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), role, m_session.biz.mainBranch);
        InstallmentWidget page;
        // The cell is made directly for an id that no contract has, so what it offers can only
        // follow from the arguments and the role.
        QWidget* cell = page.makeActionCell(QStringLiteral("IC-1"), status, outstanding, &page, true);
        // The quick button is left out altogether when it does not apply, while menu entries stay
        // in place and are only disabled.
        QCOMPARE(cell->findChild<QPushButton*>(QStringLiteral("instQuickCollect")) != nullptr, quickCollect);
        const QMenu* menu = cell->findChild<QMenu*>();
        QVERIFY(menu);
        QStringList entries;
        QHash<QString, QAction*> byName;
        for (QAction* a : menu->actions()) {
            // Separators have no text, so they are noted as "-" and their positions are compared
            // as well. In the hash they share the empty key, which is never looked up.
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
            byName.insert(a->text(), a);
        }
        // Only the first eight entries are fixed here, up to the second separator; the last one is
        // checked at the end.
        QCOMPARE(entries.mid(0, 8), (QStringList{"👁   View Invoice", "💰   Installment Collection", "🖨   Print Invoice",
                                                 "📩   Send SMS (বকেয়া কিস্তি)", "✏   Edit", "-", "🗑   Delete", "-"}));
        QCOMPARE(byName.value("💰   Installment Collection")->isEnabled(), collectEntry);
        QCOMPARE(byName.value("📩   Send SMS (বকেয়া কিস্তি)")->isEnabled(), smsEntry);
        QCOMPARE(byName.value("🗑   Delete")->isEnabled(), deleteEntry);
        // A disabled Delete tells which right is missing.
        if (!deleteEntry)
            QCOMPARE(byName.value("🗑   Delete")->toolTip(), QStringLiteral("You do not have permission (sales.delete)"));
        QVERIFY(byName.value("👁   View Invoice")->isEnabled());
        // The agreement submenu closes the menu.
        QVERIFY(menu->actions().last()->menu());
    }

    // Runs as a waiter, who has the quick button but not the menu entry. The contract is changed
    // behind the page's back to show that collecting reads it again and does not go by the row as
    // drawn.
    void collectGoesByTheContractAsItIsNow()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000}, {-5});
        const QString draft = Itt::tabsContract(QStringLiteral("Draft"), {700}, {30}, true);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("waiter"), m_session.biz.mainBranch);
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        // The Draft was made last and takes row 0, so Late is in row 1.
        QCOMPARE(Itt::tabsText(page.listTable, 1, 3), QStringLiteral("Late"));
        QPushButton* collect = Itt::tabsButton(page.listTable, 1, kListAction, QStringLiteral("instQuickCollect"));
        QVERIFY(collect);
        // Paid off after the row was drawn: the button says so and stays on the list.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET outstanding=0, status='Completed' "
                                        "WHERE contract_id=?"),
                         {id}));
        Dialogs::ScriptedHandler dialogs;
        // This is the button drawn while 1000 was still owed; the list has not been refreshed
        // since the contract was paid off.
        collect->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Nothing is outstanding on this contract."));
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        // Called directly, because a Draft's row has no button to press.
        page.collectContract(draft);
        QCOMPARE(dialogs.last().text, QStringLiteral("This contract is still a Draft. Confirm the sale first."));
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET outstanding=1000, status='Active' "
                                        "WHERE contract_id=?"),
                         {id}));
        // Forgets the two messages above, so the check for no requests covers the next click
        // alone.
        dialogs.clear();
        page.refreshList();
        // The button is looked up again because the refresh has redrawn the rows, and the pointer
        // taken earlier may belong to a widget that is gone.
        Itt::tabsButton(page.listTable, 1, kListAction, QStringLiteral("instQuickCollect"))->click();
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(page.stack->currentIndex(), InstPage::kCollectionPage);
        QCOMPARE(page.collectContractId, id);
    }

    // One entry point with two outcomes: a Draft is loaded into the form, a confirmed contract
    // gets a dialog.
    void editHandsTheContractOnByItsStatus()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000}, {-5});
        const QString draft = Itt::tabsContract(QStringLiteral("Draft"), {700}, {30}, true);
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.editContract(draft);
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);
        QCOMPARE(page.editingContractId, draft);
        QCOMPARE(page.formTitle->text(), QStringLiteral("Edit Draft Installment Sale"));
        // A confirmed contract opens the dialog of what may still change, not the form.
        QString asked;
        // The title is copied while the dialog is open, since the dialog need not outlive its
        // answer.
        dialogs.answerDialog([&asked](QDialog* dlg) {
            asked = dlg->windowTitle();
            return int(QDialog::Rejected);
        });
        page.editContract(id);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY2(asked.startsWith(QLatin1String("Edit Contract")), qPrintable(asked));
        // The form was already open with the Draft, and the dialog for the other contract leaves
        // it in front.
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);

        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("waiter"), m_session.biz.mainBranch);
        dialogs.clear();
        page.editContract(id);
        // A user without the right gets a single warning, and neither the dialog nor the form is
        // reached.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
    }

    // Takes deleteContract() through its outcomes in turn: declined, refused, done, and not
    // allowed. The two contracts are shared by all the steps, so their order matters.
    void deleteAsksThenLeavesTheDataLayerToRefuse()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000}, {-5});
        const QString draft = Itt::tabsContract(QStringLiteral("Drafty"), {700}, {30}, true);
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        // Set by hand as if the Draft were open for collection, to see further down that deleting
        // it clears the id.
        page.collectContractId = draft;
        Dialogs::ScriptedHandler dialogs;
        // No: nothing changes.
        page.deleteContract(draft);
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete Installment Contract"));
        // No is the default, so pressing Enter without reading deletes nothing. With no answer
        // scripted, the question is not taken as a Yes either.
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Delete contract %1 (Drafty)?\n").arg(Itt::tabsContractNo(draft))));
        QVERIFY(!Sf::dm().getInstallmentContract(draft).isEmpty());
        // A confirmed contract is refused by the data layer.
        dialogs.answerButton(QMessageBox::Yes);
        // The page asks about a confirmed contract just as it does about a Draft; the refusal and
        // its wording come back after the Yes.
        page.deleteContract(id);
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete failed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Only Draft contracts without financial history can be deleted."));
        // A Draft goes, and the collection page forgets it.
        const QString number = Itt::tabsContractNo(draft);
        // The number had to be read before this delete, because the message names a contract that
        // can no longer be looked up.
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteContract(draft);
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Contract %1 was deleted.").arg(number));
        QVERIFY(Sf::dm().getInstallmentContract(draft).isEmpty());
        // An id left here would point the collection page at a contract that does not exist.
        QVERIFY(page.collectContractId.isEmpty());
        // The list is not refreshed by the test, so the new count shows that the delete did it.
        QCOMPARE(page.listCountLabel->text(), QStringLiteral("1 contract"));

        // Without the right nothing is asked.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"), m_session.biz.mainBranch);
        dialogs.clear();
        page.deleteContract(id);
        // The right is checked before the question, so a cashier gets the warning alone.
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
    }

    void deletingADraftThatCarriesItsSaleReversesTheSale()
    {
        // A Draft linked to its sale (an older file's): the question promises the sale is
        // reversed and its stock restored, so both go together or neither does.
        const int item = Sf::stockedItem(QStringLiteral("TV"), 5);
        QString err;
        QVariantMap sale = Sf::header(700);
        sale.insert(QStringLiteral("paid"), 0); // the installments pay for it
        // Selling one of the five sets leaves 4 in stock, the starting point for the check that
        // the delete puts it back.
        const QString saleId = Sf::dm().createSale(sale, {Sf::line(item, 1, 700)}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        QCOMPARE(Sf::stockOf(item), 4.0);
        const QString draft = Itt::tabsContract(QStringLiteral("Drafty"), {700}, {30}, true);
        QVERIFY(Sf::dm().linkInstallmentSale(draft, saleId, &err));
        const QString number = Itt::tabsContractNo(draft);
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteContract(draft);
        // A single Yes covers the contract and its sale; the message speaks of the contract only.
        QCOMPARE(dialogs.last().text, QStringLiteral("Contract %1 was deleted.").arg(number));
        QVERIFY(Sf::dm().getInstallmentContract(draft).isEmpty());
        // The sale is gone from its table and the stock is back from 4 to 5, so it was reversed
        // and not just unlinked.
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}).toInt(), 0);
        QCOMPARE(Sf::stockOf(item), 5.0);

        // When the sale cannot go, the contract stays too.
        const QString saleTwo = Sf::dm().createSale(sale, {Sf::line(item, 1, 700)}, &err);
        const QString draftTwo = Itt::tabsContract(QStringLiteral("Second"), {700}, {30}, true);
        QVERIFY(Sf::dm().linkInstallmentSale(draftTwo, saleTwo, &err));
        // Points the contract at a sale id that does not exist, so reversing the sale has to fail.
        // The update goes straight to the table because it makes a link to no sale at all.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET sale_id='D-INV-GONE' WHERE contract_id=?"),
                         {draftTwo}));
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteContract(draftTwo);
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete failed"));
        // The contract outlives the failed delete, so a half-finished removal is not left behind.
        QVERIFY(!Sf::dm().getInstallmentContract(draftTwo).isEmpty());
    }
};

// The .moc include has to stay below the class: it holds the generated code for the slots, among
// them the _data slot that QTest pairs by name with its test.
ORVANE_TEST_MAIN(TstInstallmentList)
#include "tst_installmentlist.moc"
