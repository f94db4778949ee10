// The installment documents as HTML: the contract invoice on A4 and on the roll, the
// collection receipts as slip and boxed page, what each reads from the stored contract,
// that a receipt printed again says what was handed over, and that text from records and
// settings stays text.

#include "installmentdocsfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "printing/installmentdocs_p.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;
namespace Dfx = InstallmentDocsFixture;
namespace Docs = InstallmentDocs;

// Due dates are counted from today, so the expected statuses hold on whatever day the tests run. A
// negative dueInDays lies in the past: -1 is yesterday, 0 is due today.
QVariantMap docScheduleRow(const QString& status, int dueInDays, double due, double paid)
{
    return {{"status", status},
            {"due_date", QDate::currentDate().addDays(dueInDays).toString(Qt::ISODate)},
            {"amount_due", due},
            {"amount_paid", paid}};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like another with
// _data appended fills the table for that test, which then runs once per row. Rendered pages are
// checked by searching for fragments of HTML, often with the enclosing > and < so that a figure
// must fill its element alone: ">700.00<" does not match 1,700.00.
class TstInstallmentDocs : public QObject
{
    Q_OBJECT

private slots:
    // The database world is built once for the whole class. If this check fails, Qt Test runs none
    // of the tests.
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // Runs before each test and before each data row, so contracts and settings written by one do
    // not have to be undone by it. A failure here skips the test that would have followed.
    void init()
    {
        QVERIFY(If::reset());
        QVERIFY(Dfx::setDocShop());
    }

    // The small formatters are called directly, without a stored contract, so a wrong page can be
    // told apart from a wrong number or label.
    void textHelpers()
    {
        QCOMPARE(Docs::num(1234.5), QStringLiteral("1,234.50"));
        QCOMPARE(Docs::num(1000000), QStringLiteral("1,000,000.00"));
        QCOMPARE(Docs::num(-20), QStringLiteral("-20.00"));
        // Quantities drop the decimals they do not need, unlike amounts, which keep two: 3.0
        // prints as 3 and 1.5 stays 1.5.
        QCOMPARE(Docs::qtyText(3.0), QStringLiteral("3"));
        QCOMPARE(Docs::qtyText(0.25), QStringLiteral("0.25"));
        QCOMPARE(Docs::qtyText(1.5), QStringLiteral("1.5"));
        QCOMPARE(Docs::dateOnly(QStringLiteral("2024-06-15 10:30:00")), QStringLiteral("2024-06-15"));
        // Only the custom frequency is put together from its interval in days. A record without a
        // frequency reads as Monthly, and a stored name such as Weekly is printed as it stands.
        QCOMPARE(Docs::frequencyText({{"payment_frequency", "custom"}, {"custom_interval_days", 15}}),
                 QStringLiteral("Every 15 days"));
        QCOMPARE(Docs::frequencyText({}), QStringLiteral("Monthly"));
        QCOMPARE(Docs::frequencyText({{"payment_frequency", "Weekly"}}), QStringLiteral("Weekly"));
        // Either a method of none or a rate that is practically zero gives "No interest". The
        // second case has a rate of 12 that must be ignored, the third a Reducing method whose
        // rate of 0.0001 is too small to count.
        QCOMPARE(Docs::methodText({{"interest_method", "Flat"}, {"annual_rate", 12}}), QStringLiteral("Flat @ 12.00% p.a."));
        QCOMPARE(Docs::methodText({{"interest_method", "none"}, {"annual_rate", 12}}), QStringLiteral("No interest"));
        QCOMPARE(Docs::methodText({{"interest_method", "Reducing"}, {"annual_rate", 0.0001}}), QStringLiteral("No interest"));
        // The due date is stored with a time here, and the label must show the day alone.
        QCOMPARE(Docs::allocLabel({{"sequence_no", 3}, {"due_date", "2024-06-15 00:00:00"}}),
                 QStringLiteral("Installment #3 (due 2024-06-15)"));
        // Both quotes are escaped, and the currency is escaped inside money().
        QCOMPARE(Docs::esc(QStringLiteral("O'Neil & \"Sons\" <b>")),
                 QStringLiteral("O&#39;Neil &amp; &quot;Sons&quot; &lt;b&gt;"));
        Docs::Shop shop;
        shop.currency = QStringLiteral("<b>Tk</b>");
        QCOMPARE(Docs::money(shop, 5), QStringLiteral("&lt;b&gt;Tk&lt;/b&gt;&nbsp;5.00"));
    }

    // Overdue is worked out when the row is read, from three things: the due date is before today,
    // the stored status is not Paid, and at least about a cent is open. 100 less 99.99 leaves 0.01
    // and turns Overdue, while 0.009 open keeps the stored Partial.
    void rowStatusOfScheduleRows_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yesterday, a cent open") << docScheduleRow("Pending", -1, 100, 99.99) << "Overdue";
        QTest::newRow("yesterday, 0.009 open") << docScheduleRow("Partial", -1, 0.009, 0) << "Partial";
        // The due day itself still counts as in time, even with the full 100 open.
        QTest::newRow("today, all open") << docScheduleRow("Pending", 0, 100, 0) << "Pending";
        // A stored Paid wins over the figures: the row is five days past due with nothing paid,
        // yet stays Paid.
        QTest::newRow("stored paid, past due") << docScheduleRow("Paid", -5, 100, 0) << "Paid";
        // With a date that cannot be parsed there is nothing to compare with today, so the stored
        // status is kept. This row also has no amount_paid.
        QTest::newRow("unreadable date")
            << QVariantMap{{"status", "Pending"}, {"due_date", "soon"}, {"amount_due", 100}} << "Pending";
    }

    void rowStatusOfScheduleRows()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, expected);
        QCOMPARE(Docs::rowStatus(row), expected);
    }

    // The contract number's bars are the landed Code 39 encoder at one pixel a narrow
    // element: 16 pixels a character with start and stop, 4 + 5 pixels of quiet zone.
    void barcodeImageWidth_data()
    {
        // The kept column is the number of characters that reach the bars, not the length of the
        // text: IC_7 loses its underscore and keeps 3. When nothing is left, a single 0 is encoded
        // in its place, so "__" counts 1 and the image is not empty.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kept");
        QTest::newRow("ten characters") << "IC-2024-01" << 10;
        QTest::newRow("lower case encoded upper") << "ic-7" << 4;
        QTest::newRow("underscore dropped") << "IC_7" << 3;
        QTest::newRow("nothing encodable gives 0") << "__" << 1;
    }

    void barcodeImageWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, kept);
        const QImage img = Docs::code39Image(text, 28);
        // A character has six narrow elements of 1 pixel, three wide ones of 3 and a gap of 1,
        // which makes 16. No gap follows the stop character, so the 9 pixels of quiet zone add
        // only 8. IC-2024-01 gives 16 * 12 + 8 = 200.
        QCOMPARE(img.width(), 16 * (kept + 2) + 8);
        // 28 was asked for, and the image comes out 4 pixels higher.
        QCOMPARE(img.height(), 32);
        // Read halfway down the image: the left edge is quiet zone, and the first bar of the start
        // character begins exactly at pixel 4.
        QCOMPARE(img.pixelColor(0, 16), QColor(Qt::white));
        QCOMPARE(img.pixelColor(4, 16), QColor(Qt::black));
    }

    // Colours are chosen by the exact status text. The lower case "overdue" is not recognised and
    // gets the grey of an unknown status, an empty status is accepted, and an unknown one is still
    // escaped before it is printed between its non-breaking spaces.
    void badgeColours()
    {
        QVERIFY(Docs::badge(QStringLiteral("Completed")).contains(QStringLiteral("#dcfce7")));
        QVERIFY(Docs::badge(QStringLiteral("Overdue")).contains(QStringLiteral("#991b1b")));
        QVERIFY(Docs::badge(QStringLiteral("overdue")).contains(QStringLiteral("#e5e7eb")));
        QVERIFY(Docs::badge(QString()).contains(QStringLiteral("#374151")));
        QVERIFY(Docs::badge(QStringLiteral("<x>")).contains(QStringLiteral("&nbsp;&lt;x&gt;&nbsp;")));
    }

    // The A4 invoice of a running contract with one collection kept and one reversed.
    void contractInvoiceOnA4()
    {
        // The contract behind the figures below has a down payment of 200 and three installments
        // of 500, so 1,700 in total.
        const Dfx::DocContract d = Dfx::makeDocContract();
        QVERIFY(!d.contractId.isEmpty());
        const QString first = Dfx::collectDoc(d, 500, QStringLiteral("REF-1"));
        // 700 covers the second installment and 200 of the third. Its reversal has to give both
        // back, otherwise the page would show 2 of 3 paid and 300 outstanding.
        const QString second = Dfx::collectDoc(d, 700);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QString err;
        QVERIFY2(Fx::dm().reverseInstallmentPayment(second, &err), qPrintable(err));

        // Rendered after the reversal, because the invoice shows the contract as it stands now. A
        // receipt does the opposite and shows what stood when the money came in.
        const QString html = Docs::contractInvoiceHtml(d.contractId, Docs::Paper::A4);
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(html.contains(QStringLiteral(">INSTALLMENT INVOICE<")));
        // The name holds an apostrophe, an ampersand and a tag, so one string shows that the
        // characters HTML cares about are escaped. The next check makes sure the raw tag does not
        // turn up elsewhere on the page.
        QVERIFY(html.contains(QStringLiteral("Karim O&#39;Neil &amp; &lt;Sons&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<Sons>")));
        QVERIFY(html.contains(QStringLiteral("&lt;i&gt;TV &amp; Fridge&lt;/i&gt;")));
        QVERIFY(html.contains(QStringLiteral("Walton TV 32&quot; &lt;LED&gt;")));
        QVERIFY(html.contains(QStringLiteral("SN: SN-A1, SN-B2")));
        QVERIFY(html.contains(QStringLiteral(">2 pcs<")));
        QVERIFY(html.contains(QStringLiteral("\u09F3&nbsp;850.00")));
        QVERIFY(html.contains(QStringLiteral("Mobile: 01711-223344")));
        QVERIFY(!html.contains(QStringLiteral("Email: ")));
        // A shop without a logo prints no placeholder box where it would be.
        QVERIFY(!html.contains(QStringLiteral("LOGO")));
        QVERIFY(html.contains(QStringLiteral("3 \u00D7 \u09F3&nbsp;500.00")));
        QVERIFY(html.contains(QStringLiteral(">1 of 3<")));
        QVERIFY(html.contains(QStringLiteral("No interest")));
        // The contract was not linked to a sale, so the label is left out together with its value.
        // draftWithSaleLines shows the opposite case.
        QVERIFY(!html.contains(QStringLiteral("Sale Invoice:")));
        QVERIFY(html.contains(QStringLiteral("<b>Notes:</b> Deliver after 5 pm")));
        // Down 200 + the kept 500: 500 collected, 1,000 outstanding in red.
        QVERIFY(html.contains(QStringLiteral("\u09F3&nbsp;500.00")));
        // The colour is part of the searched text, so this finds the outstanding balance and not
        // just some 1,000.00 in the schedule.
        QVERIFY(html.contains(QStringLiteral("color:#b91c1c;\">\u09F3&nbsp;1,000.00")));
        // Only the kept collection is in the history.
        const QVariantMap kept = Fx::dm().getInstallmentPayment(first);
        const QVariantMap gone = Fx::dm().getInstallmentPayment(second);
        QVERIFY(html.contains(kept.value("receipt_no").toString()));
        QVERIFY(html.contains(QStringLiteral("REF-1")));
        // Were the reversed payment not found, its receipt number would be empty. contains() is
        // true for an empty string, so this check would then fail instead of passing without
        // testing anything.
        QVERIFY(!html.contains(gone.value("receipt_no").toString()));
        QVERIFY(html.contains(QStringLiteral("<img src=\"data:image/png;base64,")));
        QVERIFY(html.contains(d.contractNo));
        // Schedule total: 1,500 due, 500 paid, 1,000 left; the first row paid.
        QVERIFY(html.contains(QStringLiteral(">1,500.00<")));
        QVERIFY(html.contains(QStringLiteral("&nbsp;Paid&nbsp;")));
        // The first installment is past due, but the 500 has settled it, so the contract prints
        // Active. Without a collection it prints Overdue, as overdueStatusOfTheContract shows.
        QVERIFY(html.contains(QStringLiteral("&nbsp;Active&nbsp;")));
        // A5 is the same page.
        QCOMPARE(Dfx::withoutPrintTime(Docs::contractInvoiceHtml(d.contractId, Docs::Paper::A5)),
                 Dfx::withoutPrintTime(html));
    }

    // The roll shows the same contract in a narrow layout with labels of its own: S/N for SN, Tel
    // for Mobile, and a plain x instead of the multiplication sign.
    void contractInvoiceOnTheRoll()
    {
        const Dfx::DocContract d = Dfx::makeDocContract();
        QVERIFY(!Dfx::collectDoc(d, 500).isEmpty());
        const QString html = Docs::contractInvoiceHtml(d.contractId, Docs::Paper::Thermal80);
        QVERIFY(html.contains(QStringLiteral("width:264px;")));
        QVERIFY(html.contains(QStringLiteral(">INSTALLMENT INVOICE<")));
        QVERIFY(html.contains(QStringLiteral("Karim O&#39;Neil &amp; &lt;Sons&gt;")));
        QVERIFY(html.contains(QStringLiteral("S/N: SN-A1, SN-B2")));
        QVERIFY(html.contains(QStringLiteral(">Tel: 01711-223344<")));
        QVERIFY(html.contains(QStringLiteral(">EMI Payable:<")));
        QVERIFY(html.contains(QStringLiteral(">1,500.00<")));
        // The contract bears no interest, so the roll leaves the line out instead of printing a
        // zero.
        QVERIFY(!html.contains(QStringLiteral("Interest:")));
        // Amounts on the roll invoice stand without the currency sign. This differs from the
        // collection slip on the same paper, which prints it beside the main figures.
        QVERIFY(!html.contains(QStringLiteral("\u09F3")));
        QVERIFY(html.contains(QStringLiteral("Plan</span>: 3 x Monthly")));
        // Counting the status cells checks the whole schedule at once: the 500 settles exactly one
        // installment and leaves two. The brackets around the word keep longer texts from being
        // counted.
        QCOMPARE(html.count(QStringLiteral(">Paid<")), 1);
        QCOMPARE(html.count(QStringLiteral(">Pending<")), 2);
        QVERIFY(html.contains(QStringLiteral("Goods once sold not returnable.")));
        // The closing tags show that the page was written to its end.
        QVERIFY(html.endsWith(QStringLiteral("</body></html>")));
    }

    // A draft linked to a sale prints the sale's lines and is titled as a quotation.
    void draftWithSaleLines()
    {
        QVERIFY(If::addSale(QStringLiteral("S-DOC-1"), QStringLiteral("CUST-1")));
        // line_total, sale_qty and sale_unit_price are all 0, so the view has to fall back on qty
        // and unit_price: 12 * 100 = 1,200. The serial number is stored with spaces around it and
        // must come out trimmed.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                                        "serial_no, warranty_label, sale_qty, sale_unit_price, sale_unit_short) VALUES "
                                        "('S-DOC-1', 1, 'Fridge', 'FR-1', 12, 100, 0, ' SN9 ', ' 2 Years ', 0, 0, 'pcs')")));
        If::DraftTerms t = If::plainTerms({600, 600}, {If::daysFromToday(10), If::daysFromToday(40)});
        // The contract keeps a cart of its own as well. Only with both present can the test show
        // that the lines of the linked sale take its place.
        t.header.insert(QStringLiteral("items_json"), Dfx::docCartJson());
        QString err;
        const QString id = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        QVERIFY2(Fx::dm().linkInstallmentSale(id, QStringLiteral("S-DOC-1"), &err), qPrintable(err));

        // The loaded view is checked before the page, so a wrong figure can be traced to the
        // reading or to the layout.
        Docs::ContractView v;
        QVERIFY(Docs::loadContract(id, v));
        QCOMPARE(v.lines.size(), 1);
        QCOMPARE(v.lines[0].name, QStringLiteral("Fridge"));
        QCOMPARE(v.lines[0].qty, 12.0);
        QCOMPARE(v.lines[0].price, 100.0);
        QCOMPARE(v.lines[0].total, 1200.0);
        QCOMPARE(v.lines[0].serial, QStringLiteral("SN9"));
        QCOMPARE(v.status, QStringLiteral("Draft"));
        QCOMPARE(v.installmentAmount, 600.0);

        const QString a4 = Docs::contractInvoiceHtml(id, Docs::Paper::A4);
        QVERIFY(a4.contains(QStringLiteral("INSTALLMENT QUOTATION (DRAFT)")));
        QVERIFY(a4.contains(QStringLiteral("Sale Invoice:")));
        // Walton comes from the contract's cart, and its absence shows that the cart is not
        // printed next to the sale's lines.
        QVERIFY(!a4.contains(QStringLiteral("Walton")));
        // With no collections the heading goes too, so no empty table is left.
        QVERIFY(!a4.contains(QStringLiteral("Collection History")));
        // The title on the roll is shorter, without the "(DRAFT)" of the A4 page.
        QVERIFY(Docs::contractInvoiceHtml(id, Docs::Paper::Thermal80).contains(QStringLiteral(">INSTALLMENT QUOTATION<")));
    }

    // Receipts of the first and second collection, before and after the second is reversed:
    // each says what stood when it was received, and the first never changes.
    void receiptsStayAsHandedOver()
    {
        const Dfx::DocContract d = Dfx::makeDocContract();
        const QString first = Dfx::collectDoc(d, 500, QStringLiteral("REF-1"));
        QVERIFY(!first.isEmpty());
        // The slip is later compared character by character without removing a print time, so
        // nothing on it may depend on when it is printed. The boxed page does carry that time and
        // is compared without it.
        const QString slip1 = Docs::collectionReceiptHtml(first, Docs::Paper::Thermal80);
        const QString boxed1 = Dfx::withoutPrintTime(Docs::collectionReceiptHtml(first, Docs::Paper::A5));
        QVERIFY(slip1.contains(QStringLiteral(">INSTALLMENT RECEIPT<")));
        QVERIFY(slip1.contains(QStringLiteral(">RECEIVED:<")));
        QVERIFY(slip1.contains(QStringLiteral(">\u09F3&nbsp;500.00<")));
        QVERIFY(slip1.contains(QStringLiteral("Installment #1 (due ")));
        QVERIFY(slip1.contains(QStringLiteral("Reference</span>: REF-1")));
        // The total of 1,700 is 200 down plus 3 * 500. Paid so far is 200 + 500 = 700, which
        // leaves 1,000.
        QVERIFY(slip1.contains(QStringLiteral(">1,700.00<")));   // total payable
        QVERIFY(slip1.contains(QStringLiteral(">700.00<")));     // paid so far
        QVERIFY(slip1.contains(QStringLiteral(">\u09F3&nbsp;1,000.00<")));
        QVERIFY(slip1.contains(QStringLiteral("1 of 3 paid")));
        // The 500 settled the first installment in full, so the next one due is the second, 20
        // days from now and still open in full.
        QVERIFY(slip1.contains(QStringLiteral("Next Due</span>: %1 (500.00)").arg(If::daysFromToday(20).toString(Qt::ISODate))));
        QVERIFY(!slip1.contains(QStringLiteral("REVERSED")));
        QVERIFY(boxed1.contains(QStringLiteral("TOTAL RECEIVED")));
        QVERIFY(boxed1.contains(QStringLiteral("Cash &nbsp; Ref: REF-1")));
        QVERIFY(boxed1.contains(QStringLiteral("color:#b91c1c;\">\u09F3&nbsp;1,000.00")));
        // A4 and A5 share the boxed layout, which is why later checks use either of them.
        QCOMPARE(Dfx::withoutPrintTime(Docs::collectionReceiptHtml(first, Docs::Paper::A4)), boxed1);

        const QString second = Dfx::collectDoc(d, 700);
        QVERIFY(!second.isEmpty());
        // The second collection has changed the contract's balance, but the first receipt must not
        // follow it. Its figures are built up to its own collection and not read from what the
        // contract holds today.
        QCOMPARE(Docs::collectionReceiptHtml(first, Docs::Paper::Thermal80), slip1);
        QCOMPARE(Dfx::withoutPrintTime(Docs::collectionReceiptHtml(first, Docs::Paper::A5)), boxed1);
        const QString slip2 = Docs::collectionReceiptHtml(second, Docs::Paper::Thermal80);
        // Now 200 + 500 + 700 = 1,400 is paid and 300 is left. The 700 fills the second
        // installment and puts 200 into the third, so 2 of 3 are paid and the next due amount is
        // the 300 still open.
        QVERIFY(slip2.contains(QStringLiteral(">1,400.00<")));
        QVERIFY(slip2.contains(QStringLiteral(">\u09F3&nbsp;300.00<")));
        QVERIFY(slip2.contains(QStringLiteral("2 of 3 paid")));
        QVERIFY(slip2.contains(QStringLiteral("(300.00)")));
        // This collection was made without a reference, so the line is missing altogether.
        QVERIFY(!slip2.contains(QStringLiteral("Reference")));

        QString err;
        QVERIFY2(Fx::dm().reverseInstallmentPayment(second, &err), qPrintable(err));
        QCOMPARE(Docs::collectionReceiptHtml(first, Docs::Paper::Thermal80), slip1);
        // The reversed one keeps its figures and says it was reversed, on both layouts.
        QString reversedSlip = Docs::collectionReceiptHtml(second, Docs::Paper::Thermal80);
        QVERIFY(reversedSlip.contains(QStringLiteral("*** REVERSED ***")));
        QVERIFY(reversedSlip.contains(QStringLiteral("This collection was reversed on ")));
        // The pattern takes out the banner, the line with the reversal date and the rule of dashes
        // below them. What remains must equal the slip printed before the reversal. remove()
        // changes the string itself, so the banner has to be checked before this.
        QCOMPARE(reversedSlip.remove(QRegularExpression(QStringLiteral("<div[^>]*>\\*\\*\\* REVERSED.*?</div><div[^>]*>[^<]*</div>"
                                                                       "<div[^>]*>-+</div>"))),
                 slip2);
        const QString reversedBoxed = Docs::collectionReceiptHtml(second, Docs::Paper::A4);
        QVERIFY(reversedBoxed.contains(QStringLiteral(">REVERSED<")));
        QVERIFY(reversedBoxed.contains(QStringLiteral("\u09F3&nbsp;300.00")));
    }

    // An earlier collection reversed after a later one was received still counts on the
    // later receipt; one reversed before it does not.
    void earlierReversalCountsByWhenItHappened()
    {
        const Dfx::DocContract d = Dfx::makeDocContract();
        const QString first = Dfx::collectDoc(d, 500);
        const QString second = Dfx::collectDoc(d, 500);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // Both collections were made within moments of each other, too close to tell their order
        // from that of the reversal. Setting the times by hand puts the first on 1 January and the
        // second on 2 January 2024, and the reversal below happens after both.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_payments SET created_at=? WHERE payment_id=?"),
                         {QStringLiteral("2024-01-01 10:00:00"), first}));
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_payments SET created_at=? WHERE payment_id=?"),
                         {QStringLiteral("2024-01-02 10:00:00"), second}));
        QString err;
        QVERIFY2(Fx::dm().reverseInstallmentPayment(first, &err), qPrintable(err));

        Docs::ReceiptView r;
        QVERIFY(Docs::loadReceipt(second, r));
        QVERIFY(!r.reversed);
        // When the second was received the first still stood: 200 + 500 + 500 = 1,200, which
        // leaves 500 of 1,700 and two installments paid.
        QCOMPARE(r.collectedThrough, 1200.0);
        QCOMPARE(r.outstandingAfter, 500.0);
        QCOMPARE(r.paidRowsAfter, 2);

        // Had the second been received after the reversal, the first would not count.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_payments SET created_at='2999-01-01 00:00:00' WHERE payment_id=?"),
                         {second}));
        Docs::ReceiptView later;
        QVERIFY(Docs::loadReceipt(second, later));
        QCOMPARE(later.collectedThrough, 700.0);
        QCOMPARE(later.paidRowsAfter, 1);
        QCOMPARE(later.nextDueAmount, 500.0);

        // The first one's own receipt counts itself.
        Docs::ReceiptView own;
        // A receipt counts its own amount even though it is reversed, giving 200 + 500. The second
        // one now lies later and adds nothing.
        QVERIFY(Docs::loadReceipt(first, own));
        QVERIFY(own.reversed);
        QCOMPARE(own.collectedThrough, 700.0);
    }

    // One collection of 1,500 closes three installments, so it is split into three allocations and
    // there is no next due date. The zero balance turns from red to green, and the contract
    // becomes Completed.
    void lastCollectionIsFullyPaid()
    {
        const Dfx::DocContract d = Dfx::makeDocContract();
        const QString all = Dfx::collectDoc(d, 1500);
        QVERIFY(!all.isEmpty());
        Docs::ReceiptView r;
        QVERIFY(Docs::loadReceipt(all, r));
        QCOMPARE(r.paidRowsAfter, 3);
        QCOMPARE(r.totalRows, 3);
        QVERIFY(r.nextDue.isEmpty());
        QCOMPARE(r.allocs.size(), 3);
        QVERIFY(Docs::collectionReceiptHtml(all, Docs::Paper::Thermal80).contains(QStringLiteral("** FULLY PAID **")));
        const QString boxed = Docs::collectionReceiptHtml(all, Docs::Paper::A5);
        QVERIFY(boxed.contains(QStringLiteral("color:#15803d;\">FULLY PAID")));
        QVERIFY(boxed.contains(QStringLiteral("color:#15803d;\">\u09F3&nbsp;0.00")));
        // Completed now: the invoice keeps the stored status.
        QVERIFY(Docs::contractInvoiceHtml(d.contractId, Docs::Paper::A4).contains(QStringLiteral("&nbsp;Completed&nbsp;")));
    }

    // An overdue installment turns an Active contract's printed status to Overdue.
    void overdueStatusOfTheContract()
    {
        // Nothing is collected, so the first installment stays open past its due date. Only the
        // status worked out for printing changes; the stored one is still Active.
        const Dfx::DocContract d = Dfx::makeDocContract();
        Docs::ContractView v;
        QVERIFY(Docs::loadContract(d.contractId, v));
        QCOMPARE(v.c.value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(v.status, QStringLiteral("Overdue"));
        QCOMPARE(v.paidRows, 0);
    }

    // What the current branch view cannot read is not printed.
    void nothingOutsideTheBranchView()
    {
        const Dfx::DocContract d = Dfx::makeDocContract();
        const QString pay = Dfx::collectDoc(d, 500);
        QVERIFY(!pay.isEmpty());
        // An unknown id gives an empty string, not a page with blank fields. A record of another
        // branch gives the same, so the two cannot be told apart from the result.
        QVERIFY(Docs::contractInvoiceHtml(QStringLiteral("IC-none"), Docs::Paper::A4).isEmpty());
        QVERIFY(Docs::collectionReceiptHtml(QStringLiteral("IP-none"), Docs::Paper::A5).isEmpty());
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        QVERIFY(Docs::contractInvoiceHtml(d.contractId, Docs::Paper::A4).isEmpty());
        QVERIFY(Docs::collectionReceiptHtml(pay, Docs::Paper::Thermal80).isEmpty());
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().mainBranch));
        // Back in its own branch the contract prints again. This shows that the empty results came
        // from the branch and not from a lost record.
        QVERIFY(!Docs::contractInvoiceHtml(d.contractId, Docs::Paper::A4).isEmpty());
    }

    // The papers go through the table as int, so the enum does not have to be known to Qt's
    // meta-type system. The setting is matched exactly: only "thermal80" selects the roll, while
    // "thermal58" and "Thermal80" give A4 for the invoice and A5 for the receipt.
    void defaultPapersFollowTheShop_data()
    {
        QTest::addColumn<QString>("invoiceType");
        QTest::addColumn<int>("invoice");
        QTest::addColumn<int>("receipt");
        QTest::newRow("a4") << "a4" << int(Docs::Paper::A4) << int(Docs::Paper::A5);
        QTest::newRow("thermal80") << "thermal80" << int(Docs::Paper::Thermal80) << int(Docs::Paper::Thermal80);
        QTest::newRow("thermal58 is no roll here") << "thermal58" << int(Docs::Paper::A4) << int(Docs::Paper::A5);
        QTest::newRow("other case") << "Thermal80" << int(Docs::Paper::A4) << int(Docs::Paper::A5);
    }

    void defaultPapersFollowTheShop()
    {
        QFETCH(QString, invoiceType);
        QFETCH(int, invoice);
        QFETCH(int, receipt);
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("invoice_type"), invoiceType));
        QCOMPARE(int(Docs::defaultInvoicePaper()), invoice);
        QCOMPARE(int(Docs::defaultReceiptPaper()), receipt);
    }

    void logoScaledToItsSide()
    {
        QTemporaryDir dir;
        const QString wide = dir.filePath(QStringLiteral("wide.png"));
        const QString small = dir.filePath(QStringLiteral("small.png"));
        // Only the dimensions matter here, so the pixels are left unfilled.
        QImage(500, 250, QImage::Format_RGB32).save(wide);
        QImage(40, 40, QImage::Format_RGB32).save(small);
        // Decodes the data URI back into an image, so the size measured is that of the embedded
        // picture and not of the file it came from.
        const auto sizeOf = [](const QString& uri) {
            const QByteArray b64 = uri.mid(QStringLiteral("data:image/png;base64,").size()).toLatin1();
            return QImage::fromData(QByteArray::fromBase64(b64), "PNG").size();
        };
        // The longer side is brought down to the limit and the shape is kept: 500 x 250 becomes 64
        // x 32. A picture already within the limit is not enlarged, so 40 x 40 stays. A missing
        // file gives an empty string.
        QCOMPARE(sizeOf(Docs::logoDataUri(wide, 64)), QSize(64, 32));
        QCOMPARE(sizeOf(Docs::logoDataUri(small, 64)), QSize(40, 40));
        QVERIFY(Docs::logoDataUri(dir.filePath(QStringLiteral("none.png")), 64).isEmpty());
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("shop_logo"), wide));
        // The same scaling reached through the stored setting, with 48 as the limit: 500 x 250
        // becomes 48 x 24.
        QCOMPARE(sizeOf(Docs::loadShop(48).logoUri), QSize(48, 24));
    }

    void shopBlockVariants()
    {
        // The shop is filled in by hand, so the blocks are tested without stored settings, and a
        // field left empty here is one a shop has not entered.
        Docs::Shop s;
        s.name = QStringLiteral("A & B");
        s.phone = QStringLiteral("017");
        QString head = Docs::headerBlockA4(s);
        QVERIFY(head.contains(QStringLiteral(">Mobile: 017</div>")));
        QVERIFY(head.contains(QStringLiteral(">A &amp; B<")));
        s.phone.clear();
        head = Docs::headerBlockA4(s);
        // Without contact details the styled lines must disappear as a whole. Searching for their
        // style finds an empty element that a search for the text would miss.
        QVERIFY(!head.contains(QStringLiteral("line-height:1.4")));
        QVERIFY(!head.contains(QStringLiteral("color:#333")));
        // The header only places the URI in the tag. With no logo size set it writes a width and
        // leaves the height out; once the size is known, 64 x 32 at a width of 60 gives a height
        // of 30.
        s.logoUri = QStringLiteral("data:image/png;base64,AAAA");
        QVERIFY(Docs::headerBlockA4(s).contains(QStringLiteral("<img src=\"data:image/png;base64,AAAA\" width=\"60\"")));
        s.logoSize = QSize(64, 32);
        QVERIFY(Docs::headerBlockA4(s).contains(QStringLiteral("width=\"60\" height=\"30\"")));
        const QString thermal = Docs::thermalHead(s, QStringLiteral("T"));
        // The rule is 32 dashes long. count() also counts overlapping matches, so two longer rules
        // would give more than 2.
        QCOMPARE(thermal.count(QStringLiteral("--------------------------------")), 2);
        QVERIFY(!thermal.contains(QStringLiteral("Tel: ")));
        QVERIFY(thermal.contains(QStringLiteral("height=\"36\"")));
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below. Without that include the test would not link.
ORVANE_TEST_MAIN(TstInstallmentDocs)
#include "tst_installmentdocs.moc"
