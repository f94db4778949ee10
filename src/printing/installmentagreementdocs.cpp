// The guarantor agreement document: gathered from the stored agreement and its frozen
// snapshots, written as HTML with Bengali digits, and laid out on one A4 page. The form is
// completed by hand where data are missing: every printed value is bold and followed by a
// dotted blank.

#include "printing/installmentagreementdocs.h"
#include "printing/installmentagreementdocs_p.h"
#include "data/settings/shopidentity.h"

#include "data/installment/installmentagreements.h"
#include "printing/htmlescape.h"
#include "printing/installmentdocs_p.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace InstallmentAgreementDocs {

namespace {

// What one call of load gathers for one contract. With ok false only error is meaningful; a
// guarantor who is not on record is an empty map, which prints as blanks.
struct Data
{
    bool ok = false;
    QString error;
    QVariantMap a;
    QVariantMap g1;
    QVariantMap g2;
    QVariantMap fin;
    QList<QVariantMap> products;
    QString shopName;
    QString shopAddr;
};

QString esc(const QString& s)
{
    return HtmlEscape::text(s);
}

// A key the record lacks gives an empty text, the same as a stored blank, so callers test isEmpty
// alone.
QString str(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString().trimmed();
}

QString setting(const QString& key, const QString& def)
{
    return InstallmentDocs::setting(key, def);
}

// Collects what the document prints, and is run afresh by each call of agreementHtml and
// getAgreementData. Only a missing agreement counts as failure; missing guarantors or snapshots
// leave their parts empty.
Data load(const QString& contractId)
{
    Data d;
    d.a = InstallmentAgreementDb::agreementForContract(contractId);
    if (d.a.isEmpty()) {
        d.error = QStringLiteral("Agreement has not been created for this contract.");
        return d;
    }
    // The type decides the place on the form, not the order of the rows. Other types are passed
    // over, and of two rows with the same type the later one stays.
    for (const QVariantMap& g : InstallmentAgreementDb::guarantors(d.a.value(QStringLiteral("agreement_id")).toString())) {
        const int type = g.value(QStringLiteral("guarantor_type")).toInt();
        if (type == 1)
            d.g1 = g;
        else if (type == 2)
            d.g2 = g;
    }
    // Text that is not valid JSON, or not an array, comes out as an empty array: the product table
    // then has its heading row only, and the agreement still prints.
    const QJsonArray products =
        QJsonDocument::fromJson(d.a.value(QStringLiteral("product_snapshot_json")).toString().toUtf8()).array();
    for (const QJsonValue& p : products)
        d.products.append(p.toObject().toVariantMap());
    d.fin = QJsonDocument::fromJson(d.a.value(QStringLiteral("financial_snapshot_json")).toString().toUtf8())
                .object()
                .toVariantMap();
    // The shop's name and address come from the settings, not from the agreement's snapshots.
    d.shopName = ShopIdentity::printedName(setting(QStringLiteral("shop_name"), QString()));
    d.shopAddr = setting(QStringLiteral("shop_address"), QString());
    d.ok = true;
    return d;
}

// The terms used when neither the agreement nor the settings hold text. The names in braces must
// match those known to termsFor. The last term announces the guarantors' details below, so it has
// to stay last: agreementHtml puts the two guarantor boxes right after the terms.
QStringList defaultTerms()
{
    return {
        QStringLiteral("পণ্যের কিস্তি প্রতি মাসের {DAY} তারিখে {AMOUNT} টাকা করে {COUNT} মাসের মধ্যে পরিশোধ করিব।"),
        QStringLiteral("পণ্যের কিস্তি বকেয়া করলে প্রতি মাসে {FINE} টাকা করে জরিমানা যোগ হইবে। বকেয়া কিস্তি পরিশোধ না "
                       "হওয়া পর্যন্ত এই জরিমানা যোগ হইতে থাকিবে।"),
        QStringLiteral("পণ্যের কিস্তি বকেয়া পড়িলে প্রতিষ্ঠান যে কোন সময় পণ্যটি ফেরত নিতে পারিবে; পরবর্তীতে সম্পূর্ণ টাকা "
                       "পরিশোধ করিয়া আমি পণ্যটি ফেরত নিতে পারিব।"),
        QStringLiteral("আমার অবর্তমানে অথবা আমার মৃত্যু হইলে আমার উত্তরাধিকারীগণ বকেয়া টাকা পরিশোধ করিতে বাধ্য থাকিবে; "
                       "অন্যথায় আমার স্থাবর ও অস্থাবর সম্পত্তি বিক্রয় করিয়া উক্ত টাকা আদায় করা যাইবে।"),
        QStringLiteral("{SHOP} এর বিনা অনুমতিতে আমি পণ্যটি কাহারো নিকট বিক্রয় বা হস্তান্তর করিব না; করিলে {SHOP} আমার "
                       "বিরুদ্ধে আইনগত ব্যবস্থা গ্রহণ করিতে পারিবে।"),
        QStringLiteral("কিস্তির মেয়াদ {COUNT} মাস অতিক্রম করিলে আইনজীবীর মাধ্যমে আদালতে যে কোন ব্যবস্থা গ্রহণ করা যাইবে, "
                       "তাহাতে আমার কোন আপত্তি থাকিবে না।"),
        QStringLiteral("জামিনদার হিসেবে যারা সম্মতি প্রদান করেছেন, তাদের বিবরণ নিম্নে দেওয়া হল-"),
    };
}

// The guarantors' joint promise to pay or bring the product back. It speaks of the persons signing
// below, so it is printed between their boxes and the signature row.
QString closingText()
{
    return QStringLiteral("উপরোক্ত ব্যক্তি কিস্তির টাকা পরিশোধ করিতে ব্যর্থ হইলে আমরা জামিনদারগণ সম্পূর্ণ টাকা পরিশোধ "
                          "করিব অথবা পণ্যটি ফেরত আনিয়া দিব, ইহাতে আমাদের কোন আপত্তি থাকিবে না। আমরা স্বেচ্ছায়, সুস্থ "
                          "মস্তিষ্কে এবং কাহারো প্ররোচনা ছাড়াই নিম্নে স্বাক্ষর করিলাম-");
}

// The terms to print with their placeholders filled in one pass, so a shop name that
// happens to hold "{DAY}" stays as it is.
QStringList termsFor(const Data& d)
{
    // The agreement's own terms come first, then the setting, then the built-in ones. Blank text
    // counts as none at both steps.
    QString source = d.a.value(QStringLiteral("agreement_terms")).toString();
    if (source.trimmed().isEmpty())
        source = setting(QStringLiteral("installment_agreement_terms"), QString());
    // One line is one term. Empty lines are dropped here, so they take no number when
    // agreementHtml counts the terms.
    const QStringList terms = source.trimmed().isEmpty() ? defaultTerms()
                                                         : source.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // The first ten characters are the date, so a time stored after it does no harm. A due date on
    // the 7th makes {DAY} "৭"; without a valid date the term gets dots to fill in by hand.
    const QDate firstDue = QDate::fromString(d.fin.value(QStringLiteral("first_due_date")).toString().left(10),
                                             QStringLiteral("yyyy-MM-dd"));
    const QHash<QString, QString> values = {
        {QStringLiteral("SHOP"), d.shopName},
        {QStringLiteral("DAY"), firstDue.isValid() ? bn(QString::number(firstDue.day())) : QStringLiteral(".........")},
        {QStringLiteral("AMOUNT"), bnMoney(d.fin.value(QStringLiteral("monthly_installment")).toDouble())},
        {QStringLiteral("COUNT"), bn(QString::number(d.fin.value(QStringLiteral("installment_count")).toInt()))},
        {QStringLiteral("FINE"), bn(setting(QStringLiteral("installment_agreement_fine"), QStringLiteral("500")))},
    };
    // Only these five names match, so another word in braces is printed as typed. Each name here
    // needs its entry in the values above, or it would be replaced by nothing.
    static const QRegularExpression kPlaceholder(QStringLiteral("\\{(SHOP|DAY|AMOUNT|COUNT|FINE)\\}"));
    QStringList filled;
    for (const QString& term : terms) {
        QString out;
        qsizetype at = 0;
        // Copies the text before each match, then the value. For "a {DAY} b" the match runs from 2
        // to 7: "a " and the day are added, at becomes 7, and the rest " b" follows after the
        // loop.
        for (auto it = kPlaceholder.globalMatch(term); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += term.mid(at, m.capturedStart() - at) + values.value(m.captured(1));
            at = m.capturedEnd();
        }
        filled << out + term.mid(at);
    }
    return filled;
}

// Puts inner in as HTML without escaping, so callers escape the values first, mostly through dots.
QString box(const QString& inner)
{
    return QStringLiteral("<table width='100%' border='1' cellspacing='0' cellpadding='5' style='border-color:#000;"
                          "border-style:solid;'><tr><td>")
        + inner + QStringLiteral("</td></tr></table>");
}

QString guarantorBox(const QString& label, const QVariantMap& g)
{
    // One blank on the form serves both numbers: the service number is printed when there is one,
    // otherwise the national ID.
    const QString service = str(g, "service_number");
    const QString identity = service.isEmpty() ? str(g, "nid_number") : service;
    // The arguments go in with a single arg call, which replaces the markers in one pass. Chained
    // calls would also replace a "%3" that happens to stand in a name or an address.
    return box(QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1'><tr><td width='55%'>%1 জামিনদারের নাম- %2"
                              "</td><td>পিতা/স্বামীর নাম- %3</td></tr><tr><td>সৈনিক/এনআইডি নং- %4</td><td>ইউনিট- %5 &nbsp; "
                              "পদবী- %6</td></tr><tr><td>ঠিকানা- %7</td><td>মোবাইল- %8</td></tr></table>")
                   .arg(esc(label), dots(str(g, "name"), 28), dots(str(g, "father_spouse_name"), 26), dots(identity, 26),
                        dots(str(g, "unit"), 12), dots(str(g, "rank"), 12), dots(str(g, "address"), 30),
                        dots(str(g, "mobile"), 22)));
}

// White text on a black cell, used for the two titles. Only text is escaped; margin and
// cellPadding go into the style as they are and must be valid CSS lengths.
QString banner(const QString& text, const QString& margin, int padding, const QString& cellPadding)
{
    return QStringLiteral("<p align='center' style='margin:%1;'><table align='center' cellspacing='0' cellpadding='%2'><tr>"
                          "<td bgcolor='#000000' align='center' style='padding:%3;'><font color='#ffffff'><b>%4</b></font>"
                          "</td></tr></table></p>")
        .arg(margin, QString::number(padding), cellPadding, esc(text));
}

} // namespace

QString bn(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        // Bengali digits stand in a row from U+09E6, in the order of 0 to 9: '7' becomes U+09E6 +
        // 7 = U+09ED. Other characters stay, so points, slashes and letters pass through.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x09E6 + (c.unicode() - '0'));
    }
    return out;
}

QString bnMoney(double v)
{
    // Whole amounts are printed without decimals: 1500 gives "১৫০০", 1500.5 gives "১৫০০.৫০". The
    // limit of 0.005 is half of the last printed decimal, so a rounding remainder such as 1500.004
    // counts as whole. Going through qint64 keeps large amounts written out, where number() on a
    // double would switch to an exponent after six digits.
    const double whole = std::round(v);
    const QString text = std::fabs(v - whole) < 0.005 ? QString::number(qint64(whole)) : QString::number(v, 'f', 2);
    return bn(text);
}

QString bnDate(const QString& iso)
{
    // Text that does not start with a valid date is printed whole, with just its digits changed,
    // rather than lost.
    const QDate day = QDate::fromString(iso.left(10), QStringLiteral("yyyy-MM-dd"));
    return bn(day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : iso);
}

// Makes a value ready for the HTML: trimmed, escaped and bold, with dots up to about minLen
// characters behind it. "AB12" with minLen 10 gets 6 dots; a value of 30 with minLen 28 still gets
// the least number, 3. The length is taken before escaping, so an "&" counts as one character and
// not as five.
QString dots(const QString& value, int minLen)
{
    const QString v = value.trimmed();
    const QString blank(std::max<qsizetype>(3, qsizetype(minLen) - v.size()), QLatin1Char('.'));
    return v.isEmpty() ? blank : QStringLiteral("<b>") + esc(v) + QStringLiteral("</b>") + blank;
}

QString pickFont()
{
    QStringList candidates;
    const QString chosen = setting(QStringLiteral("agreement_font"), QString());
    // The chosen family only heads the list: when it is not installed the search goes on with the
    // others. Names are compared with case, so the setting must be spelled as the system lists it.
    if (!chosen.isEmpty())
        candidates << chosen;
    candidates << QStringLiteral("Noto Sans Bengali") << QStringLiteral("Kalpurush") << QStringLiteral("SolaimanLipi")
               << QStringLiteral("Nirmala UI") << QStringLiteral("Siyam Rupali") << QStringLiteral("Vrinda")
               << QStringLiteral("Lohit Bengali") << QStringLiteral("Akaash");
    const QStringList available = QFontDatabase::families();
    for (const QString& family : std::as_const(candidates)) {
        if (available.contains(family, Qt::CaseSensitive))
            return family;
    }
    // Reached when none of the candidates is installed. Qt then puts a family of its own choice in
    // place of this name.
    return QStringLiteral("Nirmala UI");
}

QVariantMap getAgreementData(const QString& contractId)
{
    const Data d = load(contractId);
    QVariantList products;
    for (const QVariantMap& p : d.products)
        products.append(p);
    // The keys are there even when load failed, with empty values, so a reader should look at "ok"
    // first.
    return {{QStringLiteral("ok"), d.ok},
            {QStringLiteral("error"), d.error},
            {QStringLiteral("agreement"), d.a},
            {QStringLiteral("guarantor1"), d.g1},
            {QStringLiteral("guarantor2"), d.g2},
            {QStringLiteral("products"), products},
            {QStringLiteral("financial"), d.fin},
            {QStringLiteral("shop_name"), d.shopName},
            {QStringLiteral("shop_address"), d.shopAddr}};
}

// Builds the form from top to bottom in the order it is read and signed. Text in relative sizes
// follows pt: at 10.5 the shop's name is 21.5 points and its address 14.5. Box widths and margins
// do not depend on pt, so shrinking saves space in the text only.
QString agreementHtml(const QString& contractId, double pt)
{
    const Data d = load(contractId);
    if (!d.ok)
        return QString();
    const QVariantMap& a = d.a;
    QString h;
    h.reserve(16000);
    h += QStringLiteral("<html><body style='color:#000;font-size:%1pt;'>").arg(QString::number(pt));
    const QString heading = QStringLiteral("<p align='center' style='margin:0;font-size:%1pt;font-weight:bold;'>%2</p>");
    h += heading.arg(QString::number(pt + 11), esc(d.shopName));
    if (!d.shopAddr.isEmpty())
        h += heading.arg(QString::number(pt + 4), esc(d.shopAddr));
    h += banner(QStringLiteral("কিস্তিতে পণ্য ক্রয়ের আবেদন পত্র"), QStringLiteral("6px 0"), 4, QStringLiteral("3px 22px"));

    const QString delivery = str(a, "delivery_date");
    // The inner arg calls fill each box before the outer one places both, so %1 and %2 mean
    // different things at the two levels. The outer call takes both boxes at once and leaves a
    // percent sign within their values alone.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td width='56%'>%1</td><td width='6%'></td>"
                        "<td width='38%' valign='top'>%2</td></tr></table>")
             .arg(box(QStringLiteral("সৈনিক নং %1<br>এন আই ডি নং %2<br>ইউনিট %3 &nbsp; পদবী %4<br>মোবাইল নং %5")
                          .arg(dots(str(a, "service_number"), 30), dots(str(a, "nid_number"), 30),
                               dots(str(a, "unit"), 14), dots(str(a, "rank"), 14), dots(str(a, "mobile"), 28))),
                  box(QStringLiteral("পণ্য প্রদানের তাং %1<br>হিসাব নং %2<br>ঋণ নং %3")
                          .arg(dots(delivery.isEmpty() ? QString() : bnDate(delivery), 20),
                               dots(str(a, "account_number"), 24), dots(str(a, "ledger_number"), 28))));
    h += QStringLiteral("<p style='margin:4px 0;'></p>");
    h += QStringLiteral("<p style='margin:5px 0;'>১। আবেদনকারীর নাম : %1 &nbsp;২। পিতা / স্বামীর নাম : %2</p>")
             .arg(dots(str(a, "applicant_name"), 34), dots(str(a, "father_spouse_name"), 30));
    h += QStringLiteral("<p style='margin:5px 0;'>৩। স্থায়ী ঠিকানা : গ্রাম : %1 পোস্ট : %2 উপজেলা : %3 জেলা : %4</p>")
             .arg(dots(str(a, "permanent_village"), 16), dots(str(a, "permanent_post_office"), 14),
                  dots(str(a, "permanent_upazila"), 14), dots(str(a, "permanent_district"), 12));
    // The applicant's designation, or the rank where none is stored.
    const QString designation = str(a, "designation").isEmpty() ? str(a, "rank") : str(a, "designation");
    h += QStringLiteral("<p style='margin:5px 0;'>৪। পেশা : %1 পদবী : %2 কর্মস্থলের ঠিকানা : %3</p>")
             .arg(dots(str(a, "occupation"), 14), dots(designation, 14), dots(str(a, "workplace_address"), 32));

    QStringList names;
    for (const QVariantMap& p : d.products)
        names << p.value(QStringLiteral("name")).toString();
    // The names alone, joined as "A / B"; serial numbers and amounts follow in the table.
    h += QStringLiteral("<p style='margin:5px 0;'>৫। ক্রয়কৃত পণ্যের বিবরণ : %1</p>").arg(esc(names.join(QStringLiteral(" / "))));

    h += QStringLiteral("<table width='100%' border='1' cellspacing='0' cellpadding='4' style='border-color:#000;"
                        "border-style:solid;'><tr align='center'><td width='34%'><b>পণ্যের বিবরণ</b></td><td width='11%'>"
                        "<b>পরিমাণ</b></td><td width='15%'><b>নগদ মূল্য</b></td><td width='20%'><b>কিস্তিমূল্য</b></td>"
                        "<td width='20%'><b>নগদ প্রদান</b></td></tr>");
    // The five values follow the order of the heading cells above. Format 'g' drops trailing zeros
    // from the quantity: 2 prints as "২" and 1.5 as "১.৫".
    for (const QVariantMap& p : d.products) {
        QString description = p.value(QStringLiteral("name")).toString();
        const QString serial = p.value(QStringLiteral("serial_no")).toString().trimmed();
        if (!serial.isEmpty())
            description += QStringLiteral(" (সিরিয়াল: ") + serial + QLatin1Char(')');
        h += QStringLiteral("<tr align='center'><td align='left'>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                 .arg(esc(description), bn(QString::number(p.value(QStringLiteral("qty")).toDouble(), 'g', 8)),
                      bnMoney(p.value(QStringLiteral("cash_price")).toDouble()),
                      bnMoney(p.value(QStringLiteral("installment_price")).toDouble()),
                      bnMoney(p.value(QStringLiteral("cash_paid")).toDouble()));
    }
    h += QStringLiteral("</table>");

    h += banner(QStringLiteral("গ্রহীতার অঙ্গীকার"), QStringLiteral("8px 0 4px 0"), 3, QStringLiteral("2px 18px"));
    // Terms arrive with their placeholders filled but not escaped, and are escaped once below.
    // Escaping them in termsFor as well would print an "&" as "&amp;".
    const QStringList terms = termsFor(d);
    for (int i = 0; i < terms.size(); ++i) {
        h += QStringLiteral("<p style='margin:2px 0;' align='justify'>%1। %2</p>")
                 .arg(bn(QString::number(i + 1)), esc(terms.at(i)));
    }
    h += QStringLiteral("<p style='margin:4px 0;'></p>") + guarantorBox(QStringLiteral("ক) ১ম"), d.g1)
        + QStringLiteral("<p style='margin:3px 0;'></p>") + guarantorBox(QStringLiteral("খ) ২য়"), d.g2);
    h += QStringLiteral("<p style='margin:6px 0;' align='justify'>%1</p>").arg(esc(closingText()));
    // The 90px margin is the room to sign above the rules. %1 stands in all three cells, and the
    // single "<hr>" argument fills each of them. A missing guarantor leaves the name empty,
    // without dots.
    h += QStringLiteral("<p style='margin:90px 0 0 0;'>&nbsp;</p><table width='100%' cellspacing='0' cellpadding='3'><tr>"
                        "<td width='32%'>%1<b>আবেদনকারীর স্বাক্ষর</b><br>পূর্ণ নাম- %2</td><td width='4%'></td>"
                        "<td width='32%'>%1<b>১ম জামিনদারের স্বাক্ষর</b><br>পূর্ণ নাম- %3</td><td width='4%'></td>"
                        "<td width='28%'>%1<b>২য় জামিনদারের স্বাক্ষর</b><br>পূর্ণ নাম- %4</td>")
             .arg(QStringLiteral("<hr>"), esc(str(a, "applicant_name")), esc(str(d.g1, "name")), esc(str(d.g2, "name")));
    h += QStringLiteral("</tr></table></body></html>");
    return h;
}

PaintResult paintAgreement(QPagedPaintDevice& device, const QString& contractId)
{
    PaintResult result;
    // The layout comes first, as the page size measured below depends on it.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 10, 12, 10),
                                     QPageLayout::Millimeter));
    QTextDocument doc;
    doc.setDefaultFont(QFont(pickFont()));
    // Makes the layout use the device's resolution, so points come out at their true size and the
    // document is measured in the same pixels as the page below. At 600 dpi the area within the
    // margins is roughly 4394 by 6543 pixels.
    doc.documentLayout()->setPaintDevice(&device);
    const QSizeF page = device.pageLayout().paintRectPixels(device.logicalDpiX()).size();
    // Each round builds and lays out the document again and stops at the first size that fits one
    // page. If 8 points is still too large, the last layout is kept and painted over several
    // pages.
    for (double size : {10.5, 10.0, 9.5, 9.0, 8.5, 8.0}) {
        doc.setHtml(agreementHtml(contractId, size));
        doc.setPageSize(page);
        result.pointSize = size;
        if (doc.pageCount() <= 1)
            break;
    }
    QPainter painter;
    // On failure painted stays false and pages 0, though pointSize already holds the size found.
    if (!painter.begin(&device))
        return result;
    result.painted = true;
    result.pages = std::max(1, doc.pageCount());
    for (int i = 0; i < result.pages; ++i) {
        // A device starts on its first page, so a new one is asked for only between pages.
        if (i > 0)
            device.newPage();
        painter.save();
        // The document is one tall strip. Moving it up by i page heights brings part i to the top
        // of the sheet, and the rectangle, given in the document's own coordinates, clips it to
        // that part. Restoring undoes the shift before the next round.
        painter.translate(0, -i * page.height());
        doc.drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
    }
    painter.end();
    return result;
}

bool exportAgreementPdfToFile(const QString& contractId, const QString& path, QString* err)
{
    const auto refuseExport = [err](const QString& message) {
        if (err)
            *err = message;
        return false;
    };
    // Tested before anything is written: without an agreement the HTML is empty, and
    // paintAgreement would paint a blank page and still report painted.
    if (InstallmentAgreementDb::agreementForContract(contractId).isEmpty())
        return refuseExport(QStringLiteral("Agreement has not been created yet."));
    // The new file takes the place of one already there only once it is whole: a failed
    // export leaves nothing that looks written.
    QSaveFile file(path);
    if (path.trimmed().isEmpty() || !file.open(QIODevice::WriteOnly))
        return refuseExport(QStringLiteral("PDF could not be written."));
    // The inner block ends the writer before the file is committed. paintAgreement has by then
    // ended its painter, which completes the PDF data.
    bool painted = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("Installment Agreement"));
        painted = paintAgreement(writer, contractId).painted;
    }
    // The order matters: commit is reached only when painting started and no write failed, and it
    // is the step that puts the new file at path. Otherwise cancelWriting has the temporary file
    // discarded and a file already at path stays as it was.
    if (!painted || file.error() != QFileDevice::NoError || !file.commit()) {
        file.cancelWriting();
        return refuseExport(QStringLiteral("PDF could not be written."));
    }
    return true;
}

} // namespace InstallmentAgreementDocs
