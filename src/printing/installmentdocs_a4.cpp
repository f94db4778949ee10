// The A4 contract invoice: one self-contained page of tables and inline styles, its logo
// and the contract number's barcode embedded as data URIs. A draft prints as a quotation.

#include "printing/installmentdocs_p.h"

#include "core/money.h"
#include "printing/barcode39.h"

#include <QDateTime>

#include <algorithm>

namespace InstallmentDocs {

namespace {

// Builds the A4 contract invoice as one string, block after block, from a loaded Shop and
// ContractView. contractInvoiceA4 is the entry: it reads the contract's figures, then appends
// header, title, paired boxes, product lines, plan and summary, schedule, collections, barcode,
// signatures, notes and footer in printing order. Layout rests on nested tables. The cell, box and
// signature helpers insert their content as given, so stored text has to pass through esc() before
// it reaches them, while the heading helpers and badge() escape for themselves.
const char* const kA4Table = "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"";

// The full-width 2px rule under the title and over the footer.
QString a4Rule(const QString& margin)
{
    // kA4Table stops before its closing bracket so that attributes can be added. `margin` is
    // therefore either empty or an attribute starting with a blank, and the text appended here
    // supplies the bracket.
    return QLatin1String(kA4Table) + margin
        + QStringLiteral("><tr><td style=\"border-top:2px solid #000;font-size:1px;height:1px;\">&nbsp;</td></tr></table>");
}

QString a4BoxHeading(const QString& title, bool right)
{
    // Both values go into one arg() call, which fills the markers in a single pass. A percent sign
    // followed by a digit inside a value is then left as text; chained calls would take it for a
    // marker.
    return QStringLiteral("<div style=\"font-size:7pt;font-weight:700;text-transform:uppercase;border-bottom:1px solid "
                          "#ddd;padding-bottom:2px;margin-bottom:3px;%1\">%2</div>")
        .arg(right ? QStringLiteral("text-align:right;") : QString(), esc(title));
}

QString a4Box(const QString& inner, bool smallText)
{
    // `inner` is ready HTML and may hold customer text. Passing it in the same arg() call as the
    // style keeps something like "%1" in a name from being replaced.
    return QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border:1px solid #999;"
                          "border-color:#999;border-style:solid;border-collapse:collapse;%1\"><tr><td>%2</td></tr></table>")
        .arg(smallText ? QStringLiteral("font-size:7.5pt;") : QString(), inner);
}

QString a4KvTable(const QString& rows)
{
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\" style=\"font-size:7.5pt;\">") + rows
        + QStringLiteral("</table>");
}

// Blocks 3 and 5: two boxes side by side with a gap.
QString a4TwoBoxes(const QString& left, const QString& right, const QString& margin, bool padRight)
{
    // `left` and `right` are joined on with + and never go through arg(), so percent signs in
    // their content cannot be mistaken for markers. The one `margin` value fills both the top and
    // the bottom, and the cells add up as 49 + 2 + 49 = 100 percent.
    return QLatin1String(kA4Table) + QStringLiteral(" style=\"margin-top:%1;margin-bottom:%1;\"><tr>").arg(margin)
        + QStringLiteral("<td width=\"49%\" valign=\"top\" style=\"padding-right:3px;\">") + left
        + QStringLiteral("</td><td width=\"2%\"></td><td width=\"49%\" valign=\"top\"%1>")
              .arg(padRight ? QStringLiteral(" style=\"padding-left:3px;\"") : QString())
        + right + QStringLiteral("</td></tr></table>");
}

// One heading cell. The title is written without escaping, so it has to be fixed text that is
// valid HTML; a null width leaves the attribute out and lets the column size itself.
struct A4Column
{
    const char* title;
    const char* align;
    const char* width;
};

QString a4HeaderRow(std::initializer_list<A4Column> cols)
{
    QString row = QStringLiteral("<tr>");
    for (const A4Column& c : cols) {
        // The alignment is written twice, as attribute and as style, from the same marker. For
        // {"QTY", "center", "9%"} the second marker becomes width="9%"; its percent sign is
        // harmless because the inserted text is not scanned again.
        row += QStringLiteral("<th bgcolor=\"#eef2ff\" align=\"%1\"%2 style=\"border:1px solid #000;font-size:7pt;"
                              "padding:3px;text-align:%1;\">%3</th>")
                   .arg(QLatin1String(c.align),
                        c.width ? QStringLiteral(" width=\"%1\"").arg(QLatin1String(c.width)) : QString(),
                        QLatin1String(c.title));
    }
    return row + QStringLiteral("</tr>");
}

// `content` is ready HTML. `extra` lands at the end of the style attribute, after a semicolon, so
// it must consist of complete CSS declarations, as in "font-weight:700;".
QString a4Cell(const QString& content, const char* align, const QString& extra = QString())
{
    return QStringLiteral("<td align=\"%1\" style=\"border:1px solid #ccc;padding:3px;text-align:%1;%2\">%3</td>")
        .arg(QLatin1String(align), extra, content);
}

const char* const kA4GridTable =
    "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse;font-size:7.5pt;\">";

QString a4Lines(const Shop& s, const ContractView& v)
{
    QString h = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse;"
                               "margin-top:4px;margin-bottom:4px;font-size:7.5pt;\">");
    // The six widths add up to 100 percent (4 + 38 + 14 + 9 + 16 + 19). A column added or removed
    // here also changes the cells of each product row and the colspan of the empty row below.
    h += a4HeaderRow({{"#", "center", "4%"},
                      {"PRODUCT / DESCRIPTION", "left", "38%"},
                      {"WARRANTY", "left", "14%"},
                      {"QTY", "center", "9%"},
                      {"UNIT PRICE", "right", "16%"},
                      {"SUBTOTAL", "right", "19%"}});
    // A contract without lines still prints the table, with one row across all six columns, so the
    // gap is visible on paper.
    if (v.lines.isEmpty()) {
        h += QStringLiteral("<tr><td colspan=\"6\" align=\"center\" style=\"border:1px solid #ccc;padding:6px;color:#777;"
                            "text-align:center;\">No product lines recorded</td></tr>");
    }
    int n = 0;
    // Rows are numbered by counting here, from 1, in list order. The subtotal is the line's own
    // total, not price times quantity worked out again, so it agrees with what the line recorded.
    for (const InvLine& l : v.lines) {
        QString product = QStringLiteral("<b>") + esc(l.name) + QStringLiteral("</b>");
        if (!l.serial.isEmpty())
            product += QStringLiteral("<div style=\"font-size:6.5pt;color:#666;margin-top:1px;\">SN: %1</div>").arg(esc(l.serial));
        const QString warranty = l.warranty.isEmpty()
            ? QString(QChar(0x2014))
            : QStringLiteral("<span style=\"font-size:7pt;\">%1</span>").arg(esc(l.warranty));
        // The unit is escaped on its own and added only when there is one: a quantity of 2 with
        // the unit "pcs" reads "2 pcs", without a unit just "2".
        QString qty = qtyText(l.qty);
        if (!l.unit.isEmpty())
            qty += QLatin1Char(' ') + esc(l.unit);
        h += QStringLiteral("<tr>") + a4Cell(QString::number(++n), "center") + a4Cell(product, "left")
            + a4Cell(warranty, "left") + a4Cell(qty, "center") + a4Cell(money(s, l.price), "right")
            + a4Cell(money(s, l.total), "right", QStringLiteral("font-weight:700;")) + QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</table>");
}

// Prints the rows in the order the view holds them and adds up four columns on the way for the
// closing row. Amounts use num() and not money(), so the eight narrow columns carry no currency.
QString a4Schedule(const ContractView& v)
{
    QString h = sectionHead(QStringLiteral("Payment Schedule")) + QLatin1String(kA4GridTable);
    h += a4HeaderRow({{"#", "center", nullptr},
                      {"DUE DATE", "left", nullptr},
                      {"PRINCIPAL", "right", nullptr},
                      {"INTEREST", "right", nullptr},
                      {"AMOUNT", "right", nullptr},
                      {"PAID", "right", nullptr},
                      {"BALANCE", "right", nullptr},
                      {"STATUS", "center", nullptr}});
    double sumP = 0, sumI = 0, sumA = 0, sumPaid = 0;
    for (const QVariantMap& row : v.schedule) {
        const double due = figure(row, "amount_due");
        const double paid = figure(row, "amount_paid");
        sumP += figure(row, "principal_due");
        sumI += figure(row, "interest_due");
        sumA += due;
        sumPaid += paid;
        // The number shown is the stored sequence_no, not a count. The balance never goes below
        // zero: 1,000 due with 400 paid gives 600, and 1,000 due with 1,200 paid gives 0.
        // rowStatus() is called without a date and so judges overdue rows by the day of printing.
        h += QStringLiteral("<tr>") + a4Cell(QString::number(row.value(QStringLiteral("sequence_no")).toInt()), "center")
            + a4Cell(esc(dateOnly(field(row, "due_date"))), "left") + a4Cell(num(figure(row, "principal_due")), "right")
            + a4Cell(num(figure(row, "interest_due")), "right")
            + a4Cell(QStringLiteral("<b>") + num(due) + QStringLiteral("</b>"), "right")
            + a4Cell(num(paid), "right") + a4Cell(num(std::max(0.0, due - paid)), "right")
            + a4Cell(badge(rowStatus(row)), "center") + QStringLiteral("</tr>");
    }
    // A template filled once per cell: the first marker takes extra attributes, the second the
    // content. arg() returns a new string, so the template itself stays unfilled and can be used
    // again.
    const QString totalCell = QStringLiteral("<td%1 align=\"right\" bgcolor=\"#f8fafc\" style=\"background-color:#f8fafc;"
                                             "border:1px solid #000;padding:3px;text-align:right;\">%2</td>");
    h += QStringLiteral("<tr style=\"font-weight:800;\">") + totalCell.arg(QStringLiteral(" colspan=\"2\""), QStringLiteral("TOTAL"));
    // The label spans two columns, five figures follow and a blank closes under STATUS: 2 + 5 + 1
    // makes the eight columns of the heading. Inside this loop the name `figure` is the number and
    // hides the helper function of that name.
    for (double figure : {sumP, sumI, sumA, sumPaid, std::max(0.0, sumA - sumPaid)})
        h += totalCell.arg(QString(), num(figure));
    h += totalCell.arg(QString(), QStringLiteral("&nbsp;")) + QStringLiteral("</tr></table>");
    return h;
}

// Returns an empty string for a contract without payments, so the caller can append the result
// without a check and no lone heading is printed.
QString a4History(const Shop& s, const ContractView& v)
{
    if (v.payments.isEmpty())
        return QString();
    QString h = sectionHead(QStringLiteral("Collection History")) + QLatin1String(kA4GridTable);
    h += a4HeaderRow({{"RECEIPT NO", "left", nullptr},
                      {"DATE", "left", nullptr},
                      {"METHOD", "left", nullptr},
                      {"REFERENCE", "left", nullptr},
                      {"AMOUNT", "right", nullptr}});
    for (const QVariantMap& p : v.payments) {
        // The view's list also carries reversed collections; only those stored exactly as "Posted"
        // are shown to the customer.
        if (field(p, "status") != QLatin1String("Posted"))
            continue;
        // Sixteen characters keep date, hour and minute: "2024-05-01 14:30:00" becomes "2024-05-01
        // 14:30". A shorter text, such as a bare date, stays whole.
        h += QStringLiteral("<tr>") + a4Cell(QStringLiteral("<b>") + esc(field(p, "receipt_no")) + QStringLiteral("</b>"), "left")
            + a4Cell(esc(field(p, "payment_date").left(16)), "left") + a4Cell(esc(field(p, "payment_method")), "left")
            + a4Cell(esc(field(p, "reference_no")), "left")
            + a4Cell(money(s, figure(p, "amount")), "right", QStringLiteral("font-weight:700;")) + QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</table>");
}

// One of three equal cells in a row the caller opens and closes. The space to sign in is a 36 px
// cell whose bottom border is the line. None of the three texts is escaped here, so a customer's
// name must arrive escaped.
QString a4Signature(const QString& role, const QString& name, const QString& sub)
{
    return QStringLiteral("<td width=\"33%\" align=\"center\" valign=\"bottom\" style=\"padding:0 4px;text-align:center;\">"
                          "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td height=\"36\" "
                          "style=\"height:36px;border-bottom:2px solid #000;\">&nbsp;</td></tr></table>"
                          "<div style=\"font-size:7pt;font-weight:700;margin-top:3px;\">%1</div>"
                          "<div style=\"font-size:7.5pt;font-weight:700;\">%2</div>"
                          "<div style=\"font-size:6.5pt;color:#666;\">%3</div></td>")
        .arg(role, name, sub);
}

} // namespace

// Gives the logo on the left and the shop's name and contacts, right aligned, as a closed table.
// The shop's texts are escaped here; logoUri goes in as it is.
QString headerBlockA4(const Shop& s)
{
    // A shop without a logo prints none, not an empty "LOGO" box in its place.
    QString h = QLatin1String(kA4Table) + QStringLiteral(" style=\"margin-bottom:8px;\"><tr>");
    if (!s.logoUri.isEmpty()) {
        // Fitted into the 60 px square: a wide or tall logo keeps its shape.
        QSize shown(60, 60);
        // Scaling keeps the proportions in both directions: 64 by 32 becomes 60 by 30, and 30 by
        // 15 is enlarged to the same. When the size is unknown or has an empty side, the full
        // square is used.
        if (s.logoSize.isValid() && !s.logoSize.isEmpty())
            shown = s.logoSize.scaled(60, 60, Qt::KeepAspectRatio);
        h += QStringLiteral("<td width=\"70\" valign=\"top\"><img src=\"%1\" width=\"%2\" height=\"%3\" border=\"0\">")
                 .arg(s.logoUri, QString::number(shown.width()), QString::number(shown.height()));
    } else {
        // A cell one pixel wide stands in for the logo, so the row has two cells either way and
        // the closing text below fits both cases.
        h += QStringLiteral("<td width=\"1\" valign=\"top\">");
    }
    h += QStringLiteral("</td><td align=\"right\" valign=\"top\" style=\"padding-left:8px;text-align:right;\">");
    h += QStringLiteral("<div style=\"font-size:13pt;font-weight:900;text-transform:uppercase;line-height:1.1;\">%1</div>")
             .arg(esc(s.name));
    if (!s.sub.isEmpty())
        h += QStringLiteral("<div style=\"font-size:7.5pt;color:#333;margin-top:1px;\">%1</div>").arg(esc(s.sub));
    // Each part is escaped before the join, which leaves the line breaks between them as real
    // markup. Empty fields are not added and so leave no blank line.
    QStringList contact;
    if (!s.addr.isEmpty())
        contact << esc(s.addr);
    if (!s.phone.isEmpty())
        contact << QStringLiteral("Mobile: ") + esc(s.phone);
    if (!s.email.isEmpty())
        contact << QStringLiteral("Email: ") + esc(s.email);
    if (!s.tax.isEmpty())
        contact << QStringLiteral("Tax: ") + esc(s.tax);
    if (!contact.isEmpty()) {
        h += QStringLiteral("<div style=\"font-size:7pt;color:#555;line-height:1.4;margin-top:2px;\">%1</div>")
                 .arg(contact.join(QStringLiteral("<br>")));
    }
    return h + QStringLiteral("</td></tr></table>");
}

// Takes plain text and escapes it, so markup in `t` would show up as characters.
QString sectionHead(const QString& t)
{
    return QStringLiteral("<div style=\"font-size:7.5pt;font-weight:800;text-transform:uppercase;color:#1e3a8a;"
                          "border-bottom:1px solid #1e3a8a;padding-bottom:2px;margin-top:8px;margin-bottom:3px;\">%1</div>")
        .arg(esc(t));
}

// Both weights print strong: `bold` only moves the value from 600 to 800. Because `v` is not
// escaped, callers wrap stored text in esc() and can pass a badge or a coloured span directly.
QString kvRow(const QString& k, const QString& v, bool bold)
{
    return QStringLiteral("<tr><td align=\"right\" width=\"48%\" style=\"color:#555;text-align:right;\">%1</td>"
                          "<td align=\"right\" style=\"font-weight:%2;text-align:right;\">%3</td></tr>")
        .arg(esc(k), bold ? QStringLiteral("800") : QStringLiteral("600"), v);
}

// Matches the status exactly, case included, and serves both schedule rows and the contract
// itself. A status outside the list keeps the grey pair set first and still prints its text, so a
// new status needs a branch only to get its own colour.
QString badge(const QString& status)
{
    QString bg = QStringLiteral("#e5e7eb");
    QString fg = QStringLiteral("#374151");
    if (status == QLatin1String("Paid") || status == QLatin1String("Completed")) {
        bg = QStringLiteral("#dcfce7");
        fg = QStringLiteral("#166534");
    } else if (status == QLatin1String("Partial")) {
        bg = QStringLiteral("#fef3c7");
        fg = QStringLiteral("#92400e");
    } else if (status == QLatin1String("Overdue")) {
        bg = QStringLiteral("#fee2e2");
        fg = QStringLiteral("#991b1b");
    } else if (status == QLatin1String("Active")) {
        bg = QStringLiteral("#dbeafe");
        fg = QStringLiteral("#1e40af");
    } else if (status == QLatin1String("Draft")) {
        bg = QStringLiteral("#f3f4f6");
        fg = QStringLiteral("#4b5563");
    }
    return QStringLiteral("<span style=\"background-color:%1;color:%2;font-weight:700;\">&nbsp;%3&nbsp;</span>")
        .arg(bg, fg, esc(status));
}

QImage code39Image(const QString& text, int barHeight)
{
    return Barcode39::makeCode39Barcode(text, barHeight, 1);
}

// Expects a view already filled by loadContract and changes nothing in it. Most money figures come
// straight from the contract row, where a missing key reads as 0 and prints as such.
QString contractInvoiceA4(const Shop& s, const ContractView& v)
{
    const QVariantMap& c = v.c;
    const double saleTotal = figure(c, "sale_total");
    const double down = figure(c, "down_payment");
    const double principal = figure(c, "financed_principal");
    const double interest = figure(c, "total_interest");
    const double obligation = figure(c, "total_obligation");
    const double paidTotal = figure(c, "amount_paid");
    const double outstanding = figure(c, "outstanding");
    // The paid amount is treated as including the down payment, so taking that off leaves the
    // installments: 5,000 paid with 2,000 down gives 3,000. The floor of zero covers a contract
    // whose recorded payment is smaller than its down payment.
    const double collected = std::max(0.0, paidTotal - down);
    // Reads the stored status and not v.status, which the view may have turned into "Overdue"; the
    // title must depend only on whether the contract is still a draft.
    const bool draft = field(c, "status") == QLatin1String("Draft");
    // Counts the schedule rows actually loaded. It feeds the plan and summary boxes, whereas the
    // "Plan:" line in the details uses the contract's own installment_count.
    const int rows = int(v.schedule.size());

    QString h;
    // Room for 24,000 characters up front spares repeated copying while the page grows. It is not
    // a limit; a long schedule simply extends the string.
    h.reserve(24000);
    h += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body style=\"font-family:Arial, "
                        "Helvetica, sans-serif;font-size:7.5pt;color:#000;margin:0;padding:12px 14px;line-height:1.3;\">");
    h += headerBlockA4(s);

    h += QLatin1String(kA4Table)
        + QStringLiteral(" style=\"margin-top:6px;margin-bottom:3px;\"><tr><td align=\"center\" style=\"text-align:center;\">"
                         "<span style=\"font-size:14pt;font-weight:900;letter-spacing:1.5px;border:2px solid #000;"
                         "padding:2px 20px;\">%1</span></td></tr></table>")
              .arg(draft ? QStringLiteral("INSTALLMENT QUOTATION (DRAFT)") : QStringLiteral("INSTALLMENT INVOICE"));
    h += a4Rule(QString());

    // Customer and contract.
    const QString billTo = a4BoxHeading(QStringLiteral("Bill To"), false)
        + QStringLiteral("<div style=\"font-size:10pt;font-weight:800;line-height:1.2;\">%1</div>"
                         "<div style=\"font-size:7.5pt;color:#444;margin-top:2px;\">%2</div>")
              .arg(esc(field(c, "customer_name")), esc(field(c, "customer_phone")));
    const QString start = field(c, "contract_start_date");
    // Without a start date the creation date stands in, so the line is not left blank when only
    // that one is known.
    QString details = kvRow(QStringLiteral("Contract No."), esc(field(c, "contract_no")), true)
        + kvRow(QStringLiteral("Date:"), esc(dateOnly(start.isEmpty() ? field(c, "created_at") : start)), false);
    // A contract not linked to a sale drops this row instead of showing an empty value.
    if (!field(c, "sale_id").isEmpty())
        details += kvRow(QStringLiteral("Sale Invoice:"), esc(field(c, "sale_id")), false);
    details += kvRow(QStringLiteral("Plan:"),
                     esc(QStringLiteral("%1 \u00D7 %2")
                             .arg(QString::number(c.value(QStringLiteral("installment_count")).toInt()), frequencyText(c))),
                     false)
        + kvRow(QStringLiteral("Interest:"), esc(methodText(c)), false)
        + kvRow(QStringLiteral("Status:"), badge(v.status), false);
    // Box borders and headings are added here, innermost first: rows into a key and value table,
    // heading before it, then the box, then the pair. The rows alone are not valid outside
    // a4KvTable.
    h += a4TwoBoxes(a4Box(billTo, false),
                    a4Box(a4BoxHeading(QStringLiteral("Contract Details"), true) + a4KvTable(details), false),
                    QStringLiteral("5px"), false);

    h += a4Lines(s, v);

    // Plan and account summary. The composed values are made of number texts and fixed
    // words; the currency inside money() is escaped already, so they go in as they are.
    const QString plan = kvRow(QStringLiteral("Down payment:"), money(s, down), false)
        + kvRow(QStringLiteral("Financed principal:"), money(s, principal), false)
        + kvRow(QStringLiteral("Total interest:"), money(s, interest), false)
        + kvRow(QStringLiteral("Total payable in installments:"), money(s, obligation), true)
        + kvRow(QStringLiteral("Installments:"),
                QStringLiteral("%1 \u00D7 %2").arg(QString::number(rows), money(s, v.installmentAmount)), false)
        + kvRow(QStringLiteral("First due date:"), esc(dateOnly(field(c, "first_due_date"))), false);
    // The outstanding figure is the contract's stored one, not the difference of the rows above
    // it. It turns red only above Money::kTolerance, so a tiny remainder from floating point
    // arithmetic still prints in green as settled.
    const QString summary = kvRow(QStringLiteral("Sale total:"), money(s, saleTotal), false)
        + kvRow(QStringLiteral("Paid (down payment):"), money(s, down), false)
        + kvRow(QStringLiteral("Installments collected:"), money(s, collected), false)
        + kvRow(QStringLiteral("Installments paid:"),
                esc(QStringLiteral("%1 of %2").arg(QString::number(v.paidRows), QString::number(rows))), false)
        + QStringLiteral("<tr><td colspan=\"2\" style=\"border-top:1px solid #000;font-size:1px;height:1px;\"></td></tr>")
        + kvRow(QStringLiteral("OUTSTANDING:"),
                QStringLiteral("<span style=\"font-size:10pt;color:%1;\">%2</span>")
                    .arg(outstanding > Money::kTolerance ? QStringLiteral("#b91c1c") : QStringLiteral("#15803d"),
                         money(s, outstanding)),
                true);
    h += a4TwoBoxes(a4Box(a4BoxHeading(QStringLiteral("Installment Plan"), false) + a4KvTable(plan), true),
                    a4Box(a4BoxHeading(QStringLiteral("Account Summary"), true) + a4KvTable(summary), true),
                    QStringLiteral("4px"), true);

    h += a4Schedule(v);
    h += a4History(s, v);

    // Barcode and terms.
    const QString contractNo = field(c, "contract_no");
    // The bars are drawn 28 pixels high, the same height the image tag asks for, so they are not
    // stretched vertically in the page.
    const QString barcodeUri = imageToDataUri(code39Image(contractNo, 28));
    QString barcode = QStringLiteral("<div style=\"font-size:7pt;font-weight:700;text-transform:uppercase;margin-bottom:3px;\">"
                                     "Barcode / Contract ID</div>");
    // If no image could be made the tag is left out, and the contract number printed below still
    // identifies the paper.
    if (!barcodeUri.isEmpty())
        barcode += QStringLiteral("<img src=\"%1\" height=\"28\" style=\"margin-top:2px;margin-bottom:2px;\">").arg(barcodeUri);
    barcode += QStringLiteral("<div style=\"font-size:7pt;font-weight:700;margin-top:3px;\">%1</div>").arg(esc(contractNo));
    h += QLatin1String(kA4Table) + QStringLiteral(" style=\"margin-top:6px;margin-bottom:6px;\"><tr>")
        + QStringLiteral("<td width=\"35%\" valign=\"top\" style=\"padding-right:3px;\"><table width=\"100%\" border=\"1\" "
                         "cellspacing=\"0\" cellpadding=\"4\" style=\"border:1px solid #999;border-color:#999;border-style:solid;"
                         "border-collapse:collapse;\"><tr><td align=\"center\" style=\"font-size:7pt;"
                         "text-align:center;\">")
        + barcode
        + QStringLiteral("</td></tr></table></td><td width=\"65%\" valign=\"top\" style=\"padding-left:3px;\">"
                         "<div style=\"font-size:7pt;color:#444;border:1px solid #ccc;padding:4px 6px;background-color:#fafafa;\">"
                         "<b>Terms of installment:</b> Please pay each installment on or before its due date. Delayed "
                         "payment may be followed up by the shop. Keep the collection receipt of every payment.</div>"
                         "</td></tr></table>");

    // Signatures.
    h += QLatin1String(kA4Table) + QStringLiteral(" style=\"margin-top:10px;\"><tr><td height=\"24\" style=\"height:24px;\"></td></tr></table>");
    // The three cells share this one row. Only the customer's name is stored text and needs
    // escaping; the other names and roles are fixed words.
    h += QLatin1String(kA4Table) + QStringLiteral("><tr>")
        + a4Signature(QStringLiteral("CUSTOMER SIGNATURE"), esc(field(c, "customer_name")), QStringLiteral("Receiver"))
        + a4Signature(QStringLiteral("PREPARED BY"), QStringLiteral("Admin"), QStringLiteral("Sales Executive"))
        + a4Signature(QStringLiteral("AUTHORIZED BY"), QStringLiteral("Manager"), QStringLiteral("Authorized"))
        + QStringLiteral("</tr></table>");

    // Trimmed before the test, so notes made only of blanks or line breaks do not print an empty
    // box.
    const QString notes = field(c, "notes").trimmed();
    if (!notes.isEmpty()) {
        h += QStringLiteral("<div style=\"font-size:7pt;border:1px solid #ccc;padding:3px 6px;margin-top:4px;"
                            "background-color:#fafafa;\"><b>Notes:</b> %1</div>")
                 .arg(esc(notes));
    }

    // Footer.
    h += a4Rule(QStringLiteral(" style=\"margin-top:4px;\""));
    // The time is taken when the HTML is built, so the same contract rendered later carries a
    // different stamp. All three values go in with one arg() call, which lets the shop's own
    // footer text contain percent signs such as "5% off".
    h += QLatin1String(kA4Table)
        + QStringLiteral(" style=\"margin-top:2px;font-size:6.5pt;color:#555;line-height:1.4;\"><tr>"
                         "<td width=\"35%\" align=\"left\" valign=\"top\"><b>Terms:</b> %1</td>"
                         "<td width=\"30%\" align=\"center\" valign=\"top\" style=\"font-weight:600;font-size:7pt;text-align:center;\">"
                         "Thank you for your business!<br><span style=\"font-size:6pt;font-weight:400;\">We appreciate your "
                         "trust.</span></td>"
                         "<td width=\"35%\" align=\"right\" valign=\"top\" style=\"font-size:6.5pt;color:#666;line-height:1.4;"
                         "text-align:right;\">Generated: %2<br>%3</td></tr></table>")
              .arg(esc(s.footer), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                   esc(s.website));
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace InstallmentDocs
