/*
 * Builds the whole invoice as one HTML string, appended from top to bottom: header band, job
 * summary with barcode, customer and device, problem and job details, service table, totals,
 * terms, signatures and footer. A small builder object holds the scale factor and the running row
 * number, and its methods return fragments that a4Html nests by passing one fragment as the body
 * of another. Layout rests on nested tables and inline styles, and the logo and barcode are
 * embedded as data URIs, so the string needs no other resource. Text from the job and the shop
 * goes through e() exactly once, either in the builder method or at the call, and which of the two
 * differs from method to method.
 */
#include "data/settings/quantitytext.h"
#include "printing/barcode128.h"
#include "printing/jobprint.h"

#include <algorithm>

namespace JobPrint {

namespace {

// Shared palette, used both in CSS colours and in bgcolor attributes, so each value has to be
// valid in both places. Green marks paid or settled amounts; the red constant is reached through
// dueCol alone, when money is still owed.
const QString kInvoiceNavy = QStringLiteral("#12305b");
const QString kInvoiceTeal = QStringLiteral("#0f766e");
const QString kInvoiceSoft = QStringLiteral("#eaf0fb");
const QString kInvoiceLine = QStringLiteral("#cbd5e1");
const QString kInvoiceMuted = QStringLiteral("#64748b");
const QString kInvoiceInk = QStringLiteral("#0f172a");
const QString kInvoiceGreen = QStringLiteral("#15803d");
const QString kInvoiceRed = QStringLiteral("#b91c1c");
// Stands in for an empty field and fills the amount column of parts. It is a plain character, not
// an HTML entity, so it can pass through e() together with the value it replaces.
const QString kInvoiceEmDash = QStringLiteral("\u2014");

// The invoice's markup with every length scaled by one factor, so a long job can be
// shrunk onto one page.
class InvoiceMarkup
{
public:
    // The factor is fixed for the life of the object, so fragments from one builder share one
    // scale. At 1 the sizes written in the calls are used as they stand.
    explicit InvoiceMarkup(double k)
        : m_k(k)
    {
    }

    // Rounds to the nearest whole pixel and keeps at least 1, so thin paddings survive a strong
    // reduction: px(1.5) gives 2px at factor 1, and at 0.56 it computes 0.84 + 0.5 = 1.34 and
    // gives 1px. Borders are written as a literal 1px and do not scale.
    QString px(double v) const { return QString::number(std::max(1, int(m_k * v + 0.5))) + QStringLiteral("px"); }
    // Keeps one decimal so that font sizes shrink gradually between neighbouring factors: pt(8.6)
    // at 0.56 is 4.816 and becomes 4.8pt. QString::number writes a decimal point whatever the
    // locale, as CSS requires.
    QString pt(double v) const { return QString::number(m_k * v, 'f', 1) + QStringLiteral("pt"); }
    // A bare number for the width and height attributes of images, which take no unit. It
    // truncates where px() rounds, and has no lower limit: size(27) at 0.56 is 15.12 and gives 15.
    QString size(double v) const { return QString::number(int(m_k * v)); }

    // The label is passed through e() here but the value is inserted as markup, which lets callers
    // put entities such as &nbsp; in it. Callers therefore apply e() to the value's data
    // themselves.
    QString fieldRow(const QString& label, const QString& value, bool bold, const QString& colour = QString()) const
    {
        // The last style slot is either empty or a complete declaration with its own semicolon,
        // such as "color:#15803d;", so the attribute is well formed in both cases. The 36% label
        // column keeps the values aligned from row to row within a card.
        return QStringLiteral("<tr><td width=\"36%\" style=\"color:%1;padding:%2 0\">%3</td>"
                              "<td style=\"font-weight:%4;padding:%2 0;%5\">%6</td></tr>")
            .arg(kInvoiceMuted, px(1.5), e(label), bold ? QStringLiteral("700") : QStringLiteral("400"),
                 colour.isEmpty() ? QString() : QStringLiteral("color:") + colour + QLatin1Char(';'), value);
    }

    // Applies e() to the text itself, so callers pass it raw; doing it at the call as well would
    // apply it twice. The spaces on both sides are non-breaking ones inside the span, so the
    // background colour extends past the text.
    QString chip(const QString& text, const QString& colour) const
    {
        return QStringLiteral("<span style=\"background-color:%1;color:#ffffff;font-weight:800\">"
                              "&nbsp;&nbsp;%2&nbsp;&nbsp;</span>")
            .arg(colour, e(text));
    }

    // The title is raw text and goes through e() here, which is why titles are written with a bare
    // "&". The body is finished markup, so its data must have been through e() already. No outer
    // margin is added; the space above a card comes from its surroundings.
    QString card(const QString& title, const QString& body) const
    {
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border:1px solid %1\">"
                              "<tr><td bgcolor=\"%2\" style=\"padding:%3 %4;color:%5;font-weight:800;font-size:%6\">%7</td></tr>"
                              "<tr><td style=\"padding:%3 %4;font-size:%8\">%9</td></tr></table>")
            .arg(kInvoiceLine, kInvoiceSoft, px(4), px(9), kInvoiceNavy, pt(9.2), e(title), pt(8.6), body);
    }

    QString two(const QString& left, const QString& right) const
    {
        // Both halves already contain customer text, so they have to go in with the same arg()
        // call as the margin. A single call does not look for markers in what it inserts; with
        // chained calls, a "%1" typed into a problem description would be taken for a marker and
        // replaced. The columns add up to 49 + 2 + 49 = 100 percent.
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:%1\"><tr>"
                              "<td width=\"49%\" valign=\"top\">%2</td><td width=\"2%\"></td>"
                              "<td width=\"49%\" valign=\"top\">%3</td></tr></table>")
            .arg(px(6), left, right);
    }

    // The label is inserted as markup. The width attribute brings its own leading space, so
    // leaving it out gives a clean tag and lets that column take whatever the fixed columns leave
    // over.
    QString th(const QString& label, const QString& align, const QString& width = QString()) const
    {
        return QStringLiteral("<th align=\"%1\"%2 style=\"padding:%3 %4;color:#ffffff;font-size:%5\">%6</th>")
            .arg(align, width.isEmpty() ? QString() : QStringLiteral(" width=\"") + width + QLatin1Char('"'), px(6),
                 px(8), pt(8.6), label);
    }

    // Returns one line of the service table and advances the row number, so it is the one builder
    // method that is not const and its calls must run in printing order. The texts are inserted as
    // markup, so callers apply e() first.
    QString row(const QString& description, const QString& sub, const QString& qty, const QString& unitPrice,
                const QString& amount)
    {
        const QString cell = QStringLiteral("padding:") + px(4) + QLatin1Char(' ') + px(8);
        const QString subLine = sub.isEmpty() ? QString()
                                              : QStringLiteral("<br/><span style=\"color:%1;font-size:%2\">%3</span>")
                                                    .arg(kInvoiceMuted, pt(7.8), sub);
        // The number is read before it is advanced and also picks the stripe: row 1, the service
        // charge, is white, row 2, the first part, is tinted, row 3 is white again.
        const QString html =
            QStringLiteral("<tr bgcolor=\"%1\"><td align=\"center\" style=\"%2\">%3</td>"
                           "<td style=\"%2\"><b>%4</b>%5</td><td align=\"center\" style=\"%2\">%6</td>"
                           "<td align=\"right\" style=\"%2\">%7</td><td align=\"right\" style=\"%2;font-weight:700\">%8</td></tr>")
                .arg(m_n % 2 == 1 ? QStringLiteral("#ffffff") : QStringLiteral("#f4f7fc"), cell, QString::number(m_n),
                     description, subLine, qty, unitPrice, amount);
        ++m_n;
        return html;
    }

    // Both texts go through e() here, so names are passed raw. The top padding leaves the room to
    // sign above the rule. The rule's colour is written out with the same value as kInvoiceMuted,
    // so changing that constant does not change it.
    QString sig(const QString& label, const QString& caption) const
    {
        return QStringLiteral("<td width=\"31%\" align=\"center\" style=\"padding-top:%1\">"
                              "<div style=\"border-top:1px solid #64748b;font-size:%2\"><b>%3</b><br/>"
                              "<span style=\"color:%4\">%5</span></div></td>")
            .arg(px(22), pt(8), e(label), kInvoiceMuted, e(caption));
    }

private:
    double m_k;
    // Number of the next table row, counted from 1. It is not reset, so one builder serves one
    // invoice.
    int m_n = 1;
};

// The fallback is chosen first and then goes through e() like a real value, so it has to be plain
// text without entities.
QString escapedOr(const QString& value, const QString& fallback)
{
    return e(nonEmpty(value, fallback));
}

// Joins by concatenation instead of arg(), so percent signs inside the rows are left untouched.
QString fullTable(const QString& rows)
{
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">") + rows
           + QStringLiteral("</table>");
}

} // namespace

QString a4Html(const Info& i, const Shop& sh, double k)
{
    // Local to the call, so laying out the same job again at another factor starts the row numbers
    // at 1 again.
    InvoiceMarkup m(k);
    // The logo is fitted into 160 by 160 pixels but shown at 54 at factor 1, which gives print
    // about three times the displayed resolution. A null logo leaves the string empty, and that is
    // what drops the logo cell below.
    const QString logoUri = sh.logo.isNull()
        ? QString()
        : imageToDataUri(sh.logo.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QString barUri = imageToDataUri(Barcode128::image(i.id, 4, 110));
    // The tolerance absorbs rounding residue in the floating-point amount: 0.004 counts as
    // settled, 0.01 does not, and a negative due counts as settled too. This flag drives the
    // colours, while the wording comes from payState(), so the two need the same idea of "paid".
    const bool settled = i.due < 0.01;
    const QString dueCol = settled ? kInvoiceGreen : kInvoiceRed;

    QString h;
    // Room for 24000 characters up front saves repeated reallocation while appending. It is no
    // limit: a long parts list or a large embedded image just makes the string grow.
    h.reserve(24000);
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                        "<body style=\"font-family:'Segoe UI',Arial,sans-serif;font-size:%1;color:%2;margin:0;padding:0\">")
             .arg(m.pt(8.8), kInvoiceInk);

    // Header band.
    QString nameCell;
    if (!logoUri.isEmpty())
        nameCell += QStringLiteral("<td valign=\"middle\" style=\"padding-right:%1\"><img src=\"%2\" width=\"%3\" height=\"%3\"/></td>")
                        .arg(m.px(10), logoUri, m.size(54));
    // This cell stays open while the optional tagline and contact lines are added and is closed
    // after them, so further header lines belong before the closing tag.
    nameCell += QStringLiteral("<td valign=\"middle\"><div style=\"color:#ffffff;font-size:%1;font-weight:800\">%2</div>")
                    .arg(m.pt(19), e(sh.name));
    if (!sh.sub.isEmpty())
        nameCell += QStringLiteral("<div style=\"color:#bfd3f2;font-size:%1\">%2</div>").arg(m.pt(8.6), e(sh.sub));
    // Up to two lines: the address, then phone, email and website on one line. Collecting the
    // present parts and joining them avoids stray separators: with just a phone and a website
    // there is one line with one bar, and with nothing set the whole block is left out.
    QStringList contact;
    if (!sh.address.isEmpty())
        contact << e(sh.address);
    QStringList reach;
    if (!sh.phone.isEmpty())
        reach << QStringLiteral("Tel: ") + e(sh.phone);
    if (!sh.email.isEmpty())
        reach << e(sh.email);
    if (!sh.website.isEmpty())
        reach << e(sh.website);
    if (!reach.isEmpty())
        contact << reach.join(QStringLiteral(" &nbsp;|&nbsp; "));
    if (!contact.isEmpty())
        nameCell += QStringLiteral("<div style=\"color:#dbe7fb;font-size:%1;margin-top:%2\">%3</div>")
                        .arg(m.pt(8), m.px(3), contact.join(QStringLiteral("<br/>")));
    nameCell += QStringLiteral("</td>");
    // The second row is the coloured stripe under the band. Its non-breaking space gives the cell
    // content, and the 3-pixel font size keeps the row thin.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td bgcolor=\"%1\" style=\"padding:%2 %3\">"
                        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                        "<td valign=\"middle\"><table cellspacing=\"0\" cellpadding=\"0\"><tr>%4</tr></table></td>"
                        "<td valign=\"middle\" align=\"right\"><div style=\"color:#ffffff;font-size:%5;font-weight:800\">REPAIR JOB INVOICE</div>"
                        "<div style=\"color:#bfd3f2;font-size:%6\">Service Receipt &amp; Job Ticket</div></td>"
                        "</tr></table></td></tr>"
                        "<tr><td bgcolor=\"%7\" style=\"font-size:%8\">&nbsp;</td></tr></table>")
             .arg(kInvoiceNavy, m.px(9), m.px(14), nameCell, m.pt(14), m.pt(8.4), kInvoiceTeal, m.px(3));

    // Job summary and barcode.
    const QString received = i.time.isEmpty() ? e(i.date) : e(i.date) + QStringLiteral(" &nbsp;·&nbsp; ") + e(i.time);
    // The value here is two chips instead of text, so the row is written out by hand. It sets no
    // label width and takes the column width from the fieldRow() rows of the same table. Status
    // and priority are passed raw because chip() applies e().
    const QString statusRow =
        QStringLiteral("<tr><td style=\"color:%1;padding:%2 0\">Status</td><td style=\"padding:%2 0\">%3 &nbsp;%4</td></tr>")
            .arg(kInvoiceMuted, m.px(1.5), m.chip(i.status.toUpper(), statusColor(i.status)),
                 m.chip(i.priority.toUpper() + QStringLiteral(" PRIORITY"), QStringLiteral("#475569")));
    // The received value already carries markup between date and time, each of which went through
    // e() on its own, so it is passed on as it is.
    const QString summary = fullTable(m.fieldRow(QStringLiteral("Invoice / Job No"), e(i.id), true)
                                      + m.fieldRow(QStringLiteral("Received"), received, true)
                                      + m.fieldRow(QStringLiteral("Expected Delivery"), escapedOr(i.delivery, kInvoiceEmDash), true)
                                      + statusRow);
    // Eleven values go in with one arg() call; %10 and %11 are read as two-digit markers, not as
    // %1 followed by a digit. The barcode is shown in a 206 by 27 box at factor 1, whatever its
    // own pixel size, with the job number beneath it for reading by eye.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:%1\"><tr>"
                        "<td width=\"58%\" valign=\"top\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                        "style=\"border:1px solid %2\" bgcolor=\"#f8fafc\"><tr><td style=\"padding:%3 %4\">%5</td></tr></table></td>"
                        "<td width=\"2%\"></td>"
                        "<td width=\"40%\" valign=\"middle\" align=\"center\"><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                        "style=\"border:1px solid %2\"><tr><td align=\"center\" style=\"padding:%6\">"
                        "<img src=\"%7\" width=\"%8\" height=\"%9\"/><br/>"
                        "<span style=\"font-size:%10;font-weight:800;letter-spacing:2px\">%11</span></td></tr></table></td>"
                        "</tr></table>")
             .arg(m.px(8), kInvoiceLine, m.px(6), m.px(10), summary, m.px(6), barUri, m.size(206), m.size(27),
                  m.pt(8.6), e(i.id));

    // Customer and device.
    QString customerRows = m.fieldRow(QStringLiteral("Name"), escapedOr(i.customer, kInvoiceEmDash), true)
                           + m.fieldRow(QStringLiteral("Phone"), escapedOr(i.phone, kInvoiceEmDash), true)
                           + m.fieldRow(QStringLiteral("Address"), escapedOr(i.address, kInvoiceEmDash), false);
    // Optional rows like this one, the warranty and the sale invoice disappear when empty, which
    // saves height on the page. The main fields keep their row and show a dash.
    if (!i.customerId.isEmpty())
        customerRows += m.fieldRow(QStringLiteral("Customer ID"), e(i.customerId), false);
    QString deviceRows = m.fieldRow(QStringLiteral("Device Type"), e(i.category), true)
                         + m.fieldRow(QStringLiteral("Brand / Model"), escapedOr(i.product, kInvoiceEmDash), true)
                         + m.fieldRow(QStringLiteral("Serial / IMEI"), escapedOr(i.serial, kInvoiceEmDash), true)
                         + m.fieldRow(QStringLiteral("Repair Type"), e(i.repairType), true);
    if (!i.warranty.isEmpty())
        deviceRows += m.fieldRow(QStringLiteral("Warranty"), e(i.warranty), false);
    if (!i.saleInvoice.isEmpty())
        deviceRows += m.fieldRow(QStringLiteral("Sale Invoice"), e(i.saleInvoice), false);
    h += m.two(m.card(QStringLiteral("CUSTOMER INFORMATION"), fullTable(customerRows)),
               m.card(QStringLiteral("DEVICE INFORMATION"), fullTable(deviceRows)));

    // Problem and job details.
    const QString caption = QStringLiteral("<div style=\"color:%1;font-size:%2%3\">%4</div>");
    // The third slot of the caption template carries extra style. The first caption leaves it
    // empty; later ones pass a string starting with a semicolon, giving for example
    // "font-size:7.8pt;margin-top:5px" at factor 1.
    QString problem = caption.arg(kInvoiceMuted, m.pt(7.8), QString(), QStringLiteral("Problem reported"))
                      + QStringLiteral("<div style=\"font-weight:700\">") + escapedOr(i.problem, kInvoiceEmDash)
                      + QStringLiteral("</div>")
                      + caption.arg(kInvoiceMuted, m.pt(7.8), QStringLiteral(";margin-top:") + m.px(5),
                                    QStringLiteral("Diagnosis / Findings"))
                      + QStringLiteral("<div style=\"font-weight:700\">")
                      + escapedOr(i.diagnosis, QStringLiteral("Pending inspection")) + QStringLiteral("</div>");
    if (!i.notes.isEmpty())
        problem += caption.arg(kInvoiceMuted, m.pt(7.8), QStringLiteral(";margin-top:") + m.px(5), QStringLiteral("Notes"))
                   + QStringLiteral("<div>") + e(i.notes) + QStringLiteral("</div>");
    const QString details =
        fullTable(m.fieldRow(QStringLiteral("Technician"), escapedOr(i.technician, QStringLiteral("Unassigned")), true)
                  + m.fieldRow(QStringLiteral("QC Status"), escapedOr(i.qc, QStringLiteral("Pending")), false)
                  + m.fieldRow(QStringLiteral("Payment Status"), e(payState(i)), true, dueCol)
                  + m.fieldRow(QStringLiteral("Payment Method"), escapedOr(i.payMethod, kInvoiceEmDash), false));
    h += m.two(m.card(QStringLiteral("PROBLEM & DIAGNOSIS"), problem), m.card(QStringLiteral("JOB DETAILS"), details));

    // Service and parts.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:%1;border:1px solid %2\">"
                        "<tr bgcolor=\"%3\">")
             .arg(m.px(6), kInvoiceLine, kInvoiceNavy);
    // The fixed columns take 6 + 9 + 17 + 17 = 49 percent, and the description, which has no
    // width, gets the remaining 51. The order has to match the cells written by row().
    h += m.th(QStringLiteral("#"), QStringLiteral("center"), QStringLiteral("6%"))
         + m.th(QStringLiteral("Service / Parts Description"), QStringLiteral("left"))
         + m.th(QStringLiteral("Qty"), QStringLiteral("center"), QStringLiteral("9%"))
         + m.th(QStringLiteral("Unit Price"), QStringLiteral("right"), QStringLiteral("17%"))
         + m.th(QStringLiteral("Amount"), QStringLiteral("right"), QStringLiteral("17%")) + QStringLiteral("</tr>");
    const QString costText = e(money(sh, i.cost));
    // The reported problem doubles as the name of the service line, with the diagnosis beneath it.
    // The quantity is always 1, so the same text serves as unit price and amount.
    h += m.row(e(i.problem.isEmpty() ? QStringLiteral("Repair Service Charge") : i.problem),
               i.diagnosis.isEmpty() ? QString() : QStringLiteral("Diagnosis: ") + e(i.diagnosis), QStringLiteral("1"),
               costText, costText);
    for (const Part& part : i.parts) {
        const QString qty = QuantityText::qty(part.qty);
        // Parts show no price because the service amount covers them. The amount column therefore
        // adds up to i.cost, the figure repeated as Sub Total; a priced part here would break that
        // match.
        h += m.row(e(part.name), part.notes.isEmpty() ? QString() : e(part.notes), qty, QStringLiteral("Included"),
                   kInvoiceEmDash);
    }
    h += QStringLiteral("</table>");

    // Payment and totals. The paid amount is the cash the customer handed over; a discount
    // granted at collection has its own row and lowers the grand total.
    const QString chipColour = settled ? kInvoiceGreen
                               : i.paid > 0.01 ? QStringLiteral("#d97706")
                                               : QStringLiteral("#dc2626");
    // The chip colour tests settled first, so a job with nothing due is green even if nothing was
    // paid. With 500 due, 400 paid gives the middle colour and 0 paid the red one. payState() is
    // wrapped in e() for table rows but passed raw to chip().
    const QString payment =
        fullTable(m.fieldRow(QStringLiteral("Payment Method"), escapedOr(i.payMethod, kInvoiceEmDash), true)
                  + m.fieldRow(QStringLiteral("Paid Amount"), e(money(sh, i.paid)), true, kInvoiceGreen)
                  + m.fieldRow(QStringLiteral("Due Amount"), e(money(sh, i.due)), true, dueCol))
        + QStringLiteral("<div style=\"margin-top:%1\">%2</div>").arg(m.px(4), m.chip(payState(i), chipColour));
    // These style strings are finished before they reach the row template. The balance label sets
    // no font size and keeps the inherited one, so the amount beside it, at 10.5 points, stands
    // out.
    const QString plainLabel = QStringLiteral("padding:") + m.px(3.5) + QLatin1Char(' ') + m.px(10)
                               + QStringLiteral(";color:") + kInvoiceMuted;
    const QString plainAmount = QStringLiteral("padding:") + m.px(3.5) + QLatin1Char(' ') + m.px(10)
                                + QStringLiteral(";font-weight:700");
    const QString grand = QStringLiteral("padding:") + m.px(5) + QLatin1Char(' ') + m.px(10)
                          + QStringLiteral(";color:#ffffff;font-weight:800;font-size:") + m.pt(10.5);
    const QString balanceLabel = QStringLiteral("padding:") + m.px(5) + QLatin1Char(' ') + m.px(10)
                                 + QStringLiteral(";font-weight:800;color:") + dueCol;
    const QString balanceAmount = QStringLiteral("padding:") + m.px(5) + QLatin1Char(' ') + m.px(10)
                                  + QStringLiteral(";font-weight:800;font-size:") + m.pt(10.5)
                                  + QStringLiteral(";color:") + dueCol;
    // The first slot holds either nothing or a whole attribute with its leading space, which bg()
    // supplies. arg() returns a new string, so the template can be filled again for each row.
    const QString totalRow = QStringLiteral("<tr%1><td style=\"%2\">%3</td><td align=\"right\" style=\"%4\">%5</td></tr>");
    const auto bg = [](const QString& colour) { return QStringLiteral(" bgcolor=\"") + colour + QLatin1Char('"'); };
    // The grand total is worked out here, but the balance is i.due as supplied. The column adds up
    // only when the record is consistent: cost 1500 and discount 200 give a grand total of 1300,
    // and with 1000 paid, i.due has to be 300.
    const QString totals =
        QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border:1px solid %1\">").arg(kInvoiceLine)
        + totalRow.arg(QString(), plainLabel, QStringLiteral("Sub Total"), plainAmount, costText)
        + totalRow.arg(bg(QStringLiteral("#f4f7fc")), plainLabel, QStringLiteral("Discount"), plainAmount,
                       e(money(sh, i.discount)))
        + totalRow.arg(bg(kInvoiceNavy), grand, QStringLiteral("GRAND TOTAL"), grand, e(money(sh, i.cost - i.discount)))
        + totalRow.arg(QString(), plainLabel, QStringLiteral("Paid"), plainAmount + QStringLiteral(";color:") + kInvoiceGreen,
                       e(money(sh, i.paid)))
        + totalRow.arg(bg(settled ? QStringLiteral("#ecfdf3") : QStringLiteral("#fef2f2")), balanceLabel,
                       QStringLiteral("BALANCE DUE"), balanceAmount, e(money(sh, i.due)))
        + QStringLiteral("</table>");
    // The totals table draws its own border, so it goes in without a card around it.
    h += m.two(m.card(QStringLiteral("PAYMENT INFORMATION"), payment), totals);

    // Terms.
    const QString term = QStringLiteral("<tr><td style=\"padding:") + m.px(1.5) + QStringLiteral(" 0\">%1</td></tr>");
    // A card brings no margin of its own, so this empty block supplies the same 6-pixel gap that
    // two() puts above its tables.
    h += QStringLiteral("<div style=\"margin-top:%1\"></div>").arg(m.px(6));
    // The terms are inserted as markup, which keeps their &nbsp; working; a bare "&" in a new term
    // would have to be written as an entity. The card title goes through e() and is plain text.
    h += m.card(QStringLiteral("TERMS & CONDITIONS"),
                fullTable(term.arg(QStringLiteral("1.&nbsp; Service warranty applies to the repaired parts and service only "
                                                  "(physical / liquid damage excluded)."))
                          + term.arg(QStringLiteral("2.&nbsp; Please present this invoice (or the job number) when "
                                                    "collecting your device."))
                          + term.arg(QStringLiteral("3.&nbsp; Devices not collected within 30 days of the ready notice "
                                                    "are not our responsibility."))
                          + term.arg(QStringLiteral("4.&nbsp; Please back up your data; we are not liable for data loss "
                                                    "during repair."))));

    // Signatures and footer.
    const QString preparer = !i.preparedBy.isEmpty() ? i.preparedBy
                             : !i.technician.isEmpty() ? i.technician
                                                       : QStringLiteral("(Service Completed)");
    // Three signature cells of 31 percent and two gaps of 3.5 fill the width: 93 + 7 = 100. The
    // caption under "Prepared By" is the preparer, else the technician, else a fixed phrase, so it
    // is not blank when both names are empty.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>")
         + m.sig(QStringLiteral("Customer Signature"), QStringLiteral("(Item Received)"))
         + QStringLiteral("<td width=\"3.5%\"></td>") + m.sig(QStringLiteral("Prepared By"), preparer)
         + QStringLiteral("<td width=\"3.5%\"></td>")
         + m.sig(QStringLiteral("Authorized Signature"), QStringLiteral("For ") + sh.name)
         + QStringLiteral("</tr></table>");
    // The separator belongs to the optional footer text, so a shop without a footer line ends
    // cleanly after the thank-you.
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:%1\"><tr>"
                        "<td align=\"center\" bgcolor=\"%2\" style=\"padding:%3;color:%4;font-weight:700;font-size:%5\">"
                        "Thank you for trusting %6!%7</td></tr></table>")
             .arg(m.px(8), kInvoiceSoft, m.px(5), kInvoiceNavy, m.pt(9), e(sh.name),
                  sh.footer.isEmpty() ? QString()
                                      : QStringLiteral(" &nbsp;·&nbsp; <span style=\"font-weight:400\">") + e(sh.footer)
                                            + QStringLiteral("</span>"));
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace JobPrint
