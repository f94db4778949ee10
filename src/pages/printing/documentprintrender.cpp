/*
 * Turns a filled Doc into one HTML page for the paper in force. render() reads the paper setting
 * and picks the pharmacy layout, the roll layout or the A4 layout; pharmacyDocOf() translates the
 * Doc for the first of these. Shop details and paper come through getSet(), which prefers a
 * per-thread snapshot of the settings saved with a document. That snapshot must be loaded before
 * render() and cleared after it, or the next document would print with the wrong shop details. The
 * A4 page marks its paper in its head, where paperOfPage() finds it again for the preview.
 */
#include "pages/printing/documentprintmodel.h"
#include "data/settings/shopidentity.h"

#include "data/databasemanager.h"
#include "pharmacy/pharmacydocs.h"
#include "ui/uistyle.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariantMap>

#include <cstdint>

namespace DocumentPrintHelper::detail {

namespace {

// Shared by getSet(), the loader and the guard's destructor. Being per thread, a reprint in one
// thread does not change what another one reads. When empty, every lookup goes to the live branch
// settings.
thread_local QVariantMap t_invoiceSettingsSnapshot;

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// `inner` goes in as markup, so plain data must pass through esc() first. Both values are filled
// in by one arg() call, which leaves a percent sign inside them alone.
QString div(const QString& style, const QString& inner)
{
    return QStringLiteral("<div style='%1'>%2</div>").arg(style, inner);
}

// Leaves the table open: the caller adds the rows and must write the closing tag.
QString layoutTable(const QString& style, int padding = 0)
{
    return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='%1' style='%2'>").arg(padding).arg(style);
}

// A horizontal line made from the top border of a one-cell table. The tiny font on the blank keeps
// the row from taking the height of a text line.
QString rule(const QString& tableStyle)
{
    return layoutTable(tableStyle)
        + QStringLiteral("<tr><td style='border-top:2px solid #000;font-size:1px;height:1px;'>&nbsp;</td></tr></table>");
}

// The caption is inserted as markup, so a caption that comes from the Doc has to be escaped by the
// caller.
QString th(const QString& caption, const QString& align, const QString& width)
{
    return QStringLiteral("<th width='%1' style='border:1px solid #000;background:#eee;text-align:%2;"
                          "font-size:7.5pt;padding:3px;'>%3</th>")
        .arg(width, align, caption);
}

// `extraStyle` is appended after the common cell style and can therefore override it. `inner` must
// already be escaped.
QString td(const QString& extraStyle, const QString& inner)
{
    return QStringLiteral("<td style='border:1px solid #ccc;padding:3px;%1'>%2</td>").arg(extraStyle, inner);
}

const QString kHeadStyle = QStringLiteral(
    "font-size:7.5pt;font-weight:700;text-transform:uppercase;border-bottom:1px solid #ddd;padding-bottom:2px;"
    "margin-bottom:3px;");

} // namespace

QString getSet(const QString& key, const QString& def)
{
    // A saved value that is blank counts as absent, so a document saved without a phone number
    // prints today's number. A saved value is returned trimmed, a live one as it is stored.
    const auto it = t_invoiceSettingsSnapshot.constFind(key);
    if (it != t_invoiceSettingsSnapshot.constEnd()) {
        const QString saved = it.value().toString().trimmed();
        if (!saved.isEmpty())
            return saved;
    }
    const QString live = DatabaseManager::instance().branchSetting(key, def, 0);
    return live.trimmed().isEmpty() ? def : live;
}

void loadInvoiceSettingsSnapshot(const QString& json)
{
    // Clearing comes first so that blank, broken or non-object JSON leaves an empty snapshot, not
    // the settings of the document loaded before.
    t_invoiceSettingsSnapshot.clear();
    if (json.trimmed().isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return;
    t_invoiceSettingsSnapshot = doc.object().toVariantMap();
}

// Clears the whole snapshot, whoever loaded it. Guards therefore must not be nested in one thread:
// the inner one would take the settings away from the outer scope.
InvoiceSnapshotGuard::~InvoiceSnapshotGuard()
{
    t_invoiceSettingsSnapshot.clear();
}

// Escapes angle brackets, ampersands and double quotes, but not single quotes. The attributes on
// these pages are single-quoted, so escaped data belongs between tags and not inside an attribute.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

PaperInfo paperInfo()
{
    // Goes through getSet(), so while a snapshot is loaded the paper is the one saved with the
    // document. Any value other than the two roll names means A4.
    const QString t = getSet(QStringLiteral("invoice_type"), QStringLiteral("a4"));
    PaperInfo p;
    if (t == QLatin1String("thermal80")) {
        p.thermal = true;
        p.widthMm = 80;
    } else if (t == QLatin1String("thermal58")) {
        p.thermal = true;
        p.widthMm = 58;
    }
    return p;
}

std::optional<PaperInfo> paperOfPage(const QString& html)
{
    // Only the head counts: the body holds escaped data, which can never form a tag anyway.
    const qsizetype bodyAt = html.indexOf(QLatin1String("<body"));
    // HTML without a body tag gives an empty head here, hence no match, and the caller falls back
    // to the current setting.
    const QString head = html.left(bodyAt < 0 ? 0 : bodyAt);
    // Matches the marker character for character, including quotes and attribute order. A change
    // to the tag that renderA4() writes has to be made here too, or a reprint would lose its own
    // paper.
    static const QRegularExpression re(QStringLiteral("<meta name='paper' content='(a4|thermal58|thermal80)'>"));
    const QRegularExpressionMatch m = re.match(head);
    if (!m.hasMatch())
        return std::nullopt;
    PaperInfo p;
    if (m.captured(1) != QLatin1String("a4")) {
        p.thermal = true;
        p.widthMm = m.captured(1) == QLatin1String("thermal58") ? 58 : 80;
    }
    return p;
}

namespace {

// The document as the pharmacy layout takes it: the rate column keeps the document's own
// head unless that is the general "Price"; a line's bonus, serial and reason go under its
// name.
Pharmacy::Docs::Doc pharmacyDocOf(const Doc& d)
{
    // Accent and preparer's role are not carried over; the rest of the Doc is, with the line
    // extras folded into one note.
    Pharmacy::Docs::Doc p;
    p.title = d.title;
    p.partyLabel = d.partyLabel;
    p.partyName = d.partyName;
    p.partyPhone = d.partyPhone;
    p.rateHead = d.priceHead == QLatin1String("Price") ? QStringLiteral("Rate") : d.priceHead;
    for (const auto& [label, value] : d.meta) {
        p.meta.append({label, value});
        // The first non-empty "Date" or "Order Date" becomes the document's date. "Valid Until" or
        // "Delivery Date" stay ordinary details. The labels must match those the builders write.
        if (p.dateTime.isEmpty() && (label == QLatin1String("Date") || label == QLatin1String("Order Date")))
            p.dateTime = value;
    }
    for (const DocRow& r : d.rows) {
        Pharmacy::Docs::Row row;
        row.name = r.name;
        // Takes the number, not the formatted text, because this layout prints the quantity its
        // own way.
        row.qty = r.qtyValue;
        row.rate = r.price;
        row.amount = r.total;
        // A row with bonus 2 and serial A1 gets the note "Bonus: +2; S/N: A1". With none of the
        // parts present the note is empty.
        QStringList note;
        if (!r.bonus.isEmpty())
            note << QStringLiteral("Bonus: +") + r.bonus;
        if (!blank(r.serial))
            note << QStringLiteral("S/N: ") + r.serial;
        if (d.showReason && !blank(r.reason))
            note << QStringLiteral("Reason: ") + r.reason;
        row.note = note.join(QStringLiteral("; "));
        p.rows.append(row);
    }
    for (const DocTotal& t : d.totals)
        p.totals.append({t.label, t.value, t.big});
    p.grandTotal = grandTotal(d);
    p.notes = d.notes;
    p.footerNote = d.footerNote;
    p.preparedBy = d.preparedBy;
    return p;
}

} // namespace

double grandTotal(const Doc& d)
{
    // The loop runs to the end on purpose of the rule that the last emphasised line wins. Lines of
    // 100 subtotal, 10 discount and an emphasised 90 give 90.
    double total = 0;
    for (const DocTotal& t : d.totals) {
        if (t.big)
            total = t.amount;
    }
    return total;
}

QString render(const Doc& d)
{
    // Read while the caller's snapshot is still loaded, so this choice and the shop details come
    // from the same settings.
    const PaperInfo paper = paperInfo();
    // A pharmacy business prints its quotations, orders and returns in the pharmacy layout,
    // on the paper the preview sets up for them; a hybrid one keeps the general layouts.
    const QSqlDatabase shopDb = DatabaseManager::instance().database();
    if (Pharmacy::Docs::pharmacyOnly(shopDb)) {
        // These names are the same three that the paper marker uses. Comparing the width exactly
        // is fine, as paperInfo() assigns the plain values 58 and 80.
        const QString layout = !paper.thermal        ? QStringLiteral("a4")
                               : paper.widthMm == 58 ? QStringLiteral("thermal58")
                                                     : QStringLiteral("thermal80");
        return Pharmacy::Docs::render(shopDb, pharmacyDocOf(d), layout);
    }
    return paper.thermal ? renderThermal(d, paper.widthMm) : renderA4(d);
}

QString qtyText(double q)
{
    return UiStyle::qty(q);
}

QString renderA4(const Doc& d)
{
    // The settings are kept as raw text here and escaped where they are inserted; escaping them
    // twice would show entities in print.
    const QString shopName = ShopIdentity::printedName(getSet(QStringLiteral("shop_name"), QString()));
    const QString shopSub = getSet(QStringLiteral("shop_sub"), QString());
    const QString address = getSet(QStringLiteral("shop_address"), QString());
    const QString phone = getSet(QStringLiteral("shop_phone"), QString());
    const QString email = getSet(QStringLiteral("shop_email"), QString());
    const QString tax = getSet(QStringLiteral("shop_tax"), QString());
    const QString website = getSet(QStringLiteral("website"), QString());
    const QString footer = getSet(QStringLiteral("footer_text"), QString());

    bool anySerial = false;
    bool anyBonus = false;
    // The optional columns have to be known before the heading row is written, since one row with
    // a serial or bonus gives the whole table that column.
    for (const DocRow& r : d.rows) {
        anySerial = anySerial || !blank(r.serial);
        anyBonus = anyBonus || !r.bonus.isEmpty();
    }

    QString h;
    // The paper marker must stay in the head, because paperOfPage() ignores everything from the
    // body tag on.
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><meta name='paper' content='a4'></head>"
                        "<body style='font-family:Arial,Helvetica,sans-serif;font-size:9pt;color:#000;margin:0;"
                        "padding:12px 14px;line-height:1.3;'>");

    // Shop header
    h += layoutTable(QStringLiteral("margin-bottom:8px;")) + QStringLiteral("<tr><td align='center'>");
    h += div(QStringLiteral("font-size:15pt;font-weight:900;text-transform:uppercase;color:") + d.accent + u';',
             esc(shopName));
    if (!shopSub.isEmpty())
        h += div(QStringLiteral("font-size:8.5pt;"), esc(shopSub));
    // Each part is escaped on its own, as the separator is markup and must not be. Joining a list
    // avoids a stray separator when a detail is missing.
    QStringList contact;
    if (!address.isEmpty())
        contact << esc(address);
    if (!phone.isEmpty())
        contact << QStringLiteral("Mobile: ") + esc(phone);
    if (!email.isEmpty())
        contact << QStringLiteral("Email: ") + esc(email);
    if (!tax.isEmpty())
        contact << QStringLiteral("Tax: ") + esc(tax);
    if (!contact.isEmpty())
        h += div(QStringLiteral("font-size:8pt;color:#444;margin-top:2px;"),
                 contact.join(QStringLiteral(" &nbsp;|&nbsp; ")));
    h += QStringLiteral("</td></tr></table>");

    // Title band
    h += layoutTable(QStringLiteral("margin:6px 0 3px 0;")) + QStringLiteral("<tr><td align='center'>");
    h += QStringLiteral("<span style='font-size:14pt;font-weight:900;letter-spacing:1.5px;border:2px solid #000;"
                        "padding:2px 20px;'>%1</span>")
             .arg(esc(d.title));
    h += QStringLiteral("</td></tr></table>");
    h += rule(QString());

    // Party and details
    h += layoutTable(QStringLiteral("margin:6px 0;")) + QStringLiteral("<tr>");
    // The two boxes take 49% each, with an empty 2% cell as the gap between them.
    h += QStringLiteral("<td width='49%' valign='top' style='padding-right:3px;'>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4' style='border:1px solid #999;'><tr><td>");
    // Upper-casing comes before escaping; the other way round it would also change the letters of
    // the entities.
    h += div(kHeadStyle, esc(d.partyLabel.toUpper()));
    h += div(QStringLiteral("font-size:10.5pt;font-weight:800;"), esc(d.partyName));
    h += div(QStringLiteral("font-size:8.5pt;color:#444;margin-top:2px;"), esc(d.partyPhone));
    h += QStringLiteral("</td></tr></table></td><td width='2%'></td><td width='49%' valign='top'>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4' style='border:1px solid #999;'><tr><td>");
    h += div(kHeadStyle + QStringLiteral("text-align:right;"), QStringLiteral("DETAILS"));
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1' style='font-size:8.5pt;'>");
    // Details without a value, such as a delivery date that was never set, get no row.
    for (const auto& [label, value] : d.meta) {
        if (blank(value))
            continue;
        h += QStringLiteral("<tr><td align='right' style='color:#555;width:50%;'>%1</td>"
                            "<td align='right' style='font-weight:700;'>%2</td></tr>")
                 .arg(esc(label), esc(value));
    }
    h += QStringLiteral("</table></td></tr></table></td></tr></table>");

    // Line table
    int productWidth = d.showReason ? 30 : (anySerial ? 33 : 47);
    // The bonus column's 8% is taken from the product column, so the sum stays the same. Without
    // serials or reasons that is 5+47+9+15+16 = 92, and with a bonus 5+39+9+8+15+16 = 92.
    if (anyBonus)
        productWidth -= 8;
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='3' "
                        "style='border-collapse:collapse;margin:4px 0;font-size:8.5pt;'><tr>");
    h += th(QStringLiteral("#"), QStringLiteral("center"), QStringLiteral("5%"));
    h += th(QStringLiteral("PRODUCT / DESCRIPTION"), QStringLiteral("left"), QString::number(productWidth) + u'%');
    // Each optional heading has a cell under the same condition, in the same position, in the row
    // loop below. Changing one without the other shifts the figures under the wrong heading.
    if (anySerial)
        h += th(QStringLiteral("SERIAL"), QStringLiteral("left"), QStringLiteral("18%"));
    if (d.showReason)
        h += th(QStringLiteral("REASON"), QStringLiteral("left"), QStringLiteral("14%"));
    h += th(QStringLiteral("QTY"), QStringLiteral("center"), QStringLiteral("9%"));
    if (anyBonus)
        h += th(QStringLiteral("BONUS"), QStringLiteral("center"), QStringLiteral("8%"));
    h += th(esc(d.priceHead.toUpper()), QStringLiteral("right"), QStringLiteral("15%"));
    h += th(QStringLiteral("TOTAL"), QStringLiteral("right"), QStringLiteral("16%"));
    h += QStringLiteral("</tr>");
    // Stands in for an empty serial, reason or bonus in a column that exists because another row
    // needs it.
    const QString dash = QStringLiteral("\u2014");
    int n = 0;
    for (const DocRow& r : d.rows) {
        h += QStringLiteral("<tr>");
        h += td(QStringLiteral("text-align:center;"), QString::number(++n));
        h += td(QString(), QStringLiteral("<b>%1</b>").arg(esc(r.name)));
        if (anySerial)
            h += td(QString(), r.serial.isEmpty() ? dash : esc(r.serial));
        if (d.showReason)
            h += td(QString(), r.reason.isEmpty() ? dash : esc(r.reason));
        h += td(QStringLiteral("text-align:center;"), esc(r.qty));
        if (anyBonus)
            h += td(QStringLiteral("text-align:center;"), r.bonus.isEmpty() ? dash : esc(r.bonus));
        h += td(QStringLiteral("text-align:right;"), esc(UiStyle::money(r.price)));
        h += td(QStringLiteral("text-align:right;font-weight:700;"), esc(UiStyle::money(r.total)));
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table>");

    // Notes and totals
    h += layoutTable(QStringLiteral("margin:6px 0;")) + QStringLiteral("<tr>");
    h += QStringLiteral("<td width='55%' valign='top' style='padding-right:6px;font-size:8.5pt;'>");
    if (!blank(d.notes))
        h += QStringLiteral("<b>Notes:</b> ") + esc(d.notes);
    h += QStringLiteral("</td><td width='45%' valign='top'>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4' style='border:1px solid #999;font-size:9pt;'>");
    // Values arrive formatted and are printed as they are. One arg() call fills all three places,
    // so a percent sign in a label, which may hold a stored refund method, is not taken for a
    // placeholder.
    for (const DocTotal& t : d.totals) {
        const QString style =
            t.big ? QStringLiteral(" style='font-size:11pt;font-weight:900;border-top:1px solid #000;'") : QString();
        h += QStringLiteral("<tr><td%1>%2</td><td align='right'%1>%3</td></tr>").arg(style, esc(t.label), esc(t.value));
    }
    h += QStringLiteral("</table></td></tr></table>");

    // Signatures
    const QString caption = QStringLiteral("border-top:1.5px solid #000;padding-top:3px;font-size:7.5pt;font-weight:700;");
    const QString nameStyle = QStringLiteral("font-size:7.5pt;font-weight:700;margin-top:2px;");
    const QString roleStyle = QStringLiteral("font-size:6.5pt;color:#666;");
    // The signature block needs a name and a role, so blank ones are replaced by fixed words.
    const QString preparedBy = blank(d.preparedBy) ? QStringLiteral("Admin") : d.preparedBy.trimmed();
    const QString preparedRole = blank(d.preparedRole) ? QStringLiteral("Staff") : d.preparedRole.trimmed();
    h += layoutTable(QStringLiteral("margin-top:40px;")) + QStringLiteral("<tr>");
    h += QStringLiteral("<td width='33%' align='center' style='padding:0 6px;'>")
        + div(caption, esc(d.partyLabel.toUpper() + QStringLiteral(" SIGNATURE"))) + div(nameStyle, esc(d.partyName))
        + QStringLiteral("</td>");
    h += QStringLiteral("<td width='34%' align='center' style='padding:0 6px;'>")
        + div(caption, QStringLiteral("PREPARED BY")) + div(nameStyle, esc(preparedBy))
        + div(roleStyle, esc(preparedRole)) + QStringLiteral("</td>");
    h += QStringLiteral("<td width='33%' align='center' style='padding:0 6px;'>")
        + div(caption, QStringLiteral("AUTHORIZED BY")) + div(nameStyle, QStringLiteral("Manager"))
        + div(roleStyle, QStringLiteral("Authorized")) + QStringLiteral("</td>");
    h += QStringLiteral("</tr></table>");

    // Footer
    h += rule(QStringLiteral("margin-top:14px;"));
    h += layoutTable(QStringLiteral("margin-top:3px;font-size:7.5pt;color:#444;")) + QStringLiteral("<tr>");
    h += QStringLiteral("<td width='50%' valign='top'>");
    // Two separate texts: the note depends on the kind of document, while the terms come from the
    // shop's settings, or from the saved ones on a reprint.
    if (!d.footerNote.isEmpty())
        h += esc(d.footerNote);
    if (!footer.isEmpty())
        h += QStringLiteral("<br><b>Terms:</b> ") + esc(footer);
    // This is the moment the page is built, not the document's date, so rendering the same
    // document again gives a different text here.
    h += QStringLiteral("</td><td width='50%' valign='top' align='right'>Generated: ")
        + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral("<br>")
        + esc(website) + QStringLiteral("</td></tr></table>");
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace DocumentPrintHelper::detail
