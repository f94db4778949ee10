/*
 * Runs the invoice and party payment dialogs against seeded dues data and checks that the stored
 * paid figure, the account balance and the dialog's rows agree after each step. A test seeds a
 * sale or purchase, posts money through the data layer, then opens a dialog or calls its static
 * edit and delete operations. A ScriptedHandler plays the user: it has to exist, with its answer
 * queued, before an operation asks anything, and it records what was asked. The current role lives
 * in the RoleManager singleton, so a change made in a helper or inside a scripted answer is seen
 * by the next permission check.
 */
#include "../data/duesfixture.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "core/rolecatalogue.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "pages/shared/partypaymentsdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "support/rolemanagertestaccess.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using namespace DuesFixture;

namespace {

// Posts one payment and returns its transaction id, or 0 on failure, which is why callers test for
// a value above zero. An outgoing payment lowers the account: 500 from 2000 leaves 1500.
int pay(int account, double amount, bool incoming, const QString& key, const QString& type)
{
    QString err;
    if (!dm().linkPaymentToAccount(account, amount, incoming, type, QStringLiteral("Payment"), QStringLiteral("Cash"), key,
                                   key, &err, QStringLiteral("2024-05-01"))) {
        qWarning().noquote() << "payment failed:" << err;
        return 0;
    }
    // The id is taken as the highest one in the table. That names the new posting as long as
    // nothing else is posted between the call above and this query.
    return scalar(QStringLiteral("SELECT MAX(id) FROM account_transactions")).toInt();
}

// Reads the stored column straight from the table, so a check does not depend on what a dialog
// chooses to show.
double purchasePaid(const QString& id)
{
    return num(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"), {id});
}

// Switches the role for the whole process. The owner is set with branch 0, other roles with the
// fixture's branch. Dialogs already open are not told, but their operations see the new role when
// they next ask for a right.
void actAs(const QString& role)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), role, role == QLatin1String("owner") ? 0 : branch());
}

// A role of the shop's own making, in the fixture's branch, with just these rights.
bool actWithRights(const QStringList& keys)
{
    const int b = branch();
    // The user and business ids here must match those in the employee record built below, since
    // both describe the same signed-in clerk.
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u-clerk")}}, QStringLiteral("u-clerk"),
                                       QStringLiteral("biz1"), QStringLiteral("php_api"), true);
    QVariantMap permissions;
    // Rights that are not in the list are left out of the map altogether; none is written as
    // false.
    for (const QString& key : keys)
        permissions.insert(key, true);
    // The role id carries the branch number, so branch 3 gives br_3_clerk. The same string goes
    // into the employee and the role record, which ties the two together.
    const QString roleId = QStringLiteral("br_%1_clerk").arg(b);
    const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("u-clerk")},
                               {QStringLiteral("business_id"), QStringLiteral("biz1")},
                               {QStringLiteral("name"), QStringLiteral("Clerk")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), roleId},
                               {QStringLiteral("branch_id"), b}};
    const QVariantMap role{{QStringLiteral("id"), roleId},
                           {QStringLiteral("name"), QStringLiteral("clerk")},
                           {QStringLiteral("permissions"), permissions}};
    // The employee is loaded once before the record is cached and once more after it, so the
    // second load runs with the clerk's record in place. If caching fails the function returns
    // false before that second load.
    RoleManager::instance().loadCurrentEmployee(false);
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role))
        return false;
    RoleManager::instance().loadCurrentEmployee(false);
    return true;
}

// Finds an action button by object name inside the widget that fills column 7 of a row. The result
// is null when the cell has no widget or the widget has no such button.
QPushButton* rowButton(QTableWidget* table, int row, const char* name)
{
    QWidget* cellWidget = table->cellWidget(row, 7);
    return cellWidget ? cellWidget->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// The label must exist under the given object name, because its text is read directly.
QString text(QWidget* dialog, const char* label)
{
    return dialog->findChild<QLabel*>(QLatin1String(label))->text();
}

// Sets the editor's amount and saves.
std::function<int(QDialog*)> saveAmount(double amount)
{
    // The amount is captured by value because the handler runs the function long after saveAmount
    // has returned. The returned code stands for the editor's own result, so Accepted means the
    // user saved.
    return [amount](QDialog* d) {
        d->findChild<QDoubleSpinBox*>(QStringLiteral("amountSpin"))->setValue(amount);
        return int(QDialog::Accepted);
    };
}

} // namespace

// Qt Test runs the private slots in declaration order and calls init before each data row too.
// That is what lets headerStatus add the same purchase P-9 for each of its rows.
class TstPaymentDialogs : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here stops the whole run, so no test starts without a working fixture.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // When the reset fails, the test that was about to run is not executed on leftover data.
    void init() { QVERIFY(resetDues()); }

    void editingAPurchasePaymentMovesPaidAndBalanceTogether();
    void viewOnlyIsRefusedInsideTheDialog();
    void rightWithdrawnWhileEditingWritesNothing();
    void deletingAPurchasePaymentAsksAndGivesTheMoneyBack();
    void headerStatus_data();
    void headerStatus();
    void partyListsDocumentAndDuePayments();
    void partyDueEditNeedsTheModuleRight();
    void aPulledDuePaymentIsListedAndDeleted();
    void partyPaymentIsNotTakenBackWithTheCollectRight_data();
    void partyPaymentIsNotTakenBackWithTheCollectRight();
};

// Raises a payment from 500 to 700 through the row's Edit button. The extra 200 has to show up in
// both places: paid goes from 500 to 700 and the account from 1500 to 1300.
void TstPaymentDialogs::editingAPurchasePaymentMovesPaidAndBalanceTogether()
{
    QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    // The purchase is seeded as already half paid, 500 of 1000. The posting made below is the
    // money behind that figure and does not add to it, so paid is still 500 before the edit.
    QVERIFY(addPurchase({QStringLiteral("P-1"), QStringLiteral("SUP-1"), {}, 1000, 500}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 2000);
    const int tx = pay(cash, 500, false, QStringLiteral("P-1"), QStringLiteral("Purchase"));
    QVERIFY(tx > 0);
    QCOMPARE(dm().getAccountBalance(cash), 1500.0);

    InvoicePaymentsDialog dialog(QStringLiteral("purchase"), QStringLiteral("P-1"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("View Payments ( Invoice No.: P-1 )"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    QCOMPARE(table->rowCount(), 1);
    // Column 6 shows the transaction id, which proves that the row stands for the posting just
    // made.
    QCOMPARE(table->item(0, 6)->text(), QString::number(tx));
    QVERIFY(text(&dialog, "paymentsHeader").contains(QStringLiteral("Partial")));

    // The handler is set up and given its answer before the click, because the click is what opens
    // the editor.
    Dialogs::ScriptedHandler script;
    script.answerDialog(saveAmount(700));
    QSignalSpy changed(&dialog, &InvoicePaymentsDialog::paymentsChanged);
    QPushButton* edit = rowButton(table, 0, "editPaymentButton");
    QVERIFY(edit && edit->isEnabled());
    edit->click();
    // The signal is waited for, so the test holds whether the edit finishes within the click or
    // later in the event loop. The checks below must come after it.
    QTRY_COMPARE(changed.count(), 1);

    QCOMPARE(script.count(Dialogs::Kind::Exec), 1);
    QCOMPARE(script.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Edit payment"));
    QCOMPARE(script.count(Dialogs::Kind::Warning), 0);
    QCOMPARE(purchasePaid(QStringLiteral("P-1")), 700.0);
    QCOMPARE(dm().getAccountBalance(cash), 1300.0);
    // Money leaving the account stands in the debit column, and the same transaction row is
    // changed: its id still finds it, now with 700.
    QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE id=?"), {tx}), 700.0);
    // The dialog shows the new figures at once.
    QVERIFY(table->item(0, 2)->text().contains(QStringLiteral("700")));
    // The remaining due is 1000 - 700 = 300.
    QVERIFY(text(&dialog, "paymentsSummary").contains(QStringLiteral("300")));
}

// Checks the refusal twice, first on the buttons and then on the static operations, which can be
// called without any button.
void TstPaymentDialogs::viewOnlyIsRefusedInsideTheDialog()
{
    QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    QVERIFY(addPurchase({QStringLiteral("P-1"), QStringLiteral("SUP-1"), {}, 1000, 500}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 2000);
    const int tx = pay(cash, 500, false, QStringLiteral("P-1"), QStringLiteral("Purchase"));

    // The role is lowered after the purchase and its payment are in place, so the seeding is not
    // affected by the viewer's missing rights.
    actAs(QStringLiteral("viewer"));
    InvoicePaymentsDialog dialog(QStringLiteral("purchase"), QStringLiteral("P-1"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    // The button has to exist before its state is looked at: a viewer gets the buttons disabled,
    // not removed.
    QVERIFY(rowButton(table, 0, "editPaymentButton"));
    QVERIFY(!rowButton(table, 0, "editPaymentButton")->isEnabled());
    QVERIFY(!rowButton(table, 0, "deletePaymentButton")->isEnabled());

    // A disabled button is no check: the operations refuse on their own.
    Dialogs::ScriptedHandler script;
    QVERIFY(!InvoicePaymentsDialog::editPaymentDialog(tx, &dialog));
    QVERIFY(!InvoicePaymentsDialog::deletePaymentWithConfirm(tx, &dialog));
    // No editor and no question may appear. This shows that the right is checked before the user
    // is asked for anything, not after.
    QCOMPARE(script.count(Dialogs::Kind::Exec), 0);
    QCOMPARE(script.count(Dialogs::Kind::Question), 0);
    const QList<Dialogs::Request> warnings = script.requests(Dialogs::Kind::Warning);
    // One warning per refused operation, in call order: the edit first, then the delete. Each
    // names its own missing right.
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(warnings.at(0).title, QStringLiteral("Permission denied"));
    QCOMPARE(warnings.at(0).text, QStringLiteral("You do not have permission to edit in the purchase module."));
    QCOMPARE(warnings.at(1).text, QStringLiteral("You do not have permission to delete in the purchase module."));
    QCOMPARE(purchasePaid(QStringLiteral("P-1")), 500.0);
    QCOMPARE(dm().getAccountBalance(cash), 1500.0);
}

// Covers the time between opening the editor and saving. The right is there when the editor opens
// and gone when it closes, so a check made just at the start would let the change through.
void TstPaymentDialogs::rightWithdrawnWhileEditingWritesNothing()
{
    QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    QVERIFY(addPurchase({QStringLiteral("P-1"), QStringLiteral("SUP-1"), {}, 1000, 500}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 2000);
    const int tx = pay(cash, 500, false, QStringLiteral("P-1"), QStringLiteral("Purchase"));

    Dialogs::ScriptedHandler script;
    // This function runs while the editor is open. Lowering the role in here, after the amount is
    // typed and before Accepted is returned, places the change exactly between the two permission
    // checks.
    script.answerDialog([](QDialog* d) {
        d->findChild<QDoubleSpinBox*>(QStringLiteral("amountSpin"))->setValue(700);
        actAs(QStringLiteral("viewer"));
        return int(QDialog::Accepted);
    });
    QVERIFY(!InvoicePaymentsDialog::editPaymentDialog(tx, nullptr));
    // The last request is the refusal that follows the editor, so the 700 typed above is dropped
    // and the figures below keep their old values.
    QCOMPARE(script.last().title, QStringLiteral("Permission denied"));
    QCOMPARE(purchasePaid(QStringLiteral("P-1")), 500.0);
    QCOMPARE(dm().getAccountBalance(cash), 1500.0);
}

// Goes through the confirmation twice, first declined and then accepted, and finally looks at the
// dialog of an invoice with no payments left.
void TstPaymentDialogs::deletingAPurchasePaymentAsksAndGivesTheMoneyBack()
{
    QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    QVERIFY(addPurchase({QStringLiteral("P-1"), QStringLiteral("SUP-1"), {}, 1000, 500}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 2000);
    const int tx = pay(cash, 500, false, QStringLiteral("P-1"), QStringLiteral("Purchase"));

    Dialogs::ScriptedHandler script;
    // Declining must return false and leave paid at 500.
    script.answerButton(QMessageBox::No);
    QVERIFY(!InvoicePaymentsDialog::deletePaymentWithConfirm(tx, nullptr));
    QCOMPARE(purchasePaid(QStringLiteral("P-1")), 500.0);
    const Dialogs::Request asked = script.last();
    QCOMPARE(asked.kind, Dialogs::Kind::Question);
    // With No as the default button, pressing Enter by reflex deletes nothing.
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QVERIFY(asked.text.startsWith(QStringLiteral("Delete this payment?\n\nInvoice: P-1\n")));
    // A purchase payment was money going out, so deleting it raises the balance. The text has to
    // state that direction to the user.
    QVERIFY(asked.text.contains(QStringLiteral("the account balance will increase by the same amount")));

    script.answerButton(QMessageBox::Yes);
    QVERIFY(InvoicePaymentsDialog::deletePaymentWithConfirm(tx, nullptr));
    // Both sides go back by the 500 of the payment: paid from 500 to 0, the account from 1500 to
    // 2000.
    QCOMPARE(purchasePaid(QStringLiteral("P-1")), 0.0);
    QCOMPARE(dm().getAccountBalance(cash), 2000.0);

    InvoicePaymentsDialog dialog(QStringLiteral("purchase"), QStringLiteral("P-1"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    // An empty list still has one row, which holds a message. A row count of 1 is therefore no
    // proof of a payment; the text and the flags tell the two apart.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No payment records found for this invoice."));
    // Without any flags the message row can be neither selected nor edited.
    QCOMPARE(table->item(0, 0)->flags(), Qt::NoItemFlags);
    // With paid at 0 and no payment listed, the summary must leave out its advance / discount
    // wording.
    QVERIFY(!text(&dialog, "paymentsSummary").contains(QStringLiteral("advance / discount")));
}

// The rows sit on the edges of the status rule. With 999.995 of 1000 paid, 0.005 is still open and
// counts as settled. At the other end 0.009 paid still counts as nothing, while 0.0091 is already
// a partial payment.
void TstPaymentDialogs::headerStatus_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("status");
    QTest::newRow("settled within tolerance") << 1000.0 << 999.995 << "Paid";
    QTest::newRow("overpaid") << 1000.0 << 1200.0 << "Paid";
    QTest::newRow("paid 0.009 is nothing") << 1000.0 << 0.009 << "Due";
    QTest::newRow("paid 0.0091 is partial") << 1000.0 << 0.0091 << "Partial";
}

void TstPaymentDialogs::headerStatus()
{
    QFETCH(double, total);
    QFETCH(double, paid);
    QFETCH(QString, status);
    // The test posts no payment for this purchase, so the status has to come from its stored total
    // and paid figures, not from a sum over listed payments.
    QVERIFY(addPurchase({QStringLiteral("P-9"), QStringLiteral("SUP-<b>"), {}, total, paid}));
    QVERIFY(exec(QStringLiteral("UPDATE purchases SET supplier_name='<b>Acme</b>' WHERE purchase_id='P-9'")));
    InvoicePaymentsDialog dialog(QStringLiteral("purchase"), QStringLiteral("P-9"));
    const QString header = text(&dialog, "paymentsHeader");
    // The status is matched together with the end of its opening tag and its closing tag. The word
    // has to be the whole content of a span, so Paid in some other label of the header does not
    // satisfy the check.
    QVERIFY2(header.contains(QStringLiteral(">%1</span>").arg(status)), qPrintable(header));
    // The header is rich text, so a supplier name containing tags must appear escaped, or it would
    // be drawn as markup.
    QVERIFY(header.contains(QStringLiteral("&lt;b&gt;Acme&lt;/b&gt;")));
}

// A party's list joins payments made on single documents with due payments made against the party
// as a whole. Here that gives two rows for S-1 and one for the collected due.
void TstPaymentDialogs::partyListsDocumentAndDuePayments()
{
    QVERIFY(addCustomer(QStringLiteral("C-1")));
    QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), {}, 1000, 500}));
    // S-2 has no payment of its own and so adds no row of its own to the list.
    QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), {}, 400, 0}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 0);
    QVERIFY(pay(cash, 300, true, QStringLiteral("S-1"), QStringLiteral("Sell")) > 0);
    QVERIFY(pay(cash, 200, true, QStringLiteral("S-1"), QStringLiteral("Sell")) > 0);
    QString err;
    // The customer hands over 150 and is let off another 50. The two amounts have to stay apart
    // from here on, because just the 150 reaches the account.
    QVERIFY2(dm().collectCustomerDue(QStringLiteral("C-1"), 150, QStringLiteral("Cash"), &err, 50,
                                     QStringLiteral("2024-06-01"), cash),
             qPrintable(err));
    // The posting of a due payment is looked up by the party id followed by -DUE.
    const int due = postingByReference(QStringLiteral("C-1-DUE"));
    QVERIFY(due > 0);

    PartyPaymentsDialog dialog(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("Karim"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("View Payments ( Customer: Karim )"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    QCOMPARE(table->rowCount(), 3);
    QStringList docs;
    for (int r = 0; r < table->rowCount(); ++r)
        docs << table->item(r, 2)->text();
    QCOMPARE(docs.count(QStringLiteral("Sale S-1")), 2);
    QCOMPARE(docs.last(), QStringLiteral("Collect Due")); // the latest date sorts last
    // The total is 300 + 200 + 150 = 650. The discount of 50 is not money received and stays out
    // of it.
    QVERIFY(text(&dialog, "paymentsSummary").contains(UiStyle::moneyOrZero(650, -1)));

    Dialogs::ScriptedHandler script;
    // The question is declined, since just its wording is under test.
    script.answerButton(QMessageBox::No);
    QVERIFY(!PartyPaymentsDialog::deletePartnerDueWithConfirm(due, &dialog));
    const QString asked = script.last().text;
    QVERIFY2(asked.startsWith(QStringLiteral("Delete this Collect Due payment?\n\nAmount: %1 (+ discount %2)")
                                  .arg(UiStyle::moneyOrZero(150, -1), UiStyle::moneyOrZero(50, -1))),
             qPrintable(asked));
    // The account falls by the 150 that came in, not by 200: the discount never reached it.
    QVERIFY(asked.contains(QStringLiteral("will decrease by %1.").arg(UiStyle::moneyOrZero(150, -1))));
}

// A due payment another device took comes with its posting and its records but no payment
// link, which only the taking device writes: the list still shows it as the party's, the
// account book sends it to her page, and its Delete takes it back whole.
void TstPaymentDialogs::aPulledDuePaymentIsListedAndDeleted()
{
    QVERIFY(addCustomer(QStringLiteral("C-1")));
    QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), {}, 1000, 0}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 0);
    QString err;
    QVERIFY2(dm().collectCustomerDue(QStringLiteral("C-1"), 300, QStringLiteral("Cash"), &err, 0,
                                     QStringLiteral("2024-06-01"), cash),
             qPrintable(err));
    const int due = postingByReference(QStringLiteral("C-1-DUE"));
    QVERIFY(due > 0);
    // Removing the links after a normal collection gives the state described above, with the
    // posting and the due records still in place.
    QVERIFY(exec(QStringLiteral("DELETE FROM payment_links")));
    // Without a link, the transaction must still be recognised as a customer's due payment.
    QCOMPARE(dm().invoiceForTransaction(due).value(QStringLiteral("kind")).toString(), QStringLiteral("customer_due"));

    PartyPaymentsDialog dialog(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("Karim"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    QStringList docs;
    // A cell without an item is read as empty text, so an unexpected row shows up as a difference
    // in the comparison below.
    for (int r = 0; r < table->rowCount(); ++r)
        docs << (table->item(r, 2) ? table->item(r, 2)->text() : QString());
    QCOMPARE(docs, QStringList{QStringLiteral("Collect Due")});
    Dialogs::ScriptedHandler script;
    script.answerButton(QMessageBox::Yes);
    QVERIFY2(PartyPaymentsDialog::deletePartnerDueWithConfirm(due, &dialog), qPrintable(script.last().text));
    // The collection had lowered the due from 1000 to 700 and raised the account from 0 to 300.
    // Deleting it brings both back to where they started and removes the record as well.
    QCOMPARE(dm().getCustomerDue(QStringLiteral("C-1")), 1000.0);
    QCOMPARE(dm().getAccountBalance(cash), 0.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 0);
}

// Tries the same due payment first as a viewer and then as the owner, with the same dialog as
// parent in both cases.
void TstPaymentDialogs::partyDueEditNeedsTheModuleRight()
{
    QVERIFY(addCustomer(QStringLiteral("C-1")));
    QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), {}, 1000, 0}));
    const int cash = fundedAccount(QStringLiteral("Cash"), 0);
    QString err;
    QVERIFY2(dm().collectCustomerDue(QStringLiteral("C-1"), 200, QStringLiteral("Cash"), &err, 0,
                                     QStringLiteral("2024-06-01"), cash),
             qPrintable(err));
    const int due = postingByReference(QStringLiteral("C-1-DUE"));
    // S-1 is the customer's one open sale, so the whole 200 lands on it. That makes its paid
    // figure a direct measure of the due payment.
    QCOMPARE(salePaid(QStringLiteral("S-1")), 200.0);

    actAs(QStringLiteral("viewer"));
    PartyPaymentsDialog dialog(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("Karim"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(rowButton(table, 0, "editPaymentButton"));
    QVERIFY(!rowButton(table, 0, "editPaymentButton")->isEnabled());

    Dialogs::ScriptedHandler script;
    QVERIFY(!PartyPaymentsDialog::editPartnerDueDialog(due, &dialog));
    QVERIFY(!PartyPaymentsDialog::deletePartnerDueWithConfirm(due, &dialog));
    QCOMPARE(script.count(Dialogs::Kind::Exec), 0);
    // The edit was tried first, so the first warning belongs to it. A customer's due payments fall
    // under the rights of the sales module.
    QCOMPARE(script.requests(Dialogs::Kind::Warning).first().text,
             QStringLiteral("You do not have permission to edit in the sales module."));
    QCOMPARE(salePaid(QStringLiteral("S-1")), 200.0);

    // The dialog was built while the viewer was signed in. The edit below still succeeds, so the
    // operation asks for the current role at the time of the call.
    actAs(QStringLiteral("owner"));
    // The earlier warnings are cleared, so a failure message below quotes the owner's attempt.
    script.clear();
    script.answerDialog(saveAmount(300));
    QVERIFY2(PartyPaymentsDialog::editPartnerDueDialog(due, &dialog), qPrintable(script.last().text));
    // Going from 200 to 300 moves the sale and the account by the same 100.
    QCOMPARE(salePaid(QStringLiteral("S-1")), 300.0);
    QCOMPARE(dm().getAccountBalance(cash), 300.0);
}

// A customer's or supplier's payment is taken back (changed or deleted) only by who may
// change or delete payments: a role that may collect one (create) is refused on the page,
// whatever its buttons show, and by the data layer the page calls, as the server refuses it.
void TstPaymentDialogs::partyPaymentIsNotTakenBackWithTheCollectRight_data()
{
    QTest::addColumn<QString>("party");
    QTest::addColumn<QString>("role"); // a built-in role, or "clerk": purchases created only
    QTest::addColumn<bool>("mayEdit");
    QTest::addColumn<bool>("mayDelete");
    QTest::newRow("waiter, a customer's payment") << "customer" << "waiter" << false << false;
    // The cashier may edit but not delete, which shows that the two rights are checked separately
    // and not as one.
    QTest::newRow("cashier, a customer's payment") << "customer" << "cashier" << true << false;
    QTest::newRow("clerk, a supplier's payment") << "supplier" << "clerk" << false << false;
    QTest::newRow("owner, a supplier's payment") << "supplier" << "owner" << true << true;
}

void TstPaymentDialogs::partyPaymentIsNotTakenBackWithTheCollectRight()
{
    QFETCH(QString, party);
    QFETCH(QString, role);
    QFETCH(bool, mayEdit);
    QFETCH(bool, mayDelete);
    const bool customer = party == QLatin1String("customer");
    // A customer's payment comes in and a supplier's goes out, so the supplier case starts with
    // money in the account: 0 + 200 = 200 for one, 1000 - 200 = 800 for the other.
    const int cash = fundedAccount(QStringLiteral("Cash"), customer ? 0 : 1000);
    QString err;
    if (customer) {
        QVERIFY(addCustomer(QStringLiteral("C-1")));
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), {}, 1000, 0}));
        QVERIFY2(dm().collectCustomerDue(QStringLiteral("C-1"), 200, QStringLiteral("Cash"), &err, 0,
                                         QStringLiteral("2024-06-01"), cash),
                 qPrintable(err));
    } else {
        QVERIFY(addSupplier(QStringLiteral("SUP-1")));
        QVERIFY(addPurchase({QStringLiteral("P-1"), QStringLiteral("SUP-1"), {}, 1000, 0}));
        QVERIFY2(dm().collectSupplierDue(QStringLiteral("SUP-1"), 200, QStringLiteral("Cash"), &err, 0,
                                         QStringLiteral("2024-06-01"), cash),
                 qPrintable(err));
    }
    const QString partyId = customer ? QStringLiteral("C-1") : QStringLiteral("SUP-1");
    // The party decides which module's rights apply, and the same name is expected in the warnings
    // below.
    const QString module = customer ? QStringLiteral("sales") : QStringLiteral("purchase");
    const int due = postingByReference(partyId + QStringLiteral("-DUE"));
    QVERIFY(due > 0);
    // Reads the database anew on each call, so the same lambda serves before and after the
    // attempts.
    const auto paid = [customer] {
        return customer ? salePaid(QStringLiteral("S-1")) : purchasePaid(QStringLiteral("P-1"));
    };
    // Taken after the collection and before any attempt, this is the balance that refused
    // operations must leave alone.
    const double balance = dm().getAccountBalance(cash);
    QCOMPARE(paid(), 200.0);

    // The clerk is not a built-in role and needs a session and a cached record of its own; the
    // others are set by name.
    if (role == QLatin1String("clerk"))
        QVERIFY(actWithRights({QStringLiteral("dashboard.view"), QStringLiteral("suppliers.view"),
                               QStringLiteral("purchase.view"), QStringLiteral("purchase.create")}));
    else
        actAs(role);
    // The right to collect holds in all four rows. A refusal below is therefore due to the missing
    // edit or delete right and not to a role without access to the module.
    QCOMPARE(RoleManager::instance().hasPermission(module + QStringLiteral(".create")), true);

    PartyPaymentsDialog dialog(party, partyId, QStringLiteral("Karim"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("paymentsTable"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(rowButton(table, 0, "editPaymentButton")->isEnabled(), mayEdit);
    QCOMPARE(rowButton(table, 0, "deletePaymentButton")->isEnabled(), mayDelete);

    // A disabled button is no check: the page's operations refuse on their own, and so does
    // the data layer under them.
    Dialogs::ScriptedHandler script;
    // The edit is tried at both levels: through the page, which must not open an editor, and
    // directly on the data layer, which must return false and give its reason in err.
    if (!mayEdit) {
        QVERIFY(!PartyPaymentsDialog::editPartnerDueDialog(due, &dialog));
        QCOMPARE(script.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(script.last().text, QStringLiteral("You do not have permission to edit in the %1 module.").arg(module));
        QVERIFY(!dm().editPartnerDuePayment(due, 0.01, 0, QStringLiteral("Cash"), cash, QStringLiteral("2024-06-01"),
                                            &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to change or delete a %1's payment.").arg(party));
    }
    if (!mayDelete) {
        // Drops the edit warning, so the request read below can only come from the delete.
        script.clear();
        QVERIFY(!PartyPaymentsDialog::deletePartnerDueWithConfirm(due, &dialog));
        QCOMPARE(script.count(Dialogs::Kind::Question), 0);
        QCOMPARE(script.last().text, QStringLiteral("You do not have permission to delete in the %1 module.").arg(module));
    }
    // Tried for roles that have neither right. The data layer gives one message for changing and
    // deleting alike, so the text expected here is the same as for the edit.
    if (!mayEdit && !mayDelete) {
        // The text left by the refused edit would equal the one expected here; clearing it makes
        // sure the delete itself wrote the message.
        err.clear();
        QVERIFY(!dm().deletePartnerDuePayment(due, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to change or delete a %1's payment.").arg(party));
    }
    // Nothing of the payment moved.
    QCOMPARE(paid(), 200.0);
    QCOMPARE(dm().getAccountBalance(cash), balance);
    // The due payment's own record has to survive as well, not just the sums derived from it.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 1);

    // This comes last because it removes the payment that the checks above still need.
    if (mayDelete) {
        script.clear();
        script.answerButton(QMessageBox::Yes);
        QVERIFY2(PartyPaymentsDialog::deletePartnerDueWithConfirm(due, &dialog), qPrintable(script.last().text));
        QCOMPARE(paid(), 0.0);
    }
    // The role outlives this function, so the owner is put back at its end.
    actAs(QStringLiteral("owner"));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after it
// for the signals and slots to link.
ORVANE_TEST_MAIN(TstPaymentDialogs)
#include "tst_paymentdialogs.moc"
