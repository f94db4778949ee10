// The workspace's Purchase and Returns tabs: strips with free goods received as one batch
// of base units, a paid purchase with its account, lines kept after a refusal, lists read
// again when shown; a sales return refunded from the stored prices and the sale's due, an
// expired return landing in damaged stock, and a purchase return from a searched batch.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "data/databasemanager.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// Drives the pharmacy workspace through its real widgets, found by object name, and checks both
// what a tab shows and what the database then holds. init() gives each test a fresh shop with one
// medicine, one supplier and a cash account, so queries can often read a table without narrowing
// it to one document. A dialog opened by a click is answered by a ScriptedHandler, so its answer
// has to be queued before that click. The handler also keeps the messages that were shown, and
// dialogs.last() reads the newest one. In docTab(), index 5 is the purchase tab and index 6 the
// returns tab.
QWidget* docTab(PharmacyWidget& w, int index)
{
    return w.findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(index);
}

// Reads one row as text. A cell without an item gives an empty string instead of being skipped, so
// the positions in the list stay equal to the column numbers that the tests compare.
QStringList docRow(const QTableWidget* t, int row)
{
    QStringList texts;
    for (int c = 0; c < t->columnCount(); ++c)
        texts << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return texts;
}

// The tests fill this by position, so the order of the members matters: {"Napa", "Strip", 3, 1,
// 25, 5, 30} means 3 strips, 1 free, rate 25, discount 5 and MRP 30. Batch and expiry come last
// because their defaults suit nearly every line. A new member placed in the middle would silently
// shift the numbers.
struct LineInput
{
    QString search;
    QString unit;
    double qty = 0;
    double free = 0;
    double rate = 0;
    double discount = 0;
    double mrp = 0;
    QString batch = QStringLiteral("B-1");
    QString expiry = QStringLiteral("12/2030");
};

// Builds the answer to the line dialog. It runs later, when the button opens the dialog, so it
// captures the input by value: the temporary passed by the caller is gone by then.
std::function<int(QDialog*)> lineInto(const LineInput& in)
{
    return [in](QDialog* d) {
        auto* search = WidgetProbe::field<QLineEdit>(d, "plSearch");
        search->setText(in.search);
        // setText() alone does not emit returnPressed, so the signal is sent by hand, as if the
        // user had pressed Enter.
        emit search->returnPressed();
        auto* unit = WidgetProbe::field<QComboBox>(d, "plUnit");
        // An empty unit leaves whatever the dialog preselects. Lines entered that way are priced
        // per tablet, for example 10 at 2 for a total of 20.
        if (!in.unit.isEmpty())
            unit->setCurrentIndex(unit->findText(in.unit));
        WidgetProbe::field<QLineEdit>(d, "plBatch")->setText(in.batch);
        WidgetProbe::field<QLineEdit>(d, "plExpiry")->setText(in.expiry);
        WidgetProbe::field<QDoubleSpinBox>(d, "plQty")->setValue(in.qty);
        WidgetProbe::field<QDoubleSpinBox>(d, "plFree")->setValue(in.free);
        WidgetProbe::field<QDoubleSpinBox>(d, "plRate")->setValue(in.rate);
        WidgetProbe::field<QDoubleSpinBox>(d, "plDiscount")->setValue(in.discount);
        WidgetProbe::field<QDoubleSpinBox>(d, "plMrp")->setValue(in.mrp);
        return int(QDialog::Accepted);
    };
}

} // namespace

class TstPharmacyDocumentTabs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and skips the function if a check here fails.
    // The ids kept in the members belong to the new environment and are therefore set again each
    // time.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        // As the program does at start: returns posted by the data layer book their batches.
        Pharmacy::installDataLayerHooks();
        m_tab = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        m_strip = pharmacyUnit(QStringLiteral("Strip"), QStringLiteral("Strip"));
        MedicineFacts napa{QStringLiteral("Napa")};
        napa.unit = m_tab;
        napa.packUnit = m_strip;
        // One strip is 10 tablets. Stock and costs are kept per tablet, so every strip quantity in
        // the tests is multiplied by 10 and every strip price divided by 10.
        napa.packRate = 10;
        m_napa = addPharmacyMedicine(napa);
        QVERIFY(m_napa > 0);
        m_drawer = addPharmacyAccount(QStringLiteral("Cash drawer"));
        // The opening 100 is written straight into the balance, with no ledger entry. That is why
        // paidPurchaseAndRefusals() can sum the drawer's transactions and expect exactly the 20 of
        // its own purchase.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET balance=100 WHERE id=?"), {m_drawer}));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-1','Square','0181')")));
    }
    // Destroys the environment before the next init() runs. Without this, the assignment there
    // would build the new environment while the old one was still alive.
    void cleanup() { m_env.reset(); }

    // 3 strips + 1 free at 25 a strip less 5: one batch of 40 tablets at 2.50, line total 70,
    // landed cost 1.75 a tablet.
    void stripsWithFreeGoods()
    {
        PharmacyWidget w;
        w.showTab(QStringLiteral("purchase"));
        auto* supplier = WidgetProbe::field<QComboBox>(&w, "purchSupplier");
        supplier->setCurrentIndex(supplier->findData(QStringLiteral("SUP-1")));
        WidgetProbe::field<QLineEdit>(&w, "purchInvoice")->setText(QStringLiteral("SQ-77"));
        Dialogs::ScriptedHandler dialogs;
        // Queued before the click, because the click opens the dialog and the answer has to be
        // waiting.
        dialogs.answerDialog(lineInto({QStringLiteral("Napa"), QStringLiteral("Strip"), 3, 1, 25, 5, 30}));
        WidgetProbe::button(docTab(w, 5), QStringLiteral("+ Add Medicine Line"))->click();
        auto* table = WidgetProbe::field<QTableWidget>(&w, "purchTable");
        QCOMPARE(table->rowCount(), 1);
        // Quantities, rate and MRP are turned into tablets: 3 strips are 30, 1 free strip is 10,
        // 25 / 10 is 2.50 and 30 / 10 is 3. The discount of 5 stays an amount for the whole line.
        // The line total is 3 x 25 - 5 = 70, and spread over all 40 tablets, the free ones
        // included, it gives a cost of 1.75.
        QCOMPARE(docRow(table, 0), QStringList({"Napa", "B-1", "12/2030", "3 Strip", "30", "10", "2.50", "5", "1.75", "3",
                                                "70"}));
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "purchTotal")->text(), QStringLiteral("<b>Total: 70.00</b>"));

        WidgetProbe::button(docTab(w, 5), QStringLiteral("Save Purchase"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        // The fresh database holds just this purchase, so its number can be read without a
        // condition and then looked for in the message.
        const QString id = scalar(QStringLiteral("SELECT purchase_id FROM purchases")).toString();
        QCOMPARE(dialogs.last().text, QStringLiteral("Purchase %1 saved. Batch stock updated.").arg(id));
        // Paid and free tablets land in the same batch as good stock: 30 + 10 = 40.
        QCOMPARE(num(QStringLiteral("SELECT SUM(s.qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                    "b.id=s.batch_id WHERE b.item_id=? AND b.batch_no='B-1'"),
                     {m_napa}),
                 40.0);
        QCOMPARE(num(QStringLiteral("SELECT effective_cost FROM purchase_lines WHERE purchase_id=?"), {id}), 1.75);
        QCOMPARE(num(QStringLiteral("SELECT total FROM purchases WHERE purchase_id=?"), {id}), 70.0);
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_id FROM purchases WHERE purchase_id=?"), {id}).toString(),
                 QStringLiteral("SUP-1"));
        // The tab is ready for the next delivery; the supplier stays chosen.
        QCOMPARE(table->rowCount(), 0);
        // The total label goes blank after saving and does not show a total of 0.00.
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "purchTotal")->text(), QString());
        QCOMPARE(WidgetProbe::field<QLineEdit>(&w, "purchInvoice")->text(), QString());
        QCOMPARE(supplier->currentData().toString(), QStringLiteral("SUP-1"));
    }

    // A paid purchase needs the account the money leaves; a refusal keeps every line; a
    // cashier may not post one; suppliers and accounts added since are offered on show.
    void paidPurchaseAndRefusals()
    {
        PharmacyWidget w;
        w.showTab(QStringLiteral("purchase"));
        Dialogs::ScriptedHandler dialogs;
        LineInput noBatch{QStringLiteral("Napa"), QString(), 20, 0, 2};
        noBatch.batch.clear();
        // Two answers are queued and used in order: the first click adds the line without a batch
        // number, the second the complete one. The dialog lets the first line through, so the
        // missing batch is only reported on saving.
        dialogs.answerDialog(lineInto(noBatch));
        dialogs.answerDialog(lineInto({QStringLiteral("Napa"), QString(), 10, 0, 2, 0, 3}));
        WidgetProbe::button(docTab(w, 5), QStringLiteral("+ Add Medicine Line"))->click();
        WidgetProbe::button(docTab(w, 5), QStringLiteral("+ Add Medicine Line"))->click();
        auto* table = WidgetProbe::field<QTableWidget>(&w, "purchTable");
        QCOMPARE(table->rowCount(), 2);
        QPushButton* save = WidgetProbe::button(docTab(w, 5), QStringLiteral("Save Purchase"));
        save->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Napa: batch number is required"));
        // One bad line refuses the whole purchase, and both lines stay in the table to be
        // corrected.
        QCOMPARE(table->rowCount(), 2);
        // Remove Line works on the current row, so the faulty line is selected first. What remains
        // is 10 x 2 = 20.
        table->setCurrentCell(0, 0);
        WidgetProbe::button(docTab(w, 5), QStringLiteral("Remove Line"))->click();
        QCOMPARE(docRow(table, 0).at(1), QStringLiteral("B-1"));
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "purchTotal")->text(), QStringLiteral("<b>Total: 20.00</b>"));

        // A paid amount makes the account mandatory. The earlier attempt had nothing paid and was
        // stopped by the batch check instead.
        WidgetProbe::field<QDoubleSpinBox>(&w, "purchPaid")->setValue(20);
        save->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a payment account for the purchase."));
        QCOMPARE(table->rowCount(), 1);

        // The tab was built before the cashier signed in, so this shows that the right is checked
        // at the moment of saving and not only when the tab is created.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        save->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        // Back to admin, or the final save would be refused as well.
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));

        // Added after the tab was built: offered once it is shown again.
        const int bank = addPharmacyAccount(QStringLiteral("Bank"));
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-2','Beximco')")));
        auto* account = WidgetProbe::field<QComboBox>(&w, "purchAccount");
        auto* supplier = WidgetProbe::field<QComboBox>(&w, "purchSupplier");
        // findData() returns -1 for an unknown id: the list still holds what was read when the tab
        // was last shown.
        QCOMPARE(account->findData(bank), -1);
        // Leaving the tab and coming back makes it read its lists again. Passing through the
        // returns tab refreshes that tab's supplier list too, which is checked below.
        w.showTab(QStringLiteral("returns"));
        w.showTab(QStringLiteral("purchase"));
        QVERIFY(account->findData(bank) > 0);
        QVERIFY(supplier->findData(QStringLiteral("SUP-2")) > 0);
        QVERIFY(WidgetProbe::field<QComboBox>(&w, "prSupplier")->findData(QStringLiteral("SUP-2")) > 0);
        QCOMPARE(table->rowCount(), 1); // the line being entered survives

        account->setCurrentIndex(account->findData(m_drawer));
        save->click();
        QVERIFY2(dialogs.last().text.endsWith(QStringLiteral("saved. Batch stock updated.")), qPrintable(dialogs.last().text));
        QCOMPARE(num(QStringLiteral("SELECT paid FROM purchases")), 20.0);
        // Money leaving the drawer is booked as a debit, so debit less credit gives +20 for the
        // payment.
        QCOMPARE(num(QStringLiteral("SELECT COALESCE(SUM(debit),0) - COALESCE(SUM(credit),0) FROM account_transactions "
                                    "WHERE account_id=?"),
                     {m_drawer}),
                 20.0);
    }

    // The refund comes from the stored prices, not the rounded text: the sale's due takes
    // it first, the rest is paid from the chosen account. An expired return goes to damaged
    // stock, a good one back to sellable stock.
    void salesReturnRefundAndDue()
    {
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-1"), 50) > 0);
        QVERIFY(addPharmacyCustomer(QStringLiteral("C-1"), QStringLiteral("Rahim"), QStringLiteral("0171")));
        Pharmacy::SaleIn sale;
        sale.customerId = QStringLiteral("C-1");
        sale.customerName = QStringLiteral("Rahim");
        sale.paid = 20;
        sale.accountId = m_drawer;
        // The price is deliberately one that two decimals cannot hold. 10 tablets at 3.333... make
        // about 33.33, and with 20 paid about 13.33 stays due.
        sale.lines << Pharmacy::SaleLineIn{m_napa, 10, 10.0 / 3.0, {}, {}};
        QString err;
        const QString invoice = Pharmacy::PharmacyService::instance().sale(sale, &err);
        QVERIFY2(!invoice.isEmpty(), qPrintable(err));
        const double due = num(QStringLiteral("SELECT total - paid FROM sales WHERE sale_id=?"), {invoice});
        // A range is used instead of an exact value, so the check holds whether or not the stored
        // total was rounded.
        QVERIFY(due > 13.3 && due < 13.34);

        PharmacyWidget w;
        w.showTab(QStringLiteral("returns"));
        Dialogs::ScriptedHandler dialogs;
        // The spaces around the number check that the field is trimmed before the invoice is
        // looked up.
        WidgetProbe::field<QLineEdit>(&w, "retInvoice")->setText(QStringLiteral("  ") + invoice + QStringLiteral(" "));
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Load invoice"))->click();
        auto* table = WidgetProbe::field<QTableWidget>(&w, "retTable");
        QCOMPARE(table->rowCount(), 1);
        // Only the first six columns are plain text: medicine, batch, expiry, sold, already
        // returned and price. Columns 6 and 7 hold the quantity and condition editors.
        QCOMPARE(docRow(table, 0).mid(0, 6), QStringList({"Napa", "N-1", pharmacyExpiry(400), "10", "0", "3.33"}));
        auto* qty = qobject_cast<QDoubleSpinBox*>(table->cellWidget(0, 6));
        auto* condition = qobject_cast<QComboBox*>(table->cellWidget(0, 7));
        // The editor's upper limit is the quantity sold less what has already come back, here 10 -
        // 0.
        QCOMPARE(qty->maximum(), 10.0);

        // 3 expired tablets are worth 10.00: all of it comes off the due, nothing is paid out.
        qty->setValue(3);
        condition->setCurrentText(QStringLiteral("Expired"));
        // This is where the stored price matters: 3 x 3.333... is 10.00, while the displayed 3.33
        // would give 9.99. The due of about 13.33 absorbs the whole amount.
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "retRefund")->text(), QStringLiteral("Refund 0.00 · off the due 10.00"));
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Sales Return"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QVERIFY2(dialogs.last().text.endsWith(QStringLiteral("saved (refund 0.00).")), qPrintable(dialogs.last().text));
        QCOMPARE(num(QStringLiteral("SELECT SUM(s.qty_damaged) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                    "b.id=s.batch_id WHERE b.item_id=?"),
                     {m_napa}),
                 3.0);
        // The sale took 10 of the 50 tablets. The expired ones do not return to good stock, so it
        // stays at 40.
        QCOMPARE(num(QStringLiteral("SELECT SUM(s.qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                    "b.id=s.batch_id WHERE b.item_id=?"),
                     {m_napa}),
                 40.0);
        QVERIFY(std::abs(num(QStringLiteral("SELECT total - paid FROM sales WHERE sale_id=?"), {invoice}) - (due - 10))
                < 0.001);

        // The table shows the new "Returned"; 6 good tablets (20.00) clear the due left and
        // refund the rest, which needs the account it is paid from.
        QCOMPARE(docRow(table, 0).at(4), QStringLiteral("3"));
        // Posting fills the table again, so the editor is fetched anew; the earlier pointer may no
        // longer belong to the cell. The limit is now 10 - 3 = 7.
        qty = qobject_cast<QDoubleSpinBox*>(table->cellWidget(0, 6));
        QCOMPARE(qty->maximum(), 7.0);
        qty->setValue(6);
        // About 3.33 is still due. 6 tablets are worth 20.00, so 3.33 comes off the due and 16.67
        // is paid out.
        const double dueLeft = due - 10;
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "retRefund")->text(),
                 QStringLiteral("Refund %1 · off the due %2")
                     .arg(QString::number(20 - dueLeft, 'f', 2), QString::number(dueLeft, 'f', 2)));
        // The first return paid nothing out and passed without an account. This one does pay out
        // and is refused until an account is chosen, with the entered quantity kept for the second
        // click.
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Sales Return"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select the account the refund is paid from."));
        auto* account = WidgetProbe::field<QComboBox>(&w, "retAccount");
        account->setCurrentIndex(account->findData(m_drawer));
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Sales Return"))->click();
        QVERIFY2(dialogs.last().text.endsWith(QStringLiteral("(refund %1).").arg(QString::number(20 - dueLeft, 'f', 2))),
                 qPrintable(dialogs.last().text));
        // The 6 good tablets join the 40 already there.
        QCOMPARE(num(QStringLiteral("SELECT SUM(s.qty_good) FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                    "b.id=s.batch_id WHERE b.item_id=?"),
                     {m_napa}),
                 46.0);
        QVERIFY(std::abs(num(QStringLiteral("SELECT total - paid FROM sales WHERE sale_id=?"), {invoice})) < 0.001);

        // Nothing entered, or an invoice without pharmacy lines, is said plainly.
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Sales Return"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Enter a return quantity"));
        WidgetProbe::field<QLineEdit>(&w, "retInvoice")->setText(QStringLiteral("NO-SUCH"));
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Load invoice"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("No pharmacy batch lines found for this invoice"));
        // A failed lookup clears the previous invoice's lines, so they cannot be returned by
        // mistake, while the eight columns stay in place.
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->columnCount(), 8);
    }

    // A discounted sale comes back at what was paid for it, on the tab and through the
    // service alike: Napa 10 @5 = 50 less 10 = 40 paid, 2 tablets back refund 8 (2 x 5 x
    // 40/50), not 10, and leave the sale at 32 paid 32; 2 @5 less 2 = 8, one back through the
    // service refunds 4, and a refund of its price before the discount is refused.
    void aDiscountedSaleComesBackAtWhatWasPaid()
    {
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-1"), 50) > 0);
        Pharmacy::SaleIn sale;
        // The discount applies to the whole sale, not to a line. 40 is paid, so nothing is due and
        // any refund has to be paid out in full.
        sale.discount = 10;
        sale.paid = 40;
        sale.accountId = m_drawer;
        sale.lines << Pharmacy::SaleLineIn{m_napa, 10, 5, {}, {}};
        QString err;
        const QString invoice = Pharmacy::PharmacyService::instance().sale(sale, &err);
        QVERIFY2(!invoice.isEmpty(), qPrintable(err));

        PharmacyWidget w;
        w.showTab(QStringLiteral("returns"));
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::field<QLineEdit>(&w, "retInvoice")->setText(invoice);
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Load invoice"))->click();
        auto* table = WidgetProbe::field<QTableWidget>(&w, "retTable");
        QCOMPARE(table->rowCount(), 1);
        // The price column already shows the share really paid: 5 x 40 / 50 = 4.
        QCOMPARE(docRow(table, 0).at(5), QStringLiteral("4"));
        qobject_cast<QDoubleSpinBox*>(table->cellWidget(0, 6))->setValue(2);
        QCOMPARE(WidgetProbe::field<QLabel>(&w, "retRefund")->text(), QStringLiteral("Refund 8.00 · off the due 0.00"));
        auto* account = WidgetProbe::field<QComboBox>(&w, "retAccount");
        account->setCurrentIndex(account->findData(m_drawer));
        WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Sales Return"))->click();
        QVERIFY2(dialogs.last().text.endsWith(QStringLiteral("(refund 8.00).")), qPrintable(dialogs.last().text));
        // The return lowers total and paid by the same 8, so the sale stays settled. Formatting
        // both to two decimals keeps floating point remainders out of the comparison.
        QCOMPARE(scalar(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id=?"), {invoice}).toString(),
                 QStringLiteral("32.00|32.00"));
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(return_amount) FROM sale_return_items")), 8.0);

        // Through the service.
        Pharmacy::SaleIn strips;
        strips.discount = 2;
        strips.paid = 8;
        strips.accountId = m_drawer;
        strips.lines << Pharmacy::SaleLineIn{m_napa, 2, 5, {}, {}};
        const QString second = Pharmacy::PharmacyService::instance().sale(strips, &err);
        QVERIFY2(!second.isEmpty(), qPrintable(err));
        Pharmacy::SaleReturnIn back;
        back.saleInvoice = second;
        back.accountId = m_drawer;
        // A return names the sale's batch line, not the medicine, so the stock can go back to the
        // batch it came from. This sale drew on a single batch and has one such row.
        back.lines << Pharmacy::SaleReturnLineIn{
            qint64(num(QStringLiteral("SELECT id FROM sale_line_batches WHERE sale_id=?"), {second})), 1, QStringLiteral("Good"), {}};
        back.refundAmount = 5;
        // The service answers with the new document number. An empty string means refusal, with
        // the reason left in err.
        QVERIFY(Pharmacy::PharmacyService::instance().saleReturn(back, &err).isEmpty());
        // The same request with the amount really paid, 5 x 8 / 10 = 4, goes through, so the
        // refused attempt left nothing behind that blocks it.
        back.refundAmount = 4;
        QVERIFY2(!Pharmacy::PharmacyService::instance().saleReturn(back, &err).isEmpty(), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id=?"), {second}).toString(),
                 QStringLiteral("4.00|4.00"));
    }

    // The batch to send back is searched in the branch's store as the user types, so a
    // batch received after the tab was built is found; the bucket's stock bounds the return.
    void purchaseReturnFromASearchedBatch()
    {
        PharmacyWidget w;
        // The tab is shown before the delivery exists, so finding the batch later proves that the
        // search reads the database and not a list loaded earlier.
        w.showTab(QStringLiteral("returns"));
        Pharmacy::PurchaseIn delivery;
        delivery.supplierId = QStringLiteral("SUP-1");
        delivery.supplierName = QStringLiteral("Square");
        Pharmacy::PurchaseLineIn line;
        line.itemId = m_napa;
        line.batchNo = QStringLiteral("LATE-9");
        line.expiryDate = pharmacyExpiry(400);
        line.qty = 12;
        line.rate = 2;
        delivery.lines << line;
        QString err;
        const QString purchase = Pharmacy::PharmacyService::instance().purchase(delivery, &err);
        QVERIFY2(!purchase.isEmpty(), qPrintable(err));
        const qint64 late = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no='LATE-9'")).toLongLong();
        // Another branch's batch of the same medicine.
        const int otherStore = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-UTR'")).toInt();
        QVERIFY(assignItem(m_napa, m_shop.otherBranch));
        // The other store is stocked while its branch is current. The first branch has to be
        // restored before searching, because the offered batches depend on the current branch.
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.otherBranch));
        QVERIFY(stockPharmacyBatch(m_napa, otherStore, QStringLiteral("FAR-1"), 5) > 0);
        QVERIFY(BranchContext::instance().setCurrentBranch(m_shop.branch));
        auto* search = WidgetProbe::field<QLineEdit>(&w, "prBatchSearch");
        auto* batch = WidgetProbe::field<QComboBox>(&w, "prBatch");
        // Nothing is offered until something has been typed.
        QCOMPARE(batch->count(), 0);
        // Typing starts the search with a delay, so the result is polled for. The lower case text
        // also finds "Napa", so case does not matter.
        search->setText(QStringLiteral("napa"));
        QTRY_COMPARE(batch->count(), 1); // the other branch's batch is not offered
        QCOMPARE(batch->currentData().toLongLong(), late);
        QCOMPARE(batch->currentText(),
                 QStringLiteral("Napa / LATE-9 exp %1  (good 12, damaged 0, quarantine 0)").arg(pharmacyExpiry(400)));
        // In an SQL LIKE pattern "_" stands for any single character, so an unescaped "late_"
        // would find LATE-9. Enter searches at once, and the count can be compared without
        // waiting.
        search->setText(QStringLiteral("late_"));
        emit search->returnPressed();
        QCOMPARE(batch->count(), 0); // "_" is matched as typed

        // The single match becomes the current entry by itself, so the batch needs no separate
        // selection before posting.
        search->setText(QStringLiteral("LATE"));
        emit search->returnPressed();
        WidgetProbe::field<QLineEdit>(&w, "prInvoice")->setText(purchase);
        auto* supplier = WidgetProbe::field<QComboBox>(&w, "prSupplier");
        supplier->setCurrentIndex(supplier->findData(QStringLiteral("SUP-1")));
        // All 12 tablets are in good stock. Asking for 2 from the damaged bucket has to fail even
        // though the batch as a whole has enough.
        WidgetProbe::field<QComboBox>(&w, "prBucket")->setCurrentText(QStringLiteral("damaged"));
        WidgetProbe::field<QDoubleSpinBox>(&w, "prQty")->setValue(2);
        Dialogs::ScriptedHandler dialogs;
        QPushButton* save = WidgetProbe::button(docTab(w, 6), QStringLiteral("Process Purchase Return"));
        save->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Batch LATE-9 has only 0 in damaged stock"));
        WidgetProbe::field<QComboBox>(&w, "prBucket")->setCurrentText(QStringLiteral("good"));
        save->click();
        QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Purchase return ")), qPrintable(dialogs.last().text));
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE batch_id=?"), {late}), 10.0);
        // The entry's text is refreshed after posting, so the user sees 12 - 2 = 10 without
        // searching again.
        QVERIFY(batch->currentText().contains(QStringLiteral("good 10,")));

        // Deleting the return puts the two tablets back into the batch they left.
        const QString returned = scalar(QStringLiteral("SELECT return_invoice FROM purchase_returns")).toString();
        // The return is deleted through the data layer, not the tab. Stock and document are both
        // checked, since removing the row alone would leave the batch 2 tablets short.
        QVERIFY2(DatabaseManager::instance().deletePurchaseReturn(returned, &err), qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE batch_id=?"), {late}), 12.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);
    }

    // The service checks the right itself, whoever calls it, before anything else.
    void serviceNeedsTheRight()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
        QString err;
        // The empty request is invalid in itself. Getting the permission message for it proves
        // that the right is checked before the contents.
        QVERIFY(service.purchase({}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("You do not have permission to create purchases."));
        QVERIFY(service.purchaseReturn({}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("You do not have permission to create purchase returns."));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        // With the right granted, the same empty request gets as far as the check for lines.
        QVERIFY(service.purchase({}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("No medicine lines"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Filled by openPharmacyShop(); the tests take the current branch, its store and the second
    // branch from here.
    PharmacyShop m_shop;
    int m_tab = 0;
    int m_strip = 0;
    int m_napa = 0;
    int m_drawer = 0;
};

ORVANE_TEST_MAIN(TstPharmacyDocumentTabs)
#include "tst_pharmacydocumenttabs.moc"
