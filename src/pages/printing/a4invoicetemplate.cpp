/*
 * Builds A4 invoices as one HTML string of nested tables with inline styles. The modern layout
 * takes a filled Doc, settles every line amount and total first, and only then writes the markup,
 * so rows and totals come from the same figures. A Doc that carries stored figures is printed with
 * those; otherwise the amounts are worked out from price, quantity and VAT. The template key
 * chosen in the branch settings is read here too, and both previews are fed by the same sample
 * Doc. Text from a Doc has to be escaped before it joins the markup, because the pieces are simply
 * concatenated.
 */
#include "pages/printing/a4invoicetemplate.h"

#include "data/databasemanager.h"
#include "ui/uistyle.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace A4Invoice {

namespace {

// The colours used as backgrounds go into both a bgcolor attribute and a CSS declaration, so they
// need a form that both accept, such as #rrggbb.
const QString kInk = QStringLiteral("#1f2a44");
const QString kAccent = QStringLiteral("#1e6fd9");
const QString kLine = QStringLiteral("#d5dbe6");
const QString kTint = QStringLiteral("#f3f6fb");
const QString kMuted = QStringLiteral("#6b7488");
const QString kWhite = QStringLiteral("#ffffff");

// A coloured cell carries its colour both ways, for engines that read only one of them.
QString bg(const QString& colour)
{
    // Only the attribute is returned; the caller still writes the matching background-color into
    // its style.
    return QStringLiteral("bgcolor='%1'").arg(colour);
}

// The label is escaped here but the value is inserted as it comes, so callers pass text that is
// already fit for HTML, as renderModern's money lambda returns it.
QString trow(const QString& label, const QString& val)
{
    return QStringLiteral("<tr><td align='right' style='padding:3px 16px 3px 3px; font-size:9.5pt; color:#444;'>%1</td>"
                          "<td align='right' style='padding:3px; font-size:9.5pt; white-space:nowrap;'>%2</td></tr>")
        .arg(esc(label), val);
}

// A highlighted totals row, with the same contract as trow: label escaped here, value ready for
// HTML.
QString hrow(const QString& label, const QString& val, const QString& back, const QString& fore)
{
    // This fragment ends inside an open style attribute. Each cell below adds its own padding and
    // then the closing quote, so the fragment cannot be used alone.
    const QString cell = QStringLiteral("%1 style='background-color:%2; color:%3; font-weight:700; font-size:10pt;")
                             .arg(bg(back), back, fore);
    return QStringLiteral("<tr><td align='right' %1 padding:6px 16px 6px 10px;'>%2</td>"
                          "<td align='right' %1 padding:6px 10px; white-space:nowrap;'>%3</td></tr>")
        .arg(cell, esc(label), val);
}

// The worked-out figures of one line, kept in a list parallel to Doc::lines. For a stored document
// vat holds the line's discount instead, which is what that column then shows.
struct Calc
{
    double vat = 0;
    double total = 0;
};

// The name is read as UTF-8. Neither an amount nor a discount is set, so a sample line is valued
// purely by price, quantity and VAT rate.
void addSampleLine(Doc& d, const char* name, double qty, double price, double vatPct)
{
    Line l;
    l.name = QString::fromUtf8(name);
    l.unit = QStringLiteral("kg");
    l.qty = qty;
    l.price = price;
    l.vatPct = vatPct;
    d.lines.append(l);
}

} // namespace

// Rounds to two decimals with halves going away from zero. It works on the magnitude and puts the
// sign back, so -1.005 gives -1.01 just as 1.005 gives 1.01.
double round2(double v)
{
    // The 1e-9 lifts halves that binary fractions store slightly too low: 1.005 * 100 comes out
    // just under 100.5, and without the nudge floor would give 100 instead of 101.
    const double r = std::floor(std::fabs(v) * 100.0 + 0.5 + 1e-9) / 100.0;
    return v < 0 ? -r : r;
}

// Converts <, >, & and double quotes but leaves single quotes alone. The result belongs in element
// text or in a double-quoted attribute, not in the single-quoted attributes used through most of
// this markup.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// Both layouts format their amounts through this one call, so a change here reaches rows and
// totals alike.
QString num(double v)
{
    return UiStyle::moneyGrouped(v);
}

// Scales an image into a maxW by maxH box with its proportions kept, and never enlarges it. A 440
// x 82 logo in a 220 x 82 box gets the factor 0.5 and is written as 220 x 41. An empty uri gives
// an empty string, so no broken image appears.
QString fitImg(const QString& uri, int maxW, int maxH)
{
    if (uri.isEmpty())
        return QString();
    int w = maxW;
    int h = maxH;
    // What follows the first comma of a data: URI is taken as base64. If there is no comma, or the
    // bytes do not decode to an image, the size stays at the full box.
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma > 0) {
        QImage img;
        if (img.loadFromData(QByteArray::fromBase64(uri.mid(comma + 1).toLatin1())) && img.width() > 0
            && img.height() > 0) {
            const double s = std::min({1.0, double(maxW) / img.width(), double(maxH) / img.height()});
            // Truncation could bring a very flat or narrow image down to 0, so each side keeps at
            // least one pixel: 2000 x 4 in a 190 x 28 box would otherwise get height 0.
            w = std::max(1, int(img.width() * s));
            h = std::max(1, int(img.height() * s));
        }
    }
    // A real data: URI has nothing to escape; anything else must not break out of the attribute.
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" />").arg(uri.toHtmlEscaped()).arg(w).arg(h);
}

// Fills in what an invoice line lacks from its item. The VAT rate is always overwritten, and is 0
// for an id of 0 or less, a failed query or an unknown item; in those cases the unit stays as the
// caller passed it.
void lookupItem(int itemId, QString& unit, double& vatPct)
{
    vatPct = 0;
    if (itemId <= 0)
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    // The LEFT JOIN keeps items that have no unit, so their VAT rate is still found.
    q.prepare(QStringLiteral("SELECT i.vat_percent, u.short_name, u.name FROM items i "
                             "LEFT JOIN units u ON u.id = i.unit_id WHERE i.id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return;
    vatPct = q.value(0).toDouble();
    // A unit already on the line wins. Otherwise the short name is taken, and the full name only
    // when the short one is blank.
    if (unit.trimmed().isEmpty()) {
        unit = q.value(1).toString().trimmed();
        if (unit.isEmpty())
            unit = q.value(2).toString().trimmed();
    }
}

// Writes the modern layout from top to bottom into one string, after a first pass that fixes the
// figures.
QString renderModern(const Doc& d)
{
    QList<Calc> calcs;
    calcs.reserve(d.lines.size());
    double subtotal = 0;
    double vatTotal = 0;
    const bool stored = d.stored.has_value();
    for (const Line& l : d.lines) {
        if (stored) {
            // The line's own amount, after its discount; its VAT column holds that discount.
            const double amount = l.amount.value_or(l.price * l.qty - l.discount);
            subtotal += amount;
            calcs.append({l.discount, amount});
            continue;
        }
        const double base = l.price * l.qty;
        // VAT is rounded line by line, so the total is the sum of the figures printed in the rows.
        // 5 x 5.50 at 15% is 4.125 and counts as 4.13. A rate of zero or below adds nothing.
        const double vat = l.vatPct > 0 ? round2(l.vatPct * base / 100.0) : 0.0;
        subtotal += base;
        vatTotal += vat;
        calcs.append({vat, base + vat});
    }
    // The sample Doc has a base of 53.80 and VAT of 4.13 + 1.44 = 5.57, so its total is 59.37;
    // with 50 paid, 9.37 is due.
    double total = (subtotal + vatTotal) - d.discount;
    // A negative due discount is ignored so that it cannot raise the debt, and an overpayment
    // shows as 0 due, not as a negative amount.
    double due = std::max(0.0, total - d.paid - std::max(0.0, d.dueDiscount));
    // The stored figures replace the sums above as they are and are not recalculated from the
    // lines. Only the due amount is still held at 0 or more.
    if (stored) {
        subtotal = d.stored->subtotal;
        vatTotal = d.stored->tax;
        total = d.stored->invoiced;
        due = std::max(0.0, d.stored->due);
    }
    // Sums of doubles can leave a tiny remainder, so a due amount of 0.004 still counts as paid.
    const bool isPaid = due < 0.005;

    const QString cur = d.currency.trimmed();
    // The currency is escaped here, which is why trow and hrow take the value unchanged. Without a
    // currency the separating space goes too.
    const auto money = [&cur](double v) {
        return cur.isEmpty() ? num(v) : num(v) + QLatin1Char(' ') + esc(cur);
    };
    // The tag is left open on purpose: each use adds its own style or just the closing bracket.
    const QString table = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'");

    QString h;
    // A starting capacity that saves reallocations, not a limit on the length.
    h.reserve(16000);
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                        "<body style='font-family:Arial,Helvetica,sans-serif; font-size:8pt; color:#1b1f2a; "
                        "margin:0; padding:8px 12px;'>");

    // Thin two-colour band.
    h += table + QStringLiteral("><tr>");
    h += QStringLiteral("<td width='70%' %1 style='background-color:%2; font-size:4pt;'>&nbsp;</td>").arg(bg(kInk), kInk);
    h += QStringLiteral("<td width='30%' %1 style='background-color:%2; font-size:4pt;'>&nbsp;</td>")
             .arg(bg(kAccent), kAccent);
    h += QStringLiteral("</tr></table>");

    // Logo or shop name, barcode and number.
    h += table + QStringLiteral(" style='margin-top:8px;'><tr><td width='50%' valign='middle'>");
    // The logo takes the place of the large shop name here; the name is still printed in the shop
    // block further down.
    if (!d.logoUri.isEmpty())
        h += fitImg(d.logoUri, 220, 82);
    else
        h += QStringLiteral("<div style='font-size:18pt; font-weight:900; color:%1;'>%2</div>").arg(kInk, esc(d.shopName));
    h += QStringLiteral("</td><td width='50%' valign='middle' align='right'>");
    if (!d.barcodeUri.isEmpty())
        h += fitImg(d.barcodeUri, 190, 28) + QStringLiteral("<br/>");
    const QString heading = d.heading.isEmpty() ? QStringLiteral("Invoice Number") : d.heading;
    h += QStringLiteral("<span style='font-size:9pt; font-weight:700; color:%1;'>%2 #%3</span>")
             .arg(kInk, esc(heading), esc(d.invoiceNo));
    h += QStringLiteral("</td></tr></table>");

    // Date pill.
    h += table + QStringLiteral(" style='margin-top:6px;'><tr><td align='right' valign='middle'>");
    h += QStringLiteral("<table cellspacing='0' cellpadding='0'><tr><td %1 style='background-color:%2; color:#ffffff; "
                        "font-weight:700; font-size:8pt; padding:3px 10px;'>Invoice Date: %3</td></tr></table>")
             .arg(bg(kInk), kInk, esc(d.date));
    h += QStringLiteral("</td></tr></table>");

    // Party block, spacer, shop block.
    h += table + QStringLiteral(" style='margin-top:8px;'><tr>");
    h += QStringLiteral("<td width='48%' valign='top' %1 style='background-color:%2; border-left:4px solid %3; "
                        "padding:5px 7px; font-size:8pt; color:#444;'>")
             .arg(bg(kTint), kTint, kAccent);
    // Upper-casing comes before escaping. The other way round, an & would become &amp; and then
    // &AMP;, damaging the entity. The shop name below keeps the same order.
    h += QStringLiteral("<span style='font-size:7.5pt; color:%1; font-weight:700;'>%2</span><br/>")
             .arg(kMuted, esc(d.partyLabel.toUpper()));
    h += QStringLiteral("<span style='font-size:11.5pt; font-weight:700; color:#111;'>%1</span><br/>").arg(esc(d.partyName));
    if (!d.partyMobile.isEmpty())
        h += QStringLiteral("Mobile: ") + esc(d.partyMobile) + QStringLiteral("<br/>");
    if (!d.partyEmail.isEmpty())
        h += QStringLiteral("Email: ") + esc(d.partyEmail) + QStringLiteral("<br/>");
    if (!d.partyAddress.isEmpty())
        h += esc(d.partyAddress) + QStringLiteral("<br/>");
    h += QStringLiteral("</td><td width='4%'>&nbsp;</td>");
    h += QStringLiteral("<td width='48%' valign='top' align='right' style='font-size:8pt; color:#444; padding:5px 2px;'>");
    h += QStringLiteral("<span style='font-size:11.5pt; font-weight:700; color:%1;'>%2</span><br/>")
             .arg(kInk, esc(d.shopName.toUpper()));
    // Empty details are skipped together with their line break, so they leave no gaps. The prefix
    // is not escaped and has to be a fixed text.
    const auto shopLine = [&h](const QString& prefix, const QString& v) {
        if (!v.isEmpty())
            h += prefix + esc(v) + QStringLiteral("<br/>");
    };
    shopLine(QString(), d.shopSub);
    shopLine(QString(), d.shopPhone);
    shopLine(QStringLiteral("Email: "), d.shopEmail);
    shopLine(QString(), d.shopTax);
    shopLine(QString(), d.shopAddress);
    shopLine(QString(), d.website);
    h += QStringLiteral("</td></tr></table>");

    // Line table.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='2' style='margin-top:7px; "
                        "border-collapse:collapse; font-size:8pt;'><tr>");
    struct Column
    {
        const char* head;
        const char* width;
        const char* align;
    };
    // The order must match the seven cell calls in the row loop below, and the widths add up to
    // 100%. A new column needs a change in both places.
    static const Column kColumns[] = {
        {"SL.", "6%", "center"},  {"Item", "34%", "left"},  {"Qty", "9%", "center"}, {"Unit", "9%", "center"},
        {"Price", "14%", "right"}, {"Vat", "13%", "right"}, {"Total", "15%", "right"},
    };
    for (const Column& c : kColumns) {
        // A stored document's lines carry no VAT of their own (its tax is one total below).
        const QString head = stored && qstrcmp(c.head, "Vat") == 0 ? QStringLiteral("Discount") : QString(QLatin1String(c.head));
        h += QStringLiteral("<td width='%1' align='%2' %3 style='background-color:%4; color:#ffffff; font-weight:700; "
                            "font-size:7.5pt; padding:3px; border:1px solid %4;'>%5</td>")
                 .arg(QLatin1String(c.width), QLatin1String(c.align), bg(kInk), kInk, head);
    }
    h += QStringLiteral("</tr>");
    for (qsizetype r = 0; r < d.lines.size(); ++r) {
        const Line& l = d.lines.at(r);
        // Same index as the line: each pass of the first loop appends exactly one Calc, whichever
        // branch it takes.
        const Calc& c = calcs.at(r);
        const QString rowColour = (r % 2 == 0) ? kWhite : kTint;
        // The colours are joined in with + so that %1 and %2 stay free for the alignment and extra
        // style that each cell fills in. Rows alternate between white and the tint, starting with
        // white.
        const QString cellStart = QStringLiteral("<td align='%1' ") + bg(rowColour)
            + QStringLiteral(" style='background-color:") + rowColour
            + QStringLiteral("; border:1px solid ") + kLine + QStringLiteral("; padding:2px; font-size:8pt;%2'>");
        // The text is appended after the placeholders are filled, so a product name containing %1
        // prints as typed. It is not escaped here; the calls below escape names, units and
        // quantities themselves.
        const auto cell = [&](const char* align, const QString& text, const QString& extra = QString()) {
            h += cellStart.arg(QLatin1String(align), extra) + text + QStringLiteral("</td>");
        };
        h += QStringLiteral("<tr>");
        cell("center", QString::number(r + 1), QStringLiteral(" color:") + kMuted + QLatin1Char(';'));
        cell("left", esc(l.name), QStringLiteral(" font-weight:600;"));
        cell("center", esc(UiStyle::qty(l.qty)));
        cell("center", esc(l.unit.isEmpty() ? QStringLiteral("pcs") : l.unit));
        cell("right", num(l.price));
        // This is the line's VAT, or its discount for a stored document, in step with the changed
        // column head.
        cell("right", num(c.vat));
        cell("right", num(c.total), QStringLiteral(" font-weight:700;"));
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table>");

    // Badge and totals.
    const QString badgeFg = isPaid ? QStringLiteral("#1a7f3c") : QStringLiteral("#c62828");
    // This pair of colours also paints the due row at the end of the totals, so badge and row
    // always agree.
    const QString badgeBg = isPaid ? QStringLiteral("#e3f6ea") : QStringLiteral("#fdeaea");
    h += table + QStringLiteral(" style='margin-top:7px;'><tr><td width='52%' valign='top'>");
    h += QStringLiteral("<table cellspacing='0' cellpadding='0'><tr><td %1 style='background-color:%2; color:%3; "
                        "font-weight:700; font-size:9pt; padding:4px 14px;'>%4</td></tr></table>")
             .arg(bg(badgeBg), badgeBg, badgeFg, isPaid ? QStringLiteral("PAID") : QStringLiteral("PAYMENT DUE"));
    h += QStringLiteral("</td><td width='48%' align='right'>");
    h += QStringLiteral("<table align='right' cellspacing='0' cellpadding='0'>");
    h += trow(QStringLiteral("Subtotal"), money(subtotal));
    h += trow(QStringLiteral("Vat/tax"), money(vatTotal));
    // Optional rows appear only from about half of 0.01 upwards, so a leftover such as 0.004 does
    // not print a row. Subtotal and VAT are printed even at zero.
    if (d.discount > 0.0049)
        h += trow(QStringLiteral("Discount"), money(d.discount));
    h += hrow(QStringLiteral("Total Amount"), money(total), kInk, kWhite);
    // The stored check has to come first, since d.stored holds nothing to read for a worked-out
    // document.
    if (stored && d.stored->returned > 0.0049)
        h += trow(QStringLiteral("Returned"), money(d.stored->returned));
    h += trow(d.paidLabel, money(d.paid));
    if (d.dueDiscount > 0.0049)
        h += trow(QStringLiteral("Due Discount"), money(d.dueDiscount));
    h += hrow(d.dueLabel, money(due), badgeBg, badgeFg);
    h += QStringLiteral("</table></td></tr></table>");

    // Signatures.
    const QString signature = QStringLiteral("border-top:1px solid #8a93a6; padding-top:4px; font-size:8.5pt; color:#555;");
    h += table + QStringLiteral(" style='margin-top:18px;'><tr>");
    h += QStringLiteral("<td width='40%' align='center' style='%1'>Authorized Signature</td>").arg(signature);
    h += QStringLiteral("<td width='20%'>&nbsp;</td>");
    // The match is case-sensitive and looks at the start of the label only; every other label gets
    // the customer's signature.
    h += QStringLiteral("<td width='40%' align='center' style='%1'>%2</td>")
             .arg(signature, d.partyLabel.startsWith(QLatin1String("Supplier")) ? QStringLiteral("Supplier Signature")
                                                                               : QStringLiteral("Customer Signature"));
    h += QStringLiteral("</tr></table>");

    // Closing note.
    const QString footer = d.footer.trimmed().isEmpty()
        ? QStringLiteral("Just wanted to say thank you for your purchase. We're so lucky to have customers like you!")
        : d.footer.trimmed();
    h += table + QStringLiteral(" style='margin-top:8px;'><tr>");
    // The footer is escaped as plain text, so tags typed into it are printed and not applied.
    h += QStringLiteral("<td align='center' %1 style='background-color:%2; border-top:2px solid %3; padding:8px; "
                        "font-size:8.5pt; font-style:italic; color:#444;'>%4</td>")
             .arg(bg(kTint), kTint, kAccent, esc(footer));
    h += QStringLiteral("</tr></table></body></html>");
    return h;
}

// The string is built on the first call and lives as long as the program, so the returned
// reference stays valid for callers that keep it.
const QString& keyClassic()
{
    static const QString key = QStringLiteral("classic");
    return key;
}

const QString& keyModern()
{
    static const QString key = QStringLiteral("modern");
    return key;
}

// The setting is trimmed and lower-cased before the comparison, so " Modern " still selects the
// modern layout. An empty or unknown value falls back to classic, and callers only ever get one of
// the two keys.
QString currentTemplate()
{
    const QString v =
        DatabaseManager::instance().branchSetting(QStringLiteral("a4_invoice_template"), QString(), 0).trimmed().toLower();
    return v == keyModern() ? keyModern() : keyClassic();
}

// The key is compared exactly, without the trimming and lower-casing of currentTemplate. Pass one
// of the two key functions' values; anything else shows the classic sample.
QString previewHtml(const QString& templateKey)
{
    if (templateKey == keyModern())
        return renderModern(sampleDoc());
    return classicSampleHtml();
}

// Sets neither stored figures nor a logo, so the modern preview works its amounts out itself and
// shows the shop name as text.
Doc sampleDoc()
{
    Doc d;
    d.barcodeUri = sampleBarcodeUri();
    d.invoiceNo = QStringLiteral("INV-0008");
    d.date = QStringLiteral("2026-11-29");
    d.partyName = QStringLiteral("Walking Customer");
    d.partyEmail = QStringLiteral("customer@example.com");
    d.partyMobile = QStringLiteral("0000 000 000");
    d.shopName = QStringLiteral("Your Business Name");
    d.shopPhone = QStringLiteral("+000 0000 0000");
    d.shopEmail = QStringLiteral("shop@example.com");
    d.shopTax = QStringLiteral("C.R. No: 0000000");
    d.shopAddress = QStringLiteral("Your Business Address");
    d.currency = QStringLiteral("OMR");
    // Less than either layout's total, so both previews show an open balance: 9.37 in the modern
    // one and 3.80 in the classic one, which adds no VAT.
    d.paid = 50;
    // Two lines carry VAT and four do not, so the preview shows both kinds of row.
    addSampleLine(d, "Apricot", 5, 5.5, 15);
    addSampleLine(d, "Asparagus Jumbo", 3, 3.2, 15);
    addSampleLine(d, "Capsicum Yellow", 4, 1.1, 0);
    addSampleLine(d, "Baby Carrot", 3, 0.6, 0);
    addSampleLine(d, "Lettuce", 5, 0.5, 0);
    addSampleLine(d, "Pineapple", 10, 0.8, 0);
    return d;
}

// Draws in memory and returns the PNG as a data: URI, the form that fitImg can decode and measure,
// so no image file is needed.
QString sampleBarcodeUri()
{
    // Decorative stripes that only look like a barcode; the same on every call.
    QImage img(290, 36, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved, so the drawing is finished
        // by then.
        QPainter p(&img);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // With a fixed start value the sequence repeats on every call. The unsigned multiplication
        // below wraps at 32 bits, which is well defined and part of the generator.
        quint32 state = 20260;
        int x = 0;
        // The last bar starts at 287 at the latest and is at most 3 wide, so it ends on pixel 289,
        // the last column of the image.
        while (x < 288) {
            state = state * 1103515245u + 12345u;
            // Bars and gaps are 1 to 3 pixels wide and come from the upper bits, as the low bits
            // of such a generator repeat quickly. The first pass gives a bar of 2 and a gap of 2,
            // so the second bar starts at x = 4.
            const int w = int((state >> 16) % 3) + 1;
            const int g = int((state >> 20) % 3) + 1;
            p.fillRect(x, 0, w, 36, Qt::black);
            x += w + g;
        }
    }
    QByteArray png;
    // The buffer writes straight into png, which therefore has to be declared first and outlive
    // it.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Only the party, number, date, lines and paid amount come from the sample Doc; the shop header is
// fixed text. VAT rates are left out, so this preview totals 53.80 where the modern one shows
// 59.37.
QString classicSampleHtml()
{
    const Doc d = sampleDoc();
    double subtotal = 0;
    for (const Line& l : d.lines)
        subtotal += l.price * l.qty;
    const double due = std::max(0.0, subtotal - d.paid);

    QString h;
    h.reserve(8000);
    h += QStringLiteral("<html><head><meta charset='utf-8'></head>"
                        "<body style='font-family:Arial,Helvetica,sans-serif; font-size:8pt; color:#000; margin:0; "
                        "padding:8px 10px;'>");
    const QString bar = QStringLiteral("&nbsp;|&nbsp;");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td valign='top'>"
                        "<div style='font-size:14pt; font-weight:900;'>YOUR BUSINESS NAME</div>"
                        "<div style='font-size:7pt; color:#555;'>Address%1Mobile%1Email</div></td></tr></table>")
             .arg(bar);
    h += QStringLiteral("<table width='100%' cellspacing='2' cellpadding='2' style='margin-top:5px;'><tr>"
                        "<td width='50%' style='border:1px solid #999;'><b>BILL TO</b><br/>%1<br/>%2</td>"
                        "<td width='50%' align='right' style='border:1px solid #999;'><b>Invoice No:</b> %3<br/>"
                        "<b>Date:</b> %4</td></tr></table>")
             .arg(esc(d.partyName), esc(d.partyMobile), esc(d.invoiceNo), esc(d.date));
    // A pattern for all five heads: arg returns a new string and leaves the pattern unchanged for
    // the next use.
    const QString head = QStringLiteral("<td align='%1' bgcolor='#000000' style='background-color:#000; color:#fff; "
                                        "border:1px solid #000;'>%2</td>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1' style='margin-top:4px; "
                        "border-collapse:collapse;'><tr>");
    h += head.arg(QStringLiteral("center"), QStringLiteral("#"));
    h += head.arg(QStringLiteral("left"), QStringLiteral("PRODUCT / DESCRIPTION"));
    h += head.arg(QStringLiteral("center"), QStringLiteral("QTY"));
    h += head.arg(QStringLiteral("right"), QStringLiteral("UNIT PRICE"));
    h += head.arg(QStringLiteral("right"), QStringLiteral("SUBTOTAL"));
    h += QStringLiteral("</tr>");
    // The second placeholder takes finished HTML, so names are escaped before they are wrapped in
    // bold tags.
    const QString cell = QStringLiteral("<td align='%1' style='border:1px solid #ccc;'>%2</td>");
    for (qsizetype i = 0; i < d.lines.size(); ++i) {
        const Line& l = d.lines.at(i);
        h += QStringLiteral("<tr>");
        h += cell.arg(QStringLiteral("center"), QString::number(i + 1));
        h += cell.arg(QStringLiteral("left"), QStringLiteral("<b>") + esc(l.name) + QStringLiteral("</b>"));
        h += cell.arg(QStringLiteral("center"), esc(UiStyle::qty(l.qty)));
        h += cell.arg(QStringLiteral("right"), num(l.price));
        h += cell.arg(QStringLiteral("right"), num(l.price * l.qty));
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='3' style='margin-top:8px;'><tr>"
                        "<td width='60%'>&nbsp;</td><td><table width='100%' cellspacing='0' cellpadding='3'>");
    h += QStringLiteral("<tr><td>Subtotal</td><td align='right'>%1</td></tr>").arg(num(subtotal));
    // Net total repeats the subtotal because this sample applies neither discount nor VAT.
    h += QStringLiteral("<tr><td><b>Net Total</b></td><td align='right'><b>%1</b></td></tr>").arg(num(subtotal));
    h += QStringLiteral("<tr><td>Total Paid</td><td align='right'>%1</td></tr>").arg(num(d.paid));
    h += QStringLiteral("<tr><td style='color:#dc3545;'><b>Current Due</b></td>"
                        "<td align='right' style='color:#dc3545;'><b>%1</b></td></tr>")
             .arg(num(due));
    h += QStringLiteral("</table></td></tr></table>");
    h += QStringLiteral("<table width='100%' style='margin-top:40px;'><tr>"
                        "<td align='center' style='border-top:2px solid #000;'>Received By</td>"
                        "<td width='10%'>&nbsp;</td>"
                        "<td align='center' style='border-top:2px solid #000;'>Authorized Signature</td>"
                        "</tr></table></body></html>");
    return h;
}

} // namespace A4Invoice
