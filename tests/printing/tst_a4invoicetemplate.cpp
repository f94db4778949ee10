/*
 * Checks the A4 invoice pages by rendering them to HTML and searching the text for captions,
 * amounts and styles, so a change in markup can fail a test even when the figures are right. Small
 * builders supply invoice lines and PNG data URIs, and the probes pull the totals block and the
 * status badge out of a page. The slots share one test database with a signed-in owner, prepared
 * once before them; the template choice and the item lookup read from it.
 */
#include "pages/printing/a4invoicetemplate.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "support/htmlprobe.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

// A4Invoice's Doc, Line and num share their names with other print modules' (the test
// files of this folder compile together), so they are written out in full.
using A4Invoice::currentTemplate;
using A4Invoice::fitImg;
using A4Invoice::keyClassic;
using A4Invoice::keyModern;
using A4Invoice::lookupItem;
using A4Invoice::previewHtml;
using A4Invoice::renderModern;
using A4Invoice::round2;
using A4Invoice::sampleBarcodeUri;
using A4Invoice::sampleDoc;
using SqlTest::exec;

namespace {

using HtmlProbe::Pairs;
using HtmlProbe::valueOf;

// Caption and amount of every row of the invoice's totals block.
Pairs invoiceTotals(const QString& html)
{
    // Both cells must be right-aligned and hold plain text only: [^<]* stops at the first tag, so
    // a row whose amount is wrapped in bold drops out of the result. A caption without a row is
    // reported by valueOf as "<absent>".
    static const QRegularExpression re(
        QStringLiteral("<tr><td align='right'[^>]*>([^<]*)</td><td align='right'[^>]*>([^<]*)</td></tr>"));
    return HtmlProbe::capturedPairs(html, re);
}

QString badgeOf(const QString& html)
{
    // The badge is recognised by its padding style alone. Without a match captured(1) is an empty
    // string, which fails the comparison in the calling test.
    static const QRegularExpression re(QStringLiteral("padding:4px 14px;'>([^<]*)</td>"));
    return re.match(html).captured(1);
}

// Encodes a real PNG of the given size, because fitImg has to decode the picture to learn its
// proportions.
QString pngUri(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    // QBuffer writes straight into png, so the bytes are complete for the base64 step as soon as
    // save returns.
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Leaving out the unit gives a null string, which the modern page prints as "pcs".
A4Invoice::Line line(double qty, double price, double vat, const QString& unit = QString())
{
    A4Invoice::Line l;
    l.name = QStringLiteral("Thing");
    l.unit = unit;
    l.qty = qty;
    l.price = price;
    l.vatPct = vat;
    return l;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order they are declared. A slot ending
// in _data feeds its rows to the slot of the same name without the suffix, so the two must be
// renamed together.
class TstA4InvoiceTemplate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        // A failure here ends the whole run, as Qt Test skips the remaining slots when
        // initTestCase fails. The branch has to be known before a branch setting is stored.
        QVERIFY(DatabaseManager::instance().currentBranchId() > 0);
        // Two decimals: the amounts below read as on a shop with a two-decimal currency.
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("currency"), QStringLiteral("USD")));
        // The currency text of a document is only a label beside the amount: the sample prints OMR
        // and is still expected with two decimals.
        DatabaseManager::instance().setCurrencySymbol(QStringLiteral("USD"));
    }

    void modernPreviewOfTheSample()
    {
        const QString html = previewHtml(QStringLiteral("modern"));
        const Pairs t = invoiceTotals(html);
        // The six line amounts 27.50, 9.60, 4.40, 1.80, 2.50 and 8.00 add up to 53.80. VAT of 4.13
        // + 1.44 makes 5.57, so the other four lines add none. The total is 59.37, and 50.00 paid
        // leaves 9.37 due.
        QCOMPARE(valueOf(t, QStringLiteral("Subtotal")), QStringLiteral("53.80 OMR"));
        QCOMPARE(valueOf(t, QStringLiteral("Vat/tax")), QStringLiteral("5.57 OMR"));
        // Without a discount the row is left out entirely, not printed as zero.
        QCOMPARE(valueOf(t, QStringLiteral("Discount")), QStringLiteral("<absent>"));
        QCOMPARE(valueOf(t, QStringLiteral("Total Amount")), QStringLiteral("59.37 OMR"));
        QCOMPARE(valueOf(t, QStringLiteral("Paid Amount")), QStringLiteral("50.00 OMR"));
        QCOMPARE(valueOf(t, QStringLiteral("Amount Due")), QStringLiteral("9.37 OMR"));
        QCOMPARE(badgeOf(html), QStringLiteral("PAYMENT DUE"));
        QVERIFY(html.contains(QStringLiteral("color:#c62828; font-weight:700; font-size:9pt")));
        // Line VAT and totals: 5 x 5.5 at 15 % and 3 x 3.2 at 15 %.
        QVERIFY(html.contains(QStringLiteral(">4.13</td>")));
        // 27.50 plus 4.125 VAT is 31.625, shown as 31.63; the second line gives 9.60 + 1.44 =
        // 11.04.
        QVERIFY(html.contains(QStringLiteral(">31.63</td>")));
        QVERIFY(html.contains(QStringLiteral(">1.44</td>")));
        QVERIFY(html.contains(QStringLiteral(">11.04</td>")));
        // Six sample lines of seven bordered cells give 42. A new column, or the same border style
        // used elsewhere on the page, changes this count.
        QCOMPARE(html.count(QStringLiteral("border:1px solid #d5dbe6")), 6 * 7);
        QVERIFY(html.contains(QStringLiteral("Invoice Number #INV-0008")));
        QVERIFY(html.contains(QStringLiteral("Invoice Date: 2026-11-29")));
        QVERIFY(html.contains(QStringLiteral(">INVOICE TO:<")));
        // The shop name appears twice, once as written and once in capitals.
        QVERIFY(html.contains(QStringLiteral(">Your Business Name</div>")));
        QVERIFY(html.contains(QStringLiteral(">YOUR BUSINESS NAME</span>")));
        // This is the size of the 290 x 36 sample barcode fitted to a width of 190: 36 x 190 / 290
        // is 23.6, cut to 23.
        QVERIFY(html.contains(QStringLiteral("width=\"190\" height=\"23\"")));
        QVERIFY(html.contains(QStringLiteral("Just wanted to say thank you for your purchase.")));
        QVERIFY(html.contains(QStringLiteral("Customer Signature")));
    }

    void classicPreviewOfTheSample()
    {
        const QString html = previewHtml(QStringLiteral("classic"));
        // These are line amounts before VAT. QVERIFY2 prints the amount that is missing, which a
        // plain QVERIFY in a loop would not tell.
        for (const char* sub : {"27.50", "9.60", "4.40", "1.80", "2.50", "8.00"})
            QVERIFY2(html.contains(QStringLiteral(">%1</td>").arg(QLatin1String(sub))), sub);
        QVERIFY(html.contains(QStringLiteral("<td>Subtotal</td><td align='right'>53.80</td>")));
        // The classic page adds no VAT, so its net total equals the subtotal and 53.80 - 50.00
        // leaves 3.80, where the modern page shows 9.37 for the same document.
        QVERIFY(html.contains(QStringLiteral("<b>Net Total</b></td><td align='right'><b>53.80</b>")));
        QVERIFY(html.contains(QStringLiteral("<td>Total Paid</td><td align='right'>50.00</td>")));
        QVERIFY(html.contains(QStringLiteral("<b>3.80</b>")));
        QVERIFY(!html.contains(QStringLiteral("OMR")));
    }

    // previewHtml compares the key as it stands, without trimming or folding case, and any other
    // key here gives the classic page. Tidying a stored value is the work of currentTemplate.
    void onlyTheExactModernKeyGivesTheModernPage_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("modern");
        QTest::newRow("modern") << QStringLiteral("modern") << true;
        QTest::newRow("capital M") << QStringLiteral("Modern") << false;
        QTest::newRow("blanks around") << QStringLiteral(" modern ") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("classic") << QStringLiteral("classic") << false;
    }
    void onlyTheExactModernKeyGivesTheModernPage()
    {
        QFETCH(QString, key);
        QFETCH(bool, modern);
        const QString html = previewHtml(key);
        // Each caption belongs to one of the two pages, so checking both also catches a page that
        // is blank or mixes them.
        QCOMPARE(html.contains(QStringLiteral("Total Amount")), modern);
        QCOMPARE(html.contains(QStringLiteral("Current Due")), !modern);
    }

    // A stored value is trimmed and lower-cased before it is compared, and an unknown or empty one
    // falls back to classic.
    void currentTemplateFollowsTheBranchSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper case with blanks") << QStringLiteral("  MODERN ") << QStringLiteral("modern");
        QTest::newRow("modern") << QStringLiteral("modern") << QStringLiteral("modern");
        QTest::newRow("classic") << QStringLiteral("classic") << QStringLiteral("classic");
        QTest::newRow("other word") << QStringLiteral("fancy") << QStringLiteral("classic");
        QTest::newRow("empty") << QString() << QStringLiteral("classic");
    }
    void currentTemplateFollowsTheBranchSetting()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // Each row overwrites the setting in the shared database and nothing restores it. The
        // later slots don't depend on it, since they call the modern renderer or the helpers
        // directly.
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("a4_invoice_template"), stored));
        QCOMPARE(currentTemplate(), expected);
        QCOMPARE(keyModern(), QStringLiteral("modern"));
        QCOMPARE(keyClassic(), QStringLiteral("classic"));
    }

    void round2GoesHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("expected");
        // 1.005 is held in binary as slightly less than 1.005, so multiplying by 100 and rounding
        // would give 1.00. This row needs a rounding that makes up for that.
        QTest::newRow("1.005") << 1.005 << 1.01;
        QTest::newRow("2.675") << 2.675 << 2.68;
        // 4.125 is exact in binary and therefore a true tie: rounding half to even would give
        // 4.12. The negative row rules out rounding ties upwards, which would give -4.12.
        QTest::newRow("4.125") << 4.125 << 4.13;
        QTest::newRow("-4.125") << -4.125 << -4.13;
        QTest::newRow("0.004") << 0.004 << 0.0;
        QTest::newRow("-1.234") << -1.234 << -1.23;
    }
    void round2GoesHalfAwayFromZero()
    {
        QFETCH(double, v);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a small relative difference, but against 0.0 only an exact zero
        // passes.
        QCOMPARE(round2(v), expected);
    }

    void fitImgShrinksNeverEnlarges_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("size");
        // Twice the 220 x 82 box in both directions, so it is halved exactly.
        QTest::newRow("440x164") << pngUri(440, 164) << QStringLiteral("width=\"220\" height=\"82\"");
        QTest::newRow("100x40 stays") << pngUri(100, 40) << QStringLiteral("width=\"100\" height=\"40\"");
        // The width sets the scale: 10 x 220 / 1000 is 2.2, cut to 2. In the next row 1 x 220 /
        // 1000 is 0.22, which would be cut to 0, so the height is held at 1 or more.
        QTest::newRow("1000x10") << pngUri(1000, 10) << QStringLiteral("width=\"220\" height=\"2\"");
        QTest::newRow("1000x1") << pngUri(1000, 1) << QStringLiteral("width=\"220\" height=\"1\"");
        // When no picture can be decoded from the URI the tag takes the full size of the box. The
        // two rows after it reach the same result with no comma to split at, and with nothing
        // before the comma.
        QTest::newRow("no decode") << QStringLiteral("data:image/png;base64,AAAA")
                                   << QStringLiteral("width=\"220\" height=\"82\"");
        QTest::newRow("no comma") << QStringLiteral("data:image/png") << QStringLiteral("width=\"220\" height=\"82\"");
        QTest::newRow("comma first") << QStringLiteral(",abc") << QStringLiteral("width=\"220\" height=\"82\"");
    }
    void fitImgShrinksNeverEnlarges()
    {
        QFETCH(QString, uri);
        QFETCH(QString, size);
        const QString img = fitImg(uri, 220, 82);
        // The size stands near the end of the tag, so the message shows only the last 60
        // characters and not the long image data.
        QVERIFY2(img.contains(size), qPrintable(img.right(60)));
        QVERIFY(img.startsWith(QStringLiteral("<img src=\"") + uri + QLatin1Char('"')));
        // An empty URI gives no tag at all, unlike one that cannot be decoded.
        QCOMPARE(fitImg(QString(), 220, 82), QString());
    }

    // The limit is 0.005, where rounding to two decimals first shows 0.01, so the badge never says
    // PAID beside an amount above zero or PAYMENT DUE beside 0.00. Overpayment, 10 - 15 = -5, is
    // shown as 0.00 due.
    void badgeAndDueFollowWhatIsOwed_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("due");
        QTest::newRow("nothing at all") << 0.0 << 0.0 << QStringLiteral("PAID") << QStringLiteral("0.00");
        QTest::newRow("paid more than the total") << 10.0 << 15.0 << QStringLiteral("PAID") << QStringLiteral("0.00");
        QTest::newRow("due of exactly 0.005") << 0.005 << 0.0 << QStringLiteral("PAYMENT DUE") << QStringLiteral("0.01");
        QTest::newRow("due of 0.0049") << 0.0049 << 0.0 << QStringLiteral("PAID") << QStringLiteral("0.00");
    }
    void badgeAndDueFollowWhatIsOwed()
    {
        QFETCH(double, price);
        QFETCH(double, paid);
        QFETCH(QString, badge);
        QFETCH(QString, due);
        A4Invoice::Doc d;
        // A price of 0 adds no line, so the first row renders a document without any lines.
        if (price > 0)
            d.lines.append(line(1, price, 0));
        d.paid = paid;
        const QString html = renderModern(d);
        QCOMPARE(badgeOf(html), badge);
        // The document has no currency text here, so the expected amounts are bare numbers.
        QCOMPARE(valueOf(invoiceTotals(html), QStringLiteral("Amount Due")), due);
    }

    // The one line is 2 x 5 = 10, so the totals are 10 - 0.0049 = 9.9951, 10 - 0.005 = 9.995 and
    // 10 + 2 = 12. Only a discount of at least 0.005 gets a row of its own.
    void discountRowAndTotal_data()
    {
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("total");
        QTest::newRow("0.0049: no row, still subtracted") << 0.0049 << false << QStringLiteral("9.9951");
        QTest::newRow("0.005: a row") << 0.005 << true << QStringLiteral("9.995");
        QTest::newRow("negative: no row, raises the total") << -2.0 << false << QStringLiteral("12");
    }
    void discountRowAndTotal()
    {
        QFETCH(double, discount);
        QFETCH(bool, row);
        QFETCH(QString, total);
        A4Invoice::Doc d;
        d.lines.append(line(2, 5, 0));
        d.discount = discount;
        const Pairs t = invoiceTotals(renderModern(d));
        QCOMPARE(valueOf(t, QStringLiteral("Discount")) != QStringLiteral("<absent>"), row);
        // The expected figure goes through num as well, so both sides are rounded and formatted in
        // the same way.
        QCOMPARE(valueOf(t, QStringLiteral("Total Amount")), A4Invoice::num(total.toDouble()));
    }

    void recordTextsAreShownLiterally()
    {
        A4Invoice::Doc d;
        d.shopName = QStringLiteral("A & <B> \"C\"");
        d.partyName = QStringLiteral("<script>x</script>");
        d.partyLabel = QStringLiteral("Supplier:");
        d.paidLabel = QStringLiteral("Paid <now>");
        d.currency = QStringLiteral("  OMR ");
        d.footer = QStringLiteral("  thanks & bye  ");
        // A negative VAT rate counts as zero: 10 + 2 x 1 gives the 12.00 checked below, where -5 %
        // would have made it 11.50.
        d.lines.append(line(1, 10, -5));
        d.lines.last().name = QStringLiteral("Bolt <M8>");
        d.lines.append(line(2, 1, 0, QStringLiteral("kg")));
        const QString html = renderModern(d);
        // The search is case-sensitive, so a lower-case <b> from the template itself does not
        // disturb it.
        QVERIFY(!html.contains(QStringLiteral("<B>")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        QVERIFY(!html.contains(QStringLiteral("<M8>")));
        QVERIFY(html.contains(QStringLiteral("A &amp; &lt;B&gt; &quot;C&quot;")));
        QVERIFY(html.contains(QStringLiteral("Bolt &lt;M8&gt;")));
        QVERIFY(html.contains(QStringLiteral(">SUPPLIER:<")));
        QVERIFY(html.contains(QStringLiteral("Supplier Signature")));
        // The caption is cut from the raw HTML and so has to be looked up in its escaped form. The
        // amount also shows that the blanks around the currency text are trimmed.
        QCOMPARE(valueOf(invoiceTotals(html), QStringLiteral("Paid &lt;now&gt;")), QStringLiteral("0.00 OMR"));
        QCOMPARE(valueOf(invoiceTotals(html), QStringLiteral("Total Amount")), QStringLiteral("12.00 OMR"));
        QVERIFY(html.contains(QStringLiteral(">thanks &amp; bye</td>")));
        QVERIFY(html.contains(QStringLiteral(">pcs</td>")));
        QVERIFY(html.contains(QStringLiteral(">kg</td>")));
        // With no heading set, the page falls back to "Invoice Number".
        QVERIFY(html.contains(QStringLiteral("Invoice Number #")));

        // The signature caption changes to Supplier only for the exact text "Supplier:". A leading
        // blank or a small first letter gives Customer.
        d.partyLabel = QStringLiteral(" Supplier:");
        QVERIFY(renderModern(d).contains(QStringLiteral("Customer Signature")));
        d.partyLabel = QStringLiteral("supplier:");
        QVERIFY(renderModern(d).contains(QStringLiteral("Customer Signature")));
        d.heading = QStringLiteral("Purchase Number");
        d.invoiceNo = QStringLiteral("P-7");
        QVERIFY(renderModern(d).contains(QStringLiteral("Purchase Number #P-7")));
    }

    // The VAT is overwritten on every call, while the unit is filled only when the caller's text
    // is blank. The value 99 is set beforehand so that a VAT left unwritten would show.
    void lookupItemFillsVatAndBlankUnitOnly()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Kilogram Print Test', ' kg ')")));
        // The unit was inserted just before, so the highest id is taken to be its own.
        const int unitId = SqlTest::scalar(QStringLiteral("SELECT MAX(id) FROM units")).toInt();
        const int withUnit = BranchFixture::addItem(QStringLiteral("Rice"));
        const int noUnit = BranchFixture::addItem(QStringLiteral("Loose"));
        QVERIFY(exec(QStringLiteral("UPDATE items SET vat_percent=15, unit_id=? WHERE id=?"), {unitId, withUnit}));
        // A NULL rate has to be read as 0, and the unit id 0 stands for an item without a unit.
        QVERIFY(exec(QStringLiteral("UPDATE items SET vat_percent=NULL, unit_id=0 WHERE id=?"), {noUnit}));

        // A single blank counts as empty, so the stored ' kg ' replaces it, trimmed to "kg".
        QString unit = QStringLiteral(" ");
        double vat = 99;
        lookupItem(withUnit, unit, vat);
        QCOMPARE(vat, 15.0);
        QCOMPARE(unit, QStringLiteral("kg"));

        // A text that is not blank is kept exactly, including its leading blank.
        unit = QStringLiteral(" box");
        lookupItem(withUnit, unit, vat);
        QCOMPARE(unit, QStringLiteral(" box"));

        unit = QString();
        vat = 99;
        lookupItem(noUnit, unit, vat);
        QCOMPARE(vat, 0.0);
        QCOMPARE(unit, QString());

        unit = QStringLiteral("untouched");
        vat = 99;
        // With id 0 the VAT is still reset to 0. The call after it uses an id that is expected to
        // match no item, and the unit must survive both.
        lookupItem(0, unit, vat);
        QCOMPARE(vat, 0.0);
        QCOMPARE(unit, QStringLiteral("untouched"));
        lookupItem(999999, unit, vat);
        QCOMPARE(unit, QStringLiteral("untouched"));
    }

    void sampleBarcodeIsTheSameStripePatternEveryTime()
    {
        const QString uri = sampleBarcodeUri();
        QVERIFY(uri.startsWith(QStringLiteral("data:image/png;base64,")));
        QCOMPARE(sampleBarcodeUri(), uri);
        QImage img;
        QVERIFY(img.loadFromData(QByteArray::fromBase64(uri.mid(uri.indexOf(QLatin1Char(',')) + 1).toLatin1())));
        QCOMPARE(img.size(), QSize(290, 36));
        // Each pair is the first column of a bar and its width in pixels, read along row 10.
        QList<std::pair<int, int>> bars;
        for (int x = 0; x < img.width(); ++x) {
            const bool black = qGray(img.pixel(x, 10)) < 128;
            // A black pixel opens a new bar unless it directly follows the last one. Columns 0 and
            // 1 give {0, 2}; at column 4 the last bar ended at 0 + 2 = 2, so {4, 1} begins.
            if (black && (bars.isEmpty() || bars.last().first + bars.last().second != x))
                bars.append({x, 1});
            else if (black)
                ++bars.last().second;
        }
        QCOMPARE(bars.size(), 71);
        const QList<std::pair<int, int>> first{{0, 2}, {4, 1}, {6, 3}, {10, 1}, {13, 1}, {15, 2}};
        QCOMPARE(bars.mid(0, 6), first);
        // The last bar covers columns 286 and 287, leaving two white columns at the right edge of
        // the 290.
        QCOMPARE(bars.last(), std::make_pair(286, 2));
    }

    // Changes to one returned document must not show in the next, since tests and previews start
    // from the same sample. The six lines are also what the cell count of the modern preview
    // relies on.
    void sampleDocIsAFreshCopy()
    {
        A4Invoice::Doc a = sampleDoc();
        a.lines.clear();
        a.shopName = QStringLiteral("Changed");
        const A4Invoice::Doc b = sampleDoc();
        QCOMPARE(b.lines.size(), 6);
        QCOMPARE(b.shopName, QStringLiteral("Your Business Name"));
        QCOMPARE(b.partyLabel, QStringLiteral("Invoice To:"));
        QCOMPARE(b.lines.first().unit, QStringLiteral("kg"));
    }

private:
    // Held as a member so that the environment outlives all slots; as a local of initTestCase it
    // would be destroyed before the first test ran.
    std::unique_ptr<TestEnvironment> m_env;
};

// The class with Q_OBJECT sits in a .cpp file, so the code moc generates for it has to be included
// below, after the full class definition.
ORVANE_TEST_MAIN(TstA4InvoiceTemplate)
#include "tst_a4invoicetemplate.moc"
