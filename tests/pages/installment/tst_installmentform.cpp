// The contract form's layout: its defaults, the rules between its fields, the typing pause
// of the product search, clearing a loaded form, the down payment's method buttons and
// accounts, and opening and leaving the form.

#include "installmentpagetesting.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

// Collects the header texts from left to right. Each column must have had a header item set, since
// horizontalHeaderItem() returns null for one that has not.
QStringList formHeaders(const QTableWidget* table)
{
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    return headers;
}

} // namespace

// Every test builds its own InstallmentWidget over a freshly reset fixture and reads its widgets
// directly. Those that need only the layout build the form with builtPage(); those that need
// customers or a contract in progress open it with startNewInstallmentSale() or the New Sale
// button, which also fills the customer list.
class TstInstallmentForm : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Builds the form without opening a contract, so the values seen are those the layout itself
    // sets. The clear test below expects many of the same values again; a changed default has to
    // be changed in both.
    void aFreshFormShowsItsDefaults()
    {
        InstallmentWidget page;
        QVERIFY(page.builtPage(InstPage::kFormPage));
        const QDate today = QDate::currentDate();
        QCOMPARE(page.formTitle->text(), QStringLiteral("New Installment Sale"));
        QCOMPARE(page.lblContractNo->text(), QStringLiteral("INST-NEW"));
        QCOMPARE(page.lblContractDate->text(), today.toString(Qt::ISODate));
        QCOMPARE(page.lblCustomerDue->text(), UiStyle::moneyOrZero(0, -1));
        QCOMPARE(page.lblItemsCount->text(), QStringLiteral("Total Items: 0"));
        QCOMPARE(page.cartSubtotalLabel->text(), QStringLiteral("Total Amount:  ৳ 0"));
        QCOMPARE(page.lblSaleTotal->text(), UiStyle::moneyOrZero(0, -1));
        QCOMPARE(page.interestMethodCombo->currentText(), QStringLiteral("No Interest"));
        QVERIFY(!page.rateSpin->isEnabled());
        QCOMPARE(page.rateSpin->value(), 0.0);
        QCOMPARE(page.countSpin->value(), 6);
        QCOMPARE(page.freqCombo->currentText(), QStringLiteral("Monthly"));
        QVERIFY(!page.customDaysSpin->isEnabled());
        QCOMPARE(page.customDaysSpin->value(), 30);
        QCOMPARE(page.startDateEdit->date(), today);
        // addMonths() clamps to the end of a shorter month: for a start on 31 January the expected
        // first due date is 28 or 29 February.
        QCOMPARE(page.firstDueEdit->date(), today.addMonths(1));
        QVERIFY(page.btnPayCash->isChecked());
        QCOMPARE(page.m_payMethod, QStringLiteral("Cash"));
        // The customer list is read when a contract is opened, not before.
        QCOMPARE(page.customerCombo->count(), 0);
        // The account list already has its placeholder at index 0, unlike the customer list, which
        // is still empty at this point.
        QCOMPARE(page.comboAccount->itemText(0), QStringLiteral("— Select Account —"));
        // The page is never shown here, so isVisible() would be false for every widget; isHidden()
        // tells which were hidden on their own. The casts give the braced list one element type,
        // which the loop needs.
        for (QWidget* holder : {static_cast<QWidget*>(page.productQtySpin), static_cast<QWidget*>(page.productPriceSpin),
                                static_cast<QWidget*>(page.saleTotalSpin), static_cast<QWidget*>(page.productResultsTable)})
            QVERIFY(holder->isHidden());
        QCOMPARE(formHeaders(page.productCartTable),
                 QStringList({QStringLiteral("Product Name / Serial"), QStringLiteral("Selling Price"),
                              QStringLiteral("Discount %"), QStringLiteral("Qty"), QStringLiteral("Total"),
                              QStringLiteral("Action")}));
        QCOMPARE(formHeaders(page.scheduleTable),
                 QStringList({QStringLiteral("#"), QStringLiteral("Due Date"), QStringLiteral("Opening"),
                              QStringLiteral("Principal"), QStringLiteral("Interest"), QStringLiteral("Amount"),
                              QStringLiteral("Closing")}));
        // The results are part of the product card, not a popup window, and their height is
        // capped, so a long list scrolls inside the card.
        QCOMPARE(page.productResultsTable->parentWidget(), page.prodCard);
        QCOMPARE(page.productResultsTable->maximumHeight(), 180);
    }

    // The down payment is written as the shop writes money, thousands grouped, and a figure
    // typed with or without the commas reads back as the same amount.
    void theDownPaymentGroupsItsThousands()
    {
        InstallmentWidget page;
        QVERIFY(page.builtPage(InstPage::kFormPage));
        page.downPaymentSpin->setValue(25900);
        QCOMPARE(page.downPaymentSpin->text(), UiStyle::currencyPrefix() + QStringLiteral("25,900.00"));
        page.downPaymentSpin->setValue(0);
        // The keys arrive one at a time and each must pass the field's validation, so the
        // half-typed forms such as "1," and "1,23" have to be accepted as well as the finished
        // number.
        QTest::keyClicks(page.downPaymentSpin, QStringLiteral("1,234,567.5"));
        // Turns the typed text into the value at once, without the Enter or loss of focus that
        // would do it for a user.
        page.downPaymentSpin->interpretText();
        QCOMPARE(page.downPaymentSpin->value(), 1234567.5);
        page.downPaymentSpin->clear();
        QTest::keyClicks(page.downPaymentSpin, QStringLiteral("4200"));
        page.downPaymentSpin->interpretText();
        QCOMPARE(page.downPaymentSpin->value(), 4200.0);
        // Typed as 4200, the figure is written back grouped and with two decimals, so the display
        // does not depend on how it was entered.
        QCOMPARE(page.downPaymentSpin->text(), UiStyle::currencyPrefix() + QStringLiteral("4,200.00"));
    }

    // Checks the ranges first and then the fields that open and close each other. The order of the
    // steps matters in the rate part, where each index change starts from the state left by the
    // one before.
    void theFieldsKeepTheirLimitsAndRules()
    {
        InstallmentWidget page;
        QVERIFY(page.builtPage(InstPage::kFormPage));
        QCOMPARE(page.countSpin->minimum(), 1);
        QCOMPARE(page.countSpin->maximum(), 120);
        QCOMPARE(page.customDaysSpin->minimum(), 1);
        QCOMPARE(page.customDaysSpin->maximum(), 365);
        QCOMPARE(page.rateSpin->maximum(), 100.0);
        QCOMPARE(page.rateSpin->decimals(), 2);
        QCOMPARE(page.downPaymentSpin->maximum(), 1000000000.0);
        QCOMPARE(page.downPaymentSpin->prefix(), UiStyle::currencyPrefix());

        // The rate opens with interest and closes, at 0, without it.
        page.interestMethodCombo->setCurrentIndex(1);
        QVERIFY(page.rateSpin->isEnabled());
        QCOMPARE(page.rateSpin->value(), 0.0);
        page.rateSpin->setValue(12);
        page.interestMethodCombo->setCurrentIndex(2);
        // Going from one interest method to another keeps the 12 already entered. Index 0 then
        // sets it to 0 and does not merely grey it out, so no old rate is left in a closed field.
        QCOMPARE(page.rateSpin->value(), 12.0);
        page.interestMethodCombo->setCurrentIndex(0);
        QVERIFY(!page.rateSpin->isEnabled());
        QCOMPARE(page.rateSpin->value(), 0.0);

        // The custom interval only for "Custom Days".
        for (int i = 0; i < page.freqCombo->count(); ++i) {
            // Goes through every frequency and compares the item's data, not its label, so both
            // opening and closing the field are covered and a reworded label does not break the
            // test.
            page.freqCombo->setCurrentIndex(i);
            QCOMPARE(page.customDaysSpin->isEnabled(),
                     page.freqCombo->itemData(i).toString() == QLatin1String("CustomDays"));
        }

        page.startDateEdit->setDate(QDate(2025, 3, 1));
        // The contract date label follows the start date, in ISO form; there is no separate field
        // for it.
        QCOMPARE(page.lblContractDate->text(), QStringLiteral("2025-03-01"));
    }

    // Follows the field through typing, a cut back to one character, and Enter. One character does
    // not start the timer, two do, and each further change starts the wait again, so "Wa", "Wal"
    // and "Walt" end in a single search.
    void theProductSearchWaitsForAPauseInTyping()
    {
        QVERIFY(Sf::stockedItem(QStringLiteral("Walton Fridge"), 3) > 0);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        // Counts the pauses that ran out, and so the searches that typing caused. A search by
        // Enter does not show up here.
        QSignalSpy searches(page.searchTimer, &QTimer::timeout);
        page.productSearchEdit->setText(QStringLiteral("W"));
        QVERIFY(!page.searchTimer->isActive());
        page.productSearchEdit->setText(QStringLiteral("Wa"));
        QVERIFY(page.searchTimer->isActive());
        page.productSearchEdit->setText(QStringLiteral("Wal"));
        page.productSearchEdit->setText(QStringLiteral("Walt"));
        // The event loop has not run since the timer was started, so it cannot have fired yet,
        // however short the pause.
        QVERIFY(page.productResultsTable->isHidden());
        // Runs the event loop until the timer fires; a plain QCOMPARE would read 0 here.
        QTRY_COMPARE(searches.count(), 1);
        QCOMPARE(page.productResultsTable->rowCount(), 1);
        QVERIFY(!page.productResultsTable->isHidden());
        // One character hides the list at once.
        page.productSearchEdit->setText(QStringLiteral("W"));
        QVERIFY(page.productResultsTable->isHidden());
        // Cutting the text back must also stop a waiting timer, or the list just hidden would open
        // again when it ran out.
        QVERIFY(!page.searchTimer->isActive());
        QCOMPARE(searches.count(), 1);

        // Enter searches at once, from one character on, and puts the one match on the
        // contract; an empty field only hides the list.
        Dialogs::ScriptedHandler dialogs;
        // The signal is emitted directly, so the field needs neither focus nor a visible window.
        // It still holds "W", which typing alone does not search for.
        emit page.productSearchEdit->returnPressed();
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("item_name")).toString(), QStringLiteral("Walton Fridge"));
        // Once the line is on the contract, the picked product and the search text are both gone,
        // so the next Enter meets an empty field and cannot add the fridge twice.
        QVERIFY(page.selectedProduct.isEmpty());
        QVERIFY(page.productSearchEdit->text().isEmpty());
        emit page.productSearchEdit->returnPressed();
        QVERIFY(page.productResultsTable->isHidden());
        // Covers both uses of Enter above: neither the single match nor the empty field may bring
        // up a warning.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).size(), 0);
    }

    // Puts a value other than the default into the fields of the form, presses Clear and expects
    // the state of a new contract. A field added to the form needs a line in both halves, since a
    // value left at its default would pass even if Clear forgot it.
    void clearTurnsALoadedFormIntoANewContract()
    {
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        InstallmentWidget page;
        page.startNewInstallmentSale();
        // Both ids are planted by hand and no such contract or sale exists, so Clear is seen to
        // reset them without needing the records behind them.
        page.editingContractId = QStringLiteral("IC-1");
        page.linkedSaleId = QStringLiteral("S-1");
        page.formTitle->setText(QStringLiteral("Edit Draft Installment Sale"));
        page.lblContractNo->setText(QStringLiteral("D-EMI-1"));
        QVERIFY(page.selectCustomer(QStringLiteral("C-1")));
        QCOMPARE(page.customerNameEdit->text(), QStringLiteral("Karim"));
        page.notesEdit->setText(QStringLiteral("note"));
        page.countSpin->setValue(12);
        page.interestMethodCombo->setCurrentIndex(1);
        page.rateSpin->setValue(10);
        // Any index other than 0 would do, because 0 is the default that Clear has to restore.
        page.freqCombo->setCurrentIndex(4);
        page.startDateEdit->setDate(QDate(2025, 3, 1));
        page.setPaymentMethod(QStringLiteral("Card"));

        // Created after the customer was picked, so it counts only what Clear itself emits. No
        // signal may come: the list goes back to its placeholder quietly, and the emptied name and
        // due below have to be the work of Clear, not of a handler for the customer change.
        QSignalSpy picks(page.customerCombo, &QComboBox::currentIndexChanged);
        page.btnClear->click();
        QCOMPARE(picks.count(), 0);
        QCOMPARE(page.customerCombo->currentIndex(), 0);
        QCOMPARE(page.customerCombo->currentText(), QStringLiteral("— Select Customer —"));
        QVERIFY(page.editingContractId.isEmpty());
        QVERIFY(page.linkedSaleId.isEmpty());
        QCOMPARE(page.formTitle->text(), QStringLiteral("New Installment Sale"));
        QCOMPARE(page.lblContractNo->text(), QStringLiteral("INST-NEW"));
        QCOMPARE(page.lblCustomerDue->text(), UiStyle::moneyOrZero(0, -1));
        QCOMPARE(page.lblContractDate->text(), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(page.customerNameEdit->text().isEmpty());
        QVERIFY(page.notesEdit->text().isEmpty());
        QCOMPARE(page.countSpin->value(), 6);
        QCOMPARE(page.interestMethodCombo->currentIndex(), 0);
        QVERIFY(!page.rateSpin->isEnabled());
        QCOMPARE(page.freqCombo->currentIndex(), 0);
        QVERIFY(!page.customDaysSpin->isEnabled());
        QVERIFY(page.btnPayCash->isChecked());
        QVERIFY(!page.btnPayCard->isChecked());
    }

    // Goes from the stored settings to the buttons, then to the account each method picks, and
    // last to what a refresh does to that choice. Later steps rely on the method that the earlier
    // ones left selected.
    void theMethodButtonsFollowTheSettings()
    {
        DatabaseManager& dm = Sf::dm();
        const int branch = m_session.biz.mainBranch;
        const int cash = Sf::account(QStringLiteral("Cash Box"), branch);
        const int bkash = Sf::account(QStringLiteral("bKash Wallet"), branch);
        Sf::exec(QStringLiteral("UPDATE accounts SET balance=12500.5 WHERE id=?"), {cash});
        // A "0" takes the method off the form. Cash and bKash get no such setting here and stay
        // visible.
        QVERIFY(dm.setBranchSetting(QStringLiteral("pay_method_enabled_Card"), QStringLiteral("0")));
        QVERIFY(dm.setBranchSetting(QStringLiteral("pay_method_enabled_Nagad"), QStringLiteral("0")));
        QVERIFY(dm.setBranchSetting(QStringLiteral("pay_account_bKash"), QString::number(bkash)));

        InstallmentWidget page;
        QVERIFY(page.builtPage(InstPage::kFormPage));
        page.refreshData();
        QVERIFY(!page.btnPayCash->isHidden());
        QVERIFY(page.btnPayCard->isHidden());
        QVERIFY(!page.btnPayBkash->isHidden());
        QVERIFY(page.btnPayNagad->isHidden());
        // The placeholder and the two accounts. The balance is part of the item text, so accounts
        // are looked up by their id in the item data.
        QCOMPARE(page.comboAccount->count(), 3);
        QCOMPARE(page.comboAccount->itemText(page.comboAccount->findData(cash)), QStringLiteral("Cash Box  (৳ 12,500.50)"));

        // A method that is off gives way to the first one on; a mapped one picks its account.
        page.setPaymentMethod(QStringLiteral("Nagad"));
        // Nagad was switched off above, so asking for it selects Cash, and the button state has to
        // agree with m_payMethod.
        QCOMPARE(page.m_payMethod, QStringLiteral("Cash"));
        QVERIFY(page.btnPayCash->isChecked());
        QVERIFY(!page.btnPayNagad->isChecked());
        page.btnPayBkash->click();
        QCOMPARE(page.m_payMethod, QStringLiteral("bKash"));
        QVERIFY(page.btnPayBkash->isChecked());
        QVERIFY(!page.btnPayCash->isChecked());
        // Pressing bKash also moves the account to the one stored under pay_account_bKash.
        QCOMPARE(page.comboAccount->currentData().toInt(), bkash);

        // A refresh keeps a choice made by hand, and falls back to the mapping once it is gone.
        page.comboAccount->setCurrentIndex(page.comboAccount->findData(cash));
        page.refreshData();
        QCOMPARE(page.comboAccount->currentData().toInt(), cash);
        // A closed account drops out of the list at the next refresh. The method is still bKash,
        // so the choice goes from the Cash Box that was picked by hand back to the mapped wallet.
        Sf::exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cash});
        page.refreshData();
        QCOMPARE(page.comboAccount->currentData().toInt(), bkash);
    }

    // Walks through the ways into and out of the form: New Sale and Back, then showSubPage() and
    // Cancel. Both exits must lead to the list.
    void theFormIsOpenedAndLeft()
    {
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        InstallmentWidget page;
        page.resize(1000, 640);
        page.show();
        // The window has to be on screen, because a widget can hold the keyboard focus only in an
        // active window, and the focus check below depends on it.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.btnNewSale->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);
        // The placeholder and Karim: opening a contract is what reads the customers. The
        // placeholder stays selected, so nobody is picked by default.
        QCOMPARE(page.customerCombo->count(), 2);
        QCOMPARE(page.customerCombo->currentIndex(), 0);
        // Retried because the focus may arrive only after the event loop has run.
        QTRY_VERIFY(page.productSearchEdit->hasFocus());
        page.btnBack->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        page.showSubPage(InstPage::kFormPage);
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);
        page.btnCancel->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        page.showSubPage(InstPage::kWarningPage);
        QCOMPARE(page.stack->currentIndex(), InstPage::kWarningPage);
    }

    void aNewCustomerIsAddedThroughTheCustomerDialog()
    {
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        // A cancelled dialog comes first and must leave the list as it was, the placeholder and
        // Karim.
        dialogs.answerDialog(QDialog::Rejected);
        page.btnAddCustomer->click();
        QCOMPARE(page.customerCombo->count(), 2);

        // Fills in the open dialog as a user would and then accepts it. The fields are found by
        // object name, so renaming them in the dialog means changing them here, as findChild()
        // would return null.
        dialogs.answerDialog([](QDialog* dlg) {
            dlg->findChild<QLineEdit*>(QStringLiteral("customerNameField"))->setText(QStringLiteral("Selim"));
            dlg->findChild<QLineEdit*>(QStringLiteral("customerPhoneField"))->setText(QStringLiteral("01811000002"));
            return int(QDialog::Accepted);
        });
        page.btnAddCustomer->click();
        QCOMPARE(page.customerCombo->count(), 3);
        // The new customer stands right after the placeholder, ahead of the older Karim, with the
        // phone number behind the name.
        QCOMPARE(page.customerCombo->itemText(1), QStringLiteral("Selim  (01811000002)"));
        // The customer just added is the one the contract is for.
        QCOMPARE(page.customerCombo->currentIndex(), 1);
        // The row must carry the id the database gave the new customer. Looking it up by name
        // works because the reset fixture has only one Selim.
        QCOMPARE(page.customerCombo->currentData().toString(),
                 Sf::scalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Selim'")).toString());
    }
};

// Q_OBJECT is used in a .cpp here, so the generated .moc has to be included after the class;
// without it the slots that QTest calls by name would have no meta-object.
ORVANE_TEST_MAIN(TstInstallmentForm)
#include "tst_installmentform.moc"
