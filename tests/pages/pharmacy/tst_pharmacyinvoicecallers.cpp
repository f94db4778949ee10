// The screens that print sales and purchases elsewhere in the program: in a Pharmacy
// business the sale preview, the purchase page and the print center show the pharmacy
// invoice (batches, expiry, MRP) in the layout they chose; in every other mode, Hybrid
// included, their own page.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "pages/printing/documentprinthelper.h"
#include "pages/printing/printcenterwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/sales/saleinvoicepreview.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>

using namespace PharmacyShopFixture;

// Opens the same sale, purchase, order and return through the screens that print them, once in a
// Pharmacy shop and once in a Hybrid one. Each test pairs with a _data function that calls
// modes(), which supplies the shop mode and whether the pharmacy layout is expected. openShop()
// then builds the shop in that mode and leaves the two invoice numbers in members. Comparing
// contains() with the expected flag checks both directions: the text has to appear in one mode and
// be absent in the other. Plain QVERIFY checks cover what both layouts share.
class TstPharmacyInvoiceCallers : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, not just once per test, so the Hybrid row never sees the
    // Pharmacy row's shop.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Qt Test finds the rows for salePreview() by the _data suffix, so the two names have to
    // change together.
    void salePreview_data() { modes(); }
    void salePreview()
    {
        QFETCH(bool, pharmacyLayout);
        openShop();
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        // Reads the text while the dialog is still open, then closes it as rejected. One queued
        // answer serves one dialog, which is why this is queued again before the second preview.
        const auto read = [&shown](QDialog* d) {
            shown = d->findChild<QTextBrowser*>(QStringLiteral("invoiceBrowser"))->toPlainText();
            return int(QDialog::Rejected);
        };
        dialogs.answerDialog(read);
        SaleInvoicePreview::open(nullptr, m_sale, QStringLiteral("thermal58"), true);
        QVERIFY(shown.contains(m_sale));
        // The slip shows the expiry as year and month only: 2031-05-31 becomes 2031-05.
        QCOMPARE(shown.contains(QStringLiteral("B:N-7 EXP:2031-05")), pharmacyLayout);
        QCOMPARE(shown.contains(QStringLiteral("Thank you! Get well soon.")), pharmacyLayout);
        dialogs.answerDialog(read);
        SaleInvoicePreview::open(nullptr, m_sale, QStringLiteral("a4"), true);
        QCOMPARE(shown.contains(QStringLiteral("Medicine / Product")), pharmacyLayout);
        // The sale is 4 x 5 = 20, spelled out in words on the A4 page.
        QCOMPARE(shown.contains(QStringLiteral("TWENTY TAKA ONLY")), pharmacyLayout);
    }

    void purchasePage_data() { modes(); }
    void purchasePage()
    {
        QFETCH(bool, pharmacyLayout);
        openShop();
        Dialogs::ScriptedHandler dialogs;
        QString shown;
        dialogs.answerDialog([&shown](QDialog* d) {
            shown = d->findChild<QTextBrowser*>(QStringLiteral("purchaseDocumentView"))->toPlainText();
            return int(QDialog::Rejected);
        });
        PurchaseWidget page;
        // Viewing opens a dialog, so the answer that reads it is queued above.
        page.performPurchaseAction(m_purchase, QStringLiteral("view"));
        QVERIFY(shown.contains(m_purchase));
        QCOMPARE(shown.contains(QStringLiteral("PURCHASE INVOICE")), pharmacyLayout);
        QCOMPARE(shown.contains(QStringLiteral("Supplier Detail")), pharmacyLayout);
        // 10 x 3 = 30; the 2 free tablets add nothing to the amount.
        QCOMPARE(shown.contains(QStringLiteral("THIRTY TAKA ONLY")), pharmacyLayout);
    }

    void printCenter_data() { modes(); }
    void printCenter()
    {
        QFETCH(bool, pharmacyLayout);
        openShop();
        // No layout is passed to the print center here, so it is chosen through the branch
        // setting. This has to follow openShop(), which sets up the branch.
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("thermal80")));
        PrintCenterWidget page;
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("printCenterTable"));
        auto* preview = page.findChild<QTextEdit*>(QStringLiteral("printCenterPreview"));
        auto* type = page.findChild<QComboBox*>(QStringLiteral("printCenterType"));
        QVERIFY(table && preview && type);
        page.refreshData();
        // The rows may arrive after refreshData() returns, so the test waits for them before
        // selecting one, which fills the preview.
        QTRY_VERIFY(table->rowCount() > 0);
        table->selectRow(0);
        QCOMPARE(preview->toPlainText().contains(QStringLiteral("B:N-7 EXP:2031-05")), pharmacyLayout);
        // Switches the list from sales to purchases, as the purchase number in the preview
        // confirms.
        type->setCurrentIndex(2);
        QTRY_VERIFY(table->rowCount() > 0);
        table->selectRow(0);
        QVERIFY(preview->toPlainText().contains(m_purchase));
        // The free quantity is printed apart from the 10 paid for.
        QCOMPARE(preview->toPlainText().contains(QStringLiteral("+ 2 BONUS")), pharmacyLayout);
    }

    // Orders and returns follow the invoices: the pharmacy layout in a Pharmacy business, with
    // the document's own cost head and a line's serial and reason under its name.
    void tradingDocuments_data() { modes(); }
    void tradingDocuments()
    {
        QFETCH(bool, pharmacyLayout);
        openShop();
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_orders (order_id, supplier_name, order_date, subtotal, total, "
                                    "branch_id) VALUES ('PO-1','Square','2026-01-02 08:00',250,250,?)"),
                     {m_shop.branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_order_lines (order_id, item_id, item_name, qty, unit_cost, "
                                    "line_total) VALUES ('PO-1',?,'Napa',50,5,250)"),
                     {m_napa}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, "
                                    "return_date, reason, refund_method, refund_amount, total_amount, branch_id) "
                                    "VALUES ('SR-1',?,'Rahim','2026-02-03 09:00:00','Wrong strength','Cash',10,10,?)"),
                     {m_sale, m_shop.branch}));
        // The reason contains angle brackets to check that it is escaped in the HTML. The serial
        // is empty, so the detail line has to begin directly with the reason.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, "
                                    "unit_price, return_amount, reason, serial_no) "
                                    "VALUES ('SR-1',?,'Napa',2,5,10,'Sealed <box>','')"),
                     {m_napa}));

        // The print helper takes just the document number, so the layout is switched through the
        // branch setting before each call.
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("a4")));
        const QString order = DocumentPrintHelper::purchaseOrderHtml(QStringLiteral("PO-1"));
        QVERIFY(order.contains(QStringLiteral("PURCHASE ORDER")));
        QCOMPARE(order.contains(QStringLiteral("Medicine / Product")), pharmacyLayout);
        QCOMPARE(order.contains(QStringLiteral(">Unit Cost</td>")), pharmacyLayout);
        QCOMPARE(order.contains(QStringLiteral("TWO HUNDRED FIFTY TAKA ONLY")), pharmacyLayout);

        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("invoice_type"), QStringLiteral("thermal58")));
        const QString refund = DocumentPrintHelper::saleReturnHtml(QStringLiteral("SR-1"));
        QVERIFY(refund.contains(QStringLiteral("SALE RETURN")));
        QCOMPARE(refund.contains(QStringLiteral("line-height:1.3;width:160px;")), pharmacyLayout);
        QCOMPARE(refund.contains(QStringLiteral("padding-left:6px;'>Reason: Sealed &lt;box&gt;</div>")), pharmacyLayout);
        // The stored 2026-02-03 is printed with the day first.
        QCOMPARE(refund.contains(QStringLiteral("DATE: 03/02/2026")), pharmacyLayout);
        // Quantity and price, 2 x 5.00, are printed the same way in both modes.
        QVERIFY(refund.contains(QStringLiteral("&nbsp;&nbsp;2 x 5.00</td>")));
        QCOMPARE(refund.contains(QStringLiteral("Thank you! Get well soon.")), pharmacyLayout);
    }

private:
    // Shared by all the _data functions, so a mode added here is tested on every screen. The row
    // name appears in the test report.
    static void modes()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("pharmacyLayout");
        QTest::newRow("Pharmacy") << "Pharmacy" << true;
        QTest::newRow("Hybrid") << "Hybrid" << false;
    }
    // The shop in the row's mode with one pharmacy sale and one pharmacy purchase.
    void openShop()
    {
        // Reads the mode from the current data row, so this can only be called from a test whose
        // _data function used modes().
        QFETCH(QString, mode);
        QVERIFY(openPharmacyShop(&m_shop, mode));
        MedicineFacts napa;
        napa.name = QStringLiteral("Napa");
        napa.unit = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        m_napa = addPharmacyMedicine(napa);
        QVERIFY(stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-7"), 30, QStringLiteral("2031-05-31")) > 0);
        Pharmacy::SaleIn sale;
        // Posted before the purchase below, while N-7 is the only batch in stock, so the sale can
        // only draw on it and the expected batch text is certain.
        sale.lines << Pharmacy::SaleLineIn{m_napa, 4, 5, {}, {}};
        QString err;
        m_sale = Pharmacy::PharmacyService::instance().sale(sale, &err);
        QVERIFY2(!m_sale.isEmpty(), qPrintable(err));
        Pharmacy::PurchaseIn purchase;
        purchase.supplierName = QStringLiteral("Square");
        Pharmacy::PurchaseLineIn line;
        line.itemId = m_napa;
        line.batchNo = QStringLiteral("P-9");
        line.expiryDate = QStringLiteral("2032-01-31");
        line.qty = 10;
        // Free goods are given so that the purchase layout has a bonus quantity to show.
        line.freeQty = 2;
        line.rate = 3;
        purchase.lines << line;
        m_purchase = Pharmacy::PharmacyService::instance().purchase(purchase, &err);
        QVERIFY2(!m_purchase.isEmpty(), qPrintable(err));
    }

    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
    int m_napa = 0;
    // Numbers handed out by the service when openShop() posts the two documents; the tests look
    // for them in the shown text.
    QString m_sale;
    QString m_purchase;
};

ORVANE_TEST_MAIN(TstPharmacyInvoiceCallers)
#include "tst_pharmacyinvoicecallers.moc"
