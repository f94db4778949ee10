// The contract between the form and the stored contracts: the header the form builds, a
// Draft saved and loaded back, the refusals before anything is stored, the confirmation
// (one sale, lower stock, the down payment posted once, the invoice shown) and what a
// refusal at any of its steps leaves, the financed part kept out of invoice due collection,
// and the edit of a contract in effect.

#include "installmentpagetesting.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

// The statement goes through fromLatin1, so it has to stay within Latin-1. A result that holds no
// number reads as 0, so a check against 0 means more when another check beside it would notice a
// mistyped query.
int saveCount(const char* sql, const QVariantList& binds = {})
{
    return Sf::scalar(QString::fromLatin1(sql), binds).toInt();
}

// The contract ids stored, oldest first.
QStringList saveContracts()
{
    // group_concat over an empty table gives NULL, which arrives here as an empty string.
    // Splitting that would give a list with one empty id, hence the isEmpty test: no contracts
    // must mean an empty list.
    QStringList ids;
    // The inner SELECT fixes the order before the ids are joined. A space separates them, so the
    // ids themselves may not contain one.
    const QString all = Sf::scalar(QStringLiteral("SELECT group_concat(contract_id, ' ') FROM (SELECT contract_id FROM "
                                                  "installment_contracts ORDER BY rowid)"))
                            .toString();
    if (!all.isEmpty())
        ids = all.split(QLatin1Char(' '));
    return ids;
}

// findData returns -1 for data the combo does not hold, and setting that index clears the
// selection. A mistyped method or frequency therefore does not fail here; it shows up later, as a
// form with nothing chosen.
void saveChoose(QComboBox* combo, const QString& data)
{
    combo->setCurrentIndex(combo->findData(data));
}

} // namespace

// Every test builds its own form over a database that init has reset and refilled, then compares
// three things: the form's own fields, the dialogs the scripted handler recorded and the rows now
// stored. The form's members are driven directly, so a test that changes cartLines by hand also
// has to call refreshProductCart.
class TstInstallmentSave : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;
    // Ids of the TV and of the cash account created by init. They are assigned again before each
    // test and each data row, so no value carries over from one to the next.
    int m_tv = 0;
    int m_account = 0;

    // A new form for Karim with `qty` TVs at 3000, a down payment and the terms given.
    void fillForm(InstallmentWidget& page, double qty, double down, const QString& method = QStringLiteral("Flat"),
                  double rate = 12, int count = 6)
    {
        // Starting afresh comes first, because it empties the form and would wipe anything filled
        // in before it. The cart line precedes the terms, so the down payment is entered against a
        // sale total that already exists.
        page.startNewInstallmentSale();
        // A failed QVERIFY or QCOMPARE in this helper returns from the helper alone. The test is
        // marked as failed, yet its body runs on with a half-filled form, so the first failure
        // reported is the one to read.
        QVERIFY(page.selectCustomer(QStringLiteral("C-1")));
        page.productPriceSpin->setValue(3000);
        page.addCartLine(Sf::dm().getItem(m_tv, false), {}, 0, 1, qty);
        QCOMPARE(page.cartLines.size(), 1);
        saveChoose(page.interestMethodCombo, method);
        page.rateSpin->setValue(rate);
        page.countSpin->setValue(count);
        saveChoose(page.freqCombo, QStringLiteral("Monthly"));
        // Due dates are taken relative to today, so the first installment lies ahead whenever the
        // suite is run.
        page.firstDueEdit->setDate(QDate::currentDate().addMonths(1));
        page.downPaymentSpin->setValue(down);
        page.comboAccount->setCurrentIndex(page.comboAccount->findData(m_account));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Qt Test calls this before each test function and, for the data-driven one, before each row.
    // All of them start from one customer, five TVs in stock and one account of the main branch,
    // and the stock figures below count down from that five.
    void init()
    {
        m_session.reset();
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        m_tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 3000, 5);
        QVERIFY(m_tv > 0);
        m_account = Sf::account(QStringLiteral("Cash Box"), m_session.biz.mainBranch);
        QVERIFY(m_account > 0);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void theHeaderCarriesTheFormAndItsTotals()
    {
        InstallmentWidget page;
        // The handler records each dialog the page asks for. Here that is used to show that
        // building a header asks nothing, even when the terms are refused.
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 1, 1000);
        // Choosing the customer may have filled the name in, so it is cleared to reach the
        // fallback to the customer's record. Phone and notes get stray spaces because they are
        // treated differently: the phone is trimmed, the notes are kept as typed.
        page.customerNameEdit->clear();
        page.customerPhoneEdit->setText(QStringLiteral("  01711000009 "));
        page.notesEdit->setText(QStringLiteral("  gate side "));
        const QVariantMap header = page.buildHeaderFromForm();
        QCOMPARE(header.value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-1"));
        // No name typed: the customer's own.
        QCOMPARE(header.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(header.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("01711000009"));
        QCOMPARE(header.value(QStringLiteral("notes")).toString(), QStringLiteral("  gate side "));
        QCOMPARE(header.value(QStringLiteral("sale_total")).toDouble(), 3000.0);
        QCOMPARE(header.value(QStringLiteral("interest_method")).toString(), QStringLiteral("Flat"));
        // One TV at 3000 less 1000 down leaves 2000. Flat interest at 12 % a year for six monthly
        // installments is 2000 x 0.12 x 6/12 = 120, which makes 2120 owed. Nothing has been
        // collected yet, so the outstanding amount equals the whole obligation.
        QCOMPARE(header.value(QStringLiteral("financed_principal")).toDouble(), 2000.0);
        QCOMPARE(header.value(QStringLiteral("total_interest")).toDouble(), 120.0);
        QCOMPARE(header.value(QStringLiteral("total_obligation")).toDouble(), 2120.0);
        QCOMPARE(header.value(QStringLiteral("outstanding")).toDouble(), 2120.0);
        const QJsonArray items = QJsonDocument::fromJson(header.value(QStringLiteral("items_json")).toByteArray()).array();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0)[QStringLiteral("item_id")].toInt(), m_tv);
        QCOMPARE(items.at(0)[QStringLiteral("line_total")].toDouble(), 3000.0);
        // The lines are stored as compact JSON. The check looks for a space anywhere in the text,
        // so it depends on the item's name and code having none, as TV and TV-1 do.
        QVERIFY(!header.value(QStringLiteral("items_json")).toString().contains(QLatin1Char(' ')));

        // Terms the calculator refuses give no totals.
        page.downPaymentSpin->setValue(3000);
        const QVariantMap refused = page.buildHeaderFromForm();
        for (const char* key : {"financed_principal", "total_interest", "total_obligation", "outstanding"})
            QCOMPARE(refused.value(QLatin1String(key)).toDouble(), 0.0);
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void aDraftIsSavedAndLoadedBack()
    {
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 1, 500, QStringLiteral("Reducing"), 12, 6);
        // The price is changed in the cart line itself, so the steps after it must follow in this
        // order: recomputeLine brings the line's total in step with the new price, then
        // refreshProductCart carries it to the table and the sale total, now 1500.
        page.cartLines[0].insert(QStringLiteral("unit_price"), 1500.0);
        InstUi::recomputeLine(page.cartLines[0]);
        page.refreshProductCart();
        // Entered again because the sale total has just halved, so the draft is saved with 500
        // down whatever the refresh did to the field. That leaves 1000 to finance.
        page.downPaymentSpin->setValue(500);
        page.notesEdit->setText(QStringLiteral("first floor"));
        page.btnDraft->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Draft contract saved."));
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        // Once saved, the form lets go of the contract. If the id stayed, the next save would
        // count as an edit of this Draft.
        QVERIFY(page.editingContractId.isEmpty());
        const QStringList ids = saveContracts();
        QCOMPARE(ids.size(), 1);
        const QVariantMap stored = Sf::dm().getInstallmentContract(ids.first());
        QCOMPARE(stored.value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
        QCOMPARE(Sf::dm().getInstallmentSchedule(ids.first()).size(), 6);
        // A Draft moves nothing: no sale, no stock, no money, and keeps no account.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(Sf::stockOf(m_tv), 5.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 0);
        // The form had the cash account selected, so a stored 0 shows that the choice was dropped
        // on purpose and has to be made again before confirming.
        QCOMPARE(stored.value(QStringLiteral("down_payment_account_id")).toInt(), 0);

        // Back on a fresh form with exactly its terms, its stored schedule and its number.
        page.onNewContract();
        page.fillFormFromContract(ids.first());
        page.setPage(InstPage::kFormPage);
        QCOMPARE(page.editingContractId, ids.first());
        QCOMPARE(page.formTitle->text(), QStringLiteral("Edit Draft Installment Sale"));
        QCOMPARE(page.lblContractNo->text(), stored.value(QStringLiteral("contract_no")).toString());
        QCOMPARE(page.currentCustomerId(), QStringLiteral("C-1"));
        QCOMPARE(page.saleTotalSpin->value(), 1500.0);
        QCOMPARE(page.downPaymentSpin->value(), 500.0);
        QCOMPARE(page.interestMethodCombo->currentData().toString(), QStringLiteral("Reducing"));
        QCOMPARE(page.rateSpin->value(), 12.0);
        QCOMPARE(page.countSpin->value(), 6);
        QCOMPARE(page.notesEdit->text(), QStringLiteral("first floor"));
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(page.productCartTable->rowCount(), 1);
        QCOMPARE(page.scheduleTable->rowCount(), 6);
        // Column 1 of the schedule table holds the due date. It is compared with the stored row,
        // so the loaded form has to show the same first date as the saved schedule.
        QCOMPARE(page.scheduleTable->item(0, 1)->text(),
                 Sf::dm().getInstallmentSchedule(ids.first()).first().value(QStringLiteral("due_date")).toString());

        // Saved again: the same Draft, updated.
        page.countSpin->setValue(4);
        page.btnDraft->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Draft contract updated."));
        QCOMPARE(saveContracts(), ids);
        QCOMPARE(Sf::dm().getInstallmentSchedule(ids.first()).size(), 4);

        // An unknown id leaves the form alone; unreadable lines open an empty cart.
        page.onNewContract();
        page.notesEdit->setText(QStringLiteral("kept"));
        // The note typed just before acts as a marker: an id that finds no contract must return
        // before any field is touched, and must not leave the form believing it edits something.
        page.fillFormFromContract(QStringLiteral("IC-none"));
        QVERIFY(page.editingContractId.isEmpty());
        QCOMPARE(page.notesEdit->text(), QStringLiteral("kept"));
        // No WHERE is needed, as this test has stored a single contract. Its down payment is still
        // 500 in the table, yet the form shows 0, because an empty cart has no total to pay down.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_contracts SET items_json='not json'")));
        page.fillFormFromContract(ids.first());
        QVERIFY(page.cartLines.isEmpty());
        QCOMPARE(page.downPaymentSpin->value(), 0.0);
    }

    // Each row names one thing missing from an otherwise complete form and the single warning
    // expected. The situation is matched as plain text in the test body, so a new name needs a
    // branch there; without one the form stays complete and gets stored.
    void nothingIsStoredUntilTheFormIsComplete_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString noCustomer = QStringLiteral("Select a valid customer from the customer list.");
        QTest::newRow("save, no customer") << false << "no customer" << "Validation" << noCustomer;
        QTest::newRow("confirm, no customer") << true << "no customer" << "Validation" << noCustomer;
        QTest::newRow("save, empty cart")
            << false << "empty cart" << "Validation"
            << "Select at least one product and add it to the cart before creating an installment sale.";
        QTest::newRow("confirm, empty cart")
            << true << "empty cart" << "Validation"
            << "Select at least one product and add it to the cart before confirming the installment sale.";
        // The smallest amount the form can take is enough to require an account. There is no
        // matching save row because a Draft posts no money and keeps no account.
        QTest::newRow("confirm, a cent down and no account")
            << true << "no account" << "Account required"
            << QStringLiteral("পেমেন্ট একাউন্ট সিলেক্ট করুন।\nDown payment থাকলে Account নির্বাচন করতে হবে।");
        // Here 3000 down against a 3000 sale leaves a principal of zero, so there is no schedule
        // to build. Save and confirm give the same text because both need a schedule.
        QTest::newRow("save, all paid down") << false << "all down" << "Schedule"
                                             << "Financed principal is zero; no installments needed.";
        QTest::newRow("confirm, all paid down") << true << "all down" << "Schedule"
                                                << "Financed principal is zero; no installments needed.";
        const QString readOnly = QStringLiteral("All Branches mode is read-only. Select one branch to save.");
        QTest::newRow("save, all branches") << false << "all branches" << "Error" << readOnly;
        QTest::newRow("confirm, all branches") << true << "all branches" << "Error" << readOnly;
    }

    void nothingIsStoredUntilTheFormIsComplete()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, situation);
        QFETCH(QString, title);
        QFETCH(QString, text);
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The form is complete at this point, with 2999.99 to finance and an account chosen.
        // Whatever is spoiled next is then the one reason for the refusal.
        fillForm(page, 1, 0.01);
        if (situation == QLatin1String("no customer"))
            page.customerCombo->setCurrentIndex(0);
        else if (situation == QLatin1String("empty cart")) {
            page.cartLines.clear();
            page.refreshProductCart();
        } else if (situation == QLatin1String("no account"))
            page.comboAccount->setCurrentIndex(0);
        else if (situation == QLatin1String("all down"))
            page.downPaymentSpin->setValue(3000);
        const bool allBranches = situation == QLatin1String("all branches");
        // Switched on after the form is filled, so the form is completed in one branch as usual
        // and the mode affects nothing but the click.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        (confirm ? page.btnConfirm : page.btnDraft)->click();
        // The mode lives in a singleton shared by the whole run. It is switched back before the
        // comparisons, since a failing one returns at once and would leave the following tests
        // read-only.
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // Exactly one request: the first refusal ends the attempt, with no second warning and no
        // success message after it. The form also stays on its page with the input still there to
        // correct.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QVERIFY(saveContracts().isEmpty());
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);
    }

    void aConfirmationSellsAndPostsTheDownPaymentOnce()
    {
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 2, 1000);
        // Emptied so that the sale's note is just the fixed prefix. The expected text below ends
        // in the separator because nothing follows it.
        page.notesEdit->clear();
        page.btnConfirm->click();

        const QStringList ids = saveContracts();
        QCOMPARE(ids.size(), 1);
        const QVariantMap contract = Sf::dm().getInstallmentContract(ids.first());
        QCOMPARE(contract.value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        const QList<QVariantMap> schedule = Sf::dm().getInstallmentSchedule(ids.first());
        QCOMPARE(schedule.size(), 6);
        // Flat 12 % a year on 5000 over six months: 300 of interest.
        QCOMPARE(contract.value(QStringLiteral("total_obligation")).toDouble(), 5300.0);

        // One sale with the cart's line, and the stock it took.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales"), 1);
        const QString saleId = contract.value(QStringLiteral("sale_id")).toString();
        const QVariantMap sale = Sf::dm().getSale(saleId);
        QCOMPARE(sale.value(QStringLiteral("total")).toDouble(), 6000.0);
        QCOMPARE(sale.value(QStringLiteral("paid")).toDouble(), 1000.0);
        QCOMPARE(sale.value(QStringLiteral("payment_method")).toString(), QStringLiteral("Installment"));
        QCOMPARE(sale.value(QStringLiteral("notes")).toString(), QStringLiteral("Installment contract; "));
        // No posting names the sale for its down payment: it is a record of its own, which every
        // device counts.
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT group_concat(source || '|' || printf('%.2f', paid_part)) "
                                           "FROM due_settlements WHERE document_id=?"),
                            {saleId})
                     .toString(),
                 QStringLiteral("down_payment|1000.00"));
        // Item and quantity are part of the condition, so a count of 1 means one line of two TVs;
        // two lines of one each would give 0.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sale_lines WHERE sale_id=? AND item_id=? AND qty=2", {saleId, m_tv}), 1);
        QCOMPARE(Sf::stockOf(m_tv), 3.0);

        // The down payment, once, into the chosen account.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 1);
        // Debit and credit are added so that the check is about the amount alone and does not
        // depend on which side the posting is entered.
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT debit + credit FROM account_transactions WHERE account_id=?"),
                            {m_account})
                     .toDouble(),
                 1000.0);

        // No success box: the contract list behind the invoice preview, shown once.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.last().title,
                 QStringLiteral("Installment Invoice ") + contract.value(QStringLiteral("contract_no")).toString());
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(page.stack->currentIndex(), InstPage::kListPage);
        // Both ids are dropped after a success. A form that still held them would stay tied to a
        // contract and a sale that are already complete.
        QVERIFY(page.editingContractId.isEmpty());
        QVERIFY(page.linkedSaleId.isEmpty());

        // A new contract opens empty.
        page.startNewInstallmentSale();
        QVERIFY(page.cartLines.isEmpty());
        QCOMPARE(page.formTitle->text(), QStringLiteral("New Installment Sale"));
    }

    void aSaleRefusedForStockKeepsOneDraftForTheRetry()
    {
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 3, 1000);
        // Sold at the counter while the form was open: two TVs left for a cart of three.
        QString err;
        // The counter sale takes three of the five TVs after the form was filled, so the cart was
        // valid when built and the shortage appears at confirmation. Its total of 9000 is 3 x
        // 3000.
        QVERIFY2(!Sf::dm().createSale(Sf::header(9000), {Sf::line(m_tv, 3, 3000)}, &err).isEmpty(), qPrintable(err));
        page.btnConfirm->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Critical);
        QCOMPARE(dialogs.last().title, QStringLiteral("Sale failed"));
        // Only the ending is compared, because the reason for the refused sale comes before it in
        // the same message.
        QVERIFY2(dialogs.last().text.endsWith(
                     QStringLiteral("\n\nThe contract was kept as a Draft. Fix the problem and confirm again.")),
                 qPrintable(dialogs.last().text));
        const QStringList ids = saveContracts();
        QCOMPARE(ids.size(), 1);
        // The form keeps hold of the Draft it has just stored. This is what makes the second
        // confirmation update that contract instead of adding another one.
        QCOMPARE(page.editingContractId, ids.first());
        QCOMPARE(Sf::dm().getInstallmentContract(ids.first()).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Draft"));
        // The counter sale is in the same table, so the count is limited to installment sales. It
        // also explains the stock of 2 below: those three TVs are gone, and the refused sale took
        // none.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales WHERE payment_method='Installment'"), 0);
        QCOMPARE(Sf::stockOf(m_tv), 2.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 0);
        QCOMPARE(page.stack->currentIndex(), InstPage::kFormPage);

        // Two TVs then: the same Draft, updated and confirmed.
        page.productCartTable->cellWidget(0, 3)->findChild<QDoubleSpinBox*>(QStringLiteral("cartQty"))->setValue(2);
        page.btnConfirm->click();
        QCOMPARE(saveContracts(), ids);
        const QVariantMap contract = Sf::dm().getInstallmentContract(ids.first());
        QCOMPARE(contract.value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        // The total follows the corrected cart, 2 x 3000, and not the 9000 of the first attempt.
        // The stock ends at 5 - 3 - 2 = 0.
        QCOMPARE(contract.value(QStringLiteral("sale_total")).toDouble(), 6000.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales WHERE payment_method='Installment'"), 1);
        QCOMPARE(Sf::stockOf(m_tv), 0.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 1);
    }

    void aRefusedConfirmationTakesTheSaleBackWithIt()
    {
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 1, 1000);
        // The account closed after the form listed it: the confirmation refuses the posting.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {m_account}));
        page.btnConfirm->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY2(dialogs.last().text.startsWith(
                     QStringLiteral("Select an active account and payment method for the down payment.")),
                 qPrintable(dialogs.last().text));
        const QStringList ids = saveContracts();
        QCOMPARE(ids.size(), 1);
        const QVariantMap draft = Sf::dm().getInstallmentContract(ids.first());
        QCOMPARE(draft.value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
        // The Draft must not point to a sale that was undone. The form's linkedSaleId is checked
        // below for the same reason: a leftover id would tie the retry to a sale that is no longer
        // there.
        QVERIFY(draft.value(QStringLiteral("sale_id")).toString().isEmpty());
        // The sale went with the refusal: nothing sold, nothing taken from stock.
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(Sf::stockOf(m_tv), 5.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 0);
        QVERIFY(page.linkedSaleId.isEmpty());

        // Open again: one sale, one posting.
        QVERIFY(Sf::exec(QStringLiteral("UPDATE accounts SET is_closed=0 WHERE id=?"), {m_account}));
        page.btnConfirm->click();
        QCOMPARE(saveContracts(), ids);
        QCOMPARE(Sf::dm().getInstallmentContract(ids.first()).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Active"));
        QCOMPARE(saveCount("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(Sf::stockOf(m_tv), 4.0);
        QCOMPARE(saveCount("SELECT COUNT(*) FROM account_transactions"), 1);
    }

    void theFinancedPartIsCollectedOnlyThroughTheInstallments()
    {
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        fillForm(page, 1, 1000);
        page.btnConfirm->click();
        const QString saleId = Sf::scalar(QStringLiteral("SELECT sale_id FROM installment_contracts")).toString();
        QVERIFY(!saleId.isEmpty());
        // An ordinary credit sale of the same customer beside it.
        QVariantMap credit = Sf::header(800, QStringLiteral("C-1"));
        credit.insert(QStringLiteral("paid"), 0);
        QString err;
        const QString creditSale = Sf::dm().createSale(credit, {Sf::line(m_tv, 1, 800)}, &err);
        QVERIFY2(!creditSale.isEmpty(), qPrintable(err));

        QVERIFY(!Sf::dm().collectSaleDue(saleId, 100, QStringLiteral("Cash"), &err));
        QCOMPARE(err, QStringLiteral("This invoice belongs to an installment contract. Collect it from the installment "
                                     "page."));
        // More than the ordinary sale owes: refused whole, nothing moves.
        QVERIFY(!Sf::dm().collectCustomerDue(QStringLiteral("C-1"), 900, QStringLiteral("Cash"), &err));
        QCOMPARE(err, QStringLiteral("Part of this due is owed on an installment contract. Collect that part from the "
                                     "installment page."));
        QCOMPARE(Sf::dm().getSale(creditSale).value(QStringLiteral("paid")).toDouble(), 0.0);
        // The ordinary sale's due alone is taken as before, and the installment sale keeps its own.
        QVERIFY2(Sf::dm().collectCustomerDue(QStringLiteral("C-1"), 800, QStringLiteral("Cash"), &err), qPrintable(err));
        QCOMPARE(Sf::dm().getSale(creditSale).value(QStringLiteral("paid")).toDouble(), 800.0);
        QCOMPARE(Sf::dm().getSale(saleId).value(QStringLiteral("paid")).toDouble(), 1000.0);
        // An advance taken on an order stays an advance rather than paying the contract's sale.
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO sale_orders (order_id, customer_id, advance_amount, status, branch_id) "
                                        "VALUES ('SO-1', 'C-1', 300, 'Pending', ?)"),
                         {m_session.biz.mainBranch}));
        QVERIFY2(Sf::dm().reconcileCustomerAdvances(&err, QStringLiteral("C-1")), qPrintable(err));
        QCOMPARE(Sf::dm().getSale(saleId).value(QStringLiteral("paid")).toDouble(), 1000.0);
    }

    // ---- A contract in effect ------------------------------------------------------------

    void aContractInEffectChangesContactNotesAndOpenDates()
    {
        // The name holds characters that have a meaning in rich text, so the dialog's intro can be
        // checked for escaping.
        QVERIFY(Ipt::instContract(QStringLiteral("IC-7"), QStringLiteral("Active"), QStringLiteral("Karim <&> Sons")));
        // The offsets are days from today: one installment paid a month ago, one overdue since
        // yesterday with 400 of 1000 received, and one due in 29 days. Together they cover the
        // paid, part-paid and untouched cases.
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-7"), 1, -30, 1000, 1000, QStringLiteral("Paid")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-7"), 2, -1, 1000, 400, QStringLiteral("Partial")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-7"), 3, 29, 1000));
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList shown;
        QString intro;
        // The script runs while the dialog is open. What it reads is copied into shown and intro,
        // because the checks come after editConfirmedContract has returned and can't count on the
        // dialog's widgets by then.
        dialogs.answerDialog([&](QDialog* dlg) {
            intro = dlg->findChild<QLabel*>(QStringLiteral("instEditIntro"))->text();
            auto* table = dlg->findChild<QTableWidget*>();
            for (int r = 0; r < table->rowCount(); ++r)
                shown << QStringLiteral("%1|%2|%3").arg(table->item(r, 0)->text(), table->item(r, 1)->text(),
                                                        table->item(r, 2)->text());
            dlg->findChild<QLineEdit*>(QStringLiteral("instEditPhone"))->setText(QStringLiteral("  01811000000 "));
            dlg->findChild<QLineEdit*>(QStringLiteral("instEditNotes"))->setText(QStringLiteral(" call first "));
            // The date editors carry the installment's number in their object names, so this is
            // installment 2, moved from yesterday to five days ahead.
            dlg->findChild<QDateEdit*>(QStringLiteral("instEditDue2"))->setDate(QDate::currentDate().addDays(5));
            // Changed and changed back: not a change.
            auto* third = dlg->findChild<QDateEdit*>(QStringLiteral("instEditDue3"));
            const QDate before = third->date();
            third->setDate(before.addDays(3));
            third->setDate(before);
            // Save is pressed instead of just returning an accepted result, so the dialog's own
            // handling of the button is part of what is tested.
            dlg->findChild<QPushButton*>(QStringLiteral("instEditSave"))->click();
            return dlg->result();
        });
        page.editConfirmedContract(QStringLiteral("IC-7"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Edit Contract NO-IC-7"));
        QVERIFY(intro.contains(QStringLiteral("Karim &lt;&amp;&gt; Sons")));
        // The paid installment is not offered; the part-paid one shows what is left.
        QCOMPARE(shown, QStringList({QStringLiteral("2|%1|%2").arg(InstPage::moneyZero(1000), InstPage::moneyZero(600)),
                                     QStringLiteral("3|%1|%2").arg(InstPage::moneyZero(1000), InstPage::moneyZero(1000))}));
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Contract updated."));
        const QVariantMap contract = Sf::dm().getInstallmentContract(QStringLiteral("IC-7"));
        QCOMPARE(contract.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("01811000000"));
        QCOMPARE(contract.value(QStringLiteral("notes")).toString(), QStringLiteral(" call first "));
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT due_date FROM installment_schedule WHERE schedule_id='IC-7-S2'")).toString(),
                 Ipt::instDay(5));
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT due_date FROM installment_schedule WHERE schedule_id='IC-7-S3'")).toString(),
                 Ipt::instDay(29));
        // The log entry gives the old and new date for installment 2 alone, since 3 ended where it
        // began. For phone and notes it records that they changed, without their values.
        const QString detail =
            Sf::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE contract_id='IC-7' AND "
                                      "action='Info Edit'"))
                .toString();
        QCOMPARE(detail, QStringLiteral("Phone changed; notes changed; due dates: #2 %1 → %2")
                             .arg(Ipt::instDay(-1), Ipt::instDay(5)));

        // Cancelled: nothing stored, nothing said.
        const int asked = int(dialogs.requests().size());
        dialogs.answerDialog([](QDialog* dlg) {
            dlg->findChild<QLineEdit*>(QStringLiteral("instEditPhone"))->setText(QStringLiteral("0"));
            dlg->findChild<QPushButton*>(QStringLiteral("instEditCancel"))->click();
            return dlg->result();
        });
        page.editConfirmedContract(QStringLiteral("IC-7"));
        QCOMPARE(dialogs.requests().size(), asked + 1);
        QCOMPARE(Sf::dm().getInstallmentContract(QStringLiteral("IC-7")).value(QStringLiteral("customer_phone")).toString(),
                 QStringLiteral("01811000000"));
    }

    void aRefusedEditSaysWhy()
    {
        QVERIFY(Ipt::instContract(QStringLiteral("IC-8")));
        QVERIFY(Ipt::instInstallment(QStringLiteral("IC-8"), 1, 10));
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The contract went while the dialog was open.
        dialogs.answerDialog([](QDialog*) {
            Sf::exec(QStringLiteral("DELETE FROM installment_schedule WHERE contract_id='IC-8'"));
            Sf::exec(QStringLiteral("DELETE FROM installment_contracts WHERE contract_id='IC-8'"));
            return int(QDialog::Accepted);
        });
        page.editConfirmedContract(QStringLiteral("IC-8"));
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Edit failed"));
        // The warning passes on the reason for the refusal, so the user learns that the contract
        // no longer exists and not merely that saving failed.
        QCOMPARE(dialogs.last().text, QStringLiteral("Contract not found."));
    }
};

// The moc include has to come after the class, because a Q_OBJECT class declared in a .cpp file
// gets its meta-object code through that include.
ORVANE_TEST_MAIN(TstInstallmentSave)
#include "tst_installmentsave.moc"
