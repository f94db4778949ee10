// The text and picture helpers of the pharmacy documents: amounts in words with lakh and
// crore, dates, times and expiries as printed, quantities, escaping, shop settings, and the
// logo and Code 39 pictures embedded as data URIs.

#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "pharmacy/pharmacydocs.h"
#include "pharmacy/pharmacydocstext.h"

#include <QImage>

namespace PhDocsText = Pharmacy::Docs::Text;

namespace {

// Reverses the embedding: strips the prefix, decodes the base64 and reads the bytes strictly as
// PNG. Any failure gives a null image of size 0 x 0, so the size checks in pictures() also catch a
// wrong prefix or format.
QImage docsTextImage(const QString& uri)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!uri.startsWith(prefix))
        return QImage();
    return QImage::fromData(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()), "PNG");
}

} // namespace

class TstPharmacyDocsText : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so a setting stored by one test goes to
    // the environment made for that test.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(BranchFixture::openDatabase());
    }
    // QtTest calls this even when the test has failed, so the environment is released before
    // init() makes the next one.
    void cleanup() { m_env.reset(); }

    void amountInWords_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("words");
        const QString taka = QStringLiteral("\u09F3");
        QTest::newRow("zero") << 0.0 << taka << "ZERO TAKA ONLY";
        QTest::newRow("paisa") << 1234.5 << taka << "ONE THOUSAND TWO HUNDRED THIRTY-FOUR TAKA AND FIFTY PAISA ONLY";
        QTest::newRow("no joining word") << 101.0 << taka << "ONE HUNDRED ONE TAKA ONLY";
        QTest::newRow("lakh") << 110000.0 << taka << "ONE LAKH TEN THOUSAND TAKA ONLY";
        // The digits group as 1 crore (10,000,000), 23 lakh (100,000 each), 45 thousand and 678,
        // and .9 becomes 90 paisa.
        QTest::newRow("crore") << 12345678.9 << taka
                               << "ONE CRORE TWENTY-THREE LAKH FORTY-FIVE THOUSAND SIX HUNDRED SEVENTY-EIGHT TAKA AND "
                                  "NINETY PAISA ONLY";
        QTest::newRow("largest below a hundred crore")
            << 999999999.0 << taka
            << "NINETY-NINE CRORE NINETY-NINE LAKH NINETY-NINE THOUSAND NINE HUNDRED NINETY-NINE TAKA ONLY";
        // Crore is the largest unit, so its count is spelled by the same scheme: 1,000,000,000,000
        // / 10,000,000 = 100,000 crore, which reads as one lakh crore.
        QTest::newRow("lakh crore") << 1000000000000.0 << taka << "ONE LAKH CRORE TAKA ONLY";
        QTest::newRow("sign dropped") << -25.0 << taka << "TWENTY-FIVE TAKA ONLY";
        // "Tk" is not one of the symbols given other names, so it falls back to taka. The whole
        // part is spelled as ZERO even when only paisa are left.
        QTest::newRow("any other text is taka") << 0.07 << "Tk" << "ZERO TAKA AND SEVEN PAISA ONLY";
        // The unit names are fixed plurals, hence ONE CENTS.
        QTest::newRow("dollars") << 2.01 << "US$" << "TWO DOLLARS AND ONE CENTS ONLY";
        QTest::newRow("rupees") << 15.75 << QStringLiteral("\u20B9") << "FIFTEEN RUPEES AND SEVENTY-FIVE PAISE ONLY";
        QTest::newRow("euro") << 40.0 << QStringLiteral("\u20AC") << "FORTY EURO ONLY";
    }
    void amountInWords()
    {
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QFETCH(QString, words);
        QCOMPARE(PhDocsText::amountWords(amount, currency), words);
        // The A4 invoice spells its total in the shop's currency; a total of nothing or
        // below it leaves the words out.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('currency', ?)"),
                              {currency}));
        // Only the total is set. The other fields keep their defaults, so the words on the page
        // can come only from grandTotal and the stored currency.
        Pharmacy::Docs::Doc d;
        d.grandTotal = amount;
        const QString page = Pharmacy::Docs::render(DatabaseManager::instance().database(), d, QStringLiteral("a4"));
        // The two sides must agree in both directions: 0.07 must show its words, while for 0 and
        // -25 the block must be absent, although amountWords itself still returns text for them.
        QCOMPARE(page.contains(QStringLiteral("<div>Total in words</div><div style='font-weight:700;margin-top:3px;'>")
                               + words + QStringLiteral("</div>")),
                 amount > 0.0001);
    }

    void numberWords()
    {
        // Zero gives no text, so an empty group such as the hundreds in 110000 adds nothing.
        // wholeWords has to supply "Zero" itself when the whole number is 0.
        QCOMPARE(PhDocsText::below1000(0), QString());
        QCOMPARE(PhDocsText::below1000(105), QStringLiteral("One Hundred Five"));
        QCOMPARE(PhDocsText::below1000(340), QStringLiteral("Three Hundred Forty"));
        QCOMPARE(PhDocsText::below1000(99), QStringLiteral("Ninety-Nine"));
        QCOMPARE(PhDocsText::below1000(19), QStringLiteral("Nineteen"));
        QCOMPARE(PhDocsText::wholeWords(0), QStringLiteral("Zero"));
        QCOMPARE(PhDocsText::wholeWords(100000), QStringLiteral("One Lakh"));
        // The LL suffix makes the product 64-bit; 1,000,000,000,000 does not fit in a 32-bit int.
        QCOMPARE(PhDocsText::wholeWords(1000000000LL * 1000), QStringLiteral("One Lakh Crore"));
    }

    void datesAsPrinted_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("seconds") << "2024-03-05 14:07:09" << "05/03/2024" << "02:07:09 PM";
        // Hour 0 prints as 12 AM, and seconds missing from the stored text print as 00.
        QTest::newRow("after midnight") << "2024-03-05 00:30" << "05/03/2024" << "12:30:00 AM";
        // Anything after the seconds is dropped, not rounded.
        QTest::newRow("longer text") << "2024-03-05 09:01:02.123" << "05/03/2024" << "09:01:02 AM";
        QTest::newRow("date only") << "2024-03-05" << "05/03/2024" << "";
        // The date is still recognised, but the time is read only after a space, so with a T it
        // comes out empty.
        QTest::newRow("ISO with T") << "2024-03-05T14:07:09" << "05/03/2024" << "";
        // Text that does not start with a year-first date is returned unchanged, whichever part is
        // asked for.
        QTest::newRow("day first") << "05/03/2024" << "05/03/2024" << "05/03/2024";
        QTest::newRow("empty") << "" << "" << "";
    }
    void datesAsPrinted()
    {
        QFETCH(QString, stored);
        QFETCH(QString, date);
        QFETCH(QString, time);
        // The flag picks the part: true gives the date and false the time.
        QCOMPARE(PhDocsText::partsOf(stored, true), date);
        QCOMPARE(PhDocsText::partsOf(stored, false), time);
    }

    void expiriesAndQuantities()
    {
        QCOMPARE(PhDocsText::shortExpiry(QStringLiteral("2026-03-31")), QStringLiteral("Mar 2026"));
        QCOMPARE(PhDocsText::shortExpiry(QStringLiteral("2026-03-31 10:00:00")), QStringLiteral("Mar 2026"));
        // Without a day the text is no full date, so it is printed as stored.
        QCOMPARE(PhDocsText::shortExpiry(QStringLiteral("2026-03")), QStringLiteral("2026-03"));
        QCOMPARE(PhDocsText::shortExpiry(QString()), QString());
        QCOMPARE(PhDocsText::qtyText(3), QStringLiteral("3"));
        // A quantity very close to a whole number prints as that number, which hides
        // floating-point noise. 2.00003 is 0.00003 away and becomes 2, but 1.999 further down is
        // 0.001 away and keeps its decimals.
        QCOMPARE(PhDocsText::qtyText(2.999999), QStringLiteral("3"));
        QCOMPARE(PhDocsText::qtyText(2.00003), QStringLiteral("2"));
        QCOMPARE(PhDocsText::qtyText(0.25), QStringLiteral("0.25"));
        // A part of a strip prints as it was sold, never rounded to two places.
        QCOMPARE(PhDocsText::qtyText(1.999), QStringLiteral("1.999"));
        QCOMPARE(PhDocsText::qtyText(2.5), QStringLiteral("2.5"));
        QCOMPARE(PhDocsText::qtyText(0.335), QStringLiteral("0.335"));
        QCOMPARE(PhDocsText::qtyText(120.335), QStringLiteral("120.335"));
        QCOMPARE(PhDocsText::num(-3.14159, 1), QStringLiteral("-3.1"));
        // Fixed decimals with no grouping separators, unlike qtyText, which drops trailing zeros.
        QCOMPARE(PhDocsText::num(1234567.5, 2), QStringLiteral("1234567.50"));
        // The sign stays with the number, after the currency text and the space.
        QCOMPARE(PhDocsText::money(QStringLiteral("Tk"), -5), QStringLiteral("Tk -5.00"));
    }

    // Markup and both quotes come out as text, so a value can neither add markup nor leave
    // an attribute.
    void escaping()
    {
        // The ampersands that begin the new entities must not be escaped again, so a plain & has
        // to be handled before or together with the other characters.
        QCOMPARE(PhDocsText::esc(QStringLiteral("<b>A & B's \"C\"</b>")),
                 QStringLiteral("&lt;b&gt;A &amp; B&#39;s &quot;C&quot;&lt;/b&gt;"));
    }

    void settingsWithDefaults()
    {
        // REPLACE, because the database may already hold rows for these keys.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_sub','   '), "
                                             "('shop_name',' Green Life ')")));
        const QSqlDatabase db = DatabaseManager::instance().database();
        // A value of spaces alone counts as not set and gives the fallback, but a value with text
        // in it is returned with its outer spaces kept.
        QCOMPARE(PhDocsText::setting(db, QStringLiteral("shop_sub"), QStringLiteral("none")), QStringLiteral("none"));
        QCOMPARE(PhDocsText::setting(db, QStringLiteral("shop_name"), QStringLiteral("Pharmacy")),
                 QStringLiteral(" Green Life "));
        QCOMPARE(PhDocsText::setting(db, QStringLiteral("no_such_key"), QStringLiteral("x")), QStringLiteral("x"));
    }

    void pictures()
    {
        QCOMPARE(PhDocsText::dataUri(QImage()), QString());
        QCOMPARE(PhDocsText::barcodeUri(QString(), 240, 54), QString());
        // Code 39 has no # or _, so the whole text is refused instead of being encoded without the
        // character.
        QCOMPARE(PhDocsText::barcodeUri(QStringLiteral("A#1"), 240, 54), QString());
        QCOMPARE(PhDocsText::barcodeUri(QStringLiteral("A_1"), 240, 54), QString());
        // Code 39 has no lower-case letters either, yet this text must still produce a picture.
        const QImage bars = docsTextImage(PhDocsText::barcodeUri(QStringLiteral("dhn-inv-00012"), 150, 54));
        QCOMPARE(bars.size(), QSize(150, 54));
        // Black bars on white, and white left as the quiet zone.
        QCOMPARE(bars.pixelColor(0, 10), QColor(Qt::white));
        // Looks along one pixel row for pure black, so bars blurred to grey by scaling would not
        // pass.
        bool anyBlack = false;
        for (int x = 0; x < bars.width() && !anyBlack; ++x)
            anyBlack = bars.pixelColor(x, 10) == QColor(Qt::black);
        QVERIFY(anyBlack);

        QCOMPARE(PhDocsText::logoUri(m_env->path(QStringLiteral("missing.png")), 150), QString());
        const QString notImage = m_env->path(QStringLiteral("notes.png"));
        QFile f(notImage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The name ends in .png but the content is plain text, so the result depends on the bytes
        // and not on the extension.
        f.write("not a picture");
        // Closing writes the buffered text to disk before logoUri reads the file; otherwise it
        // might find an empty file and the case would test something else.
        f.close();
        QCOMPARE(PhDocsText::logoUri(notImage, 150), QString());
        const QString small = m_env->path(QStringLiteral("small.png"));
        QImage logo(100, 50, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it is filled before it is saved.
        logo.fill(Qt::green);
        QVERIFY(logo.save(small));
        // The width is an upper limit: a 100 pixel logo is not enlarged to 150, while a limit of
        // 60 scales 100 x 50 down to 60 x 30 with its proportions kept.
        QCOMPARE(docsTextImage(PhDocsText::logoUri(small, 150)).size(), QSize(100, 50));
        QCOMPARE(docsTextImage(PhDocsText::logoUri(small, 60)).size(), QSize(60, 30));
    }

private:
    // Held by pointer so that init() can build a new environment for each test and cleanup() can
    // destroy it in between.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstPharmacyDocsText)
#include "tst_pharmacydocstext.moc"
