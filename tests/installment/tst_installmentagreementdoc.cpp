// The guarantor agreement document: what it prints from the agreement, its snapshots and
// the settings, with Bengali digits and dotted blanks, every value kept as text; and the
// one-page A4 layout written into a PDF.

#include "installmentfixture.h"
#include "support/testmain.h"

#include "support/pdfprobe.h"
#include "data/installment/installmentagreements.h"
#include "printing/installmentagreementdocs.h"
#include "printing/installmentagreementdocs_p.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QPdfWriter>
#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;
namespace Agr = InstallmentAgreementDb;
namespace AgrDocs = InstallmentAgreementDocs;

// Three due dates grow from firstDue by calendar months, so 2025-03-07 also gives 7 April and 7
// May. The three instalments of 4500 and the 1000 add up to 14500, the same as the two item lines
// init() passes in (9000 + 5500). firstDue must be ISO text. An empty return means the contract
// was not created.
QString agreementDocContract(const QString& itemsJson, const QString& firstDue)
{
    If::DraftTerms t = If::plainTerms({4500, 4500, 4500}, {QDate::fromString(firstDue, Qt::ISODate),
                                                           QDate::fromString(firstDue, Qt::ISODate).addMonths(1),
                                                           QDate::fromString(firstDue, Qt::ISODate).addMonths(2)},
                                      1000);
    t.header.insert(QStringLiteral("items_json"), itemsJson);
    QString err;
    const QString id = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
    // The caller sees just an empty id, so the reason for the failure is printed here before
    // init() stops on it.
    if (id.isEmpty())
        qWarning().noquote() << "agreementDocContract:" << err;
    return id;
}

// INSERT OR REPLACE lets one test set the same key twice, as fontChoice() does with
// agreement_font.
bool setAgreementDocSetting(const QString& key, const QString& value)
{
    return Fx::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), {key, value});
}

// The agreement laid out on an A4 PDF in memory.
AgrDocs::PaintResult paintAgreementInMemory(const QString& contractId)
{
    // The buffer is declared before the writer, so it is destroyed after it and is still there
    // when the writer finishes the PDF.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    return AgrDocs::paintAgreement(writer, contractId);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test.
// Every test therefore starts from a new contract in m_contract that has no agreement yet; a test
// that needs one saves or inserts it itself.
class TstInstallmentAgreementDoc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Fx::setUp());
        QVERIFY(m_dir.isValid());
    }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        QVERIFY(If::reset());
        // These keys are written by termsFromTheAgreementOrTheShop() and fontChoice(). Cleared
        // here, they cannot reach the next test, which may count on the built-in terms, the fine
        // of 500 or the default font.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM settings WHERE key IN ('agreement_font','installment_agreement_terms',"
                                        "'installment_agreement_fine')")));
        // The ampersand and the apostrophe here, like the angle brackets in "Walton <TV>" below,
        // make the tests notice a value that enters the HTML unescaped.
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Rahman & Sons' Electronics")));
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("shop_address"), QStringLiteral("12 Station Road")));
        // The first line has a serial and the second has none but a quantity of 1.5, so both forms
        // of a product row appear in the table.
        m_contract = agreementDocContract(
            QStringLiteral("[{\"item_name\":\"Walton <TV>\",\"serials\":[\"SN-1\"],\"qty\":1,\"line_total\":9000},"
                           "{\"item_name\":\"Fan\",\"qty\":1.5,\"line_total\":5500}]"),
            QStringLiteral("2025-03-07"));
        QVERIFY(!m_contract.isEmpty());
    }

    void bengaliText()
    {
        // bn() swaps the digits and leaves the hyphens alone. bnDate() drops the time and turns
        // the date round to day/month/year; text that is no date, such as "soon 12", keeps its
        // wording and gets Bengali digits.
        QCOMPARE(AgrDocs::bn(QStringLiteral("2025-01-05")), QStringLiteral("২০২৫-০১-০৫"));
        QCOMPARE(AgrDocs::bnDate(QStringLiteral("2025-01-05 10:30")), QStringLiteral("০৫/০১/২০২৫"));
        QCOMPARE(AgrDocs::bnDate(QStringLiteral("soon 12")), QStringLiteral("soon ১২"));
        QCOMPARE(AgrDocs::bnMoney(4500), QStringLiteral("৪৫০০"));
        QCOMPARE(AgrDocs::bnMoney(1234.5), QStringLiteral("১২৩৪.৫০"));
        // Rounding to two decimals comes before the choice of format: 999.996 becomes 1000.00,
        // which is whole and so prints without decimals, while 1234.5 and 0.5 keep two.
        QCOMPARE(AgrDocs::bnMoney(999.996), QStringLiteral("১০০০"));
        QCOMPARE(AgrDocs::bnMoney(0.5), QStringLiteral("০.৫০"));
        QCOMPARE(AgrDocs::bnMoney(-20), QStringLiteral("-২০"));
        QCOMPARE(AgrDocs::dots(QString(), 5), QStringLiteral("....."));
        // The width counts the trimmed text: " ab " is two characters, so a width of 6 leaves four
        // dots. A value longer than its width is not cut and is still followed by three dots, as
        // twelve characters against a width of 4 show.
        QCOMPARE(AgrDocs::dots(QStringLiteral(" ab "), 6), QStringLiteral("<b>ab</b>...."));
        QCOMPARE(AgrDocs::dots(QStringLiteral("a long value"), 4), QStringLiteral("<b>a long value</b>..."));
        QCOMPARE(AgrDocs::dots(QStringLiteral("<O'Neil>"), 1), QStringLiteral("<b>&lt;O&#39;Neil&gt;</b>..."));
    }

    void noAgreementNoDocument()
    {
        QVERIFY(AgrDocs::agreementHtml(m_contract, 10).isEmpty());
        const QVariantMap data = AgrDocs::getAgreementData(m_contract);
        QCOMPARE(data.value("ok").toBool(), false);
        QCOMPARE(data.value("error").toString(), QStringLiteral("Agreement has not been created for this contract."));
        // A failed read still returns a map of nine entries, with ok and error among them.
        QCOMPARE(data.size(), 9);
        QString err;
        QVERIFY(!AgrDocs::exportAgreementPdfToFile(m_contract, m_dir.filePath(QStringLiteral("none.pdf")), &err));
        QCOMPARE(err, QStringLiteral("Agreement has not been created yet."));
        // The export is refused before a file exists at the target path, so the user is not left
        // with an empty PDF.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("none.pdf"))));
    }

    // A filled agreement with two guarantors and the built-in terms.
    void filledDocument()
    {
        QString err;
        // The applicant has a rank and no designation, the first guarantor an NID and no service
        // number, the second both. These gaps drive the fallbacks checked further down.
        const QString id = Agr::save(m_contract,
                                     {{"applicant_name", "Karim <Uddin>"},
                                      {"agreement_date", "2025-02-01"},
                                      {"service_number", "S-77"},
                                      {"mobile", "01711000000"},
                                      {"rank", "Sergeant"},
                                      {"delivery_date", "2025-02-03"},
                                      {"permanent_village", "Rampur"}},
                                     {{{"guarantor_type", 1}, {"name", "Abdul 'G1'"}, {"nid_number", "1234567890"}},
                                      {{"guarantor_type", 2}, {"name", "Belal"}, {"service_number", "S-9"}, {"nid_number", "1234567890"}}},
                                     &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        const QString html = AgrDocs::agreementHtml(m_contract, 10);
        QVERIFY(html.startsWith(QStringLiteral("<html><body style='color:#000;font-size:10pt;'>")));
        QVERIFY(html.contains(QStringLiteral("font-size:21pt;font-weight:bold;'>Rahman &amp; Sons&#39; Electronics</p>")));
        QVERIFY(html.contains(QStringLiteral("font-size:14pt;font-weight:bold;'>12 Station Road</p>")));
        QVERIFY(html.contains(QStringLiteral("কিস্তিতে পণ্য ক্রয়ের আবেদন পত্র")));
        QVERIFY(html.contains(QStringLiteral("<b>Karim &lt;Uddin&gt;</b>")));
        // The escaped name found above does not rule out a raw copy elsewhere, so the whole page
        // is searched for the unescaped form.
        QVERIFY(!html.contains(QStringLiteral("<Uddin>")));
        QVERIFY(html.contains(QStringLiteral("<b>০৩/০২/২০২৫</b>")));
        // The designation falls back to the rank.
        QVERIFY(html.contains(QStringLiteral("পদবী : <b>Sergeant</b>")));
        // Line 5 names the goods; the table adds the serial.
        QVERIFY(html.contains(QStringLiteral("৫। ক্রয়কৃত পণ্যের বিবরণ : Walton &lt;TV&gt; / Fan</p>")));
        QVERIFY(html.contains(QStringLiteral("<td align='left'>Walton &lt;TV&gt; (সিরিয়াল: SN-1)</td><td>১</td>")));
        QVERIFY(html.contains(QStringLiteral("<td>১.৫</td>")));
        // Built-in terms: day 7, 4,500 a month, 3 months, fine 500; the seventh introduces
        // the guarantors.
        QVERIFY(html.contains(QStringLiteral("১। পণ্যের কিস্তি প্রতি মাসের ৭ তারিখে ৪৫০০ টাকা করে ৩ মাসের মধ্যে পরিশোধ করিব।")));
        QVERIFY(html.contains(QStringLiteral("প্রতি মাসে ৫০০ টাকা করে জরিমানা")));
        QVERIFY(html.contains(QStringLiteral("৭। জামিনদার হিসেবে")));
        QVERIFY(html.contains(QStringLiteral("Rahman &amp; Sons&#39; Electronics এর বিনা অনুমতিতে")));
        QVERIFY(!html.contains(QStringLiteral("৮। ")));
        // Guarantor boxes: the service number before the NID.
        QVERIFY(html.contains(QStringLiteral("ক) ১ম জামিনদারের নাম- <b>Abdul &#39;G1&#39;</b>")));
        QVERIFY(html.contains(QStringLiteral("সৈনিক/এনআইডি নং- <b>1234567890</b>")));
        // Both guarantors have the same NID, so S-9 in this place is what shows that the service
        // number is preferred.
        QVERIFY(html.contains(QStringLiteral("সৈনিক/এনআইডি নং- <b>S-9</b>")));
        QVERIFY(html.contains(QStringLiteral("পূর্ণ নাম- Karim &lt;Uddin&gt;</td>")));
        QVERIFY(html.endsWith(QStringLiteral("</tr></table></body></html>")));

        // The same agreement is read as data: two product lines and three instalments, matching
        // the contract made in init().
        const QVariantMap data = AgrDocs::getAgreementData(m_contract);
        QVERIFY(data.value("ok").toBool());
        QCOMPARE(data.value("guarantor2").toMap().value("name").toString(), QStringLiteral("Belal"));
        QCOMPARE(data.value("products").toList().size(), 2);
        QCOMPARE(data.value("financial").toMap().value("installment_count").toInt(), 3);
    }

    // An agreement of empty fields is a form of dotted blanks.
    void emptyFormOfDots()
    {
        // The row is inserted directly because Agr::save() refuses an empty applicant name. It
        // also leaves the snapshot columns unset, which a save would fill.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_agreements (agreement_id, contract_id, applicant_name, "
                                        "branch_id) VALUES ('AGR-empty', ?, '', ?)"),
                         {m_contract, Fx::world().mainBranch}));
        const QString html = AgrDocs::agreementHtml(m_contract, 9.5);
        QVERIFY(html.contains(QStringLiteral("font-size:9.5pt;")));
        QVERIFY(html.contains(QStringLiteral("১। আবেদনকারীর নাম : ") + QString(34, QLatin1Char('.'))));
        // The closing tag after the dots fixes their number at exactly twelve.
        QVERIFY(html.contains(QStringLiteral("জেলা : ") + QString(12, QLatin1Char('.')) + QStringLiteral("</p>")));
        QVERIFY(html.contains(QStringLiteral("মোবাইল- ") + QString(22, QLatin1Char('.'))));
        // No snapshot: no product rows, the day as nine dots, amount and count as ০.
        QVERIFY(html.contains(QStringLiteral("প্রতি মাসের ......... তারিখে ০ টাকা করে ০ মাসের")));
        QVERIFY(!html.contains(QStringLiteral("<td align='left'>")));
    }

    void termsFromTheAgreementOrTheShop()
    {
        QString err;
        // Terms made of a single space count as no terms, so the page falls through to the shop's
        // setting.
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "A"}, {"agreement_date", "2025-01-01"}, {"agreement_terms", " "}},
                           {}, &err)
                     .isEmpty());
        // The text splits into four lines. The empty one is dropped without using a number, while
        // the one of three spaces is kept as term 2, so the line about the fine becomes term 3.
        QVERIFY(setAgreementDocSetting(QStringLiteral("installment_agreement_terms"),
                                       QStringLiteral("Pay {AMOUNT} on day {DAY} to {SHOP}\n\n   \nFine {FINE} {COUNT}")));
        QVERIFY(setAgreementDocSetting(QStringLiteral("installment_agreement_fine"), QStringLiteral("1000")));
        QString html = AgrDocs::agreementHtml(m_contract, 10);
        QVERIFY(html.contains(QStringLiteral("১। Pay ৪৫০০ on day ৭ to Rahman &amp; Sons&#39; Electronics</p>")));
        QVERIFY(html.contains(QStringLiteral("২।    </p>")));
        QVERIFY(html.contains(QStringLiteral("৩। Fine ১০০০ ৩</p>")));
        // The sentence about guarantors belongs to the built-in terms and must vanish once the
        // shop has its own.
        QVERIFY(!html.contains(QStringLiteral("জামিনদার হিসেবে")));
        // The agreement's own terms win; a shop name that looks like a placeholder stays.
        QVERIFY(Fx::dm().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("{DAY} Traders")));
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreements SET agreement_terms=? WHERE contract_id=?"),
                         {QStringLiteral("Own term of {SHOP}\nsecond <b>"), m_contract}));
        html = AgrDocs::agreementHtml(m_contract, 10);
        QVERIFY(html.contains(QStringLiteral("১। Own term of {DAY} Traders</p>")));
        QVERIFY(html.contains(QStringLiteral("২। second &lt;b&gt;</p>")));
        QVERIFY(!html.contains(QStringLiteral("Fine ")));
    }

    void fontChoice()
    {
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        // The fonts depend on the machine, so the preferred family is checked just where it is
        // installed.
        if (families.contains(QStringLiteral("Noto Sans Bengali")))
            QCOMPARE(AgrDocs::pickFont(), QStringLiteral("Noto Sans Bengali"));
        const QString other = families.first();
        QVERIFY(setAgreementDocSetting(QStringLiteral("agreement_font"), other));
        QCOMPARE(AgrDocs::pickFont(), other);
        // A configured family that is not installed must not be returned. Which font replaces it
        // is left open here.
        QVERIFY(setAgreementDocSetting(QStringLiteral("agreement_font"), QStringLiteral("nOTO sANS bENGALI x")));
        QVERIFY(AgrDocs::pickFont() != QStringLiteral("nOTO sANS bENGALI x"));
    }

    // One A4 page at the largest size that fits; long terms shrink it; what does not fit even
    // at 8 points goes on as many pages as it needs.
    void fitsOnePageOfA4()
    {
        QString err;
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "Karim Uddin"}, {"agreement_date", "2025-01-01"}},
                           {{{"guarantor_type", 1}, {"name", "Abdul"}}, {{"guarantor_type", 2}, {"name", "Belal"}}}, &err)
                     .isEmpty());
        const AgrDocs::PaintResult normal = paintAgreementInMemory(m_contract);
        QVERIFY(normal.painted);
        QCOMPARE(normal.pages, 1);
        QCOMPARE(normal.pointSize, 10.5);

        const QString path = m_dir.filePath(QStringLiteral("agreement.pdf"));
        // Another file already stands at the path, so the export has to replace its content for
        // the probe below to find a PDF.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("not a pdf") > 0);
        old.close();
        QVERIFY2(AgrDocs::exportAgreementPdfToFile(m_contract, path, &err), qPrintable(err));
        const PdfProbe pdf = PdfProbe::read(path);
        QCOMPARE(pdf.pages, 1);
        // A4 is 210 by 297 mm; the tolerance of 1 mm absorbs the rounding of page sizes to PDF
        // points.
        QVERIFY(std::abs(pdf.sizeMm.width() - 210) < 1 && std::abs(pdf.sizeMm.height() - 297) < 1);
        QVERIFY(PdfProbe::text(path).contains(QStringLiteral("Karim Uddin")));
        // m_dir is deleted with the test object, so this variable names a folder that keeps a copy
        // to look at. QFile::copy() does not overwrite, hence the removal first.
        const QString keep = qEnvironmentVariable("ORVANE_INSTALLMENT_PRINTS");
        if (!keep.isEmpty()) {
            QFile::remove(keep + QStringLiteral("/agreement.pdf"));
            QFile::copy(path, keep + QStringLiteral("/agreement.pdf"));
        }

        QStringList terms;
        for (int i = 0; i < 9; ++i)
            terms << QStringLiteral("A longer term of the shop that fills a whole line of the page and a little more, so "
                                    "that the form needs a smaller type to stay on one page %1.")
                         .arg(i);
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreements SET agreement_terms=?"), {terms.join('\n')}));
        // Nine long terms must still fit on one page, at a size below 10.5 but not under 8.
        const AgrDocs::PaintResult longer = paintAgreementInMemory(m_contract);
        QCOMPARE(longer.pages, 1);
        QVERIFY2(longer.pointSize < 10.5 && longer.pointSize >= 8, qPrintable(QString::number(longer.pointSize)));

        // Now there are 69 terms, too many even at 8 points. The size stops at that floor and the
        // text runs on to further pages.
        for (int i = 0; i < 60; ++i)
            terms << terms.first();
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreements SET agreement_terms=?"), {terms.join('\n')}));
        const AgrDocs::PaintResult tooLong = paintAgreementInMemory(m_contract);
        QCOMPARE(tooLong.pointSize, 8.0);
        QVERIFY(tooLong.pages > 1);
    }

    void pdfThatCannotBeWritten()
    {
        QString err;
        // A valid agreement is saved first, so the failure below comes from the missing folder and
        // not from a missing agreement, which has its own message.
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "A"}, {"agreement_date", "2025-01-01"}}, {}, &err).isEmpty());
        QVERIFY(!AgrDocs::exportAgreementPdfToFile(m_contract, m_dir.filePath(QStringLiteral("no/such/dir/a.pdf")), &err));
        QCOMPARE(err, QStringLiteral("PDF could not be written."));
        // The error pointer may be null; the return value alone then tells of the failure.
        QVERIFY(!AgrDocs::exportAgreementPdfToFile(m_contract, m_dir.filePath(QStringLiteral("x/a.pdf")), nullptr));
    }

private:
    QTemporaryDir m_dir;
    QString m_contract;
};

ORVANE_TEST_MAIN(TstInstallmentAgreementDoc)
#include "tst_installmentagreementdoc.moc"
