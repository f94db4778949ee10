// The raw material dialog, the material lines and entry bar, the purchase dialog and the
// due payment, driven offscreen through the dialog seam.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgstock.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfglineentry.h"
#include "ui/scripteddialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include <functional>
#include <memory>

namespace {

using MfgFixture::addMoneyAccount;
using MfgFixture::balanceOf;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

// An entry that is not in the combo gives index -1, which deselects everything, so a missing
// account shows up as no choice made and not as an error here.
void pdSelectData(QComboBox* combo, const QVariant& data)
{
    combo->setCurrentIndex(combo->findData(data));
}

// Adds a line through the dialog's entry bar, the material named as typed.
void pdAddThroughBar(QDialog* dlg, const QString& typed, double qty, double price)
{
    // The text is only typed and no item is picked, so the bar itself has to resolve it to a
    // material when the add button is clicked.
    auto* material = MfgUi::part<QComboBox>(dlg, "barMaterial");
    material->setEditText(typed);
    MfgUi::part<QDoubleSpinBox>(dlg, "barQty")->setValue(qty);
    // The price goes in after the material because picking a material can offer a price of its
    // own; set last, the caller's price is the one that counts.
    MfgUi::part<QDoubleSpinBox>(dlg, "barPrice")->setValue(price);
    MfgUi::click(dlg, "barAdd");
}

// Saves straight through the data layer, with -1 standing for a new material, and returns the id
// it was given. The result of the save is not checked, so an id still at 0 is the only sign that
// nothing was stored.
int pdMaterial(const QString& code, double opening = 0.0, double price = 0.0)
{
    MfgMaterials::Material m;
    m.code = code;
    m.name = QStringLiteral("Cotton ") + code;
    m.openingQty = opening;
    m.purchasePrice = price;
    int id = 0;
    MfgMaterials::save(-1, m, &id);
    return id;
}

// Stores a purchase with a single RM-1 line without going through the dialog, so callers create
// that material first. A failed save only logs a warning, and the number comes back as the save
// left it.
QString pdDraft(double qty, double price, double paid, int account)
{
    MfgPurchases::Save r;
    r.purchase.date = QStringLiteral("2025-03-01");
    r.purchase.supplier = QStringLiteral("Mill Co");
    r.purchase.lines = {{QStringLiteral("RM-1"), qty, QStringLiteral("KG"), price}};
    // A payment is flagged only for an amount above zero, which lets a caller pass 0 and 0 for a
    // purchase without money or account.
    r.paidChanged = paid > 0.0;
    r.paid = paid;
    r.method = QStringLiteral("Cash");
    r.accountId = account;
    QString number;
    QString err;
    if (!MfgPurchases::save(r, &number, &err))
        qWarning().noquote() << "draft:" << err;
    return number;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. The database connection is shared
// by all of them, so each test creates its own materials, accounts and purchases and counts on
// init() having removed the manufacturing data before it.
class TstMfgPurchaseDialog : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip every test, as none could work without the database.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before each test function. The exact row counts, the first code 00001 and the one-row
    // queries below depend on this clearing.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // A new material: the next code, the unit list, opening 25 at 4 saved with its row and
    // "Raw material saved."; the edit shows the code read-only and the branch's opening.
    void rawMaterialDialog()
    {
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The tables are empty at this point, so the next code is the prefix followed by the first
        // number.
        const QString expected = MfgNumbers::prefix(MfgNumbers::Series::RawMaterial) + QStringLiteral("00001");
        QString title;
        // The answer is queued before the dialog is opened, because the call that opens it does
        // not return until the dialog is finished. The handler's return value becomes the dialog's
        // outcome; handing back d->result() reports what the clicks achieved, so a refused save
        // stays Rejected.
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            // QCOMPARE and QVERIFY leave their function with a plain return on failure, which does
            // not fit a handler that returns an int. The inner void lambda takes that return;
            // after a failed check the handler still goes on to fill in and close the dialog.
            [&] {
                QCOMPARE(MfgUi::part<QLineEdit>(d, "rmCode")->text(), expected);
                QVERIFY(!MfgUi::part<QLineEdit>(d, "rmCode")->isReadOnly());
                QCOMPARE(MfgUi::part<QComboBox>(d, "rmUnit")->count(), 8);
                QCOMPARE(MfgUi::part<QComboBox>(d, "rmUnit")->currentText(), QStringLiteral("KG"));
            }();
            MfgUi::part<QLineEdit>(d, "rmName")->setText(QStringLiteral("Cotton"));
            MfgUi::part<QComboBox>(d, "rmUnit")->setCurrentText(QStringLiteral("Meter"));
            MfgUi::part<QDoubleSpinBox>(d, "rmPrice")->setValue(4);
            MfgUi::part<QDoubleSpinBox>(d, "rmOpening")->setValue(25);
            MfgUi::click(d, "rmSave");
            return d->result();
        });
        QVERIFY(page.showRawMaterialDialog(-1));
        QCOMPARE(title, QStringLiteral("New Raw Material"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Raw material saved."));
        // The helper joins the columns of a row with a bar, and the price 4.0 reads as 4.
        QCOMPARE(rowsOf(QStringLiteral("SELECT code, name, base_unit, purchase_price FROM mfg_raw_materials")),
                 expected + QStringLiteral("|Cotton|Meter|4"));
        // The opening quantity has to arrive as stock of the current branch, not just as a field
        // of the material.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), expected, mainBranch()), 25.0);

        // Only one material exists, so the query needs no condition.
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM mfg_raw_materials")).toInt();
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            [&] {
                QVERIFY(MfgUi::part<QLineEdit>(d, "rmCode")->isReadOnly());
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "rmOpening")->value(), 25.0);
                QCOMPARE(MfgUi::part<QComboBox>(d, "rmUnit")->currentText(), QStringLiteral("Meter"));
            }();
            // A name of blanks alone must count as missing. The save is refused, the dialog is
            // never accepted, and the call below returns false.
            MfgUi::part<QLineEdit>(d, "rmName")->setText(QStringLiteral("  "));
            MfgUi::click(d, "rmSave");
            return d->result();
        });
        QVERIFY(!page.showRawMaterialDialog(id));
        QCOMPARE(title, QStringLiteral("Edit Raw Material"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Name is required."));
        // The two messages, the success and the missing name, had no scripted answer; both dialogs
        // used up theirs.
        QCOMPARE(dialogs.unanswered(), 2);
    }

    // The basic employee is told before any dialog opens; All Branches too.
    void rawMaterialDialogRefused()
    {
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        MfgFixture::signInBasicEmployee();
        QVERIFY(!page.showRawMaterialDialog(-1));
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        // The owner is signed in again first, otherwise the permission refusal would hide the
        // branch refusal checked next, and the following tests would run as the employee.
        AccountsFixture::signInOwner();
        // The branch context is a singleton that outlives this test, so the mode is switched back
        // below.
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!page.showRawMaterialDialog(-1));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Manufacturing requires an authorized current branch; All Branches is read-only."));
        BranchContext::instance().setAllBranchesMode(false);
        // No dialog was executed in either case, which shows that both refusals come before one is
        // built and run.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // The table merges a second add of one material, takes the later price, reads text that
    // is no number as 0, and the bar resolves a typed code and refuses a shared name.
    void linesAndEntryBar()
    {
        pdMaterial(QStringLiteral("RM-1"));
        pdMaterial(QStringLiteral("RM-2"));
        // One name for both materials makes the name ambiguous while the codes stay distinct. The
        // purchase price is 0 from pdMaterial(), so the average cost of 12.5 is what the bar has
        // left to offer.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_raw_materials SET name='Twin', average_cost=12.5")));
        QDialog dlg;
        QTableWidget table(&dlg);
        mfgSetupLinesTable(&table, QStringLiteral("Unit Price"));
        int recalcs = 0;
        // The first callback supplies the stock figure, fixed at 7 so that it can be recognised in
        // the bar's info text. The second counts how often the bar reports a changed table.
        mfgMakeEntryBar(&dlg, &table, true, [](const QString&) { return 7.0; }, [&recalcs] { ++recalcs; }, false);
        Dialogs::ScriptedHandler dialogs;
        pdAddThroughBar(&dlg, QStringLiteral("RM-1"), 2, 3);
        // Codes are matched with their case, so rm-1 does not find RM-1 and no line is added.
        pdAddThroughBar(&dlg, QStringLiteral("rm-1"), 1, 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Please select a material from the list."));
        // This merges into the first line: the quantity becomes 2 + 4 = 6 and the price 5 replaces
        // 3, for a total of 30. Keeping each add at its own price would give 2 x 3 + 4 x 5 = 26.
        pdAddThroughBar(&dlg, QStringLiteral("RM-1"), 4, 5);
        // After an add the bar is empty again.
        QCOMPARE(MfgUi::part<QComboBox>(&dlg, "barMaterial")->currentText(), QString());
        // An emptied bar goes back to a quantity of 1, not 0.
        QCOMPARE(MfgUi::part<QDoubleSpinBox>(&dlg, "barQty")->value(), 1.0);
        // Both materials carry this name, so it cannot stand for one of them. This is the second
        // warning after rm-1.
        pdAddThroughBar(&dlg, QStringLiteral("twin"), 1, 1);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        // Four adds were tried and two refused; the callback runs only for those that reached the
        // table.
        QCOMPARE(recalcs, 2);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(mfgRecalcLines(&table), 30.0);
        QCOMPARE(table.item(0, MfgLineQty)->text(), QStringLiteral("6.000"));
        QCOMPARE(table.item(0, MfgLineTotal)->text(), QStringLiteral("30.00"));
        // Picking a material offers its purchase price, else its average cost, with its stock.
        auto* material = MfgUi::part<QComboBox>(&dlg, "barMaterial");
        // Choosing the item by index, unlike typing its code, is what makes the bar fill in price
        // and stock.
        material->setCurrentIndex(material->findData(QStringLiteral("RM-2")));
        QCOMPARE(MfgUi::part<QDoubleSpinBox>(&dlg, "barPrice")->value(), 12.5);
        QVERIFY(MfgUi::part<QLabel>(&dlg, "barInfo")->text().startsWith(QStringLiteral("📦 Current stock: 7.000 KG")));

        // With the last argument false the same code gets a row of its own instead of being
        // merged, which gives the test a second line to spoil.
        mfgAddLine(&table, QStringLiteral("RM-1"), QStringLiteral("Twin"), 1, QStringLiteral("KG"), 2, false);
        QCOMPARE(table.rowCount(), 2);
        table.item(1, MfgLineQty)->setText(QStringLiteral("abc"));
        // The second line was worth 1 x 2, but with its quantity read as 0 it adds nothing, so the
        // sum stays 30. The recalculation also rewrites the cell as 0.000.
        QCOMPARE(mfgRecalcLines(&table), 30.0);
        QCOMPARE(table.item(1, MfgLineQty)->text(), QStringLiteral("0.000"));
        // A code without a material is returned as its own name, so a line never shows an empty
        // one.
        QCOMPARE(mfgMatName(QStringLiteral("RM-NONE")), QStringLiteral("RM-NONE"));
    }

    // A new purchase of 10 x 5.5 follows the net total as paid until "Due" makes it a
    // credit purchase and hides the payment fields; finalized with the account it pays
    // and receives the stock.
    void newPurchaseFinalized()
    {
        pdMaterial(QStringLiteral("RM-1"), 25, 4);
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString totalsBefore;
        QString totalsAfterDue;
        // Starts as true so that the check below fails if the handler never runs.
        bool paymentShownOnDue = true;
        dialogs.answerDialog([&](QDialog* d) {
            // The blanks around the name must be gone in the stored row, which is compared with
            // the bare name below.
            MfgUi::part<QComboBox>(d, "mpSupplier")->setEditText(QStringLiteral("  Mill Co "));
            pdAddThroughBar(d, QStringLiteral("RM-1"), 10, 5.5);
            totalsBefore = MfgUi::part<QLabel>(d, "mpTotals")->text();
            MfgUi::click(d, "btnMfgPurchaseDue");
            totalsAfterDue = MfgUi::part<QLabel>(d, "mpTotals")->text();
            // isHidden() reads the widget's own flag, so the answer does not depend on the dialog
            // being on screen.
            paymentShownOnDue = !MfgUi::part<QComboBox>(d, "mpAccount")->isHidden();
            // Setting a value in code works on hidden fields too. It turns the credit purchase
            // back into one paid in full, and that is why an account is needed next.
            MfgUi::part<QDoubleSpinBox>(d, "mpPaid")->setValue(55);
            pdSelectData(MfgUi::part<QComboBox>(d, "mpAccount"), cash);
            MfgUi::click(d, "mpFinalize");
            return d->result();
        });
        QVERIFY(page.showPurchaseDialog(QString()));
        // 10 x 5.5 = 55, and the paid amount has followed the net total without being touched,
        // leaving a due of 0.
        QCOMPARE(totalsBefore, QStringLiteral("Subtotal: ৳ 55.00     |     Net Total: ৳ 55.00     |     Paid: ৳ 55.00     "
                                              "|     Due: ৳ 0.00"));
        QCOMPARE(totalsAfterDue, QStringLiteral("Subtotal: ৳ 55.00     |     Net Total: ৳ 55.00     |     Paid: ৳ 0.00     "
                                                "|     Due: ৳ 55.00"));
        QVERIFY(!paymentShownOnDue);
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase finalized. Stock, cost & account updated."));
        QCOMPARE(rowsOf(QStringLiteral("SELECT supplier, net_total, paid_amount, due_amount, status FROM mfg_purchases")),
                 QStringLiteral("Mill Co|55|55|0|Posted"));
        // The opening 25 plus the 10 received.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 35.0);
        // 1000 less the 55 paid.
        QCOMPARE(balanceOf(cash), 945.0);
    }

    // Refusals keep the dialog open and write nothing: no supplier, no account for money
    // paid, paid above the net.
    void purchaseRefusals()
    {
        pdMaterial(QStringLiteral("RM-1"));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList shown;
        dialogs.answerDialog([&](QDialog* d) {
            pdAddThroughBar(d, QStringLiteral("RM-1"), 2, 5);
            MfgUi::click(d, "mpSaveDraft");
            // Each text is taken right after its click, since the next message replaces the last
            // one.
            shown << dialogs.last().text;
            MfgUi::part<QComboBox>(d, "mpSupplier")->setEditText(QStringLiteral("Mill Co"));
            // The supplier is now present, but the paid amount has followed the net total to 10
            // and no account is chosen.
            MfgUi::click(d, "mpSaveDraft");
            shown << dialogs.last().title;
            // The net is 2 x 5 = 10.00, so this is just above it. The account is still missing,
            // yet the message is about the amount: the amount is checked before the account.
            MfgUi::part<QDoubleSpinBox>(d, "mpPaid")->setValue(10.02);
            MfgUi::click(d, "mpSaveDraft");
            shown << dialogs.last().text;
            return d->result();
        });
        QVERIFY(!page.showPurchaseDialog(QString()));
        QCOMPARE(shown, QStringList({QStringLiteral("Supplier is required."), QStringLiteral("Account required"),
                                     QStringLiteral("Paid Amount cannot be greater than Net Total (৳ 10.00).")}));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchases")).toInt(), 0);
    }

    // An opened Draft keeps its payment when saved again; lowering the paid amount asks and
    // gives the difference back.
    void draftPaidLowered()
    {
        pdMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // The draft is already paid in full, 10 x 5.5 = 55, which leaves 945 in the account.
        const QString number = pdDraft(10, 5.5, 55, cash);
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        int accountShown = -1;
        dialogs.answerDialog([&](QDialog* d) {
            accountShown = MfgUi::part<QComboBox>(d, "mpAccount")->currentData().toInt();
            // Saving without a change must not record the 55 again; the payment count below has to
            // stay at 1.
            MfgUi::click(d, "mpSaveDraft");
            return d->result();
        });
        QVERIFY(page.showPurchaseDialog(number));
        QCOMPARE(accountShown, cash);
        QCOMPARE(dialogs.last().text, QStringLiteral("Draft saved. Stock not changed."));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")).toInt(), 1);

        dialogs.answerDialog([&](QDialog* d) {
            MfgUi::part<QDoubleSpinBox>(d, "mpPaid")->setValue(20);
            MfgUi::click(d, "mpSaveDraft");
            return d->result();
        });
        // Both answers have to be queued before the call, which does not return until the dialog
        // and the question about the reduced payment are dealt with.
        dialogs.answerButton(QMessageBox::Yes);
        QVERIFY(page.showPurchaseDialog(number));
        const QList<Dialogs::Request> questions = dialogs.requests(Dialogs::Kind::Question);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Reduce payment"));
        // The stored 55 less the new 20 is the 35 to be returned.
        QCOMPARE(questions.first().text, QStringLiteral("Paid amount is reduced by ৳ 35.00. This amount will be returned "
                                                        "to the account.\nContinue?"));
        // 1000 - 55 + 35 = 980, the same as having paid 20 from the start.
        QCOMPARE(balanceOf(cash), 980.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT paid_amount, due_amount FROM mfg_purchases")), QStringLiteral("20|35"));
    }

    // A Posted purchase opens locked with Cancel alone.
    void postedPurchaseLocked()
    {
        pdMaterial(QStringLiteral("RM-1"));
        const QString number = pdDraft(2, 5, 0, 0);
        QVERIFY(MfgPurchases::post(number));
        // The status is rewritten in lower case, so the lock has to hold whatever case the stored
        // word has.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET status='posted'")));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            [&] {
                QVERIFY(!MfgUi::part<QPushButton>(d, "mpCancel")->isHidden());
                // Searching directly gives null for a missing child, so this proves the buttons
                // were never created, not merely hidden.
                QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("mpSaveDraft")));
                QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("mpFinalize")));
                QVERIFY(!MfgUi::part<QFrame>(d, "entryBar")->isEnabled());
                QVERIFY(MfgUi::part<QLineEdit>(d, "mpNotes")->isReadOnly());
                QCOMPARE(MfgUi::part<QTableWidget>(d, "mpLines")->editTriggers(), QAbstractItemView::NoEditTriggers);
                QCOMPARE(MfgUi::part<QLabel>(d, "mpHint")->text(),
                         QStringLiteral("Posted purchase is locked. Use 'Due Payment' from the list row menu to pay "
                                        "the remaining due."));
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showPurchaseDialog(number));
        // The dialog did open; the false above comes from its Rejected result and not from a
        // refusal beforehand.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }

    // The due payment: no dialog without a due; without an account a warning; then the
    // payment, and the success message.
    void duePayment()
    {
        pdMaterial(QStringLiteral("RM-1"));
        const int cash = addMoneyAccount(QStringLiteral("Cash"), 1000);
        // The total is 100 with 40 paid, so posting leaves a due of 60 and the account at 960.
        const QString number = pdDraft(10, 10, 40, cash);
        QVERIFY(MfgPurchases::post(number));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        double upper = 0.0;
        QString info;
        dialogs.answerDialog([&](QDialog* d) {
            // The field's upper limit is the due itself, so more than 60 cannot be entered.
            upper = MfgUi::part<QDoubleSpinBox>(d, "dueAmount")->maximum();
            info = MfgUi::part<QLabel>(d, "dueInfo")->text();
            // Whether or not an entry with the value 0 exists, no real account is selected after
            // this.
            pdSelectData(MfgUi::part<QComboBox>(d, "dueAccount"), 0);
            // No button is clicked in this dialog, so the handler states the outcome itself. The
            // account is checked after the dialog was accepted.
            return int(QDialog::Accepted);
        });
        QVERIFY(!page.showDuePaymentDialog(number));
        QCOMPARE(upper, 60.0);
        QVERIFY2(info.contains(QStringLiteral("Outstanding Due: <b style='color:#DC2626;'>৳ 60.00</b>")), qPrintable(info));
        QCOMPARE(dialogs.last().title, QStringLiteral("Account required"));

        dialogs.answerDialog([&](QDialog* d) {
            MfgUi::part<QDoubleSpinBox>(d, "dueAmount")->setValue(25);
            pdSelectData(MfgUi::part<QComboBox>(d, "dueAccount"), cash);
            return int(QDialog::Accepted);
        });
        QVERIFY(page.showDuePaymentDialog(number));
        QCOMPARE(dialogs.last().text, QStringLiteral("Supplier due paid & account updated."));
        // 40 + 25 = 65 paid, and 100 - 65 = 35 still due.
        QCOMPARE(rowsOf(QStringLiteral("SELECT paid_amount, due_amount FROM mfg_purchases")), QStringLiteral("65|35"));
        QCOMPARE(balanceOf(cash), 935.0);

        // A payment made elsewhere while the dialog is open is not paid again.
        bool paidElsewhere = false;
        dialogs.answerDialog([&](QDialog* d) {
            pdSelectData(MfgUi::part<QComboBox>(d, "dueAccount"), cash);
            // The dialog was opened with a due of 35, and this payment of 30 leaves 5 behind its
            // back. The amount it offers is now too large, so the due has to be read again when
            // the payment is recorded.
            paidElsewhere = MfgPurchases::recordPayment(number, 30, QStringLiteral("Cash"), cash, false);
            return int(QDialog::Accepted);
        });
        QVERIFY(!page.showDuePaymentDialog(number));
        QVERIFY(paidElsewhere);
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment failed"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Amount exceeds the due of this purchase (৳ 5.00 now)."));
        // Only the payment of 30 counts: 65 + 30 = 95, and the account goes from 935 to 905.
        QCOMPARE(rowsOf(QStringLiteral("SELECT paid_amount, due_amount FROM mfg_purchases")), QStringLiteral("95|5"));
        QCOMPARE(balanceOf(cash), 905.0);

        // Less than a cent remains, which is treated as nothing due, so no dialog is needed and
        // none is scripted.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET due_amount=0.005")));
        QVERIFY(!page.showDuePaymentDialog(number));
        QCOMPARE(dialogs.last().text, QStringLiteral("No due on this purchase."));
    }

    // The purchase row menu offers what the row's status and due allow, and its postings
    // report back.
    void purchaseRowMenu()
    {
        pdMaterial(QStringLiteral("RM-1"));
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-1"), QStringLiteral("2025-01-01"), QStringLiteral("Mill Co"),
                                        QStringLiteral("draft")));
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-2"), QStringLiteral("2025-01-02"), QStringLiteral("Mill Co"),
                                        QStringLiteral("Posted")));
        // A purchase with an empty status is neither draft nor posted; its menu offers neither
        // finalizing nor reversing.
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-3"), QStringLiteral("2025-01-03"), QStringLiteral("Mill Co"),
                                        QString()));
        // These two values sit on either side of the limit: 0.009 brings no "Due Payment" entry
        // for P-2, while 0.01 does for P-3.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET due_amount=0.009 WHERE purchase_no='P-2'")));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET due_amount=0.01 WHERE purchase_no='P-3'")));
        // P-1 gets a line of 3 units so that finalizing it has stock to receive.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_purchase_items (purchase_no, material_code, quantity, "
                                             "unit_price, branch_id) VALUES ('P-1','RM-1',3,2,?)"),
                              {mainBranch()}));
        ManufacturingWidget page;
        // The rows must be loaded before the menus, which are asked for by row number.
        page.loadSection(QStringLiteral("purchase"));
        // Newest first: P-3, P-2, P-1.
        QCOMPARE(MfgUi::menuTexts(page, 0), QStringList({QStringLiteral("✏️  Edit"), QStringLiteral("🗑  Delete"),
                                                    QStringLiteral("👁  View Payments"), QStringLiteral("💳  Due Payment")}));
        QCOMPARE(MfgUi::menuTexts(page, 1), QStringList({QStringLiteral("✏️  Edit"), QStringLiteral("🗑  Delete"),
                                                    QStringLiteral("👁  View Payments"),
                                                    QStringLiteral("↩  Reverse / Unpost")}));
        QCOMPARE(MfgUi::menuTexts(page, 2), QStringList({QStringLiteral("✏️  Edit"), QStringLiteral("🗑  Delete"),
                                                    QStringLiteral("👁  View Payments"), QStringLiteral("💳  Due Payment"),
                                                    QStringLiteral("✅  Finalize Purchase")}));
        // A row beyond the three in the list gives an empty menu.
        QCOMPARE(MfgUi::menuTexts(page, 5), QStringList());
        Dialogs::ScriptedHandler dialogs;
        // The payments of a purchase open in the shared payments dialog.
        page.runRowAction(QStringLiteral("payments"), 2);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        page.runRowAction(QStringLiteral("finalize"), 2);
        // Finalizing from the menu has its own message, which does not mention the account as the
        // dialog's does.
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase finalized. Stock & cost updated."));
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 3.0);
        // Deleting a Posted one is refused before the question.
        page.runRowAction(QStringLiteral("delete"), 1);
        // No answer is scripted for this question, so the action ends there. Once Yes is queued,
        // the next attempt gets past the question and meets the refusal for a posted purchase.
        QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Delete"));
        dialogs.answerButton(QMessageBox::Yes);
        page.runRowAction(QStringLiteral("delete"), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Posted purchase cannot be deleted. Reverse first."));
    }

    // Each purchase row carries the list kit's "Actions" button: its menu is the row menu, so
    // "Due Payment" is reached as the list's hint says, without a right-click, and an entry
    // chosen there runs on its own row.
    void rowButtonOpensTheRowMenu()
    {
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-1"), QStringLiteral("2025-01-01"), QStringLiteral("Mill Co"),
                                        QStringLiteral("Posted")));
        QVERIFY(MfgFixture::addPurchase(QStringLiteral("P-2"), QStringLiteral("2025-01-02"), QStringLiteral("Mill Co"),
                                        QStringLiteral("Draft")));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET due_amount=0 WHERE purchase_no='P-1'")));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_purchases SET due_amount=40 WHERE purchase_no='P-2'")));
        ManufacturingWidget page;
        page.resize(1280, 720);
        page.show();
        // The page has to be really on screen, because isVisible() is true only when all parents
        // of the button are shown as well.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.loadSection(QStringLiteral("purchase"));
        auto* table = page.findChild<QTableView*>(QStringLiteral("mfgTable"));
        QVERIFY(table);
        const int last = table->model()->columnCount() - 1;
        QCOMPARE(table->model()->headerData(last, Qt::Horizontal).toString(), QStringLiteral("Actions"));
        // The button sits inside a holder widget placed on the last cell. A row without one gives
        // null, which the check below turns into a failure instead of a crash.
        const auto rowButton = [&](int row) -> QPushButton* {
            QWidget* holder = table->indexWidget(table->model()->index(row, last));
            return holder ? holder->findChild<QPushButton*>(QStringLiteral("mfgRowActions")) : nullptr;
        };
        // Newest first: P-2 (due 40), then P-1 (nothing due).
        QPushButton* due = rowButton(0);
        QPushButton* paid = rowButton(1);
        QVERIFY(due && paid && due->menu() && paid->menu());
        QVERIFY(due->isVisible());
        const auto entries = [](QMenu* menu) {
            // Sending the signal fills the menu as opening it would, without a popup that waits
            // for input.
            QMetaObject::invokeMethod(menu, "aboutToShow");
            QStringList texts;
            for (const QAction* a : menu->actions())
                texts << a->text();
            return texts;
        };
        QCOMPARE(entries(due->menu()), MfgUi::menuTexts(page, 0));
        QVERIFY(entries(due->menu()).contains(QStringLiteral("💳  Due Payment")));
        // This call also fills the menu of the paid row, and the search for the payments action
        // below relies on that.
        QVERIFY(!entries(paid->menu()).contains(QStringLiteral("💳  Due Payment")));
        // Opened twice, the menu lists its entries once.
        QCOMPARE(due->menu()->actions().size(), MfgUi::menuTexts(page, 0).size());

        // In place before the action is triggered, so that the dialog it opens is answered and
        // does not block the test.
        Dialogs::ScriptedHandler dialogs;
        QAction* payments = nullptr;
        for (QAction* a : paid->menu()->actions()) {
            // The action is found by the key it carries, the same one runRowAction() takes, so the
            // visible text does not matter.
            if (a->data().toString() == QLatin1String("payments"))
                payments = a;
        }
        QVERIFY(payments);
        payments->trigger();
        // Polls while events are processed, so it also passes when the dialog opens only after
        // trigger() has returned.
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end, or the slots would not link.
ORVANE_TEST_MAIN(TstMfgPurchaseDialog)
#include "tst_mfgpurchasedialog.moc"
