// Pharmacy invoices: a stored sale or purchase as a document (lines per batch, free
// quantities, one rate per line, totals), the layout chosen by name, the 80 mm and 58 mm
// receipts, the A4 page with its optional columns and the total in words, text that stays
// text, and the business mode that decides who prints them.

#include "support/pdfprobe.h"
#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "pharmacy/pharmacydocs.h"
#include "pharmacy/pharmacydocstext.h"
#include "pharmacy/pharmacyinvoice.h"
#include "printing/printutil.h"

#include <QImage>
#include <QPrinter>
#include <QRegularExpression>

using namespace PharmacyShopFixture;

namespace {

// The shop has two branches, so its settings are the current branch's.
void invoiceSetting(const QString& key, const QString& value)
{
    // A failing QVERIFY leaves only this helper. The test is marked as failed, but the calling
    // slot goes on.
    QVERIFY(DatabaseManager::instance().setBranchSetting(key, value));
}

// The head widths of the A4 line table, in order.
QStringList a4HeadWidths(const QString& html)
{
    QStringList widths;
    // The pattern relies on the exact order and quoting of the attributes. Body cells are aligned
    // to the top and do not match, and a changed head cell shows up as a missing width.
    static const QRegularExpression head(QStringLiteral("<td width='(\\d+)%' align='center' valign='middle'"));
    for (auto it = head.globalMatch(html); it.hasNext();)
        widths << it.next().captured(1);
    return widths;
}

// The totals block of a receipt: upper-cased labels with their money texts.
QStringList rollTotals(const QString& html)
{
    QStringList out;
    // A label may hold only capitals, blanks, brackets and a colon, and its amount must end in two
    // decimals. Item lines start with "&nbsp;" and so stay out of the list. Each entry joins both
    // cells, for example "TOTAL:" and the amount with "=" between them.
    static const QRegularExpression row(
        QStringLiteral("<td align='left' style='[^']*'>([A-Z ():]+)</td><td align='right' style='[^']*'>([^<]*\\d\\.\\d\\d)</td>"));
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out << m.captured(1) + QLatin1Char('=') + m.captured(2);
    }
    return out;
}

// Decodes the nth PNG embedded in the page, counting from 0. With fewer pictures it returns a null
// image of size 0 x 0, so a comparison of sizes fails cleanly.
QImage invoiceImage(const QString& html, int nth)
{
    static const QRegularExpression img(QStringLiteral("<img src='data:image/png;base64,([A-Za-z0-9+/=]+)'"));
    int i = 0;
    for (auto it = img.globalMatch(html); it.hasNext(); ++i) {
        const auto m = it.next();
        if (i == nth)
            return QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG");
    }
    return QImage();
}

// Fills only the four basic fields. Batch, expiry, bonus, discount and note keep their defaults,
// and a test sets those whose columns or lines it wants to see.
Pharmacy::Docs::Row invoiceRow(const QString& name, double qty, double rate, double amount)
{
    Pharmacy::Docs::Row r;
    r.name = name;
    r.qty = qty;
    r.rate = rate;
    r.amount = amount;
    return r;
}

} // namespace

class TstPharmacyInvoices : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so each one
    // starts with a new environment, shop and stock. Sales and settings made by one test never
    // reach the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        const int tab = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        MedicineFacts napa;
        // The strength is left to the fixture's default, which prints as "Napa 500 mg"; Seclo
        // below sets its own.
        napa.name = QStringLiteral("Napa");
        napa.unit = tab;
        napa.mrp = 6;
        m_napa = addPharmacyMedicine(napa);
        MedicineFacts seclo;
        seclo.name = QStringLiteral("Seclo");
        seclo.strength = QStringLiteral("20 mg");
        seclo.unit = tab;
        seclo.mrp = 9;
        m_seclo = addPharmacyMedicine(seclo);
        QVERIFY(m_napa > 0 && m_seclo > 0);
        // Only 3 tablets lie in the batch that expires first, so a sale of 5 has to run over into
        // N-2. N-1 has its own MRP of 5.50, while N-2 gives none and falls back on the 6 of the
        // medicine.
        m_early = stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-1"), 3, QStringLiteral("2031-03-31"), 5.5);
        m_late = stockPharmacyBatch(m_napa, m_shop.store, QStringLiteral("N-2"), 50, QStringLiteral("2032-06-30"));
        QVERIFY(stockPharmacyBatch(m_seclo, m_shop.store, QStringLiteral("S-1"), 50, QStringLiteral("2031-01-31")) > 0);
        // The address holds the characters that HTML reserves, which lets the A4 page show that
        // they are escaped.
        QVERIFY(addPharmacyCustomer(QStringLiteral("C-1"), QStringLiteral("Rahim"), QStringLiteral("0171"),
                                    QStringLiteral("Road <5> & Lane")));
    }
    // Drops the environment after each test, also after a failed one, before init builds the next.
    void cleanup() { m_env.reset(); }

    // One line per medicine, batch and expiry, in the order they were drawn; the same batch
    // drawn twice is one line, and a line charges one rate even when its prices differed.
    void saleLinesFollowTheBatches()
    {
        Pharmacy::SaleIn in;
        in.customerId = QStringLiteral("C-1");
        in.customerName = QStringLiteral("Rahim");
        in.customerPhone = QStringLiteral("0171");
        // The discount belongs to the whole sale and not to a line, so it lowers the total and
        // leaves the printed rates alone.
        in.discount = 1;
        in.paid = 0;
        in.lines << Pharmacy::SaleLineIn{m_napa, 5, 5, {}, {}}                     // 3 of N-1, 2 of N-2
                 << Pharmacy::SaleLineIn{m_seclo, 2, 8, {{0, 0}}, {}}              // replaced below
                 << Pharmacy::SaleLineIn{m_seclo, 1, 0, {{0, 0}}, {}};             // a free one
        // init does not keep the id of S-1, and manual picks name a batch by its id, so it is
        // looked up here and the placeholder picks above are replaced before the sale is made.
        const qint64 s1 = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE batch_no='S-1'")).toLongLong();
        in.lines[1].manualPicks = {{s1, 2}};
        in.lines[2].manualPicks = {{s1, 1}};
        // The same batch again at a different price, which has to join the earlier line of 2 at 8.
        in.lines << Pharmacy::SaleLineIn{m_seclo, 2, 9, {{s1, 2}}, {}};
        QString err;
        // An empty id means that the sale was refused, with the reason in err. The check below
        // stops the test there, as the rest needs a stored sale.
        const QString sale = Pharmacy::PharmacyService::instance().sale(in, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));

        const QString html = Pharmacy::Docs::saleInvoice(db(), sale, QStringLiteral("thermal80"));
        QVERIFY(html.contains(QStringLiteral("width:264px")));
        // Napa from two batches, Seclo's S-1 once: 2 at 8 and 2 at 9 charge 4 at 8.50.
        QCOMPARE(html.count(QStringLiteral(">Napa 500 mg</div>")), 2);
        QCOMPARE(html.count(QStringLiteral(">Seclo 20 mg</div>")), 1);
        QVERIFY(html.contains(QStringLiteral("B:N-1  EXP:2031-03")));
        QVERIFY(html.contains(QStringLiteral("B:N-2  EXP:2032-06")));
        // The 5 Napa sold appear as 3 from N-1 and 2 from N-2, both at the line's price of 5.
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;3 x 5.00</td>")));
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;2 x 5.00</td>")));
        // The rate is the money divided by the paid units: (2 x 8 + 2 x 9) / 4 = 8.50. The free
        // tablet is kept out and printed as a bonus; counting it would give 34 / 5 = 6.80.
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;4 x 8.50</td>")));
        QVERIFY(html.contains(QStringLiteral(">34.00</td>")));
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;+ 1 BONUS</td>")));
        // Napa 25 and Seclo 34 make 59, less the discount of 1 is 58. Nothing was paid, so all of
        // it is due. Comparing the whole list also checks the order and that no other total
        // appears.
        QCOMPARE(rollTotals(html), QStringList({QStringLiteral("SUBTOTAL:=\u09F3 59.00"),
                                                QStringLiteral("DISCOUNT:=\u09F3 1.00"),
                                                QStringLiteral("TOTAL:=\u09F3 58.00"),
                                                QStringLiteral("PAID (CASH):=\u09F3 0.00"),
                                                QStringLiteral("DUE:=\u09F3 58.00")}));
        QVERIFY(html.contains(QStringLiteral("CUSTOMER: Rahim")));
        QVERIFY(html.contains(QStringLiteral("PHONE: 0171")));
        QVERIFY(html.contains(QStringLiteral("INVOICE NO: ") + sale));
        QVERIFY(!html.contains(QStringLiteral("DATE: ") + sale)); // the date fact gives way to the DATE line
        QVERIFY(html.contains(QStringLiteral("DATE: ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));

        // On A4 the same sale shows its MRP (the batch's own, else the medicine's), the
        // customer's address and the total in words.
        const QString a4 = Pharmacy::Docs::saleInvoice(db(), sale, QStringLiteral("a4"));
        // The 5.50 can only be the MRP of batch N-1 and the 6.00 that of Napa, because the rates
        // on this page are 5.00 and 8.50.
        QVERIFY(a4.contains(QStringLiteral(">5.50</td>")));
        QVERIFY(a4.contains(QStringLiteral(">6.00</td>")));
        QVERIFY(a4.contains(QStringLiteral("<b>Address</b></td><td>Road &lt;5&gt; &amp; Lane</td>")));
        // The words follow the total after the discount, not the subtotal of 59.
        QVERIFY(a4.contains(QStringLiteral("FIFTY-EIGHT TAKA ONLY")));
        QVERIFY(a4.contains(QStringLiteral("Bonus given: +1 unit(s) free")));
        // Seclo's MRP. Its merged rate is 8.50, so this amount cannot come from the rate column.
        QVERIFY(a4.contains(QStringLiteral(">9.00</td>")));
        // A4 spells the expiry month out, where the roll prints the same date as 2031-03.
        QVERIFY(a4.contains(QStringLiteral(">Mar 2031</td>")));
    }

    // The 58 mm roll: 160 pixels wide, its own font sizes, batch and expiry under the name
    // and the invoice number as a 150 x 54 Code 39 picture.
    void narrowReceipt()
    {
        Pharmacy::SaleIn in;
        // No batch is picked and no customer given: the service draws from S-1, Seclo's only
        // batch, and the receipt names a walk-in customer.
        in.lines << Pharmacy::SaleLineIn{m_seclo, 2, 8, {}, {}};
        QString err;
        const QString sale = Pharmacy::PharmacyService::instance().sale(in, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const QString html = Pharmacy::buildInvoiceHtml(db(), sale, Pharmacy::Thermal58);
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(html.contains(QStringLiteral("font-size:9px;margin:0;padding:2px 2px;line-height:1.3;width:160px;")));
        QVERIFY(html.contains(QStringLiteral("font-size:12px;font-weight:900;margin-top:2px;'>PHARMACY</div>")));
        QVERIFY(html.contains(QStringLiteral("font-size:8px;padding-left:6px;'>B:S-1  EXP:2031-01</div>")));
        QVERIFY(html.contains(QStringLiteral("CUSTOMER: WALK-IN")));
        // The total of 2 x 8 in the larger type of the total line.
        QVERIFY(html.contains(QStringLiteral("font-size:11px;font-weight:900;white-space:nowrap;'>\u09F3 16.00")));
        const QImage barcode = invoiceImage(html, 0);
        // The barcode is as wide as its roll allows, 150 pixels here and 240 on the 80 mm receipt,
        // with the same height of 54 on both.
        QCOMPARE(barcode.size(), QSize(150, 54));
        QVERIFY(html.contains(QStringLiteral("Thank you! Get well soon.")));
        QVERIFY(html.contains(QStringLiteral("Served by: ")));
        // The roll leaves the MRP out, although Seclo has one and the A4 page would show it.
        QVERIFY(!html.contains(QStringLiteral("MRP")));

        const QString wide = Pharmacy::buildInvoiceHtml(db(), sale, Pharmacy::Thermal80);
        QCOMPARE(invoiceImage(wide, 0).size(), QSize(240, 54));
        QVERIFY(wide.contains(QStringLiteral("font-size:16px;font-weight:900;margin-top:2px;'>PHARMACY</div>")));
        // An unknown sale gives an empty string instead of a page without lines, through both
        // entry points, so a caller can tell that there is nothing to print.
        QCOMPARE(Pharmacy::buildInvoiceHtml(db(), QStringLiteral("NO-SUCH-SALE"), Pharmacy::Thermal58), QString());
        QCOMPARE(Pharmacy::Docs::saleInvoice(db(), QStringLiteral("NO-SUCH-SALE"), QStringLiteral("a4")), QString());
    }

    // A sale made outside the pharmacy counter prints its own lines per item.
    void saleWithoutBatches()
    {
        // Written straight into the table, the sale has no batch records, so the invoice must fall
        // back on sale_lines. The discount and the unpaid rest are both 0.005, below the cent at
        // which a line for them would appear.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, subtotal, discount, total, paid, "
                                    "payment_method, branch_id) VALUES ('S-OLD','', '2024-03-05', 40, 0.005, 40, 39.995, '', ?)"),
                     {m_shop.branch}));
        // The two Napa lines become one: 2 + 3 tablets for 10 + 30 make 5 at 8.00. The name is
        // taken from the line that has one, as the other is NULL. The last line costs nothing and
        // therefore counts as a bonus.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                    "VALUES ('S-OLD',?,'Napa tabs',2,5,10), ('S-OLD',?,NULL,3,10,30), ('S-OLD',?,'x',1,0,0)"),
                     {m_napa, m_napa, m_seclo}));
        const QString html = Pharmacy::Docs::saleInvoice(db(), QStringLiteral("S-OLD"), QStringLiteral("thermal80"));
        QVERIFY(html.contains(QStringLiteral(">Napa tabs 500 mg</div>")));
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;5 x 8.00</td>")));
        QVERIFY(html.contains(QStringLiteral(">40.00</td>")));
        // A wholly free item still gets its quantity line, with nothing paid, followed by the
        // bonus line.
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;0 x 0.00</td>")));
        QVERIFY(html.contains(QStringLiteral("+ 1 BONUS")));
        QVERIFY(!html.contains(QStringLiteral("B:")));
        // The stored date has no time, so the date cell is printed and the cell beside it follows
        // without one.
        QVERIFY(html.contains(QStringLiteral("DATE: 05/03/2024</td><td align='right' style='")));
        QVERIFY(html.contains(QStringLiteral("PAID ():")));
        QVERIFY(!html.contains(QStringLiteral("DUE:")));      // within a cent of paid
        QVERIFY(!html.contains(QStringLiteral("DISCOUNT:"))); // below a cent
        QVERIFY(html.contains(QStringLiteral("CUSTOMER: WALK-IN")));
    }

    void headingSetting_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("title");
        // The plain word "Invoice" is treated like an unset heading and becomes the standard
        // title, while any other heading is printed in capitals as the shop wrote it.
        QTest::newRow("Invoice in any case") << "Invoice" << "SALES INVOICE";
        QTest::newRow("own heading") << "Cash Memo" << "CASH MEMO";
        QTest::newRow("blank") << "  " << "SALES INVOICE";
    }
    void headingSetting()
    {
        QFETCH(QString, heading);
        QFETCH(QString, title);
        // The heading is read while the page is built, so it has to be stored before saleInvoice
        // is called.
        invoiceSetting(QStringLiteral("invoice_heading"), heading);
        // A sale without lines or customer is enough here, since only the title is examined.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, subtotal, total, paid, branch_id) VALUES "
                                    "('S-H','2024-01-01 10:00:00',0,0,0,?)"),
                     {m_shop.branch}));
        const QString html = Pharmacy::Docs::saleInvoice(db(), QStringLiteral("S-H"), QStringLiteral("a4"));
        // The search includes the style of the title cell, so the same words elsewhere on the page
        // cannot satisfy it.
        QVERIFY2(html.contains(QStringLiteral("font-weight:900;color:#5a9f2d;'>") + title + QStringLiteral("</td>")),
                 qPrintable(title));
    }

    // 10 received with 2 free for 720 after a trade discount of 80: 8 paid at 100.00 less
    // 10 %; a line wholly free shows its unit cost.
    void purchaseInvoice()
    {
        // The purchase itself carries the supplier's name and phone but no address. The address on
        // the invoice can only come from this row, found by the supplier id.
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone, address) VALUES "
                                    "('SUP-1','Square','0181','Tejgaon')")));
        Pharmacy::PurchaseIn in;
        in.supplierId = QStringLiteral("SUP-1");
        in.supplierName = QStringLiteral("Square");
        in.supplierPhone = QStringLiteral("0181");
        Pharmacy::PurchaseLineIn paid;
        paid.itemId = m_napa;
        paid.batchNo = QStringLiteral("P-1");
        paid.mfgDate = QStringLiteral("2025-01-15");
        paid.expiryDate = QStringLiteral("12/2031");
        // Quantity and free quantity are given apart: 8 paid and 2 free put 10 into stock. The
        // paid part costs 8 x 100 - 80 = 720, and the discount is 80 / 800 = 10 %.
        paid.qty = 8;
        paid.freeQty = 2;
        paid.rate = 100;
        paid.tradeDiscount = 80;
        paid.mrp = 120;
        in.lines << paid;
        QString err;
        const QString id = Pharmacy::PharmacyService::instance().purchase(in, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        // In the stored table qty includes the free units, unlike in PurchaseLineIn. Here 3
        // received with 3 free leave 0 paid, so no rate can be worked out from the line total and
        // the unit cost of 4.25 stands in.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, "
                                    "line_total, free_qty, trade_discount) VALUES (?,?,'Seclo',3,4.25,0,3,0)"),
                     {id, m_seclo}));

        const QString a4 = Pharmacy::Docs::purchaseInvoice(db(), id, QStringLiteral("a4"));
        QVERIFY(a4.contains(QStringLiteral(">PURCHASE INVOICE</td>")));
        QVERIFY(a4.contains(QStringLiteral(">Supplier Detail</div>")));
        QVERIFY(a4.contains(QStringLiteral("<b>Address</b></td><td>Tejgaon</td>")));
        QVERIFY(a4.contains(QStringLiteral("<b>Purchase No</b></td><td>") + id));
        QVERIFY(!a4.contains(QStringLiteral("Supplier Inv"))); // no supplier invoice number
        // Every optional column: batch, MFG, expiry, bonus, MRP and discount.
        QCOMPARE(a4HeadWidths(a4), QStringList({"3", "27", "9", "7", "7", "6", "6", "7", "8", "6", "10"}));
        // The rate is shown before the discount: 100.00, not the 90.00 that each paid unit costs
        // in the end. The discount has its own column, and the amount is the net 720.00.
        QVERIFY(a4.contains(QStringLiteral(">100.00</td>")));
        QVERIFY(a4.contains(QStringLiteral(">10.00</td>")));
        QVERIFY(a4.contains(QStringLiteral(">720.00</td>")));
        QVERIFY(a4.contains(QStringLiteral(">+2</td>")));
        QVERIFY(a4.contains(QStringLiteral(">Jan 2025</td>")));
        QVERIFY(a4.contains(QStringLiteral(">4.25</td>"))); // the free line's unit cost as its rate
        // The label of the total row reaches across everything left of the quantity: two basic
        // columns plus batch, MFG and expiry. It must grow with those columns, or the sums would
        // stand under the wrong heads.
        QVERIFY(a4.contains(QStringLiteral("colspan='5'")));
        QVERIFY(a4.contains(QStringLiteral("SEVEN HUNDRED TWENTY TAKA ONLY")));

        const QString roll = Pharmacy::Docs::purchaseInvoice(db(), id, QStringLiteral("thermal80"));
        QVERIFY(roll.contains(QStringLiteral("SUPPLIER: Square")));
        // The roll has no discount column, so the percentage follows the rate in brackets with one
        // decimal.
        QVERIFY(roll.contains(QStringLiteral("&nbsp;&nbsp;8 x 100.00 (-10.0%)</td>")));
        QVERIFY(roll.contains(QStringLiteral("&nbsp;&nbsp;+ 2 BONUS")));
        QCOMPARE(Pharmacy::Docs::purchaseInvoice(db(), QStringLiteral("NO-SUCH"), QStringLiteral("a4")), QString());
    }

    // The page of an empty document and of a few handmade ones, field by field.
    void a4Page()
    {
        Pharmacy::Docs::Doc d;
        QCOMPARE(d.partyLabel, QStringLiteral("Customer"));
        QCOMPARE(d.rateHead, QStringLiteral("Rate"));
        QCOMPARE(d.grandTotal, 0.0);
        QString html = Pharmacy::Docs::render(db(), d, QStringLiteral("a4"));
        // Without any rows no optional column appears and five basic ones share the width. Compare
        // the eleven of the purchase invoice.
        QCOMPARE(a4HeadWidths(html), QStringList({"6", "48", "11", "14", "19"}));
        QVERIFY(html.contains(QStringLiteral("colspan='2' style='border:1px solid #5a9f2d;padding:4px 5px;font-weight:700;"
                                             "background-color:#eef6e8;'>Total</td>")));
        // The total row of an empty table shows quantity 0, a blank under the rate, since rates
        // are not added up, and amount 0.00.
        QVERIFY(html.contains(QStringLiteral("background-color:#eef6e8;'>0</td>")));
        QVERIFY(html.contains(QStringLiteral("background-color:#eef6e8;'>&nbsp;</td>")));
        QVERIFY(html.contains(QStringLiteral("background-color:#eef6e8;'>0.00</td>")));
        // A document without a party name prints the walk-in text.
        QVERIFY(html.contains(QStringLiteral("<b>Name</b></td><td>Walk-in / Cash</td>")));
        QVERIFY(html.contains(QStringLiteral("font-size:9.5pt;'>&nbsp;</td>")));
        QVERIFY(!html.contains(QStringLiteral("Total in words")));
        // The standard terms, used as long as the shop has stored no footer_text.
        QVERIFY(html.contains(QStringLiteral("Goods once sold will not be taken back without proper batch & expiry check.")));
        QVERIFY(html.endsWith(QStringLiteral("</body></html>")));

        invoiceSetting(QStringLiteral("shop_name"), QStringLiteral("Life & Care"));
        invoiceSetting(QStringLiteral("footer_text"), QStringLiteral("No returns < 7 days"));
        invoiceSetting(QStringLiteral("shop_phone"), QStringLiteral("0191"));
        // A name made of blanks is not the same as no name: the row is left out, where the
        // untouched document above printed the walk-in text.
        d.partyName = QStringLiteral("  ");
        // A fact is dropped when its value is blank, but not when its label is empty; the second
        // pair prints with an empty label.
        d.meta << qMakePair(QStringLiteral("Ref"), QStringLiteral(" ")) << qMakePair(QString(), QStringLiteral("shown"));
        d.rows << invoiceRow(QStringLiteral("Napa"), 2, 0, 0) << invoiceRow(QStringLiteral("Seclo"), 0, 0, 0)
               << invoiceRow(QStringLiteral("Fexo"), 2.5, 3, 7.5);
        // One expiry on one row is enough to bring in the batch, MFG and expiry columns for the
        // whole table. With the bonus column from the next line that makes 5 + 3 + 1 = 9.
        d.rows[0].expiry = QStringLiteral("2031-03-31");
        d.rows[1].bonus = 3;
        // More than zero but far less than one paisa, so there is no amount to put into words.
        d.grandTotal = 0.0001;
        // The last field marks the main total, which gets the larger type and the line above it
        // that are checked below.
        d.totals << Pharmacy::Docs::Total{QStringLiteral("Total:"), QStringLiteral("Tk 7.50"), true};
        html = Pharmacy::Docs::render(db(), d, QStringLiteral("a4"));
        QVERIFY(!html.contains(QStringLiteral("<b>Name</b>")));
        QVERIFY(!html.contains(QStringLiteral("<b>Ref</b>")));
        QVERIFY(html.contains(QStringLiteral("<tr><td width='42%'><b></b></td><td>shown</td></tr>")));
        QVERIFY(html.contains(QStringLiteral(">Life &amp; Care</div>")));
        QVERIFY(html.contains(QStringLiteral("For <b>Life &amp; Care</b>")));
        QVERIFY(html.contains(QStringLiteral("No returns &lt; 7 days")));
        QVERIFY(html.contains(QStringLiteral("<div style='font-size:9pt;'>Phone: 0191</div>")));
        // Batch columns from the expiry alone; bonus shown, bold only where there is one.
        QCOMPARE(a4HeadWidths(html).size(), 9);
        QVERIFY(html.contains(QStringLiteral(">Batch No</td>")));
        QVERIFY(html.contains(QStringLiteral("align='center' valign='top' style='border:1px solid #5a9f2d;padding:4px "
                                             "5px;'>&nbsp;</td>")));
        QVERIFY(html.contains(QStringLiteral("font-weight:700;color:#3f7d1d;'>+3</td>")));
        QVERIFY(html.contains(QStringLiteral("padding:4px 5px;'>\u2014</td>")));
        QVERIFY(html.contains(QStringLiteral(">2.5</td>")));
        // The sum of the sold quantities only. The bonus of 3 is reported in its own column and in
        // the note under the table.
        QVERIFY(html.contains(QStringLiteral(">4.5</td>"))); // 2 + 0 + 2.5
        QVERIFY(!html.contains(QStringLiteral("Total in words")));
        QVERIFY(html.contains(QStringLiteral("Bonus given: +3 unit(s) free")));
        QVERIFY(html.contains(QStringLiteral("font-size:11.5pt;font-weight:900;color:#3f7d1d;border-top:1px solid "
                                             "#5a9f2d;'>Total:</td>")));

        // The words come from grandTotal and not from the totals lines: those already read 7.50
        // above, when no words were printed. The half taka becomes fifty paisa.
        d.grandTotal = 7.5;
        html = Pharmacy::Docs::render(db(), d, QStringLiteral("a4"));
        QVERIFY(html.contains(QStringLiteral("<div>Total in words</div><div style='font-weight:700;margin-top:3px;'>"
                                             "SEVEN TAKA AND FIFTY PAISA ONLY</div>")));
    }

    // A third of a strip and half a tablet print as sold, on the page, its total and the
    // roll.
    void quantitiesPrintAsSold()
    {
        Pharmacy::Docs::Doc d;
        // The quantities need a different number of decimals each. Their sum is 120 + 0.335 + 0.5
        // = 120.835, so rounding a row or the sum to two places would show.
        d.rows << invoiceRow(QStringLiteral("Napa"), 120, 1, 120) << invoiceRow(QStringLiteral("Seclo"), 0.335, 9, 3.02)
               << invoiceRow(QStringLiteral("Fexo"), 0.5, 4, 2);
        d.grandTotal = 125.02;
        const QString a4 = Pharmacy::Docs::render(db(), d, QStringLiteral("a4"));
        for (const char* shown : {">0.335</td>", ">0.5</td>", ">120.835</td>"})
            QVERIFY2(a4.contains(QLatin1String(shown)), shown);
        // Quantities are not formatted like money: no rounding to two decimals and no zeros added
        // at the end.
        QVERIFY(!a4.contains(QStringLiteral(">0.34</td>")));
        QVERIFY(!a4.contains(QStringLiteral(">0.50</td>")));
        const QString roll = Pharmacy::Docs::render(db(), d, QStringLiteral("thermal80"));
        // Quantity and rate stand side by side in one text but follow different formats, the rate
        // with two fixed decimals.
        QVERIFY(roll.contains(QStringLiteral("0.335 x 9.00")));
        QVERIFY(roll.contains(QStringLiteral("0.5 x 4.00")));
    }

    void rollPage()
    {
        Pharmacy::Docs::Doc d;
        d.title = QStringLiteral("SALES INVOICE");
        d.partyLabel = QStringLiteral("Supplier");
        // Given as an ordinary fact while dateTime is still unset, so it prints like any other;
        // the second fact has a blank value and is dropped.
        d.meta << qMakePair(QStringLiteral("Date"), QStringLiteral("05/03/2024"))
               << qMakePair(QStringLiteral("Supplier Inv"), QStringLiteral("  "));
        // The amount is 2 x 12.50 = 25 less 5 % = 23.75, and with the plain row of 1 the total is
        // 24.75. The renderer is handed finished figures here.
        Pharmacy::Docs::Row r = invoiceRow(QStringLiteral("Napa"), 2, 12.5, 23.75);
        r.discPct = 5;
        r.bonus = 1;
        r.note = QStringLiteral("after meals");
        d.rows << r << invoiceRow(QStringLiteral("Plain"), 1, 1, 1);
        d.totals << Pharmacy::Docs::Total{QStringLiteral("Total:"), QStringLiteral("Tk 24.75"), true}
                 << Pharmacy::Docs::Total{QStringLiteral("Paid:"), QStringLiteral("Tk 0.00"), false};
        d.barcodeText = QStringLiteral("inv#1");
        QString html = Pharmacy::Docs::render(db(), d, QStringLiteral("thermal80"));
        QVERIFY(html.contains(QStringLiteral("DATE: 05/03/2024"))); // a plain fact without dateTime
        QVERIFY(!html.contains(QStringLiteral("SUPPLIER INV")));
        // partyLabel replaces the word "CUSTOMER", and the missing name still becomes the walk-in
        // text.
        QVERIFY(html.contains(QStringLiteral("SUPPLIER: WALK-IN")));
        QVERIFY(html.contains(QStringLiteral("&nbsp;&nbsp;2 x 12.50 (-5.0%)</td>")));
        QVERIFY(html.contains(QStringLiteral("font-weight:900;'>&nbsp;&nbsp;+ 1 BONUS</td>")));
        // The bonus line carries a word where other lines have an amount, so the free unit is not
        // mistaken for a missing price.
        QVERIFY(html.contains(QStringLiteral("white-space:nowrap;'>FREE</td>")));
        QVERIFY(html.contains(QStringLiteral("padding-left:6px;'>after meals</div>")));
        QCOMPARE(html.count(QStringLiteral("padding-left:6px;")), 1); // no batch lines
        QVERIFY(!html.contains(QStringLiteral("border-top:1px solid"))); // the big total is the first
        QVERIFY(!html.contains(QStringLiteral("<img"))); // '#' cannot be drawn in Code 39
        // With a subtotal in front, the main total is no longer the first line and gets a rule
        // above it to close the sum. Before this there was nothing to separate.
        d.totals.prepend(Pharmacy::Docs::Total{QStringLiteral("Subtotal:"), QStringLiteral("Tk 24.75"), false});
        // Once dateTime is set, the date has its own line and the "Date" fact is left out, which
        // is why the text is counted as appearing once. No time is given, so the cell to its right
        // stays empty.
        d.dateTime = QStringLiteral("2024-03-05");
        d.notes = QStringLiteral("Keep cool");
        invoiceSetting(QStringLiteral("footer_text"), QStringLiteral("Open 24/7"));
        html = Pharmacy::Docs::render(db(), d, QStringLiteral("thermal58"));
        QVERIFY(html.contains(QStringLiteral("border-top:1px solid")));
        QVERIFY(html.contains(QStringLiteral("'>DATE: 05/03/2024</td><td align='right' style='")
                              + QStringLiteral("font-family:\"Courier New\",Courier,monospace;font-weight:bold;color:#000;"
                                               "font-size:9px;white-space:nowrap;'></td>")));
        QCOMPARE(html.count(QStringLiteral("DATE: 05/03/2024")), 1);
        QVERIFY(html.contains(QStringLiteral(">NOTE: Keep cool</div>")));
        // The shop's own footer takes the place of the standard thanks; the two are not printed
        // together.
        QVERIFY(html.contains(QStringLiteral(">Open 24/7</div>")));
        QVERIFY(!html.contains(QStringLiteral("Get well soon")));
    }

    // Values taken from the shop's records stay text: they neither add markup nor reach an
    // attribute of the page, whichever layout prints them.
    void recordTextStaysText()
    {
        Pharmacy::Docs::Doc d;
        d.title = QStringLiteral("<script>x</script>");
        // The page writes its attributes in single quotes, so an apostrophe left as it is could
        // end one. Escaping only angle brackets and ampersands would not be enough.
        d.partyName = QStringLiteral("O'Brien' onload='alert(1)");
        d.rows << invoiceRow(QStringLiteral("A&B <i>"), 1, 1, 1);
        d.rows[0].batch = QStringLiteral("B'1");
        d.meta << qMakePair(QStringLiteral("Ref"), QStringLiteral("\"quoted\""));
        // Each layout builds its own markup, so the same document goes through all three. Party,
        // item and batch must come out escaped in each.
        for (const QString layout : {QStringLiteral("a4"), QStringLiteral("thermal80"), QStringLiteral("thermal58")}) {
            const QString html = Pharmacy::Docs::render(db(), d, layout);
            QVERIFY(!html.contains(QStringLiteral("<script>")));
            QVERIFY(!html.contains(QStringLiteral("<i>")));
            // The word itself may appear as text; what must not appear is the word followed by a
            // raw quote.
            QVERIFY(!html.contains(QStringLiteral("onload='")));
            QVERIFY(html.contains(QStringLiteral("O&#39;Brien&#39; onload=&#39;alert(1)")));
            QVERIFY(html.contains(QStringLiteral("A&amp;B &lt;i&gt;")));
            QVERIFY(html.contains(QStringLiteral("B&#39;1")));
        }
    }

    void layoutByName_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("marker");
        // Each marker belongs to one layout: the body width in pixels for the two rolls, and the
        // head of the product column for A4.
        QTest::newRow("80 mm") << "thermal80" << "width:264px";
        QTest::newRow("58 mm") << "thermal58" << "width:160px";
        QTest::newRow("a4") << "a4" << "Medicine / Product";
        // Layout names are compared exactly. Any other text, even one differing only in case or a
        // blank, gives the A4 page and not an error.
        QTest::newRow("capital") << "Thermal80" << "Medicine / Product";
        QTest::newRow("blank before") << " thermal58" << "Medicine / Product";
        QTest::newRow("inner blank") << "thermal 80" << "Medicine / Product";
        QTest::newRow("empty") << "" << "Medicine / Product";
    }
    void layoutByName()
    {
        QFETCH(QString, layout);
        QFETCH(QString, marker);
        // The layout shows on an empty document too, so no sale or stock is needed.
        QVERIFY(Pharmacy::Docs::render(db(), Pharmacy::Docs::Doc(), layout).contains(marker));
    }

    void whoPrintsPharmacyInvoices()
    {
        // The shop opened by init runs in pharmacy mode, which is the starting point for the
        // change to Hybrid below.
        QVERIFY(Pharmacy::Docs::pharmacyOnly(db()));
        // A default-constructed connection is not valid, so the mode cannot be read and the answer
        // is no.
        QVERIFY(!Pharmacy::Docs::pharmacyOnly(QSqlDatabase()));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Hybrid")));
        QVERIFY(!Pharmacy::Docs::pharmacyOnly(db()));
        // With no layout stored the answer is A4, and a stored value made only of blanks counts as
        // none.
        QCOMPARE(Pharmacy::Docs::invoiceTypeSetting(db()), QStringLiteral("a4"));
        invoiceSetting(QStringLiteral("invoice_type"), QStringLiteral("   "));
        QCOMPARE(Pharmacy::Docs::invoiceTypeSetting(db()), QStringLiteral("a4"));
        invoiceSetting(QStringLiteral("invoice_type"), QStringLiteral(" thermal80"));
        // Any other value is handed on untouched, including the leading blank. Since layoutByName
        // shows that " thermal58" is drawn as A4, the stored name must be free of blanks to select
        // a roll.
        QCOMPARE(Pharmacy::Docs::invoiceTypeSetting(db()), QStringLiteral(" thermal80"));
    }

    void paperNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("paper");
        // Unlike the layout names, paper names are trimmed and matched without regard to case.
        QTest::newRow("80MM with blanks") << " 80MM " << int(Pharmacy::Thermal80);
        QTest::newRow("58") << "58" << int(Pharmacy::Thermal58);
        QTest::newRow("58mm") << "58mm" << int(Pharmacy::Thermal58);
        QTest::newRow("A4") << "A4" << int(Pharmacy::A4);
        QTest::newRow("empty") << "" << int(Pharmacy::A4);
        QTest::newRow("Letter") << "Letter" << int(Pharmacy::A4);
        // The two naming schemes do not mix: a layout name such as "thermal80" is no paper name
        // and falls back to A4.
        QTest::newRow("layout name") << "thermal80" << int(Pharmacy::A4);
        // The leading digits decide, not the whole text, so "800" is taken for the 80 mm roll just
        // as "80MM" is.
        QTest::newRow("800") << "800" << int(Pharmacy::Thermal80);
    }
    void paperNames()
    {
        QFETCH(QString, text);
        QFETCH(int, paper);
        QCOMPARE(int(Pharmacy::paperFromString(text)), paper);
    }

    // The A4 invoice printed to PDF carries its lines and the total in words.
    void a4Pdf()
    {
        Pharmacy::SaleIn in;
        // 12 x 8.50 = 102, which is the amount and the words looked for in the PDF.
        in.lines << Pharmacy::SaleLineIn{m_seclo, 12, 8.5, {}, {}};
        QString err;
        const QString sale = Pharmacy::PharmacyService::instance().sale(in, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const QString html = Pharmacy::buildInvoiceHtml(db(), sale, Pharmacy::A4);
        // The path lies in the test's own environment, so runs do not overwrite each other's
        // output.
        const QString pdf = m_env->path(QStringLiteral("invoice-a4.pdf"));
        {
            // The inner block destroys the printer before the file is read, so that the PDF is
            // complete on disk by then.
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(printer, pdf);
            PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 10);
        }
        const PdfProbe probe = PdfProbe::read(pdf);
        QCOMPARE(probe.pages, 1);
        // The page size is kept in points, so the width in millimetres is not a whole number and
        // is rounded before comparing.
        QCOMPARE(qRound(probe.sizeMm.width()), 210);
        // Line breaks and runs of blanks become single blanks, so a phrase that wraps inside its
        // cell can still be found as one text.
        const QString text = PdfProbe::text(pdf).simplified();
        QVERIFY2(text.contains(QStringLiteral("ONE HUNDRED TWO TAKA ONLY")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Seclo 20 mg")));
        QVERIFY(text.contains(QStringLiteral("S-1")));
        QVERIFY(text.contains(QStringLiteral("Jan"))); // the narrow expiry column wraps the year
        QVERIFY(text.contains(QStringLiteral("2031")));
        QVERIFY(text.contains(QStringLiteral("102.00")));
    }

private:
    // Owned here and replaced by init. m_shop and the ids below refer to the database of the
    // current environment and mean nothing once cleanup has dropped it.
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
    int m_napa = 0;
    int m_seclo = 0;
    qint64 m_early = 0;
    qint64 m_late = 0;
};

// Laying out HTML with fonts and printing it need a GUI application object, so this test takes the
// full main, where the helper test makes do without one.
ORVANE_TEST_MAIN(TstPharmacyInvoices)
#include "tst_pharmacyinvoices.moc"
