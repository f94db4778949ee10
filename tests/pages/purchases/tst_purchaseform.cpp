// The purchase form: payment card, totals, item search and line entry, the serial entry
// dialog and filling the form from a purchase order.

#include "../../data/purchasefixture.h"
#include "purchasepageprobe.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/purchases/purchaseorders.h"
#include "pages/parties/supplierwidget.h"
#include "pages/shared/partypicker.h"
#include "pages/purchases/purchasewidget.h"
#include "pharmacy/pharmacyservice.h"
#include "pages/shared/serialentrydialog.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace PurchaseFixture;
using Dialogs::Kind;

namespace {

using PurchasePageProbe::itemWithSku;
using PurchasePageProbe::named;
using PurchasePageProbe::scan;
using PurchasePageProbe::typeSerials;

QLineEdit* search(const QWidget& page)
{
    return named<QLineEdit>(page, "purchaseItemSearch");
}

QDoubleSpinBox* paid(const QWidget& page)
{
    return named<QDoubleSpinBox>(page, "spinPurchasePaid");
}

// Uses isHidden() and not isVisible(), so the answer depends on whether the card itself was hidden
// and not on whether the page around it is on screen.
bool cardShown(const QWidget& page)
{
    return !named<QFrame>(page, "purchasePaymentCard")->isHidden();
}

// Answers the batch dialog with a batch number and an expiry `years` ahead.
void answerBatch(Dialogs::ScriptedHandler& dialogs, const QString& batchNo, int years)
{
    // The two answers are queued in the order the dialogs open: the click on the expiry button
    // below opens the date picker from inside this first answer, so the picker has to be second in
    // the queue. The lambdas run after this function has returned, which is why batchNo and years
    // are captured by value.
    dialogs.answerDialog([batchNo](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("batchNoEdit"))->setText(batchNo);
        d->findChild<QPushButton*>(QStringLiteral("expiryMonthYearButton"))->click();
        // The dialog's own primary button is clicked and its own result is returned, so the
        // dialog's validation decides whether the batch is accepted. A fixed Accepted here would
        // let a refused batch pass.
        for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
            b->click();
        return d->result();
    });
    dialogs.answerDialog([years](QDialog* picker) {
        // The date is counted from today, so the expiry lies ahead on whatever day the test runs.
        // Two calls with different years, such as 2 and 3, give two different expiries for the
        // mismatch question.
        picker->findChild<QCalendarWidget*>(QStringLiteral("expiryDateCalendar"))
            ->setSelectedDate(QDate::currentDate().addYears(years));
        picker->findChild<QPushButton*>(QStringLiteral("btnPrimary"))->click();
        return picker->result();
    });
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name plus
// _data. The tests drive a real PurchaseWidget through its object names and compare formLines()
// with what the widgets show. Dialogs are answered from a queue that must be filled before the
// action that opens them. A local ScriptedHandler in a test takes the requests for that test,
// while m_backstop covers the rest.
class TstPurchaseForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // QTest calls this before each test and again before each data row, so no row sees the items,
    // orders or suppliers of the row before it.
    void init()
    {
        resetAsAdmin(m_session);
        // Whatever a test does not answer is backed out of instead of waiting for a user.
        m_backstop = std::make_unique<Dialogs::ScriptedHandler>();
        // Order lines go first, then the orders they belong to, then the suppliers those orders
        // name, so at no step does a row refer to one already deleted.
        exec(QStringLiteral("DELETE FROM purchase_order_lines"));
        exec(QStringLiteral("DELETE FROM purchase_orders"));
        exec(QStringLiteral("DELETE FROM suppliers"));
        // The mode is written for every test because the medicine tests switch it to Pharmacy, and
        // a failed check leaves a test function at once, before its last lines run.
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')"));
    }
    // Runs after a failed test as well. Releasing the handler here means the next init() builds
    // its handler after the old one is gone; with the assignment in init() alone, the two would
    // overlap for a moment.
    void cleanup() { m_backstop.reset(); }
    // The environment is dropped while the test run is still going on, not later when the test
    // object itself is destroyed.
    void cleanupTestCase() { m_session.env.reset(); }

    // ---- Serial entry dialog ----------------------------------------------------------------

    void serialDialogStartsWithEnoughRows_data()
    {
        // The columns must be declared in the order in which the rows stream their values, and
        // with the same types that QFETCH asks for.
        QTest::addColumn<int>("startRows");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("required");
        QTest::addColumn<int>("rows");
        // The expected count is the largest of start rows, existing serials and required count,
        // but at least 1: 0, 0 and 0 give 1; 2, 5 and 0 give 5; 1, 0 and 3 give 3.
        QTest::newRow("nothing asked gives one row") << 0 << QStringList() << 0 << 1;
        QTest::newRow("existing serials outnumber start rows") << 2 << QStringList{"A", "B", "C", "D", "E"} << 0 << 5;
        QTest::newRow("required count wins") << 1 << QStringList() << 3 << 3;
    }

    void serialDialogStartsWithEnoughRows()
    {
        QFETCH(int, startRows);
        QFETCH(QStringList, existing);
        QFETCH(int, required);
        QFETCH(int, rows);
        // The product name carries markup characters on purpose: the window title is plain text
        // and must show them as they are, while the explaining label is rich text and must escape
        // them, or "<X>" would be read as a tag.
        SerialEntryDialog dialog(QStringLiteral("Phone <X> & Co"), startRows, nullptr, existing, required);
        QCOMPARE(dialog.rowEdits().size(), rows);
        // arg() replaces both %1 markers with the same number, so 5 rows give "5 serial row(s) —
        // qty will be 5". This wording belongs to a dialog whose rows are all blank or all filled;
        // a partly filled one uses the other wording checked in serialDialogValidates().
        QCOMPARE(dialog.countText()->text(), QStringLiteral("%1 serial row(s) — qty will be %1").arg(rows));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter Serials — Phone <X> & Co"));
        const auto* explain = dialog.findChild<QLabel*>(QStringLiteral("serialExplain"));
        QVERIFY(explain->text().contains(QStringLiteral("<b>Phone &lt;X&gt; &amp; Co</b>")));
    }

    void serialDialogReturnMovesOrAddsRows()
    {
        SerialEntryDialog dialog(QStringLiteral("Phone"), 2);
        QTest::keyClick(dialog.rowEdits().at(1), Qt::Key_Return); // an empty last row: nothing
        QCOMPARE(dialog.rowEdits().size(), 2);
        dialog.rowEdits().at(1)->setText(QStringLiteral("X-2"));
        QTest::keyClick(dialog.rowEdits().at(1), Qt::Key_Return); // a filled last row: a new row
        QCOMPARE(dialog.rowEdits().size(), 3);
        // Clears the selection in the second row first, so the selected text found below can come
        // only from the Return pressed in the first row.
        dialog.rowEdits().at(1)->setSelection(0, 0);
        QTest::keyClick(dialog.rowEdits().at(0), Qt::Key_Return); // an earlier row: the next one, selected
        QCOMPARE(dialog.rowEdits().size(), 3);
        QCOMPARE(dialog.rowEdits().at(1)->selectedText(), QStringLiteral("X-2"));
    }

    void serialDialogValidates()
    {
        Dialogs::ScriptedHandler dialogs;
        // Three rows are shown but exactly 2 serials are required. The steps below break one rule
        // at a time: first a duplicate with the right count, then distinct serials with a wrong
        // count, then a valid set.
        SerialEntryDialog dialog(QStringLiteral("Phone"), 3, nullptr, {}, 2);
        dialog.rowEdits().at(0)->setText(QStringLiteral(" ab-1 "));
        // With the blanks trimmed and the letter case ignored this equals the first row. Two rows
        // are filled, which matches the required 2, so the refusal can only be about the
        // duplicate. The message quotes the later spelling.
        dialog.rowEdits().at(2)->setText(QStringLiteral("AB-1"));
        QCOMPARE(dialog.countText()->text(), QStringLiteral("2 filled / 3 rows — quantity = filled count"));
        dialog.onOk();
        QCOMPARE(dialogs.last().text, QStringLiteral("Duplicate serial: AB-1"));
        // Rejected is also the value a QDialog starts with, so this check shows that onOk() did
        // not accept the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        dialog.rowEdits().at(1)->setText(QStringLiteral("C-3"));
        dialog.rowEdits().at(2)->setText(QStringLiteral("AB-2"));
        dialog.onOk();
        QCOMPARE(dialogs.last().text, QStringLiteral("Quantity is 2, so exactly 2 serial(s) are needed (currently 3)."));

        // The emptied row lies between two filled ones. It is skipped both in the count, which is
        // now 2, and in serials(), which returns the first and third row in order, trimmed but in
        // the letter case they were typed in.
        dialog.rowEdits().at(1)->clear();
        dialog.onOk();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.serials(), (QStringList{"ab-1", "AB-2"}));

        // No required count is given here, so the refusal comes from the rule that at least one
        // serial is needed, not from a wrong quantity.
        SerialEntryDialog empty(QStringLiteral("Phone"), 1);
        empty.onOk();
        QCOMPARE(dialogs.last().text, QStringLiteral("Enter at least one serial number."));
    }

    // ---- Payment card -----------------------------------------------------------------------

    void paymentCardLaysOutTheEnabledMethods_data()
    {
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("grid"); // key@row,column
        QTest::addColumn<QStringList>("holder");
        // Enabled methods fill two columns from left to right: the method at position i, counted
        // from 0, sits at row i / 2, column i % 2. Bank is at position 4 and lands on 2,0. With
        // Card and Nagad off it moves up to position 2 and lands on 1,0, leaving no gaps. "Due"
        // closes the list in each row and has no place in the grid.
        QTest::newRow("all five") << QStringList() << QStringList{"Cash@0,0", "Card@0,1", "bKash@1,0", "Nagad@1,1", "Bank@2,0"}
                                  << QStringList{"Cash", "Card", "bKash", "Nagad", "Bank", "Due"};
        QTest::newRow("card and nagad off") << QStringList{"Card", "Nagad"}
                                            << QStringList{"Cash@0,0", "bKash@0,1", "Bank@1,0"}
                                            << QStringList{"Cash", "bKash", "Bank", "Due"};
        QTest::newRow("only bank") << QStringList{"Cash", "Card", "bKash", "Nagad"} << QStringList{"Bank@0,0"}
                                   << QStringList{"Bank", "Due"};
        QTest::newRow("none") << QStringList{"Cash", "Card", "bKash", "Nagad", "Bank"} << QStringList()
                              << QStringList{"Due"};
    }

    void paymentCardLaysOutTheEnabledMethods()
    {
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, grid);
        QFETCH(QStringList, holder);
        // The methods are switched off before the page is built, so the page meets them already
        // disabled and no live update is tested here.
        for (const QString& m : disabled)
            dm().setPaymentMethodEnabled(m, false);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* holderBox = named<QComboBox>(page, "purchasePayMethod");
        QStringList entries;
        for (int i = 0; i < holderBox->count(); ++i)
            entries << holderBox->itemText(i);
        QCOMPARE(entries, holder);
        // The first entry left is the one chosen at the start: Cash normally, Bank when it is the
        // only method, and Due when none is enabled.
        QCOMPARE(holderBox->currentText(), holder.first());

        auto* layout = named<QFrame>(page, "purchasePaymentCard")->findChild<QGridLayout*>();
        QStringList placed;
        for (const QString& key : {"Cash", "Card", "bKash", "Nagad", "Bank"}) {
            auto* b = page.findChild<QPushButton*>(QStringLiteral("payMethod_") + key);
            QVERIFY2(b, qPrintable(key));
            // Exactly the preselected method is pressed. In the "none" row the first entry is
            // "Due", which matches none of the five keys, so each button has to be unchecked.
            QCOMPARE(b->isChecked(), key == holder.first());
            // A button exists for each method even when it is switched off; a disabled one is
            // merely not in the layout, for which indexOf() returns -1. Such a button is skipped,
            // so placed lists just the methods the user can reach.
            const int index = layout->indexOf(b);
            if (index < 0)
                continue;
            int r = 0, c = 0, rs = 0, cs = 0;
            layout->getItemPosition(index, &r, &c, &rs, &cs);
            placed << QStringLiteral("%1@%2,%3").arg(key).arg(r).arg(c);
        }
        QCOMPARE(placed, grid);
    }

    // The "+" beside the supplier runs the supplier form on its own (no supplier page is
    // built for it); the saved supplier can be picked at once.
    void addingASupplierFromTheFormListsIt()
    {
        Dialogs::ScriptedHandler dialogs;
        PurchaseWidget page;
        // Starts at -1 so that the check for 0 also proves the dialog was opened: the answer sets
        // the value to 0 before it counts.
        int supplierPages = -1;
        dialogs.answerDialog([&supplierPages](QDialog* d) {
            supplierPages = 0;
            // The count is taken while the supplier form is open, over all widgets of the
            // application including hidden ones. A supplier page built behind the scenes would
            // therefore be found even if it were never shown.
            for (QWidget* widget : QApplication::allWidgets())
                supplierPages += qobject_cast<SupplierWidget*>(widget) ? 1 : 0;
            d->findChild<QLineEdit*>(QStringLiteral("supplierName"))->setText(QStringLiteral("Rahman Traders"));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            return d->result();
        });
        page.startNewPurchase();
        named<QPushButton>(page, "btnAddSupplier")->click();
        QCOMPARE(supplierPages, 0);
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Supplier added: ")));
        // The new supplier's id is not known in advance, so it is cut from the end of the
        // confirmation message and then used to look the supplier up in the box.
        const QString id = dialogs.last().text.mid(QStringLiteral("Supplier added: ").size());
        // Greater than 0 rather than at least 0, because index 0 is the walk-in entry and a
        // missing supplier gives -1.
        QVERIFY(named<QComboBox>(page, "comboSupplier")->findData(id) > 0);
        // And chosen for the purchase, its name on the form.
        QCOMPARE(named<QComboBox>(page, "comboSupplier")->currentData().toString(), id);
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahman Traders"));
    }

    void methodPicksItsMappedAccount()
    {
        const int cash = account(QStringLiteral("Till"), dm().currentBranchId());
        const int wallet = account(QStringLiteral("Wallet"), dm().currentBranchId());
        // The mapping is saved before the page exists. Cash and Card are left without one, and the
        // last step relies on that for Card.
        dm().setMappedAccountForPayment(QStringLiteral("bKash"), wallet);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* accounts = named<QComboBox>(page, "purchaseAccount");
        QCOMPARE(accounts->itemText(0), QStringLiteral("— Select Account —"));
        // Searching by the shown text and by the account id must lead to the same entry. The text
        // is the account's name followed by its balance, which is zero for an account without a
        // deposit.
        QCOMPARE(accounts->findText(QStringLiteral("Till  (%1)").arg(UiStyle::money(0))), accounts->findData(cash));
        // Another account is chosen first, so the move to the wallet below is a visible effect of
        // the bKash button and not the state the form started in.
        accounts->setCurrentIndex(accounts->findData(cash));

        page.findChild<QPushButton*>(QStringLiteral("payMethod_bKash"))->click();
        QCOMPARE(named<QComboBox>(page, "purchasePayMethod")->currentText(), QStringLiteral("bKash"));
        QCOMPARE(accounts->currentData().toInt(), wallet);
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("payMethod_Cash"))->isChecked());
        // A method without a mapping keeps the account chosen before.
        page.findChild<QPushButton*>(QStringLiteral("payMethod_Card"))->click();
        // Card leaves the wallet in place. Going back to the till or to the "Select Account" entry
        // would throw away a choice already made.
        QCOMPARE(accounts->currentData().toInt(), wallet);
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("payMethod_Card"))->isChecked());
    }

    // ---- Totals, "Due" and the paid amount ----------------------------------------------------

    void dueHidesThePaymentCardWithALine()
    {
        itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 250);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        QVERIFY(cardShown(page)); // an empty form shows the card
        QVERIFY(!named<QPushButton>(page, "btnSuccess")->isEnabled());
        scan(page, QStringLiteral("CAB-1"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(paid(page)->value(), 250.0); // the paid amount follows the total

        // "Due" turns the purchase into a credit one: the paid amount drops to 0, the card is
        // hidden and the full 250 is left as remaining.
        named<QPushButton>(page, "btnPurchaseDue")->click();
        QCOMPARE(paid(page)->value(), 0.0);
        QVERIFY(!cardShown(page));
        QCOMPARE(named<QLabel>(page, "lblPurchaseRemaining")->text(), UiStyle::money(250));
        QVERIFY(named<QLabel>(page, "lblPurchaseRemaining")->styleSheet().contains(QStringLiteral("#dc2626")));

        // 0.009 is nothing paid (the box shows two decimals, so the handler is fed the raw
        // figure): the purchase stays on credit and the next line keeps paid at 0.
        emit paid(page)->valueChanged(0.009);
        // The credit state is kept as the forceDue property on the paid box itself. While it is
        // set, a new total is not copied into the paid amount.
        QVERIFY(paid(page)->property("forceDue").toBool());
        QVERIFY(!cardShown(page));
        // The second scan raises the total from 250 to 500. Without forceDue the paid amount would
        // follow it, as it did after the first scan.
        scan(page, QStringLiteral("CAB-1"));
        QCOMPARE(paid(page)->value(), 0.0);

        // 0.01 is a payment: the card comes back and the paid amount follows again.
        paid(page)->setValue(0.01);
        QVERIFY(!paid(page)->property("forceDue").toBool());
        QVERIFY(cardShown(page));
        // The total is now 2 × 250 − 100 = 400. The paid amount jumps from 0.01 to 400, which
        // shows that following the total is switched on again, and nothing remains due.
        named<QDoubleSpinBox>(page, "spinPurchaseDiscount")->setValue(100);
        QCOMPARE(paid(page)->value(), 400.0);
        QCOMPARE(named<QLabel>(page, "lblPurchaseRemaining")->text(), UiStyle::money(0));
    }

    // A paid amount the user typed stays what was typed through every dialog of the form
    // that leaves the total as it was: the till's balance is never written over it.
    void aTypedPaidAmountSurvivesTheFormsDialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<double>("typed");
        // Two amounts times six dialogs give twelve rows. Zero is tested beside 1500 because a
        // typed 0 could easily be mistaken for a field nobody has filled in.
        for (const double typed : {0.0, 1500.0}) {
            const QString amount = QString::number(typed);
            for (const char* dialog : {"serials kept", "serials cancelled", "documents", "new supplier cancelled",
                                       "new product cancelled", "line's product saved unchanged"})
                QTest::newRow(qPrintable(QStringLiteral("%1, typed %2").arg(QLatin1String(dialog), amount)))
                    << QString::fromLatin1(dialog) << typed;
        }
    }
    void aTypedPaidAmountSurvivesTheFormsDialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(double, typed);
        // The figures are chosen to be told apart: the total is 70000, the till holds 60500 and
        // the typed amounts are 0 and 1500. Any amount written over the typed one would therefore
        // show up as a wrong value.
        itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 70000, true);
        const int till = depositedAccount(QStringLiteral("Till"), 60500);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* accounts = named<QComboBox>(page, "purchaseAccount");
        accounts->setCurrentIndex(accounts->findData(till));
        Dialogs::ScriptedHandler dialogs;
        // The item tracks serials, so the scan opens the serial dialog. One serial makes a
        // quantity of 1 and a line total of 70000.
        dialogs.answerDialog(typeSerials({QStringLiteral("IMEI-1")}));
        scan(page, QStringLiteral("PH-1"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(paid(page)->value(), 60500.0); // what the till holds of the total

        // Typed as a user types it.
        paid(page)->setFocus();
        paid(page)->selectAll();
        QTest::keyClicks(paid(page), QString::number(typed));
        QCOMPARE(paid(page)->value(), typed);

        auto* lines = named<QTableWidget>(page, "purchaseLinesTable");
        // Each branch queues its answer before the click, since the dialog is answered while the
        // click is still being handled. Column 2 of the line table holds the quantity buttons and
        // the serials button, column 8 the button that edits the product.
        if (dialog == QLatin1String("serials kept")) {
            // The same serial is entered again, so the dialog is accepted but the quantity and the
            // line total stay as they were.
            dialogs.answerDialog(typeSerials({QStringLiteral("IMEI-1")}));
            lines->cellWidget(0, 2)->findChild<QPushButton*>(QStringLiteral("lineSerials"))->click();
        } else if (dialog == QLatin1String("serials cancelled")) {
            dialogs.answerDialog(QDialog::Rejected);
            lines->cellWidget(0, 2)->findChild<QPushButton*>(QStringLiteral("lineSerials"))->click();
        } else if (dialog == QLatin1String("documents")) {
            dialogs.answerDialog(QDialog::Rejected);
            named<QPushButton>(page, "btnPurchaseDocs")->click();
        } else if (dialog == QLatin1String("new supplier cancelled")) {
            dialogs.answerDialog(QDialog::Rejected);
            named<QPushButton>(page, "btnAddSupplier")->click();
        } else if (dialog == QLatin1String("new product cancelled")) {
            dialogs.answerDialog(QDialog::Rejected);
            named<QPushButton>(page, "btnAddProduct")->click();
        } else {
            dialogs.answerDialog(QDialog::Accepted);
            lines->cellWidget(0, 8)->findChild<QPushButton*>(QStringLiteral("lineEditItem"))->click();
        }
        // Waits until the queued answer has been used. This proves that the dialog really opened;
        // otherwise an untouched paid amount would prove nothing.
        QTRY_COMPARE(dialogs.pendingAnswers(), 0);
        // The form's own follow-up runs from the event loop once the dialog is closed.
        QCoreApplication::processEvents();
        // The second pass handles events that were posted while the first one was running.
        QCoreApplication::processEvents();
        QCOMPARE(page.formLines().size(), 1);
        // The line total is checked before the paid amount, because the rule holds only when the
        // dialog left the total alone.
        QCOMPARE(page.formLines().at(0).lineTotal, 70000.0);
        QCOMPARE(paid(page)->value(), typed);
        // The remaining amount is worked out from the typed figure: 70000 − 1500 = 68500, or the
        // full 70000 when 0 was typed.
        QCOMPARE(named<QLabel>(page, "lblPurchaseRemaining")->text(), UiStyle::money(70000 - typed));

        // A change of the total is followed again, as before.
        named<QDoubleSpinBox>(page, "spinPurchaseDiscount")->setValue(10000);
        // The discount brings the total to 60000, which is below the 60500 in the till, so the
        // whole total is offered. The typed amount gives way as soon as the total really changes.
        QCOMPARE(paid(page)->value(), 60000.0);
    }

    void paidIsCappedAtTheTotal()
    {
        itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 250);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        scan(page, QStringLiteral("CAB-1"));
        // A part payment is left as entered: 250 − 100 leaves 150 due. The 300 entered next is
        // above the total and is brought back to 250, so the remaining label has no overpaid
        // amount to report.
        paid(page)->setValue(100);
        QCOMPARE(named<QLabel>(page, "lblPurchaseRemaining")->text(), UiStyle::money(150));
        paid(page)->setValue(300);
        QCOMPARE(paid(page)->value(), 250.0);
        QVERIFY(!named<QLabel>(page, "lblPurchaseRemaining")->text().contains(QStringLiteral("Overpaid")));
    }

    // The paid amount starts at what the chosen account holds when that is less than the
    // total, the rest due.
    void paidStartsAtWhatTheAccountHolds()
    {
        itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 15000);
        // The till holds less than the price of one phone and the bank more than that of two, so
        // both sides of the rule are reached: the smaller of total and balance is offered.
        const int till = depositedAccount(QStringLiteral("Till"), 4000);
        const int bank = depositedAccount(QStringLiteral("Bank"), 50000);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* accounts = named<QComboBox>(page, "purchaseAccount");
        accounts->setCurrentIndex(accounts->findData(till));
        scan(page, QStringLiteral("PH-1"));
        QCOMPARE(paid(page)->value(), 4000.0);
        // Of the total of 15000 the till covers 4000, so 11000 stays due.
        QCOMPARE(named<QLabel>(page, "lblPurchaseRemaining")->text(), UiStyle::money(11000));
        // An account that holds enough is offered the whole total.
        accounts->setCurrentIndex(accounts->findData(bank));
        // The second scan makes the total 2 × 15000 = 30000. The bank's 50000 covers it, so the
        // full amount is offered.
        scan(page, QStringLiteral("PH-1"));
        QCOMPARE(paid(page)->value(), 30000.0);
        accounts->setCurrentIndex(accounts->findData(till));
        // The discount changes the total to 29900 and so makes the form work out the paid amount
        // again, now against the till, where 4000 is again the limit.
        named<QDoubleSpinBox>(page, "spinPurchaseDiscount")->setValue(100);
        QCOMPARE(paid(page)->value(), 4000.0);
    }

    // ---- Search and line entry ----------------------------------------------------------------

    void returnAddsAndRepeatedAddsMerge()
    {
        // The code WID-1 is also the beginning of WID-10. The similar item is there to show that
        // Return takes the exact SKU and not simply the first row that matches.
        itemWithSku(QStringLiteral("Widget Large"), QStringLiteral("WID-10"), 40);
        itemWithSku(QStringLiteral("Widget"), QStringLiteral("wid-1"), 50);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();

        // One character searches nothing; two start the pause, which then lists both.
        search(page)->setText(QStringLiteral("W"));
        QVERIFY(!named<QTimer>(page, "itemSearchDebounce")->isActive());
        search(page)->setText(QStringLiteral("Wi"));
        QVERIFY(named<QTimer>(page, "itemSearchDebounce")->isActive());
        auto* results = named<QTableWidget>(page, "purchaseItemResults");
        // The search runs when the pause has elapsed, so the result has to be waited for and
        // cannot be read straight after setText().
        QTRY_COMPARE(results->rowCount(), 2);

        // The exact SKU, in another letter case, is the row Return adds.
        scan(page, QStringLiteral("WID-1"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(page.formLines().at(0).name, QStringLiteral("Widget"));
        QCOMPARE(page.formLines().at(0).unitCost, 50.0);
        // After an add the search box is empty and the selection box hidden, ready for the next
        // scan. That is why the tests type the code again before each further add.
        QVERIFY(search(page)->text().isEmpty());
        QVERIFY(named<QFrame>(page, "purchaseSelectionBox")->isHidden());

        // The second add of the same item and unit grows the line, at the cost typed then.
        scan(page, QStringLiteral("wid-1"));
        QCOMPARE(page.formLines().size(), 1);
        scan(page, QStringLiteral("WID-1"));
        QCOMPARE(page.formLines().size(), 1);
        // Three scans in all have gone into one line: quantity 3 at 50 each makes 150, for the
        // line and for the form total.
        QCOMPARE(page.formLines().at(0).qty, 3.0);
        QCOMPARE(page.formLines().at(0).lineTotal, 150.0);
        QCOMPARE(named<QLabel>(page, "lblPurchaseTotal")->text(), UiStyle::money(150));
        QVERIFY(named<QPushButton>(page, "btnSuccess")->isEnabled());

        // Nothing selected and nothing found: Return adds nothing and asks nothing.
        Dialogs::ScriptedHandler dialogs;
        scan(page, QStringLiteral("zzz"));
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(page.formLines().size(), 1);
    }

    void serialItemTakesItsSerialsAndRefusesCaseOnlyDuplicates()
    {
        itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            auto* dialog = qobject_cast<SerialEntryDialog*>(d);
            // One more row makes sure that at least two exist, whatever number the dialog started
            // with.
            dialog->onAddRow();
            dialog->rowEdits().at(0)->setText(QStringLiteral("imei-1"));
            dialog->rowEdits().at(1)->setText(QStringLiteral("IMEI-1"));
            dialog->onOk(); // refused: the same serial in another case
            // If the duplicate were accepted, the answer would stop here without the other
            // serials, and the checks on the warning and the serial list below would fail.
            if (dialog->result() == QDialog::Accepted)
                return int(QDialog::Accepted);
            // The refused dialog is still in use with its rows filled in. The duplicate in the
            // second row is overwritten and a third row is added, giving three distinct serials.
            dialog->onAddRow();
            dialog->rowEdits().at(1)->setText(QStringLiteral("IMEI-2"));
            dialog->rowEdits().at(2)->setText(QStringLiteral("IMEI-3"));
            dialog->onOk();
            return dialog->result();
        });
        scan(page, QStringLiteral("PH-1"));
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QCOMPARE(dialogs.requests(Kind::Warning).first().text, QStringLiteral("Duplicate serial: IMEI-1"));
        QCOMPARE(page.formLines().size(), 1);
        QCOMPARE(page.formLines().at(0).serials, (QStringList{"imei-1", "IMEI-2", "IMEI-3"}));
        QCOMPARE(page.formLines().at(0).qty, 3.0);
        QVERIFY(page.formLines().at(0).trackSerial);

        // A second add appends only the serials the line does not hold yet.
        dialogs.answerDialog(typeSerials({"IMEI-3", "imei-4"}));
        scan(page, QStringLiteral("PH-1"));
        QCOMPARE(page.formLines().at(0).serials, (QStringList{"imei-1", "IMEI-2", "IMEI-3", "imei-4"}));
        QCOMPARE(page.formLines().at(0).qty, 4.0);

        // "−" asks for one serial fewer, with the present ones filled in.
        dialogs.answerDialog([](QDialog* d) {
            auto* dialog = qobject_cast<SerialEntryDialog*>(d);
            // The answer doubles as a check: a dialog with the four present serials is cancelled,
            // and one that looks different is accepted, which could then disturb the quantity
            // checked below.
            return dialog && dialog->rowEdits().size() == 4 && dialog->rowEdits().at(3)->text() == QLatin1String("imei-4")
                ? int(QDialog::Rejected)
                : int(QDialog::Accepted);
        });
        auto* lines = named<QTableWidget>(page, "purchaseLinesTable");
        lines->cellWidget(0, 2)->findChild<QPushButton*>(QStringLiteral("lineMinus"))->click();
        QCOMPARE(dialogs.requests(Kind::Exec).last().title, QStringLiteral("Enter Serials — Phone"));
        // Cancelling leaves the line at 4. The minus button on a serial line takes nothing away by
        // itself; the user has to say which serial goes.
        QCOMPARE(page.formLines().at(0).qty, 4.0);
    }

    void trackingSwitchedOnInTheProductFormAsksForSerials()
    {
        const int id = itemWithSku(QStringLiteral("Router"), QStringLiteral("RT-1"), 900);
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        search(page)->setText(QStringLiteral("RT-1"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        // The signal is emitted directly with row 0. A double click selects the item without
        // adding it, which leaves room to set the quantity before Return.
        emit named<QTableWidget>(page, "purchaseItemResults")->cellDoubleClicked(0, 0);
        // A fraction is allowed while the item is not tracked by serial. It is chosen to show what
        // happens to it once serials are needed.
        named<QDoubleSpinBox>(page, "spinPurchaseQty")->setValue(2.4);
        QTest::keyClick(search(page), Qt::Key_Return);
        QCOMPARE(page.formLines().at(0).qty, 2.4);

        // The product form is saved with serial tracking switched on.
        QVERIFY(exec(QStringLiteral("UPDATE items SET track_serial=1, name='Router AX' WHERE id=?"), {id}));
        Dialogs::ScriptedHandler dialogs;
        // Three dialogs follow one another: the product form, the notice that tracking is on, and
        // the serial entry. The answers have to be queued in this order.
        dialogs.answerDialog(QDialog::Accepted);
        dialogs.answerButton(QMessageBox::Ok);
        int asked = 0;
        dialogs.answerDialog([&asked](QDialog* d) {
            if (auto* serials = qobject_cast<SerialEntryDialog*>(d))
                asked = int(serials->rowEdits().size());
            return int(QDialog::Rejected);
        });
        named<QTableWidget>(page, "purchaseLinesTable")->cellWidget(0, 8)->findChild<QPushButton*>(
            QStringLiteral("lineEditItem"))->click();
        // The serial dialog may open later from the event loop, hence the wait. It asks for 2
        // serials, the whole pieces in 2.4.
        QTRY_COMPARE(asked, 2);
        QCOMPARE(dialogs.requests(Kind::Information).first().title, QStringLiteral("Serial tracking ON"));
        const PurchaseWidget::Line& line = page.formLines().at(0);
        QVERIFY(line.trackSerial);
        // The serial dialog was cancelled, so the line stays on the form but is marked as still
        // lacking its serials. Its quantity is cut to 2, and the total becomes 2 × 900 = 1800.
        QVERIFY(line.serialPending);
        QCOMPARE(line.qty, 2.0);
        QCOMPARE(line.lineTotal, 1800.0);
        QCOMPARE(line.name, QStringLiteral("Router AX"));
    }

    void secondUnitCostsThePriceDividedByTheRate()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Dozen','dz'), ('Piece','pc')")));
        const int dozen = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='dz'")).toInt();
        const int pcs = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='pc'")).toInt();
        const int id = itemWithSku(QStringLiteral("Eggs"), QStringLiteral("EGG-1"), 60);
        // The dozen is the item's main unit and the piece its second one, at 12 pieces to the
        // dozen. The price of 60 belongs to the dozen.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=12 WHERE id=?"),
                     {dozen, pcs, id}));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        search(page)->setText(QStringLiteral("EGG-1"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        emit named<QTableWidget>(page, "purchaseItemResults")->cellClicked(0, 0);
        QCOMPARE(page.formLines().size(), 1); // a single click adds at once
        page.findChild<QPushButton*>(QStringLiteral("lineRemove"))->click();
        QVERIFY(page.formLines().isEmpty());

        // The add above ended with an empty search box, so the code is typed again to get a result
        // row back.
        search(page)->setText(QStringLiteral("EGG-1"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        // A double click only selects; the unit box then offers both units.
        emit named<QTableWidget>(page, "purchaseItemResults")->cellDoubleClicked(0, 0);
        QVERIFY(page.formLines().isEmpty());
        auto* units = named<QComboBox>(page, "comboPurchaseUnit");
        QVERIFY(!units->isHidden());
        QCOMPARE(units->count(), 2);
        auto* cost = named<QDoubleSpinBox>(page, "spinPurchaseCost");
        QCOMPARE(cost->value(), 60.0);
        units->setCurrentIndex(1);
        // Switching from the dozen to the piece divides the price by the rate: 60 / 12 = 5. Then
        // 24 pieces at 5 make the line total of 120, the same as two dozen at 60.
        QCOMPARE(cost->value(), 5.0);
        named<QDoubleSpinBox>(page, "spinPurchaseQty")->setValue(24);
        QTest::keyClick(search(page), Qt::Key_Return);
        QCOMPARE(page.formLines().size(), 1);
        const PurchaseWidget::Line& line = page.formLines().at(0);
        QCOMPARE(line.qty, 24.0);
        QCOMPARE(line.unitCost, 5.0);
        QCOMPARE(line.conversionRate, 12.0);
        QCOMPARE(line.unitId, pcs);
        QCOMPARE(line.unitShort, QStringLiteral("pc"));
        QCOMPARE(line.lineTotal, 120.0);
        units->setCurrentIndex(0); // no item selected any more: nothing changes
        // The add has reset the cost to 0. Changing the unit afterwards must not bring back a
        // price from the item that was selected before.
        QCOMPARE(cost->value(), 0.0);
    }

    void variantPicksKeepTheSerials()
    {
        const int id = itemWithSku(QStringLiteral("Shirt"), QStringLiteral("SH-1"), 30, true);
        Variant::VariantService& variants = Variant::VariantService::instance();
        QString err;
        QVERIFY2(variants.addVariant({{"item_id", id}, {"size", "M"}, {"color", "Red"}}, &err) > 0, qPrintable(err));
        QVERIFY2(variants.addVariant({{"item_id", id}, {"size", "L"}, {"color", "Red"}}, &err) > 0, qPrintable(err));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        Dialogs::ScriptedHandler dialogs;
        // Serials are asked for first and the split over the variants second, so the answers are
        // queued that way round.
        dialogs.answerDialog(typeSerials({"S-1", "S-2", "S-3"}));
        dialogs.answerDialog([](QDialog* d) {
            auto* pick = qobject_cast<VariantPickDialog*>(d);
            // Anything other than a variant dialog with two rows is cancelled. The split then does
            // not take place, and the check for two lines fails.
            if (!pick || pick->rowCount() != 2)
                return int(QDialog::Rejected);
            pick->qtyBox(0)->setValue(1);
            pick->qtyBox(1)->setValue(2);
            pick->accept();
            return pick->result();
        });
        scan(page, QStringLiteral("SH-1"));
        // No dialog beyond the two expected ones was opened.
        QCOMPARE(dialogs.unanswered(), 0);
        QCOMPARE(page.formLines().size(), 2);
        QStringList all;
        double qty = 0;
        for (const PurchaseWidget::Line& l : page.formLines()) {
            QVERIFY(l.trackSerial);
            QVERIFY(l.variantId > 0);
            // The three serials are dealt out by the quantities picked, 1 and 2, so each line
            // holds as many serials as its quantity.
            QCOMPARE(double(l.serials.size()), l.qty);
            all << l.serials;
            qty += l.qty;
        }
        // Joined in line order, the serials come out as they were entered: none is lost, repeated
        // or moved.
        QCOMPARE(all, (QStringList{"S-1", "S-2", "S-3"}));
        QCOMPARE(qty, 3.0);
    }

    // In the page area of a 1280x720 window the form fits its width: the summary column is
    // on screen, no sideways scrolling, and a medicine line keeps its name column readable
    // beside the batch, expiry, free quantity and MRP columns.
    void medicineFormFitsASmallWindow()
    {
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
        // A failed check returns from the function at once, so the mode is put back by a scope
        // guard, which runs on each way out.
        const auto general = qScopeGuard(
            [] { exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')")); });
        const int id = itemWithSku(QStringLiteral("Napa Extend 665 mg Tablet"), QStringLiteral("NAPA-665"), 5);
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, mrp) VALUES ('md-napa', ?, 6)"), {id}));
        // Suppliers and accounts are named as shops name them.
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-1', 'Square "
                                    "Pharmaceuticals Limited, Tejgaon Industrial Area Depot', '01711000099')")));
        account(QStringLiteral("Dutch-Bangla Bank Current Account, Dhanmondi Branch"), dm().currentBranchId());
        // The program's own type at its size: the form is measured as it is drawn.
        const QFont before = QApplication::font();
        // The font applies to the whole application and would change the layout of later tests.
        // The page is declared after this guard and is therefore destroyed before the old font
        // returns.
        const auto font = qScopeGuard([before] { QApplication::setFont(before); });
        QFont programFont(QStringLiteral("Noto Sans"));
        programFont.setPointSize(10);
        QApplication::setFont(programFont);
        PurchaseWidget page;
        page.resize(1000, 648); // the page area beside the sidebar, under the header
        page.show();
        page.startNewPurchase();
        search(page)->setText(QStringLiteral("NAPA-665"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        Dialogs::ScriptedHandler dialogs;
        answerBatch(dialogs, QStringLiteral("B-1"), 2);
        emit named<QTableWidget>(page, "purchaseItemResults")->cellDoubleClicked(0, 0);
        QTest::keyClick(search(page), Qt::Key_Return);
        QCOMPARE(page.formLines().size(), 1);
        // Lets the pending layout work finish, so that the widths read below are final ones.
        QCoreApplication::processEvents();
        auto* body = named<QScrollArea>(page, "purchaseBodyScroll");
        // A maximum of 0 means the content is no wider than the view, so there is nothing to
        // scroll sideways.
        QCOMPARE(body->horizontalScrollBar()->maximum(), 0);
        auto* summary = named<QScrollArea>(page, "purchaseRightScroll");
        // The summary area is nested inside other widgets, so its position is converted to page
        // coordinates before it is compared with the width of the page.
        const QRect onPage(summary->mapTo(&page, QPoint(0, 0)), summary->size());
        QVERIFY2(onPage.right() <= page.width(), qPrintable(QStringLiteral("%1 > %2").arg(onPage.right()).arg(page.width())));
        auto* lines = named<QTableWidget>(page, "purchaseLinesTable");
        QVERIFY(!lines->isColumnHidden(7)); // the MRP column is shown for a medicine
        QVERIFY2(lines->columnWidth(0) >= 160, qPrintable(QString::number(lines->columnWidth(0))));
    }

    void medicineLineTakesItsBatchAndShowsItsMargin()
    {
        QString err;
        QVERIFY2(Pharmacy::PharmacyService::instance().initialize(&err), qPrintable(err));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')"));
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Tablet','tab'), ('Pack','pack')")));
        const int tab = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='tab'")).toInt();
        const int pack = scalar(QStringLiteral("SELECT id FROM units WHERE short_name='pack'")).toInt();
        const int id = itemWithSku(QStringLiteral("Napa"), QStringLiteral("NAPA-1"), 5);
        // Here the smaller unit is the main one: 5 is the price of a tablet, and a pack holds 10
        // tablets.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=10 WHERE id=?"),
                     {tab, pack, id}));
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, mrp) VALUES ('md-napa', ?, 6)"), {id}));

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        QCOMPARE(named<QLabel>(page, "purchaseFormTitle")->text(), QStringLiteral("New Medicine Purchase"));
        auto* lines = named<QTableWidget>(page, "purchaseLinesTable");
        QCOMPARE(lines->horizontalHeaderItem(6)->text(), QStringLiteral("Free Qty"));
        search(page)->setText(QStringLiteral("NAPA-1"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        emit named<QTableWidget>(page, "purchaseItemResults")->cellDoubleClicked(0, 0);
        // In medicine mode the separate bonus box is not offered; the free quantity is entered in
        // column 6 of the line.
        QVERIFY(named<QDoubleSpinBox>(page, "spinPurchaseBonus")->isHidden());
        // A medicine pack counts as the pharmacy posting counts it: the price times the rate.
        named<QComboBox>(page, "comboPurchaseUnit")->setCurrentIndex(1);
        // 5 × 10 = 50 for a pack. This is the reverse of the general mode, where the price is
        // divided by the rate when the second unit is chosen.
        QCOMPARE(named<QDoubleSpinBox>(page, "spinPurchaseCost")->value(), 50.0);

        Dialogs::ScriptedHandler dialogs;
        answerBatch(dialogs, QStringLiteral("B-1"), 2);
        QTest::keyClick(search(page), Qt::Key_Return);
        QCOMPARE(page.formLines().size(), 1);
        const PurchaseWidget::Line& line = page.formLines().at(0);
        QVERIFY(line.isMedicine);
        QCOMPARE(line.batchNo, QStringLiteral("B-1"));
        QCOMPARE(line.mrp, 6.0);
        QCOMPARE(line.conversionRate, 10.0);
        QVERIFY(!lines->isColumnHidden(7));
        auto* margin = lines->cellWidget(0, 7)->findChild<QLabel*>(QStringLiteral("mrpMarginLabel"));
        // The margin is reckoned per tablet and relative to the cost: the pack cost of 50 / 10
        // gives 5, the MRP of 6 leaves 1, and 1 / 5 is 20%.
        QCOMPARE(margin->text(), QStringLiteral("%1 (20%)").arg(UiStyle::money(1)));
        QCOMPARE(margin->toolTip(), QStringLiteral("Margin: %1 (20.0%)").arg(UiStyle::money(1)));

        // A free quantity typed in packs is kept in tablets and shown in packs again.
        QPointer<QDoubleSpinBox> free = lines->cellWidget(0, 6)->findChild<QDoubleSpinBox*>(QStringLiteral("lineBonus"));
        free->setValue(2);
        // 2 packs × 10 tablets = 20. The stored quantity changes as soon as the value does, before
        // the editing is finished.
        QCOMPARE(page.formLines().at(0).freeQty, 20.0);
        // setValue() does not emit editingFinished, which a user triggers by leaving the box or
        // pressing Return, so it is sent by hand.
        emit free->editingFinished();
        QTRY_VERIFY(free.isNull()); // the table is rebuilt once the editing is over
        // The box is looked up anew because the earlier one is gone. The 20 tablets are shown as
        // 20 / 10 = 2 packs.
        QCOMPARE(lines->cellWidget(0, 6)->findChild<QDoubleSpinBox*>(QStringLiteral("lineBonus"))->value(), 2.0);

        // The same batch in another letter case with another expiry asks first; No adds nothing.
        search(page)->setText(QStringLiteral("NAPA-1"));
        QTRY_COMPARE(named<QTableWidget>(page, "purchaseItemResults")->rowCount(), 1);
        // The first line has batch B-1 with an expiry 2 years ahead; this one is b-1 with 3. The
        // batch dialog and its date picker come first and the question about the mismatch after
        // them, so No is queued last.
        answerBatch(dialogs, QStringLiteral("b-1"), 3);
        dialogs.answerButton(QMessageBox::No);
        QTest::keyClick(search(page), Qt::Key_Return);
        QCOMPARE(dialogs.last().title, QStringLiteral("Batch expiry mismatch"));
        QCOMPARE(page.formLines().size(), 1);
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','General')"));
    }

    // ---- Purchase orders ----------------------------------------------------------------------

    // The supplier box lists one page of suppliers, not the whole book; an order's supplier
    // beyond that page is brought in and chosen.
    void supplierBoxListsOnePage()
    {
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 61) "
                                    "INSERT INTO suppliers (supplier_id, name, phone) SELECT printf('SUP-%04d', i), "
                                    "printf('Vendor %02d', i), '018' FROM n")));
        PurchaseWidget page;
        page.startNewPurchase();
        auto* box = named<QComboBox>(page, "comboSupplier");
        // The extra 1 is the walk-in entry at the top, which comes on top of the page of
        // suppliers.
        QCOMPARE(box->count(), 1 + PartyPicker::kPageRows);
        QString beyond;
        // Looks for the first id that the box does not hold instead of assuming one, so the test
        // does not depend on the order in which the box lists suppliers. The number is padded to
        // four digits as in the insert: 7 becomes SUP-0007.
        for (int i = 1; i <= 61 && beyond.isEmpty(); ++i) {
            const QString id = QStringLiteral("SUP-%1").arg(i, 4, 10, QLatin1Char('0'));
            if (box->findData(id) < 0)
                beyond = id;
        }
        QVERIFY(!beyond.isEmpty());
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const QString orderId = PurchaseOrders::createPurchaseOrder(
            {{"supplier_id", beyond}, {"order_date", "2026-03-01"}, {"subtotal", 20}, {"total", 20}, {"status", "Confirmed"}},
            {{{"item_id", cable}, {"item_name", "Cable"}, {"qty", 1}, {"unit_cost", 20}, {"line_total", 20}}}, &err());
        QVERIFY2(!orderId.isEmpty(), qPrintable(err()));
        page.startPurchaseFromOrder(orderId);
        QCOMPARE(box->currentData().toString(), beyond);
        // The order's supplier is added to the page already listed and pushes no other entry out.
        QCOMPARE(box->count(), 1 + PartyPicker::kPageRows + 1);
    }

    void purchaseFromAnOrderCarriesItsLinesAndSupplier()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001','Rahim Traders','018')")));
        const int cable = itemWithSku(QStringLiteral("Cable"), QStringLiteral("CAB-1"), 20);
        const int phone = itemWithSku(QStringLiteral("Phone"), QStringLiteral("PH-1"), 100, true);
        QVariantMap header{{"supplier_id", "SUP-0001"}, {"supplier_name", "Rahim Traders"}, {"supplier_phone", "018"},
                           {"order_date", "2026-03-01"}, {"subtotal", 250}, {"discount", 10}, {"total", 240},
                           {"notes", "deliver Monday"}, {"status", "Confirmed"}};
        // A stored line total that disagrees with qty × cost, and serials with blanks.
        const QString orderId = PurchaseOrders::createPurchaseOrder(
            header,
            {{{"item_id", cable}, {"item_name", "Cable"}, {"sku", "CAB-1"}, {"qty", 5}, {"unit_cost", 20}, {"line_total", 90},
              {"bonus_qty", 1}},
             {{"item_id", phone}, {"item_name", "Phone"}, {"qty", 2}, {"unit_cost", 75}, {"line_total", 150},
              {"serial_no", "A1,, B2"}}},
            &err());
        QVERIFY2(!orderId.isEmpty(), qPrintable(err()));
        // The 90 is written directly into the row, so the stored total disagrees with 5 × 20
        // whatever createPurchaseOrder() made of the value it was given.
        QVERIFY(exec(QStringLiteral("UPDATE purchase_order_lines SET line_total=90 WHERE order_id=? AND item_id=?"),
                     {orderId, cable}));

        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startPurchaseFromOrder(orderId);
        // Page 1 of the stack is the form, page 0 the one that Cancel returns to.
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE(named<QComboBox>(page, "comboSupplier")->currentData().toString(), QStringLiteral("SUP-0001"));
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahim Traders"));
        QVERIFY(named<QLineEdit>(page, "editSupName")->isReadOnly());
        QCOMPARE(named<QLineEdit>(page, "editNotes")->text(), QStringLiteral("deliver Monday"));
        QCOMPARE(named<QComboBox>(page, "comboPurchaseOrder")->currentData().toString(), orderId);
        QCOMPARE(page.formLines().size(), 2);
        // The line total is worked out afresh as 5 × 20 = 100, and the stored 90 is not taken
        // over.
        QCOMPARE(page.formLines().at(0).lineTotal, 100.0);
        QCOMPARE(page.formLines().at(0).bonusQty, 1.0);
        // "A1,, B2" is split at the commas, the empty part is dropped and the blank before B2 is
        // trimmed.
        QCOMPARE(page.formLines().at(1).serials, (QStringList{"A1", "B2"}));
        QVERIFY(page.formLines().at(1).trackSerial);
        // 100 + 150 for the lines less the order's discount of 10 gives 240. Had the stored 90
        // been used, this would read 230.
        QCOMPARE(named<QLabel>(page, "lblPurchaseTotal")->text(), UiStyle::money(240));
        // A purchase filled from an order starts with nothing paid, unlike a scanned line, where
        // the paid amount follows the total.
        QCOMPARE(paid(page)->value(), 0.0);

        // Picking the first entry drops the link but keeps the lines; picking the order
        // again fills the form afresh.
        auto* orders = named<QComboBox>(page, "comboPurchaseOrder");
        orders->setCurrentIndex(0);
        QCOMPARE(page.formLines().size(), 2);
        orders->setCurrentIndex(orders->findData(orderId));
        // Two lines and not four: the order replaces the lines kept on the form and is not added
        // to them.
        QCOMPARE(page.formLines().size(), 2);

        // Refreshing the page (as every show does) keeps the supplier and the order.
        page.refreshData();
        QCOMPARE(named<QComboBox>(page, "comboSupplier")->currentData().toString(), QStringLiteral("SUP-0001"));
        QCOMPARE(orders->currentData().toString(), orderId);

        Dialogs::ScriptedHandler dialogs;
        // An order that cannot be found leads to a message, and the form keeps the lines it
        // already had.
        page.startPurchaseFromOrder(QStringLiteral("PO-NOPE"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase Order not found or has no products."));
        QCOMPARE(page.formLines().size(), 2);
    }

    void listVisitsReadNoSuppliers()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001','Rahim','018')")));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        StatementCounter sql(dm().database());
        // Checked first, because a counter that is not attached would report 0 as well and the
        // next check would pass without meaning anything.
        QVERIFY(sql.isAttached());
        page.refreshData();
        // While the list is shown, no supplier box is in view, so a refresh has no reason to read
        // the suppliers.
        QCOMPARE(sql.count(QStringLiteral("FROM suppliers")), 0);

        // With the form open the box is refilled, keeping the chosen supplier without
        // reading its due again.
        page.startNewPurchase();
        auto* suppliers = named<QComboBox>(page, "comboSupplier");
        suppliers->setCurrentIndex(1);
        // The counter is cleared after the supplier has been chosen, so the statements run by that
        // choice do not count towards the refresh.
        sql.clear();
        page.refreshData();
        QVERIFY(sql.count(QStringLiteral("FROM suppliers")) > 0);
        QCOMPARE(suppliers->currentData().toString(), QStringLiteral("SUP-0001"));
        QCOMPARE(sql.count(QStringLiteral("purchase_orders")), 0);
    }

    void typedSupplierMatchesAWholeEntry()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001','Rahim','018')")));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* suppliers = named<QComboBox>(page, "comboSupplier");
        QCOMPARE(suppliers->itemText(1), QStringLiteral("Rahim  (018)"));
        // Blanks at both ends and another letter case still match, but the two spaces inside the
        // entry have to be there. setText() does not emit editingFinished, so the signal is sent
        // by hand.
        suppliers->lineEdit()->setText(QStringLiteral(" rahim  (018) "));
        emit suppliers->lineEdit()->editingFinished();
        QCOMPARE(suppliers->currentIndex(), 1);
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Rahim"));
        QVERIFY(named<QLineEdit>(page, "editSupName")->isReadOnly());
        // The beginning of a name is not enough. The box goes back to the walk-in entry instead of
        // guessing a supplier, and the name field can be edited again.
        suppliers->lineEdit()->setText(QStringLiteral("Rah"));
        emit suppliers->lineEdit()->editingFinished();
        QCOMPARE(suppliers->currentIndex(), 0);
        QCOMPARE(suppliers->currentText(), QStringLiteral("— Select / walk-in —"));
        QVERIFY(!named<QLineEdit>(page, "editSupName")->isReadOnly());
    }

    void walkInSupplierSurvivesARefresh()
    {
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        // A walk-in seller has no entry in the supplier box, so the typed name is the sole record
        // of it. A refresh that reselects the first entry must not empty the field.
        named<QLineEdit>(page, "editSupName")->setText(QStringLiteral("Street seller"));
        page.refreshData();
        QCOMPARE(named<QLineEdit>(page, "editSupName")->text(), QStringLiteral("Street seller"));
        QVERIFY(!named<QLineEdit>(page, "editSupName")->isReadOnly());
    }

    void chosenWarehouseSurvivesAShow()
    {
        // The setting and both warehouses of the current branch are in place before the page is
        // built, so the box appears with its two entries.
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')"));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, is_main, is_active, branch_id) VALUES "
                                    "('W1','Main',1,1,?), ('W2','Back room',0,1,?)"),
                     {dm().currentBranchId(), dm().currentBranchId()}));
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* box = named<QComboBox>(page, "comboWarehouse");
        QVERIFY(!box->isHidden());
        QCOMPARE(box->count(), 2);
        const int back = box->findText(QStringLiteral("Back room"));
        box->setCurrentIndex(back);
        // setCurrentIndex() does not emit activated, which stands for a pick by the user, so it is
        // emitted here to make the choice count as deliberate.
        emit box->activated(back);
        page.hide();
        page.show();
        QCOMPARE(box->currentText(), QStringLiteral("Back room"));

        // With warehouses switched off the next show hides the box and leaves a single "Main
        // Store" entry with id 0, so the warehouse chosen before does not linger in the form.
        exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='warehouse_enabled'"));
        page.hide();
        page.show();
        QVERIFY(box->isHidden());
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QStringLiteral("Main Store"));
        QCOMPARE(box->itemData(0).toInt(), 0);
    }

    void pendingDocumentsShowOnTheButtonUntilCancel()
    {
        PurchaseWidget page;
        page.resize(1280, 720);
        page.show();
        page.startNewPurchase();
        auto* docs = named<QPushButton>(page, "btnPurchaseDocs");
        QCOMPARE(docs->text(), QStringLiteral("📎 Attach Documents"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            // The slot is called by its name, so the test needs neither the dialog's class nor its
            // header. It opens the file chooser, which takes the two paths queued below.
            QMetaObject::invokeMethod(d, "onAdd");
            return int(QDialog::Accepted);
        });
        dialogs.answerFiles({QStringLiteral("/tmp/bill-a.pdf"), QStringLiteral("/tmp/bill-b.png")});
        docs->click();
        QCOMPARE(docs->text(), QStringLiteral("📎 Documents (2)"));
        // Cancel drops the pending documents, so the button is back to its first text and the next
        // purchase does not inherit them.
        named<QPushButton>(page, "btnSecondary")->click(); // Cancel
        QCOMPARE(docs->text(), QStringLiteral("📎 Attach Documents"));
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);
    }

private:
    // A single string shared by the tests that create orders. It keeps the last message written to
    // it, so it is meaningful only directly after a call that has failed.
    static QString& err()
    {
        static QString e;
        return e;
    }
    // Opened once for the whole class; init() resets its data between tests instead of opening it
    // again.
    PurchaseSession m_session;
    std::unique_ptr<Dialogs::ScriptedHandler> m_backstop;
};

// The class has Q_OBJECT but is defined in a .cpp file, so the generated .moc has to be included
// after it for the signals and slots to link.
ORVANE_TEST_MAIN(TstPurchaseForm)
#include "tst_purchaseform.moc"
