// The printed sale invoice built from what it is handed: layout choice and override,
// the thermal totals ("Change:" or "Due:"), the due counting the collection discount,
// the classic A4 due summary, escaping of stored texts, the reprint time, and the PDF of a
// thermal receipt on its roll.

#include "support/pdfprobe.h"
#include "pages/sales/saleinvoicehtml.h"
#include "printing/printutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds the stored sale row the tests start from. Subtotal and total get the same figure, so a
// test that needs them apart, such as a sale reduced by a return, has to pass its own subtotal in
// extra.
QVariantMap sale(double total, double paid, const QVariantMap& extra = {})
{
    QVariantMap s{{QStringLiteral("subtotal"), total},
                  {QStringLiteral("discount"), 0},
                  {QStringLiteral("total"), total},
                  {QStringLiteral("paid"), paid},
                  {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                  {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                  {QStringLiteral("sale_date"), QStringLiteral("2026-03-10 09:05:00")},
                  {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
    // Runs after the defaults because insert replaces the value of an existing key, so extra wins.
    // An empty string passed here blanks a field but leaves its key in the map.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// Wraps a sale row into the full input of the builder. The setting and the override are kept apart
// so that tests can set them against each other; an empty override stands for none.
SaleInvoiceInput input(const QVariantMap& s, const QString& type, const QString& override = QString())
{
    SaleInvoiceInput in;
    in.saleId = QStringLiteral("INV-00042");
    in.sale = s;
    // One line of 2 x 50 = 100, whatever total the sale row carries. Tests with another total
    // still print this line unless they replace it.
    in.lines = {{{QStringLiteral("item_name"), QStringLiteral("Charger")},
                 {QStringLiteral("qty"), 2},
                 {QStringLiteral("unit_price"), 50},
                 {QStringLiteral("line_total"), 100}}};
    in.settings.insert(QStringLiteral("invoice_type"), type);
    in.typeOverride = override;
    // A fixed clock keeps the output repeatable. It differs from the default sale date in both day
    // and half of the day, so the printed text shows which of the two was used.
    in.now = QDateTime(QDate(2026, 12, 17), QTime(18, 45));
    in.employeeName = QStringLiteral("Rahim");
    in.employeeRole = QStringLiteral("Cashier");
    return in;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests share only the environment; each builds its own input, so their order does
// not matter.
class SaleInvoiceHtmlTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so one environment serves all of them.
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanupTestCase() { m_env.reset(); }

    // Each row pairs a stored setting with an override. An override outside the known spellings
    // falls back to the setting, as with "THERMAL58" over "thermal80", which stays at 80 mm. A
    // setting that is not recognised gives A4. Both are matched case-sensitively.
    void layoutChoice_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("thermal");
        QTest::addColumn<double>("width");
        QTest::newRow("a4 forced to 58") << "a4" << "thermal58" << true << 58.0;
        QTest::newRow("capital override ignored") << "thermal80" << "THERMAL58" << true << 80.0;
        QTest::newRow("bare 58 ignored") << "thermal80" << "58" << true << 80.0;
        QTest::newRow("thermal58 setting") << "thermal58" << "" << true << 58.0;
        // The width in the A4 rows is only a filler: the test compares it for thermal layouts
        // alone.
        QTest::newRow("thermal forced to a4") << "thermal58" << "a4" << false << 80.0;
        QTest::newRow("capital setting is A4") << "Thermal80" << "" << false << 80.0;
        QTest::newRow("unknown setting") << "letter" << "" << false << 80.0;
    }
    void layoutChoice()
    {
        QFETCH(QString, setting);
        QFETCH(QString, override);
        QFETCH(bool, thermal);
        QFETCH(double, width);
        const SaleInvoiceDoc doc = buildInvoiceHtml(input(sale(100, 100), setting, override));
        QCOMPARE(doc.isThermal, thermal);
        if (thermal)
            QCOMPARE(doc.thermalWidthMm, width);
        // The two headings are checked in opposite directions, so a page that mixed both layouts,
        // or had neither, would fail.
        QCOMPARE(doc.html.contains(QStringLiteral("PRODUCT / DESCRIPTION")), !thermal);
        QCOMPARE(doc.html.contains(QStringLiteral("ITEM / QTY x PRICE")), thermal);
        // The paper width must also reach the markup: 58 mm gives a 160px body and 80 mm gives
        // 264px.
        if (thermal)
            QVERIFY(doc.html.contains(width == 58 ? QStringLiteral("width:160px") : QStringLiteral("width:264px")));
    }

    void blankSettingIsA4()
    {
        SaleInvoiceInput in = input(sale(100, 100), QString());
        // input() always stores the key, so it is removed here to test a setting that was never
        // saved, not one saved as an empty text.
        in.settings.remove(QStringLiteral("invoice_type"));
        QVERIFY(!buildInvoiceHtml(in).isThermal);
    }

    // The sale total is 100 in each row. Paying 120 leaves 20 of change, paying nothing leaves a
    // due, and 90 paid with a collection discount of 10 settles the sale, so no due row may
    // appear.
    void thermalTotals_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("dueDiscount");
        QTest::addColumn<QString>("lastRow");
        QTest::addColumn<QString>("absent");
        QTest::newRow("paid in full") << 100.0 << 0.0 << "Paid:" << "Due:";
        QTest::newRow("overpaid") << 120.0 << 0.0 << "Change:" << "Due:";
        QTest::newRow("unpaid") << 0.0 << 0.0 << "Due:" << "Change:";
        QTest::newRow("settled by a discount") << 90.0 << 10.0 << "Paid:" << "Due:";
    }
    void thermalTotals()
    {
        QFETCH(double, paid);
        QFETCH(double, dueDiscount);
        QFETCH(QString, lastRow);
        QFETCH(QString, absent);
        const QString html =
            buildInvoiceHtml(input(sale(100, paid, {{QStringLiteral("due_discount"), dueDiscount}}), "thermal80")).html;
        // Keeps only the text between the "Net Total:" label and the end of that table, so a
        // matching word elsewhere on the receipt cannot decide the result.
        const QString totals = html.section(QStringLiteral("Net Total:"), 1).section(QStringLiteral("</table>"), 0, 0);
        QVERIFY2(totals.contains(lastRow), qPrintable(totals));
        QVERIFY(!totals.contains(absent));
        QVERIFY(totals.lastIndexOf(lastRow) > totals.lastIndexOf(QStringLiteral("Net Total")));
        // 120 paid on 100 gives 20. Both number formats are accepted because this test is about
        // the amount, not its decimals.
        if (lastRow == QLatin1String("Change:"))
            QVERIFY(totals.contains(QStringLiteral(">20.00<")) || totals.contains(QStringLiteral(">20<")));
        // Looks at the text before the "Due:" label, where its styling has to come, to see that
        // the amount still owed is printed in the heaviest weight.
        if (lastRow == QLatin1String("Due:"))
            QVERIFY(totals.section(QStringLiteral("Due:"), 0, 0).contains(QStringLiteral("font-weight:900;")));
    }

    // A return of 26.80 kept as the customer's credit leaves the sale at 73.20 with 100 paid:
    // the receipt says so as credit, never as change handed back; money paid beyond that is
    // still change.
    void thermalCreditOfAReturn_data()
    {
        // The total is 73.20 and 26.80 was returned. With 100 paid the excess of 26.80 is all
        // credit; with 110 paid the excess of 36.80 splits into 26.80 credit and 10.00 change;
        // with 73.20 paid there is no excess, so neither row prints. An empty expectation means
        // the row must be absent.
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QString>("change");
        QTest::newRow("return kept as credit") << 100.0 << "26.80" << "";
        QTest::newRow("credit and change") << 110.0 << "26.80" << "10.00";
        QTest::newRow("return refunded") << 73.2 << "" << "";
    }
    void thermalCreditOfAReturn()
    {
        QFETCH(double, paid);
        QFETCH(QString, credit);
        QFETCH(QString, change);
        // The subtotal stays at the 100 of the original goods while the total is what remains
        // after the return.
        SaleInvoiceInput in = input(sale(73.2, paid, {{QStringLiteral("subtotal"), 100}}), "thermal80");
        in.returnedTotal = 26.8;
        const QString totals = buildInvoiceHtml(in).html.section(QStringLiteral("Net Total:"), 1)
                                   .section(QStringLiteral("</table>"), 0, 0);
        // Compares presence with expectation both ways, so an unexpected credit row fails just as
        // a missing one does. The amount is then sought only after its own label.
        QCOMPARE(totals.contains(QStringLiteral("Customer Credit:")), !credit.isEmpty());
        if (!credit.isEmpty())
            QVERIFY2(totals.section(QStringLiteral("Customer Credit:"), 1).contains(credit), qPrintable(totals));
        QCOMPARE(totals.contains(QStringLiteral("Change:")), !change.isEmpty());
        if (!change.isEmpty())
            QVERIFY2(totals.section(QStringLiteral("Change:"), 1).contains(change), qPrintable(totals));
    }

    // Due is 100 less paid and discount, and previous due is what the customer owes beyond it;
    // neither goes below zero. For example, 40 paid leaves 60, and a customer due of 150 then
    // gives 90 from before. A customer due of 80 against an invoice due of 100 gives 0, not -20.
    void figures_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("dueDiscount");
        QTest::addColumn<double>("customerDue");
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("previous");
        QTest::addColumn<QString>("status");
        QTest::newRow("unpaid") << 0.0 << 0.0 << 100.0 << 100.0 << 0.0 << "unpaid";
        QTest::newRow("partial") << 40.0 << 0.0 << 150.0 << 60.0 << 90.0 << "partial";
        // Half a hundredth still open counts as paid in the status, while the due figure itself
        // keeps the unrounded 0.005.
        QTest::newRow("rounding paid") << 99.995 << 0.0 << 0.0 << 0.005 << 0.0 << "paid";
        QTest::newRow("overpaid") << 120.0 << 0.0 << 0.0 << 0.0 << 0.0 << "paid";
        QTest::newRow("discount settles it") << 80.0 << 20.0 << 30.0 << 0.0 << 30.0 << "paid";
        QTest::newRow("customer owes less") << 0.0 << 0.0 << 80.0 << 100.0 << 0.0 << "unpaid";
    }
    void figures()
    {
        QFETCH(double, paid);
        QFETCH(double, dueDiscount);
        QFETCH(double, customerDue);
        QFETCH(double, due);
        QFETCH(double, previous);
        QFETCH(QString, status);
        const SaleInvoiceFigures f =
            saleInvoiceFigures(sale(100, paid, {{QStringLiteral("due_discount"), dueDiscount}}), customerDue);
        // An absolute tolerance is used because 100 - 99.995 is not exactly 0.005 in binary
        // floating point.
        QVERIFY(qAbs(f.due - due) < 1e-9);
        QVERIFY(qAbs(f.previousDue - previous) < 1e-9);
        QCOMPARE(f.payStatus, status);
        // Does not depend on the row data: of 50 paid, 30 came from an advance, so 20 is the
        // additional payment.
        const SaleInvoiceFigures adv =
            saleInvoiceFigures(sale(100, 50, {{QStringLiteral("advance_applied"), 30}}), 0);
        QCOMPARE(adv.additionalPaid, 20.0);
    }

    // The sale is 100 with 40 paid, so this invoice leaves 60. A customer due of 150 adds a
    // previous due of 90; a customer due of 60 leaves none, and that line is dropped. Without a
    // customer id the account summary gives way to the single "Invoice DUE" line.
    void classicDueSummary_data()
    {
        QTest::addColumn<QString>("customerId");
        QTest::addColumn<double>("customerDue");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("customer with older due")
            << "C-1" << 150.0 << QStringList{"Previous Due", "Current Due", "Total Due", "◈ PARTIAL PAID"}
            << QStringList{"✓ PAID IN FULL"};
        QTest::newRow("no customer") << "" << 0.0 << QStringList{"◈ PARTIAL PAID", "Invoice DUE"}
                                     << QStringList{"Previous Due", "Current Due", "Total Due"};
        QTest::newRow("only this invoice due")
            << "C-1" << 60.0 << QStringList{"Current Due", "Total Due"} << QStringList{"Previous Due"};
    }
    void classicDueSummary()
    {
        QFETCH(QString, customerId);
        QFETCH(double, customerDue);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // The empty id of the walk-in row is still stored under its key, so it is the blank value
        // that turns the summary off.
        SaleInvoiceInput in = input(sale(100, 40, {{QStringLiteral("customer_id"), customerId}}), "a4");
        in.customerTotalDue = customerDue;
        const QString html = buildInvoiceHtml(in).html;
        for (const QString& p : present)
            QVERIFY2(html.contains(p), qPrintable(p));
        for (const QString& a : absent)
            QVERIFY2(!html.contains(a), qPrintable(a));
    }

    // The classic A4 invoice of a new shop: no logo box without a logo, one due line for an
    // unpaid sale, and amounts grouped by thousands as the screens show them.
    void classicLooksFinished_data()
    {
        // The unpaid row uses "Due" as its payment method on purpose: printed as a labelled
        // amount, it would show up as a second due line beside the real one.
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("dueLines");
        QTest::newRow("unpaid") << 0.0 << "Due" << 1;
        QTest::newRow("part paid in cash") << 9000.0 << "Cash" << 1;
    }
    void classicLooksFinished()
    {
        QFETCH(double, paid);
        QFETCH(QString, method);
        QFETCH(int, dueLines);
        SaleInvoiceInput in = input(sale(18000, paid, {{QStringLiteral("payment_method"), method}}), "a4");
        // Set explicitly because the checks below look for amounts that start with this currency
        // text.
        in.settings.insert(QStringLiteral("currency"), QStringLiteral("BDT"));
        const QString html = buildInvoiceHtml(in).html;
        // The search is case-sensitive, so it targets the placeholder text in capitals.
        QVERIFY(!html.contains(QStringLiteral("LOGO")));
        QVERIFY2(html.contains(QStringLiteral("BDT 18,000.00")), qPrintable(html));
        // Catches any amount that skipped the thousands grouping, wherever it is on the page.
        QVERIFY(!html.contains(QStringLiteral("18000")));
        // An amount line named Due: the method row of an unpaid sale would be a second one.
        QCOMPARE(html.count(QRegularExpression(QStringLiteral(">(Due|Invoice DUE)</td><td[^>]*>BDT "))), dueLines);
    }

    void storedTextsAreEscaped_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("thermal") << "thermal80";
        QTest::newRow("classic A4") << "a4";
    }
    void storedTextsAreEscaped()
    {
        QFETCH(QString, type);
        // Puts markup into the fields a user or an import can fill, each with a different tag, so
        // a failure names the field that was not escaped. The sale date is not a valid date here,
        // which tests the path that prints it as stored.
        SaleInvoiceInput in = input(sale(100, 100, {{QStringLiteral("customer_name"), QStringLiteral("<b>Karim</b>")},
                                                    {QStringLiteral("created_by"), QStringLiteral("<i>x</i>")},
                                                    {QStringLiteral("sale_date"),
                                                     QStringLiteral("<s>1</s>")},
                                                    {QStringLiteral("notes"), QStringLiteral("a & b")}}),
                                    type);
        in.lines.first().insert(QStringLiteral("item_name"), QStringLiteral("<script>x</script>"));
        in.settings.insert(QStringLiteral("shop_name"), QStringLiteral("<u>Shop</u>"));
        const QString html = buildInvoiceHtml(in).html;
        // This decides the result for the thermal layout only; A4 has its own check of the name
        // further down.
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Karim&lt;/b&gt;")) || type == QLatin1String("a4"));
        // Most patterns join the tag to the stored text, since the layout may use plain b or u
        // tags of its own.
        for (const char* raw : {"<b>Karim", "<i>x</i>", "<s>1</s>", "<script>", "<u>Shop"})
            QVERIFY2(!html.contains(QLatin1String(raw)), raw);
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;")));
        // The notes and the stored date text are required on A4 only; on the roll they just must
        // not appear raw.
        if (type == QLatin1String("a4")) {
            QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Karim&lt;/b&gt;")));
            QVERIFY(html.contains(QStringLiteral("a &amp; b")));
            QVERIFY(html.contains(QStringLiteral("&lt;s&gt;1&lt;/s&gt;"))); // the details box date
        }
    }

    // Covers three cases: a full timestamp prints the sale's own time and not the clock's, a date
    // without a time prints no time, and an empty date falls back to the clock.
    void reprintShowsTheSaleTime()
    {
        const QString html = buildInvoiceHtml(input(sale(100, 100), "thermal80")).html;
        QVERIFY2(html.contains(QStringLiteral("10 Mar 2026  09:05 AM")), qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("06:45 PM")));
        const QString dateOnly =
            buildInvoiceHtml(input(sale(100, 100, {{QStringLiteral("sale_date"), QStringLiteral("2026-03-10")}}),
                                   "thermal58"))
                .html;
        // The tag that follows the year directly proves that no midnight time was added.
        QVERIFY(dateOnly.contains(QStringLiteral(": 10 Mar 2026<")));
        const QString noDate =
            buildInvoiceHtml(input(sale(100, 100, {{QStringLiteral("sale_date"), QString()}}), "thermal58")).html;
        QVERIFY(noDate.contains(QStringLiteral("17 Dec 2026  06:45 PM")));
    }

    // Covers the fallbacks of a thermal receipt: a line total of zero, a line sold in a larger
    // unit, a missing customer name and a missing payment method.
    void thermalLinesAndWalkIn()
    {
        SaleInvoiceInput in = input(sale(100, 100, {{QStringLiteral("customer_name"), QString()},
                                                    {QStringLiteral("payment_method"), QString()}}),
                                    "thermal80");
        in.bonusEnabled = true;
        // The first line has a total of 0, so 3 x 50 = 150 must be worked out from quantity and
        // price. The second was sold as 2 boxes of 12, and its qty of 24 is the same amount in
        // base units.
        in.lines = {{{QStringLiteral("item_name"), QStringLiteral("Cable")},
                     {QStringLiteral("qty"), 3},
                     {QStringLiteral("unit_price"), 50},
                     {QStringLiteral("line_total"), 0}},
                    {{QStringLiteral("item_name"), QStringLiteral("Soap")},
                     {QStringLiteral("sale_qty"), 2},
                     {QStringLiteral("qty"), 24},
                     {QStringLiteral("sale_unit_price"), 120},
                     {QStringLiteral("sale_unit_short"), QStringLiteral("box")},
                     {QStringLiteral("bonus_qty"), 1},
                     {QStringLiteral("conversion_rate"), 12},
                     {QStringLiteral("line_total"), 240}}};
        const QString html = buildInvoiceHtml(in).html;
        QVERIFY(html.contains(QStringLiteral("150.00")) || html.contains(QStringLiteral(">150<")));
        // The quantity is shown in the sale unit, but the bonus in base units: 1 bonus box x 12 =
        // 12.
        QVERIFY(html.contains(QStringLiteral("2 box +B12")));
        QVERIFY(html.contains(QStringLiteral("Walk-in Customer")));
        QVERIFY(html.contains(QStringLiteral("Payment: CASH")));
        // The same lines still carry a bonus quantity, so only the switch can remove the suffix.
        in.bonusEnabled = false;
        QVERIFY(!buildInvoiceHtml(in).html.contains(QStringLiteral("+B")));
    }

    // A serial sold with a warranty prints its plan and the day it ends, on the roll and on A4.
    void warrantyIsPrintedWithItsEnd_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("thermal") << "thermal80";
        QTest::newRow("a4") << "a4";
    }
    void warrantyIsPrintedWithItsEnd()
    {
        QFETCH(QString, type);
        SaleInvoiceInput in = input(sale(20000, 20000), type);
        // Replaces the default line with one that carries a serial and its warranty fields.
        in.lines = {{{QStringLiteral("item_name"), QStringLiteral("Zeta Z5")},
                     {QStringLiteral("qty"), 1},
                     {QStringLiteral("unit_price"), 20000},
                     {QStringLiteral("line_total"), 20000},
                     {QStringLiteral("serial_no"), QStringLiteral("IMEI-011")},
                     {QStringLiteral("warranty_id"), 3},
                     {QStringLiteral("warranty_label"), QStringLiteral("1 Year")},
                     {QStringLiteral("warranty_end"), QStringLiteral("2027-03-10")}}};
        const QString html = buildInvoiceHtml(in).html;
        // The label and end date must be joined in one text, with the date in its stored form.
        QVERIFY2(html.contains(QStringLiteral("1 Year, until 2027-03-10")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("IMEI-011")));
    }

    // Prints a real PDF and measures it, since the HTML alone cannot show the page size. The width
    // passed to the printer is the one the builder chose.
    void thermalPdfIsRollWide()
    {
        QTemporaryDir dir;
        const SaleInvoiceDoc doc = buildInvoiceHtml(input(sale(100, 40), "thermal80"));
        const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
        {
            // The printer lives in its own block so that it is destroyed, and the PDF closed,
            // before the file is read back.
            QPrinter pdf(QPrinter::HighResolution);
            PrintUtil::setupPdfPrinter(pdf, path);
            PrintUtil::printHtmlOnRoll(pdf, doc.html, doc.thermalWidthMm,
                                       PrintUtil::thermalSideMarginMm(doc.thermalWidthMm), 3);
        }
        const PdfProbe probe = PdfProbe::read(path);
        // A receipt has to come out as one continuous page, not be split over several.
        QCOMPARE(probe.pages, 1);
        QVERIFY2(qAbs(probe.sizeMm.width() - 80) < 1.0, qPrintable(QString::number(probe.sizeMm.width())));
        // The height should follow the content: 297 mm is the height of A4, so a page that long
        // would mean the roll size was not applied.
        QVERIFY(probe.sizeMm.height() > 40 && probe.sizeMm.height() < 297);
    }

private:
    // Empty until initTestCase fills it, and released in cleanupTestCase while the test object
    // still exists.
    std::unique_ptr<TestEnvironment> m_env;
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition it refers to.
ORVANE_TEST_MAIN(SaleInvoiceHtmlTest)
#include "tst_saleinvoicehtml.moc"
