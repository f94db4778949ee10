/*
 * Turns one stored sale into a complete HTML invoice, either a narrow thermal receipt or an A4
 * page. buildInvoiceHtml picks the layout from the shop's settings and an optional override, works
 * out the money figures once, and hands both to one of two writers that append to the same string.
 * The writers take amounts owed, paid and returned from those figures and read names, dates and
 * lines straight from the sale's maps. Stored text has to pass through esc on its way into the
 * markup, and settings are read through setting so that defaults apply.
 */
#include "pages/sales/saleinvoicehtml.h"
#include "data/settings/shopidentity.h"
#include "pages/printing/a4invoicetemplate.h"

#include "ui/uistyle.h"

#include <QLocale>

#include <algorithm>

namespace {

// Escapes the angle brackets, the ampersand and the double quote, so the result fits both element
// text and double-quoted attributes such as an image source. Apply it exactly once: a second pass
// would print the entities themselves.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// A missing key or text that is not a number gives 0, which is why callers test for values above
// zero before they prefer one field over another.
double num(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toDouble();
}

QString text(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

QString money2(double v)
{
    return UiStyle::moneyGrouped(v);
}

// The unit a line's quantity is counted in: the one it was sold in, else its product's own
// (0.335 is a weight or a part of a strip, never a bare number), as the modern layout prints it.
QString lineUnit(const QVariantMap& l)
{
    // Trimmed first, so a unit made only of spaces counts as absent and the product's own unit is
    // looked up.
    QString unit = text(l, "sale_unit_short").trimmed();
    if (!unit.isEmpty())
        return unit;
    double vatPct = 0;
    // The lookup also takes a VAT rate, which is not used here. If it leaves the unit empty, the
    // callers print the bare quantity without a trailing space.
    A4Invoice::lookupItem(l.value(QStringLiteral("item_id")).toInt(), unit, vatPct);
    return unit;
}

// A stored "yyyy-MM-dd" or "yyyy-MM-dd HH:mm[:ss]" (or with a T).
QDateTime parseSaleDate(const QString& raw, bool* hasTime)
{
    // Ten characters are exactly yyyy-MM-dd, so anything longer is taken to carry a time. In
    // "2024-03-05 14:07" the space at index 10 becomes a T, which gives the ISO form the parser is
    // asked for.
    QString s = raw.trimmed();
    *hasTime = s.size() > 10;
    if (*hasTime && (s.at(10) == QLatin1Char(' ')))
        s[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    // When the time part can't be read, the date is still saved from the first ten characters and
    // hasTime is withdrawn, so the caller doesn't print a midnight that was never recorded. If the
    // date is unreadable too, the result is an invalid QDateTime.
    if (!dt.isValid()) {
        *hasTime = false;
        dt = QDateTime(QDate::fromString(s.left(10), Qt::ISODate), QTime(0, 0));
    }
    return dt;
}

// Measures of one paper width, in pixels: four font sizes, the width of the label column in the
// invoice details, and the width of the body. It is filled by position, so a change in the order
// of the fields must be repeated where the two sets of numbers are written.
struct Thermal
{
    int fBase, fSmall, fShop, fTotal, metaLabW, bodyW;
};

// Makes the pieces of the thermal receipt as strings and appends nothing itself. The row methods
// return bare table rows, so they belong between openTable and a closing table tag written by the
// caller; the dashed rule and the item heading are whole tables and go outside.
class ThermalWriter
{
public:
    explicit ThermalWriter(const Thermal& m) : t(m) {}

    // The extra declarations come last so that they win over the defaults: a weight of 900 passed
    // in replaces the bold before it. They must end in a semicolon, because some callers append
    // more CSS directly after this result.
    QString fs(int px, const QString& extra = QString()) const
    {
        return QStringLiteral("font-family:Arial,Tahoma,sans-serif;font-weight:bold;color:#000;font-size:%1px;%2")
            .arg(px)
            .arg(extra);
    }
    // The inner text goes in as markup, unescaped, so that the contact lines can be joined with
    // line breaks. Callers escape stored text before passing it.
    QString cdiv(const QString& inner, int px, const QString& extra = QString()) const
    {
        return QStringLiteral("<div style=\"text-align:center;%1\">%2</div>").arg(fs(px, extra), inner);
    }
    QString openTable(int px, int pad) const
    {
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" style=\"%2\">")
            .arg(pad)
            .arg(fs(px));
    }
    // Escapes the label but not the value, which is expected to be an amount already formatted.
    // The three texts are filled in by a single arg call, so a percent sign followed by a digit in
    // one of them is not taken for a placeholder.
    QString totRow(const QString& lab, const QString& val, bool big) const
    {
        const QString st = big ? fs(t.fTotal, QStringLiteral("font-weight:900;")) : fs(t.fBase);
        return QStringLiteral("<tr><td align=\"left\" style=\"%1\">%2</td>"
                              "<td align=\"right\" style=\"%1white-space:nowrap;\">%3</td></tr>")
            .arg(st, esc(lab), val);
    }
    QString metaRow(const QString& k, const QString& v) const
    {
        // The number is filled in first and the texts together afterwards. With one arg call per
        // text, a customer name containing something like %4 would be replaced by the value that
        // follows it.
        return QStringLiteral("<tr><td valign=\"top\" width=\"%1\" style=\"%2\">%3</td>"
                              "<td style=\"%2\">: %4</td></tr>")
            .arg(t.metaLabW)
            .arg(fs(t.fBase), esc(k), esc(v));
    }
    // Gives two to four rows in a two-column table: the name across both columns, then quantity x
    // price with the line total at the right, then serial number and warranty only when they
    // aren't empty. Name, quantity, serial and warranty are escaped here, so pass them raw.
    QString itemRow(const QString& name, const QString& qtyTxt, double price, double lineTot, const QString& serial,
                    const QString& warranty = QString()) const
    {
        QString r = QStringLiteral("<tr><td colspan=\"2\" style=\"%1\">%2</td></tr>").arg(fs(t.fBase), esc(name));
        r += QStringLiteral("<tr><td style=\"%1\">&nbsp;&nbsp;%2 x %3</td>"
                            "<td align=\"right\" style=\"%4\">%5</td></tr>")
                 .arg(fs(t.fSmall, QStringLiteral("padding-bottom:2px;")), esc(qtyTxt), money2(price),
                      fs(t.fBase, QStringLiteral("white-space:nowrap;padding-bottom:2px;")), money2(lineTot));
        if (!serial.isEmpty())
            r += QStringLiteral("<tr><td colspan=\"2\" style=\"%1\">S/N: %2</td></tr>")
                     .arg(fs(t.fSmall, QStringLiteral("padding-left:4px;")), esc(serial));
        if (!warranty.isEmpty())
            r += QStringLiteral("<tr><td colspan=\"2\" style=\"%1\">Warranty: %2</td></tr>")
                     .arg(fs(t.fSmall, QStringLiteral("padding-left:4px;")), esc(warranty));
        return r;
    }
    QString dashed() const
    {
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:3px 0;\">"
                              "<tr><td style=\"border-top:1px dashed #000;font-size:1px;height:1px;\">&nbsp;</td>"
                              "</tr></table>");
    }
    // Unlike the dashed rule this is a row, so it can divide the totals without closing their
    // table and losing the shared column widths.
    QString sepRow() const
    {
        return QStringLiteral("<tr><td colspan=\"2\" style=\"border-top:1px solid #000;font-size:1px;\"></td></tr>");
    }
    QString itemHead() const
    {
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"%1\"><tr>"
                              "<td align=\"left\">ITEM / QTY x PRICE</td><td align=\"right\">TOTAL</td></tr></table>")
            .arg(fs(t.fSmall));
    }

    // Kept by value, so the writer doesn't depend on how long the caller's measures live.
    const Thermal t;
};

// A line's warranty as the customer keeps it: the plan and the day it ends.
QString warrantyText(const QVariantMap& line)
{
    const QString plan = line.value(QStringLiteral("warranty_label")).toString().trimmed();
    const QString end = line.value(QStringLiteral("warranty_end")).toString().trimmed().left(10);
    // An end date without a plan name prints nothing. With both, "1 Year" and "2025-06-01
    // 00:00:00" give "1 Year, until 2025-06-01", since the date was cut to ten characters. The
    // result is not escaped yet.
    if (plan.isEmpty())
        return QString();
    return end.isEmpty() ? plan : QStringLiteral("%1, until %2").arg(plan, end);
}

// Falls back to the default only when the key is absent. A value stored as empty stays empty, so a
// shop that clears its footer gets none instead of the default sentence. The shop's name goes
// through ShopIdentity whether it was stored or not.
QString setting(const SaleInvoiceInput& in, const QString& key)
{
    const auto it = in.settings.constFind(key);
    const QString value = it == in.settings.constEnd() ? invoiceSettingDefault(key) : *it;
    return key == QLatin1String("shop_name") ? ShopIdentity::printedName(value) : value;
}

// Appends the whole receipt from top to bottom. Each table opened here must be closed before the
// next dashed rule, because that rule is a table of its own.
void writeThermal(QString& h, const SaleInvoiceInput& in, const SaleInvoiceFigures& f, double widthMm)
{
    // Only 58 selects the small set; any other width gets the 80 mm measures. The values follow
    // the field order of Thermal, so 58 mm paper has a base font of 9 px, a label column of 50 px
    // and a body of 160 px.
    const Thermal m = widthMm == 58 ? Thermal{9, 8, 12, 11, 50, 160} : Thermal{12, 11, 16, 14, 68, 264};
    const ThermalWriter w(m);
    const QVariantMap& sale = in.sale;

    h += QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body style=\"%1\">")
             .arg(w.fs(m.fBase, QStringLiteral("margin:0;padding:2px 2px;line-height:1.25;width:%1px;").arg(m.bodyW)));
    h += w.cdiv(esc(setting(in, QStringLiteral("shop_name"))), m.fShop, QStringLiteral("font-weight:900;margin-top:2px;"));
    for (const char* key : {"shop_sub", "shop_address"}) {
        const QString v = setting(in, QLatin1String(key));
        if (!v.isEmpty())
            h += w.cdiv(esc(v), m.fSmall);
    }
    QStringList contact;
    // The labels are fixed text and only the values are escaped. An empty setting drops its line,
    // label included, and if all four are empty the block is left out.
    const std::pair<const char*, const char*> contacts[] = {
        {"Tel: ", "shop_phone"}, {"Email: ", "shop_email"}, {"Tax: ", "shop_tax"}, {"Web: ", "website"}};
    for (const auto& [label, key] : contacts) {
        const QString v = setting(in, QLatin1String(key));
        if (!v.isEmpty())
            contact << QLatin1String(label) + esc(v);
    }
    if (!contact.isEmpty())
        h += w.cdiv(contact.join(QStringLiteral("<br>")), m.fSmall);
    h += w.dashed();
    h += w.cdiv(esc(setting(in, QStringLiteral("invoice_heading"))), m.fBase + 1, QStringLiteral("font-weight:900;"));
    h += w.dashed();

    // A reprint shows when the sale was made, not when it is printed.
    QString dateText;
    const QString rawDate = text(sale, "sale_date");
    if (rawDate.trimmed().isEmpty()) {
        // The current time stands in only when the sale has no date at all. The C locale keeps the
        // month names and AM/PM in English whatever the system language, so "2024-03-05 14:07"
        // prints as 05 Mar 2024 and 02:07 PM in the branch below.
        dateText = QLocale::c().toString(in.now, QStringLiteral("dd MMM yyyy  hh:mm AP"));
    } else {
        bool hasTime = false;
        const QDateTime dt = parseSaleDate(rawDate, &hasTime);
        dateText = QLocale::c().toString(dt.date(), QStringLiteral("dd MMM yyyy"));
        if (hasTime)
            dateText += QStringLiteral("  ") + QLocale::c().toString(dt.time(), QStringLiteral("hh:mm AP"));
    }
    h += w.openTable(m.fBase, 1);
    h += w.metaRow(QStringLiteral("Invoice"), in.saleId);
    h += w.metaRow(QStringLiteral("Date"), dateText);
    const QString customer = text(sale, "customer_name");
    h += w.metaRow(QStringLiteral("Customer"), customer.isEmpty() ? QStringLiteral("Walk-in Customer") : customer);
    const QString cashier = text(sale, "created_by");
    if (!cashier.isEmpty())
        h += w.metaRow(QStringLiteral("Cashier"), cashier);
    h += QStringLiteral("</table>");
    h += w.dashed() + w.itemHead() + w.dashed();

    h += w.openTable(m.fBase, 1);
    for (const QVariantMap& l : in.lines) {
        // The quantity and price as sold come first; a line without them falls back to qty and
        // unit_price. Both choices are made separately, each on its own value being above zero.
        const double q = num(l, "sale_qty") > 0 ? num(l, "sale_qty") : num(l, "qty");
        const double price = num(l, "sale_unit_price") > 0 ? num(l, "sale_unit_price") : num(l, "unit_price");
        // A missing or zero line total is worked out from the quantity and price shown: 3 at 50
        // gives 150. A stored total of 0.0001 or more is printed as it stands, even if it differs
        // from that product.
        const double lineTot = num(l, "line_total") < 0.0001 ? q * price : num(l, "line_total");
        const QString unitShort = lineUnit(l);
        const double rate = num(l, "conversion_rate") > 0 ? num(l, "conversion_rate") : 1.0;
        // The bonus is multiplied by the conversion rate to bring it to the unit of the printed
        // quantity: 0.2 at a rate of 10 counts as 2. A missing or zero rate counts as 1, so the
        // bonus isn't wiped out.
        const double bonusQ = in.bonusEnabled ? num(l, "bonus_qty") * rate : 0.0;
        QString qtyTxt = UiStyle::qty(q);
        if (!unitShort.isEmpty())
            qtyTxt += QLatin1Char(' ') + unitShort;
        // The tiny limit keeps floating-point remainders from printing as a bonus of nothing.
        if (bonusQ > 1e-7)
            qtyTxt += QStringLiteral(" +B") + UiStyle::qty(bonusQ);
        h += w.itemRow(text(l, "item_name"), qtyTxt, price, lineTot, text(l, "serial_no").trimmed(), warrantyText(l));
    }
    h += QStringLiteral("</table>");
    h += w.dashed();

    // Paid beyond what the sale now stands at: up to what its returns took back while the
    // money stayed paid, that is the customer's credit (a return kept as credit), never
    // change handed back at the till.
    const double overpaid = std::max(0.0, f.paid - f.total);
    // Say 1000 was invoiced and paid, then 300 returned: the total is now 700, the overpayment
    // 300, all of it credit and no change. Had 1050 been paid, the overpayment would be 350, split
    // into 300 credit and 50 change.
    const double credit = std::min(overpaid, f.returned);
    const double change = overpaid - credit;
    h += w.openTable(m.fBase, 1);
    h += w.totRow(QStringLiteral("Subtotal:"), money2(f.subtotal), false);
    // Amounts are doubles, so optional rows are tested against a limit just under 0.01: one
    // hundredth still prints, a rounding remainder doesn't. Subtotal, Net Total and Paid have no
    // such test and always print.
    if (f.discount > 0.009)
        h += w.totRow(QStringLiteral("Discount:"), money2(f.discount), false);
    if (f.tax > 0.009)
        h += w.totRow(QStringLiteral("VAT/Tax:"), money2(f.tax), false);
    h += w.sepRow();
    // Shows the amount before returns, so that the Returned row below it explains the difference
    // from what the sale stands at now.
    h += w.totRow(QStringLiteral("Net Total:"), money2(f.invoiced), true);
    if (f.returned > 0.009)
        h += w.totRow(QStringLiteral("Returned:"), money2(f.returned), false);
    if (f.advanceApplied > 0.009) {
        h += w.totRow(QStringLiteral("Advance applied:"), money2(f.advanceApplied), false);
        // Printed only next to an advance. Without one this amount would equal the Paid row and
        // merely repeat it.
        if (f.additionalPaid > 0.009)
            h += w.totRow(QStringLiteral("Paid at invoice:"), money2(f.additionalPaid), false);
    }
    h += w.totRow(QStringLiteral("Paid:"), money2(f.paid), false);
    if (credit > 0.009)
        h += w.totRow(QStringLiteral("Customer Credit:"), money2(credit), false);
    if (change > 0.009)
        h += w.totRow(QStringLiteral("Change:"), money2(change), false);
    else if (f.due > 0.009)
        h += w.totRow(QStringLiteral("Due:"), money2(f.due), true);
    h += QStringLiteral("</table>");

    const QString method = text(sale, "payment_method");
    h += w.dashed();
    // Upper case comes before escaping; the other way round the entity names written by esc would
    // be capitalised too. A sale without a method prints CASH.
    h += w.cdiv(QStringLiteral("Payment: ") + (method.isEmpty() ? QStringLiteral("CASH") : esc(method.toUpper())),
                m.fBase);
    h += w.dashed();
    h += w.cdiv(QStringLiteral("Thank You!"), m.fBase + 1, QStringLiteral("font-weight:900;margin-top:3px;"));
    h += w.cdiv(QStringLiteral("Please Visit Again"), m.fSmall);
    const QString footer = setting(in, QStringLiteral("footer_text"));
    if (!footer.isEmpty())
        h += w.cdiv(esc(footer), m.fSmall, QStringLiteral("margin-top:3px;"));
    h += w.dashed();
    h += w.cdiv(QStringLiteral("ORVANE — A Product of Kestrova"), m.fSmall);
    h += QStringLiteral("</body></html>");
}

// The title goes in unescaped and is meant for fixed text; the callers pass literals.
QString boxTitle(const QString& title, bool right = false)
{
    return QStringLiteral("<div style=\"font-size:7pt;font-weight:700;text-transform:uppercase;"
                          "border-bottom:1px solid #ddd;padding-bottom:2px;margin-bottom:3px;%1\">%2</div>")
        .arg(right ? QStringLiteral("text-align:right;") : QString(), title);
}

// Appends the A4 page in order: shop header, customer and invoice details, items, payments beside
// the summary, barcode, signatures, and the terms at the foot. Layout rests on nested tables, so
// the closing tags at the end of each block have to match what that block opened.
void writeClassicA4(QString& h, const SaleInvoiceInput& in, const SaleInvoiceFigures& f)
{
    const QVariantMap& sale = in.sale;
    const QString currency = setting(in, QStringLiteral("currency"));
    // Returns finished markup with the currency sign already escaped, so its result must not go
    // through esc again.
    const auto money = [&currency](double v) { return esc(currency) + QLatin1Char(' ') + UiStyle::moneyGrouped(v); };

    h += QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:Arial,Helvetica,"
                        "sans-serif;font-size:7.5pt;color:#000;margin:0;padding:12px 14px;line-height:1.3;\">");
    // Header: logo and shop.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-bottom:4px;\"><tr>"
                        "<td width=\"%1\" valign=\"middle\">")
             .arg(in.logoUri.isEmpty() ? 0 : 94);
    // Without a logo the shop's name stands alone; no empty box takes its place.
    if (!in.logoUri.isEmpty())
        h += QStringLiteral("<img src=\"%1\" height=\"84\" style=\"border:0;\">").arg(esc(in.logoUri));
    h += QStringLiteral("</td><td align=\"right\" valign=\"top\" style=\"padding-left:8px;\">");
    h += QStringLiteral("<div style=\"font-size:13pt;font-weight:900;text-transform:uppercase;line-height:1.1;\">%1"
                        "</div>")
             .arg(esc(setting(in, QStringLiteral("shop_name"))));
    const QString shopSub = setting(in, QStringLiteral("shop_sub"));
    if (!shopSub.isEmpty())
        h += QStringLiteral("<div style=\"font-size:7.5pt;color:#333;margin-top:1px;\">%1</div>").arg(esc(shopSub));
    QStringList contact;
    // The address shares this list with an empty label, which makes it the first contact line. The
    // website isn't here because it is printed at the foot of the page.
    const std::pair<const char*, const char*> contacts[] = {
        {"", "shop_address"}, {"Mobile: ", "shop_phone"}, {"Email: ", "shop_email"}, {"Tax: ", "shop_tax"}};
    for (const auto& [label, key] : contacts) {
        const QString v = setting(in, QLatin1String(key));
        if (!v.isEmpty())
            contact << QLatin1String(label) + esc(v);
    }
    if (!contact.isEmpty())
        h += QStringLiteral("<div style=\"font-size:7pt;color:#555;line-height:1.4;margin-top:2px;\">%1</div>")
                 .arg(contact.join(QStringLiteral("<br>")));
    h += QStringLiteral("</td></tr></table>");
    h += QStringLiteral("<hr style=\"border:0;border-top:1px solid #000;margin:2px 0;\">");

    // Party and details.
    QString soldBy = text(sale, "created_by").trimmed();
    if (soldBy.isEmpty())
        soldBy = in.employeeName;
    const QString soldRole = in.employeeRole.trimmed();
    // A role equal to the name is not repeated, whatever its case: name "Manager" with role
    // "manager" prints once, while "Rina" with role "Cashier" prints as "Rina (Cashier)".
    if (!soldRole.isEmpty() && soldRole.compare(soldBy, Qt::CaseInsensitive) != 0)
        soldBy += QStringLiteral(" (") + soldRole + QLatin1Char(')');
    // Only the first row carries the width, which sets the column for the rows under it. Values
    // are escaped here, labels are not.
    const auto detailRow = [](const QString& label, const QString& value, bool first) {
        return QStringLiteral("<tr><td align=\"right\" style=\"color:#555;\"%1>%2</td>"
                              "<td align=\"right\" style=\"font-weight:700;\">%3</td></tr>")
            .arg(first ? QStringLiteral(" width=\"50%\"") : QString(), label, esc(value));
    };
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:5px 0;\"><tr>"
                        "<td width=\"49%\" valign=\"top\"><table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" "
                        "style=\"border:1px solid #999;\"><tr><td>");
    h += boxTitle(QStringLiteral("BILL TO"));
    h += QStringLiteral("<div style=\"font-size:10pt;font-weight:800;line-height:1.2;\">%1</div>"
                        "<div style=\"font-size:7.5pt;color:#444;margin-top:2px;\">%2</div>")
             .arg(esc(text(sale, "customer_name")), esc(text(sale, "customer_phone")));
    h += QStringLiteral("</td></tr></table></td><td width=\"2%\"></td><td width=\"49%\" valign=\"top\">"
                        "<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" style=\"border:1px solid #999;\">"
                        "<tr><td>");
    h += boxTitle(QStringLiteral("INVOICE DETAILS"), true);
    h += QStringLiteral("<table width=\"100%\" cellpadding=\"1\" cellspacing=\"0\" style=\"font-size:7.5pt;\">");
    h += detailRow(QStringLiteral("Invoice No."), in.saleId, true);
    // The date arrives with synced sales too: escaped like every other stored text.
    h += detailRow(QStringLiteral("Date:"), text(sale, "sale_date").left(10), false);
    h += detailRow(QStringLiteral("Payment:"), text(sale, "payment_method"), false);
    h += detailRow(QStringLiteral("Sold By:"), soldBy, false);
    h += QStringLiteral("</table></td></tr></table></td></tr></table>");

    // Items.
    bool showWarranty = false;
    bool anyBonus = false;
    for (const QVariantMap& l : in.lines) {
        showWarranty = showWarranty || !text(l, "warranty_label").trimmed().isEmpty();
        anyBonus = anyBonus || num(l, "bonus_qty") > 1e-7;
    }
    const bool showBonus = in.bonusEnabled && anyBonus;
    // The product column takes the share of any column left out, so the widths add up to 100: with
    // both, 4 + 36 + 14 + 8 + 8 + 14 + 16; with neither, 4 + 58 + 8 + 14 + 16. A new or resized
    // column has to be balanced here.
    const int wName = 36 + (showWarranty ? 0 : 14) + (showBonus ? 0 : 8);
    const QString thBase = QStringLiteral("border:1px solid #000;font-size:6.5pt;padding:1px;");
    const auto th = [&thBase](const QString& label, const char* align, int width) {
        return QStringLiteral("<th width=\"%1%\" style=\"%2text-align:%3;\">%4</th>")
            .arg(width)
            .arg(thBase, QLatin1String(align), label);
    };
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\" style=\"border-collapse:collapse;"
                        "margin:2px 0;font-size:7pt;\"><tr>");
    h += th(QStringLiteral("#"), "center", 4);
    h += th(QStringLiteral("PRODUCT / DESCRIPTION"), "left", wName);
    if (showWarranty)
        h += th(QStringLiteral("WARRANTY"), "left", 14);
    h += th(QStringLiteral("QTY"), "center", 8);
    if (showBonus)
        h += th(QStringLiteral("BONUS"), "center", 8);
    h += th(QStringLiteral("UNIT PRICE"), "right", 14);
    h += th(QStringLiteral("SUBTOTAL"), "right", 16);
    h += QStringLiteral("</tr>");
    // Must keep its final semicolon, since several cells append further declarations to it.
    const QString td = QStringLiteral("border:1px solid #ccc;padding:1px;");
    int idx = 0;
    for (const QVariantMap& l : in.lines) {
        ++idx;
        const QString unitShort = lineUnit(l);
        const double q = num(l, "sale_qty") > 0 ? num(l, "sale_qty") : num(l, "qty");
        const double price = num(l, "sale_unit_price") > 0 ? num(l, "sale_unit_price") : num(l, "unit_price");
        h += QStringLiteral("<tr><td align=\"center\" style=\"%1\">%2</td>").arg(td).arg(idx);
        h += QStringLiteral("<td style=\"%1\"><b>%2</b>").arg(td, esc(text(l, "item_name")));
        const QString serial = text(l, "serial_no").trimmed();
        if (!serial.isEmpty())
            h += QStringLiteral("<div style=\"font-size:6.5pt;color:#666;margin-top:1px;\">SN: %1</div>").arg(esc(serial));
        h += QStringLiteral("</td>");
        // Once the column is in the heading, every line must write this cell, if only with a dash,
        // or the cells after it would slide one column to the left. The bonus cell follows the
        // same rule.
        if (showWarranty) {
            const QString wl = warrantyText(l);
            h += QStringLiteral("<td style=\"%1font-size:6.5pt;\">%2</td>")
                     .arg(td, wl.isEmpty() ? QStringLiteral("—") : esc(wl));
        }
        QString qtyText = UiStyle::qty(q);
        if (!unitShort.isEmpty())
            qtyText += QLatin1Char(' ') + unitShort;
        h += QStringLiteral("<td align=\"center\" style=\"%1\">%2</td>").arg(td, esc(qtyText));
        if (showBonus) {
            QString bonus = QStringLiteral("—");
            if (num(l, "bonus_qty") > 1e-7) {
                const double rate = num(l, "conversion_rate") > 0 ? num(l, "conversion_rate") : 1.0;
                // Converted to the unit sold in, as on the thermal receipt, and followed by that
                // unit because it stands in a column of its own.
                bonus = UiStyle::qty(num(l, "bonus_qty") * rate);
                if (!unitShort.isEmpty())
                    bonus += QLatin1Char(' ') + unitShort;
            }
            h += QStringLiteral("<td align=\"center\" style=\"%1\">%2</td>").arg(td, esc(bonus));
        }
        h += QStringLiteral("<td align=\"right\" style=\"%1\">%2</td>").arg(td, money(price));
        h += QStringLiteral("<td align=\"right\" style=\"%1font-weight:700;\">%2</td></tr>")
                 .arg(td, money(num(l, "line_total")));
    }
    h += QStringLiteral("</table>");

    // Payment history and summary.
    const auto row = [](const QString& label, const QString& value, const QString& style = QString()) {
        return QStringLiteral("<tr><td style=\"%1\">%2</td><td align=\"right\" style=\"%1\">%3</td></tr>")
            .arg(style, label, value);
    };
    const QString ruleTop = QStringLiteral("border-top:1px solid #000;padding-top:2px;");
    const QString red = QStringLiteral("color:#dc3545;");
    // These two openers leave their tables open: a box is finished only by closing the inner table
    // first and then the cell, row and table around it.
    const QString boxOpen = QStringLiteral("<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" "
                                           "style=\"border:1px solid #999;font-size:7.5pt;\"><tr><td>");
    const QString innerOpen =
        QStringLiteral("<table width=\"100%\" cellpadding=\"2\" cellspacing=\"0\" style=\"font-size:7.5pt;\">");
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:4px 0;\"><tr>"
                        "<td width=\"49%\" valign=\"top\">");
    h += boxOpen + boxTitle(QStringLiteral("PAYMENT HISTORY")) + innerOpen;
    // Only money actually taken has a method row: an unpaid sale's method is "Due", and its
    // zero would stand as a second due line above the invoice's due.
    if (f.additionalPaid > 0.009)
        h += QStringLiteral("<tr><td>%1</td><td align=\"right\" style=\"font-weight:700;\">%2</td></tr>")
                 .arg(esc(text(sale, "payment_method")), money(f.additionalPaid));
    if (f.advanceApplied > 0.009)
        h += QStringLiteral("<tr><td>Advance applied</td><td align=\"right\" style=\"font-weight:700;\">%1</td></tr>")
                 .arg(money(f.advanceApplied));
    h += row(QStringLiteral("Total Paid"), money(f.paid), QStringLiteral("font-weight:700;") + ruleTop);
    if (f.due > 0.01)
        h += row(QStringLiteral("Invoice DUE"), money(f.due), QStringLiteral("font-weight:700;") + red);
    h += QStringLiteral("</table>");
    // A template with its placeholders still open; the first colour serves both border and text.
    // Paid and partial sales fill it in, and an unpaid one gets no badge.
    const QString badge = QStringLiteral("<div style=\"margin-top:4px;font-size:7pt;font-weight:700;padding:2px 8px;"
                                         "display:inline-block;text-align:center;border:1.5px solid %1;color:%1;"
                                         "background:%2;\">%3</div>");
    if (f.payStatus == QLatin1String("paid"))
        h += badge.arg(QStringLiteral("#16a34a"), QStringLiteral("#f0fdf4"), QStringLiteral("✓ PAID IN FULL"));
    else if (f.payStatus == QLatin1String("partial"))
        h += badge.arg(QStringLiteral("#f59e0b"), QStringLiteral("#fffbeb"), QStringLiteral("◈ PARTIAL PAID"));
    h += QStringLiteral("</td></tr></table></td><td width=\"2%\"></td><td width=\"49%\" valign=\"top\">");
    h += boxOpen + boxTitle(QStringLiteral("SUMMARY")) + innerOpen;
    h += row(QStringLiteral("Subtotal"), money(f.subtotal));
    if (f.discount > 0.01)
        h += row(QStringLiteral("Discount"), QStringLiteral("(-) ") + money(f.discount));
    if (f.tax > 0.01)
        h += row(QStringLiteral("VAT/Tax"), QStringLiteral("(+) ") + money(f.tax));
    // The amount before returns, followed by the return as a deduction, so the customer can follow
    // the steps from the original total.
    h += row(QStringLiteral("Total:"), money(f.invoiced), QStringLiteral("font-size:8pt;font-weight:900;") + ruleTop);
    if (f.returned > 0.01)
        h += row(QStringLiteral("Returned"), QStringLiteral("(-) ") + money(f.returned));
    h += row(QStringLiteral("Amount Paid"), QStringLiteral("(-) ") + money(f.paid));
    // The customer's balance rows appear only when something is owed overall. With 800 owed in
    // total and 300 of it on this sale, they read 500 previous, 300 current and 800 in total. This
    // invoice's own due is also shown in the payment box, which doesn't depend on this test.
    if (in.customerTotalDue > 0.01) {
        if (f.previousDue > 0.01)
            h += row(QStringLiteral("Previous Due"), money(f.previousDue),
                     QStringLiteral("border-top:1px dashed #999;padding-top:2px;"));
        if (f.due > 0.01)
            h += row(QStringLiteral("Current Due"), QStringLiteral("(+) ") + money(f.due),
                     QStringLiteral("font-weight:700;") + red);
        h += row(QStringLiteral("Total Due"), money(in.customerTotalDue),
                 QStringLiteral("font-weight:900;") + red + ruleTop);
    }
    h += QStringLiteral("</table></td></tr></table></td></tr></table>");

    // Barcode.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:2px 0;\"><tr>"
                        "<td width=\"35%\" style=\"padding-right:2px;\"><table width=\"100%\" cellpadding=\"2\" "
                        "cellspacing=\"0\" style=\"border:1px solid #999;\"><tr><td align=\"center\" "
                        "style=\"font-size:6.5pt;\"><div style=\"font-weight:700;text-transform:uppercase;"
                        "margin-bottom:1px;\">Barcode / Invoice ID</div>");
    if (!in.barcodeUri.isEmpty())
        h += QStringLiteral("<div style=\"margin:1px 0;\"><img src=\"%1\" height=\"20\"></div>").arg(esc(in.barcodeUri));
    // The invoice number is printed as text even when there is no barcode image.
    h += QStringLiteral("<div style=\"font-weight:700;margin-top:1px;\">%1</div></td></tr></table></td>"
                        "<td width=\"65%\"></td></tr></table>")
             .arg(esc(in.saleId));

    // Signatures.
    QString preparedBy = text(sale, "created_by").trimmed();
    if (preparedBy.isEmpty())
        preparedBy = in.employeeName;
    const auto sig = [](int width, const QString& caption, const QString& name, const QString& second) {
        return QStringLiteral("<td width=\"%1%\" align=\"center\" valign=\"bottom\" style=\"padding:0 4px;\">"
                              "<div style=\"height:20px;border-bottom:2px solid #000;\">&nbsp;</div>"
                              "<div style=\"font-size:7pt;font-weight:700;margin-top:3px;\">%2</div>"
                              "<div style=\"font-size:7.5pt;font-weight:700;\">%3</div>"
                              "<div style=\"font-size:6.5pt;color:#666;\">%4</div></td>")
            .arg(width)
            .arg(caption, esc(name), esc(second));
    };
    h += QStringLiteral("<div style=\"height:12px;\"></div><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>");
    h += sig(33, QStringLiteral("CUSTOMER SIGNATURE"), text(sale, "customer_name"), QStringLiteral("Receiver"));
    h += sig(34, QStringLiteral("PREPARED BY"), preparedBy, in.employeeRole);
    h += sig(33, QStringLiteral("AUTHORIZED BY"), QStringLiteral("Manager"), QStringLiteral("Authorized"));
    h += QStringLiteral("</tr></table>");

    const QString notes = text(sale, "notes").trimmed();
    if (!notes.isEmpty())
        h += QStringLiteral("<div style=\"font-size:7pt;border:1px solid #ccc;padding:3px 6px;margin-top:4px;"
                            "background:#fafafa;\"><b>Notes:</b> %1</div>")
                 .arg(esc(notes));

    // The time here is that of printing, not of the sale. Footer, time and website are filled in
    // by one arg call, so a percent sign in the footer can't disturb the other two.
    h += QStringLiteral("<hr style=\"border:0;border-top:2px solid #000;margin-top:4px;\">"
                        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:2px;"
                        "font-size:6.5pt;color:#555;line-height:1.4;\"><tr>"
                        "<td width=\"35%\" valign=\"top\"><b>Terms:</b> %1</td>"
                        "<td width=\"30%\" valign=\"top\" align=\"center\" style=\"font-weight:600;font-size:7pt;\">"
                        "Thank you for your business!<br><span style=\"font-size:6pt;font-weight:400;\">"
                        "We appreciate your trust.</span></td>"
                        "<td width=\"35%\" valign=\"top\" align=\"right\" style=\"font-size:6.5pt;color:#666;\">"
                        "Generated: %2<br>%3</td></tr></table></body></html>")
             .arg(esc(setting(in, QStringLiteral("footer_text"))),
                  QLocale::c().toString(in.now, QStringLiteral("dd/MM/yyyy HH:mm")),
                  esc(setting(in, QStringLiteral("website"))));
}

} // namespace

// A key not listed gives an empty string, which the writers treat as nothing to print. The table
// is built once, on the first call.
QString invoiceSettingDefault(const QString& key)
{
    static const QHash<QString, QString> defaults{
        {QStringLiteral("currency"), QStringLiteral("৳")},
        {QStringLiteral("footer_text"), QStringLiteral("Goods once sold not returnable. E&OE.")},
        {QStringLiteral("invoice_heading"), QStringLiteral("INVOICE")},
        {QStringLiteral("invoice_type"), QStringLiteral("a4")},
    };
    return defaults.value(key);
}

// An override counts only if it is exactly one of the three known names, so an empty or misspelt
// one leaves the shop's setting in force. The setting itself is returned unchecked;
// buildInvoiceHtml renders any name that isn't thermal as A4.
QString resolveInvoiceType(const QString& setting, const QString& override)
{
    static const QStringList kTypes{QStringLiteral("a4"), QStringLiteral("thermal80"), QStringLiteral("thermal58")};
    return kTypes.contains(override) ? override : setting;
}

// Derives the figures both layouts share, so that they agree on what is due. The sale's stored
// total is taken as what remains after returns, and the returned amounts are added back to show
// the invoice as first issued. Negative return amounts count as zero.
SaleInvoiceFigures saleInvoiceFigures(const QVariantMap& sale, double customerTotalDue, double returnedTotal,
                                      double returnedTax)
{
    SaleInvoiceFigures f;
    f.subtotal = num(sale, "subtotal");
    f.discount = num(sale, "discount");
    f.total = num(sale, "total");
    f.returned = std::max(0.0, returnedTotal);
    f.tax = num(sale, "tax") + std::max(0.0, returnedTax);
    // A sale standing at 700 after a return of 300 was invoiced at 1000. The tax above is restored
    // in the same way, so that it belongs to this amount and not to the reduced one.
    f.invoiced = f.total + f.returned;
    f.paid = num(sale, "paid");
    f.advanceApplied = num(sale, "advance_applied");
    // The paid amount includes the advance: 500 paid with 200 of it from an advance leaves 300
    // taken at the invoice.
    f.additionalPaid = std::max(0.0, f.paid - f.advanceApplied);
    // A due discount settles part of the debt without being a payment: total 500, paid 480 and a
    // due discount of 20 leave nothing due. The floor at zero keeps an overpaid sale from showing
    // a negative due.
    f.due = std::max(0.0, f.total - f.paid - num(sale, "due_discount"));
    // The customer's total is taken to include this sale, so its own due is subtracted to leave
    // the older debt.
    f.previousDue = std::max(0.0, customerTotalDue - f.due);
    // Decided by what is still due before what was paid, so a sale with a zero total, or one
    // cleared by a due discount, counts as paid even if no money was taken. With 300 still due,
    // 200 paid makes it partial and 0 paid makes it unpaid.
    f.payStatus = f.due < 0.01 ? QStringLiteral("paid")
        : f.paid > 0.01        ? QStringLiteral("partial")
                               : QStringLiteral("unpaid");
    return f;
}

// Fills the type and width along with the HTML, so the caller can choose paper to match what was
// rendered.
SaleInvoiceDoc buildInvoiceHtml(const SaleInvoiceInput& in)
{
    SaleInvoiceDoc doc;
    doc.invoiceType = resolveInvoiceType(setting(in, QStringLiteral("invoice_type")), in.typeOverride);
    doc.isThermal = doc.invoiceType == QLatin1String("thermal80") || doc.invoiceType == QLatin1String("thermal58");
    // Also 80 for an A4 invoice, so the width means something only when isThermal is set.
    doc.thermalWidthMm = doc.invoiceType == QLatin1String("thermal58") ? 58 : 80;
    const SaleInvoiceFigures f = saleInvoiceFigures(in.sale, in.customerTotalDue, in.returnedTotal, in.returnedTax);
    // Only sets memory aside for the many small appends; the string is still empty when the writer
    // starts, and longer invoices grow past it.
    doc.html.reserve(16000);
    if (doc.isThermal)
        writeThermal(doc.html, in, f, doc.thermalWidthMm);
    else
        writeClassicA4(doc.html, in, f);
    return doc;
}
