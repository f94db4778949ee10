// The collection tab and the collection history: from the list's Collect button to a
// posted collection, oldest installments first, its receipt, its row in the history and
// its reversal; the presets, the checks before posting, the request key kept for a retry,
// the picker reaching every running contract, and the rights each step asks for.

#include "installmenttabstesting.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>

namespace {

namespace Ipt = InstPageTest;
namespace Itt = InstTabsTest;
namespace Sf = SaleFixture;

// Columns of the history table that the tests read, counted from 0. The table has ten, so the
// action column is the last; these numbers have to follow any change of the column order.
enum { kHistReceipt = 1, kHistDate = 2, kHistAmount = 8, kHistAction = 9 };

// Picks the account by the id stored with the entry, since the text shown also contains the
// balance. An id that is not listed gives index -1 and so leaves no account chosen.
void collectChooseAccount(QComboBox* combo, int accountId)
{
    combo->setCurrentIndex(combo->findData(accountId));
}

// Reads the request key as it was stored with the payment, to compare it with the one the page
// held before posting.
QString collectKeyOf(const QString& paymentId)
{
    return Sf::scalar(QStringLiteral("SELECT idempotency_key FROM installment_payments WHERE payment_id=?"), {paymentId})
        .toString();
}

} // namespace

// The tests drive the page through its own members and then check the outcome in the database, so
// that a label which merely looks right is not enough.
class TstInstallmentCollection : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;
    // The id of the main branch's Cash account, looked up again for each test because it belongs
    // to the data that is reset.
    int m_cash = 0;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The reset has to come before the account is looked up. If the check below fails, QtTest
        // skips the test itself.
        m_session.reset();
        m_cash = Sf::account(QStringLiteral("Cash"), m_session.biz.mainBranch);
        QVERIFY(m_cash > 0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Follows one collection the whole way round: list, form, posting, receipt, history, reversal.
    // The schedule is compared in the database before and after, as installments written
    // "paid|status" with a space between them.
    void twoOverdueInstallmentsAreCollectedOldestFirstListedAndReversed()
    {
        // The three installments were due 40 and 10 days ago and will be due in 20 days, so two
        // are overdue and one is still pending.
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000, 1000, 1000}, {-40, -10, 20});
        QVERIFY(!id.isEmpty());
        InstallmentWidget page;
        page.setPage(InstPage::kListPage);
        QCOMPARE(Itt::tabsPill(page.listTable, 0, 11), QStringLiteral("Overdue"));
        Itt::tabsButton(page.listTable, 0, 12, QStringLiteral("instQuickCollect"))->click();

        QCOMPARE(page.stack->currentIndex(), InstPage::kCollectionPage);
        QCOMPARE(page.collectContractCombo->currentData().toString(), id);
        // The preset is the sum of what is overdue, 1000 + 1000; the third installment is not due
        // and stays out.
        QCOMPARE(page.collectAmountSpin->value(), 2000.0);
        QCOMPARE(page.collectDueNowLbl->text(), InstPage::moneyZero(2000));
        // The next due date is that of the oldest unpaid installment, even though it has already
        // passed.
        QCOMPARE(page.collectNextDueLbl->text(), Ipt::instDay(-40));
        QCOMPARE(page.collectPlanLbl->text(), QStringLiteral("3 × Monthly"));
        QCOMPARE(page.collectProgress->text(), QStringLiteral("0 of 3 installments paid"));
        QCOMPARE(Itt::tabsPill(page.collectScheduleTable, 0, 5), QStringLiteral("Overdue"));
        QCOMPARE(Itt::tabsPill(page.collectScheduleTable, 1, 5), QStringLiteral("Overdue"));
        QCOMPARE(Itt::tabsPill(page.collectScheduleTable, 2, 5), QStringLiteral("Pending"));
        // The outstanding amount counts the installment that is not yet due as well, so it is 3000
        // and not the 2000 offered for collection.
        QCOMPARE(page.collectHint->text(),
                 QStringLiteral("Outstanding %1. The payment is applied to the oldest unpaid installments first.")
                     .arg(InstPage::moneyZero(3000)));
        // The check above builds its text with the same helper as the page and would pass with any
        // number format, so the grouping is checked literally here.
        QVERIFY2(page.collectHint->text().contains(QStringLiteral("3,000.00")), qPrintable(page.collectHint->text()));

        collectChooseAccount(page.collectAccountCombo, m_cash);
        // The spaces around the reference must not reach the database; the stored value is
        // compared below.
        page.collectRefEdit->setText(QStringLiteral("  TXN-1  "));
        Dialogs::ScriptedHandler dialogs;
        // The receipt opens as a modal dialog within the click, so its answer has to be ready
        // beforehand. Rejecting it only closes the receipt, as the payment is posted by then.
        dialogs.answerDialog(int(QDialog::Rejected));
        page.btnCollectPost->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY2(dialogs.last().title.startsWith(QStringLiteral("Collection Receipt ")), qPrintable(dialogs.last().title));
        // The 2000 fills the oldest installment first, then the second, and leaves nothing for the
        // third.
        QCOMPARE(Itt::tabsSchedule(id), QStringLiteral("1000|Paid 1000|Paid 0|Pending"));
        // The query names no payment and relies on this being the only one in the table.
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT reference_no FROM installment_payments")).toString(),
                 QStringLiteral("TXN-1"));
        // The page shows the contract again with what is left; the next preset is the next
        // installment, the fields of the last one are cleared but the account stays.
        QCOMPARE(page.collectContractId, id);
        // With nothing overdue any more, the amount offered is that of the pending installment.
        QCOMPARE(page.collectAmountSpin->value(), 1000.0);
        QCOMPARE(page.collectProgress->text(), QStringLiteral("2 of 3 installments paid"));
        QVERIFY(page.collectRefEdit->text().isEmpty());
        // The key belongs to the posted payment. If it were kept, the next collection would go out
        // under the same one and could be taken for a repeat.
        QVERIFY(page.collectPaymentRequestKey.isEmpty());

        // The history lists the receipt; reversing it puts the schedule back.
        page.setPage(InstPage::kHistoryPage);
        QCOMPARE(page.histCountLabel->text(), QStringLiteral("1 receipt"));
        QCOMPARE(Itt::tabsText(page.histTable, 0, kHistAmount), InstPage::moneyZero(2000));
        // Only the length is checked, since the text depends on when the test runs.
        QCOMPARE(Itt::tabsText(page.histTable, 0, kHistDate).size(), 16);
        // The cell shows the receipt, but its user data holds the payment's id, which is what the
        // reversal needs.
        const QString paymentId = page.histTable->item(0, kHistReceipt)->data(Qt::UserRole).toString();
        QVERIFY(!paymentId.isEmpty());
        QAction* reverse = Itt::tabsEntry(page.histTable, 0, kHistAction, QStringLiteral("Reverse / Delete Payment"));
        QVERIFY(reverse && reverse->isEnabled());
        dialogs.clear();
        reverse->trigger(); // answered No: nothing changes
        QCOMPARE(dialogs.last().title, QStringLiteral("Reverse Payment"));
        // No is the default, so pressing Enter by reflex does not reverse a payment.
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(Itt::tabsSchedule(id), QStringLiteral("1000|Paid 1000|Paid 0|Pending"));
        // The answer is for the question only; the last dialog seen afterwards is the notice of
        // success.
        dialogs.answerButton(QMessageBox::Yes);
        reverse->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment reversed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("The payment was reversed and audit history was retained."));
        // Each status is worked out again from its due date: the first two are overdue once more,
        // the third is pending.
        QCOMPARE(Itt::tabsSchedule(id), QStringLiteral("0|Overdue 0|Overdue 0|Pending"));
        QCOMPARE(Sf::dm().getInstallmentContract(id).value(QStringLiteral("outstanding")).toDouble(), 3000.0);
        QCOMPARE(page.histCountLabel->text(), QStringLiteral("0 receipts"));
        // An empty history still has one row, which holds the message across all ten columns. The
        // count label is therefore what tells that there are no receipts.
        QCOMPARE(Itt::tabsText(page.histTable, 0, 0), QStringLiteral("No collections found"));
        QCOMPARE(page.histTable->columnSpan(0, 0), 10);
    }

    // The presets by mode: 0 is what is due now, 1 the next installment, 2 the whole outstanding
    // amount. When nothing is due, mode 0 falls back to the next installment instead of offering
    // 0.
    void thePresetsNeverPassTheOutstanding()
    {
        // Nothing due yet: "Due now" gives the next installment.
        const QString later = Itt::tabsContract(QStringLiteral("Later"), {500, 500}, {10, 40});
        // The first paid, the second partly (400 of 1000), nothing overdue.
        const QString partial = Itt::tabsContract(QStringLiteral("Partial"), {1000, 1000, 1000}, {-30, 5, 35});
        // The partly paid state is written straight into the tables, so the schedule and the
        // contract have to be kept in step by hand.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=1000, status='Paid' "
                                        "WHERE contract_id=? AND sequence_no=1"),
                         {partial}));
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=400, status='Partial' "
                                        "WHERE contract_id=? AND sequence_no=2"),
                         {partial}));
        // 1000 + 400 paid makes 1400, and 3000 - 1400 leaves 1600 outstanding.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET amount_paid=1400, outstanding=1600 "
                                        "WHERE contract_id=?"),
                         {partial}));
        struct Case
        {
            QString id;
            int mode;
            double amount;
        };
        // For the second contract the next installment is only what is missing from it, 1000 - 400
        // = 600, and not its full amount.
        const Case cases[] = {{later, 0, 500}, {later, 1, 500}, {later, 2, 1000},
                              {partial, 0, 600}, {partial, 1, 600}, {partial, 2, 1600}};
        InstallmentWidget page;
        for (const Case& c : cases) {
            // The contract is opened anew for each case, so no amount from the case before can
            // make the check pass.
            page.openCollection(c.id);
            page.fillCollectAmount(c.mode);
            QCOMPARE(page.collectAmountSpin->value(), c.amount);
        }
        page.openCollection(later);
        // The label tells what is really due, which is 0, even though the preset of the same
        // contract offers 500.
        QCOMPARE(page.collectDueNowLbl->text(), InstPage::moneyZero(0));
        page.collectAmountSpin->setValue(5000);
        // The spin box's maximum is the outstanding amount, so 5000 is cut to 1000 before it could
        // be posted.
        QCOMPARE(page.collectAmountSpin->value(), 1000.0);
        page.openCollection(partial);
        QCOMPARE(page.collectPaidLbl->text(), InstPage::moneyZero(1400));
        // The installment with 400 paid does not count as paid; only the first one does.
        QCOMPARE(page.collectProgress->text(), QStringLiteral("1 of 3 installments paid"));
        QCOMPARE(Itt::tabsPill(page.collectScheduleTable, 1, 5), QStringLiteral("Partial"));
    }

    // The collection form writes money as the shop does, thousands grouped: the account's
    // balance and the contract's due in the picker.
    void theCollectionFormGroupsItsMoney()
    {
        // The balance has to be in the database before the page loads its accounts, as it becomes
        // part of the entry's text.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE accounts SET balance=25900 WHERE id=?"), {m_cash}));
        // Two installments of 12950 make 25,900, the same figure as the balance. Neither is due
        // yet, so the amount in the picker is the whole outstanding sum and not the overdue one.
        const QString id = Itt::tabsContract(QStringLiteral("Grouped"), {12950, 12950}, {10, 40});
        InstallmentWidget page;
        page.openCollection(id);
        QCOMPARE(page.collectAccountCombo->itemText(page.collectAccountCombo->findData(m_cash)),
                 QStringLiteral("Cash  (৳ 25,900.00)"));
        QVERIFY2(page.collectContractCombo->currentText().endsWith(QStringLiteral("Due ৳ 25,900.00")),
                 qPrintable(page.collectContractCombo->currentText()));
    }

    // The checks run in the order contract, amount, account, and a request key is made only once
    // all have passed. After a failed posting the key stays for the retry, until the payment
    // succeeds or another contract is chosen.
    void theChecksComeFirstAndAFailedPostKeepsItsKey()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000, 1000}, {-10, 20});
        const QString other = Itt::tabsContract(QStringLiteral("Other"), {800}, {-3});
        InstallmentWidget page;
        page.setPage(InstPage::kCollectionPage);
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.btnCollectPost->isEnabled());
        QCOMPARE(page.collectHint->text(), QStringLiteral("Select a contract to collect an installment."));
        // The button is disabled without a contract, so the handler is called directly to reach
        // the check it makes itself.
        page.onCollectPayment();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a contract first."));

        page.openCollection(id);
        page.collectAmountSpin->setValue(0);
        page.onCollectPayment();
        QCOMPARE(dialogs.last().title, QStringLiteral("Validation"));
        // Puts a valid amount back, the 1000 overdue, so that the missing account is the next
        // thing to fail.
        page.fillCollectAmount(0);
        page.onCollectPayment();
        QCOMPARE(dialogs.last().title, QStringLiteral("Account required"));
        QVERIFY(page.collectPaymentRequestKey.isEmpty());

        // Refused by the data layer: the user sees why, and the retry carries the same key.
        collectChooseAccount(page.collectAccountCombo, m_cash);
        // The status is changed behind the page's back: the form still shows a running contract
        // and its checks pass, so the refusal comes from the data layer.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET status='Completed' WHERE contract_id=?"), {id}));
        page.onCollectPayment();
        // A failed posting is shown as critical.
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Critical);
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment failed"));
        const QString key = page.collectPaymentRequestKey;
        QVERIFY(key.startsWith(QStringLiteral("desktop-inst-")));
        // The prefix takes 13 of the 49 characters and leaves 36 for the part that differs from
        // key to key.
        QCOMPARE(key.size(), 49);
        // Makes the contract collectable again, so that the retry can succeed.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET status='Active' WHERE contract_id=?"), {id}));
        page.refreshCurrentTab(); // a refresh of the same contract keeps the key
        QCOMPARE(page.collectPaymentRequestKey, key);
        collectChooseAccount(page.collectAccountCombo, m_cash);
        dialogs.answerDialog(int(QDialog::Rejected));
        page.onCollectPayment();
        const QString paymentId = Sf::scalar(QStringLiteral("SELECT payment_id FROM installment_payments")).toString();
        // The payment was stored under the key of the failed attempt. This is the point of an
        // idempotency key: a repeated request can be recognised as the same one and not counted
        // twice.
        QCOMPARE(collectKeyOf(paymentId), key);
        QVERIFY(page.collectPaymentRequestKey.isEmpty());

        // Another contract, and back, is another collection.
        collectChooseAccount(page.collectAccountCombo, m_cash);
        // The same refusal is provoked once more, to get a pending key for a new collection; it
        // must differ from the key already used.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET status='Completed' WHERE contract_id=?"), {id}));
        page.onCollectPayment();
        const QString second = page.collectPaymentRequestKey;
        QVERIFY(!second.isEmpty() && second != key);
        // The contract has to be running again before the picker is used, as it is looked up there
        // when coming back to it.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET status='Active' WHERE contract_id=?"), {id}));
        QComboBox* picker = page.collectContractCombo;
        picker->setCurrentIndex(picker->findData(other));
        QCOMPARE(page.collectContractId, other);
        // The contract is the same as before, but choosing another one in between has ended the
        // first attempt, so its key must not come back.
        picker->setCurrentIndex(picker->findData(id));
        QCOMPARE(page.collectContractId, id);
        QVERIFY(page.collectPaymentRequestKey.isEmpty());
        // So is one opened from a row.
        collectChooseAccount(page.collectAccountCombo, m_cash);
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET status='Completed' WHERE contract_id=?"), {id}));
        page.onCollectPayment();
        QVERIFY(!page.collectPaymentRequestKey.isEmpty());
        // Opening a contract from a row goes past the picker's own selection, so this path has to
        // drop the key as well.
        page.openCollection(other);
        QVERIFY(page.collectPaymentRequestKey.isEmpty());
    }

    // Each step is tried with a role that lacks its right. The handlers are called directly, to
    // show that they check the right themselves and do not depend on a disabled control.
    void postingAndReversingAskForTheirRights()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Late"), {1000}, {-10});
        // A waiter may open the page from the Collect button but not post.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("waiter"), m_session.biz.mainBranch);
        InstallmentWidget page;
        page.openCollection(id);
        collectChooseAccount(page.collectAccountCombo, m_cash);
        Dialogs::ScriptedHandler dialogs;
        page.onCollectPayment();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        // The refusal came before anything was written.
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT COUNT(*) FROM installment_payments")).toInt(), 0);

        QString err;
        // The payment is posted through the data layer, past the page that just refused it, so
        // that the history has a row to reverse.
        QVERIFY2(Sf::dm().collectInstallmentPayment(id, 400, QStringLiteral("Cash"), m_cash, QString(), QString(), &err,
                                                    nullptr, QStringLiteral("k-1")),
                 qPrintable(err));
        // A cashier sees the reversal disabled and is refused when it runs all the same.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"), m_session.biz.mainBranch);
        page.setPage(InstPage::kHistoryPage);
        QAction* reverse = Itt::tabsEntry(page.histTable, 0, kHistAction, QStringLiteral("Reverse / Delete Payment"));
        QVERIFY(reverse && !reverse->isEnabled());
        QCOMPARE(reverse->toolTip(), QStringLiteral("You do not have permission (accounts.delete)"));
        // Only the reversal is closed to the cashier; printing the receipt stays open, both in the
        // menu and as the quick button.
        QVERIFY(Itt::tabsEntry(page.histTable, 0, kHistAction, QStringLiteral("Print Receipt"))->isEnabled());
        QVERIFY(Itt::tabsButton(page.histTable, 0, kHistAction, QStringLiteral("instQuickPrint")));
        dialogs.clear();
        page.reverseCollection(page.histTable->item(0, kHistReceipt)->data(Qt::UserRole).toString());
        // The right is checked before the question is asked, so the user is not made to confirm
        // something that is then refused.
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        // The 400 of the 1000 are still booked.
        QCOMPARE(Itt::tabsSchedule(id), QStringLiteral("400|Partial"));
    }

    // The picker lists only a limited number of contracts, so one outside that list has to be
    // reachable in two other ways: by opening it directly and by typing into the field.
    void thePickerReachesEveryRunningContract()
    {
        // More running contracts than the picker lists; the oldest is still collectable.
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                        "customer_phone, status, total_obligation, outstanding, installment_count) "
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
                                        "SELECT 'OLD-'||i, printf('NO-%03d', i), 'Old '||i, '0170', "
                                        "CASE i WHEN 60 THEN 'Draft' ELSE 'Active' END, 1000, 1000, 1 FROM n")));
        InstallmentWidget page;
        page.show();
        StatementCounter counter(Sf::dm().database());
        page.openCollection(QStringLiteral("OLD-1"));
        // One entry for no selection, 50 listed contracts, and OLD-1 added on top because it is
        // not among those 50.
        QCOMPARE(page.collectContractCombo->count(), 1 + 50 + 1);
        QCOMPARE(page.collectContractCombo->currentData().toString(), QStringLiteral("OLD-1"));
        QCOMPARE(page.collectContractNoLbl->text(), QStringLiteral("NO-001"));
        QVERIFY(page.btnCollectPost->isEnabled());
        QVERIFY(page.collectContractCombo->currentText().startsWith(QStringLiteral("NO-001  —  Old 1  (0170)  —  Due ৳ 1,000.00")));
        // A Draft is not offered: the empty state.
        page.openCollection(QStringLiteral("OLD-60"));
        // Index 0 is the entry for no selection. The contract opened before must not stay behind,
        // or a payment meant for one contract could go to another.
        QCOMPARE(page.collectContractCombo->currentIndex(), 0);
        QVERIFY(page.collectContractId.isEmpty());
        QCOMPARE(page.collectCustomerLbl->text(), QStringLiteral("—"));
        QVERIFY(!page.btnCollectPost->isEnabled());

        // Typing finds any of them after the pause, one read of at most a page.
        counter.clear();
        QLineEdit* edit = page.collectContractCombo->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("NO-003"));
        // Six characters typed and nothing read yet: the search waits until the typing stops
        // instead of running for each key.
        QCOMPARE(counter.count(), 0);
        // Lets the event loop run until the delayed search has filled the matches; a plain
        // comparison would look too early.
        QTRY_COMPARE(page.collectMatches->rowCount(), 1);
        // The match is chosen by its place in the list of matches, which is separate from the
        // entries of the combo box.
        page.chooseCollectMatch(page.collectMatches->index(0, 0));
        QCOMPARE(page.collectContractId, QStringLiteral("OLD-3"));
        QCOMPARE(page.collectContractNoLbl->text(), QStringLiteral("NO-003"));
    }

    // Once the balance is paid the contract is no longer running. The form therefore returns to
    // its empty state instead of showing the contract again, as it does after a partial
    // collection.
    void collectingTheWholeBalanceCompletesTheContract()
    {
        const QString id = Itt::tabsContract(QStringLiteral("Last"), {700}, {-2});
        InstallmentWidget page;
        page.openCollection(id);
        // Mode 2 offers the whole outstanding amount, here the 700 of the only installment.
        page.fillCollectAmount(2);
        collectChooseAccount(page.collectAccountCombo, m_cash);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(int(QDialog::Rejected));
        page.btnCollectPost->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(Sf::dm().getInstallmentContract(id).value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        // The completed contract has left the picker, so the selection falls back to the first
        // entry, the one without a contract.
        QCOMPARE(page.collectContractCombo->currentIndex(), 0);
        QVERIFY(page.collectContractId.isEmpty());
        QCOMPARE(page.collectHint->text(), QStringLiteral("Select a contract to collect an installment."));
    }
};

// As the class with Q_OBJECT is defined here, the .moc file included after it has to carry this
// file's name.
ORVANE_TEST_MAIN(TstInstallmentCollection)
#include "tst_installmentcollect.moc"
