// The 80 mm roll documents: the shared head, meta lines, totals rows and foot, and the
// contract invoice built from them. Monospace on a body 264 px wide; every amount is a
// plain number without the currency.

#include "printing/installmentdocs_p.h"

#include "core/money.h"

namespace InstallmentDocs {

namespace {

// 32 dashes at 10 px just fit the 70 mm an 80 mm roll prints on; at the body's size they
// would wrap.
const QString kThermalDashLine = QStringLiteral(
    "<div style=\"text-align:center;margin:3px 0;font-size:10px;\">--------------------------------</div>");

// Opens a table that the caller must close. With an empty size no font-size is written, which
// suits tables of tTot rows, as those set their own.
QString thTable(const QString& fontSize)
{
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\" style=\"font-family:'Courier New',"
                          "Courier,monospace;%1\">")
        .arg(fontSize.isEmpty() ? QString() : QStringLiteral("font-size:%1;").arg(fontSize));
}

// Neither argument is escaped: content may hold markup such as an image or line breaks, so callers
// pass their own text through esc() first.
QString thCentred(const QString& style, const QString& content)
{
    return QStringLiteral("<div style=\"text-align:center;%1\">%2</div>").arg(style, content);
}

} // namespace

const QString& thermalDash()
{
    return kThermalDashLine;
}

// Opens the html and body elements and leaves them open for the caller; thermalFoot is the
// matching end. The result already finishes with a dash line, so the first block after it needs
// none.
QString thermalHead(const Shop& s, const QString& title)
{
    QString h = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body style=\"font-family:"
                               "'Courier New',Courier,monospace;font-size:11px;color:#000;margin:0;padding:4px 6px;"
                               "line-height:1.25;width:264px;\">");
    h += thCentred(QStringLiteral("font-weight:800;font-size:13px;"), esc(s.name));
    if (!s.sub.isEmpty())
        h += thCentred(QStringLiteral("font-size:10px;"), esc(s.sub));
    if (!s.addr.isEmpty())
        h += thCentred(QStringLiteral("font-size:10px;"), esc(s.addr));
    // Each part is escaped before the join, so the line break between them stays markup. With
    // neither phone nor tax number the whole block is dropped instead of leaving a blank line.
    QStringList contact;
    if (!s.phone.isEmpty())
        contact << QStringLiteral("Tel: ") + esc(s.phone);
    if (!s.tax.isEmpty())
        contact << QStringLiteral("Tax: ") + esc(s.tax);
    if (!contact.isEmpty())
        h += thCentred(QStringLiteral("font-size:10px;"), contact.join(QStringLiteral("<br>")));
    // Only the height is given, so the width follows the image's own proportions.
    if (!s.logoUri.isEmpty())
        h += thCentred(QStringLiteral("margin:3px 0;"), QStringLiteral("<img src=\"%1\" height=\"36\" border=\"0\">").arg(s.logoUri));
    h += thermalDash();
    h += thCentred(QStringLiteral("font-weight:900;font-size:13px;letter-spacing:1px;"), esc(title));
    h += thermalDash();
    return h;
}

// Takes plain text for both arguments and escapes them here. The fixed label width keeps the
// colons of successive lines under each other.
QString tMeta(const QString& k, const QString& v)
{
    return QStringLiteral("<div style=\"font-size:11px;\"><span style=\"display:inline-block;width:78px;\">%1</span>: %2</div>")
        .arg(esc(k), esc(v));
}

// Returns a table row, so it belongs inside an open table. The label is escaped but the value is
// not, because callers may pass the markup made by money(); any other text would have to be
// escaped before it gets here.
QString tTot(const QString& lab, const QString& val, bool bold)
{
    const QString style = bold ? QStringLiteral("font-weight:900;font-size:12px;") : QStringLiteral("font-size:11px;");
    return QStringLiteral("<tr><td align=\"right\" style=\"padding-right:8px;text-align:right;%1\">%2</td>"
                          "<td align=\"right\" width=\"84\" style=\"text-align:right;%1\">%3</td></tr>")
        .arg(style, esc(lab), val);
}

// Closes the elements thermalHead opened, so it must come last; anything appended after it would
// lie outside the document.
QString thermalFoot(const Shop& s)
{
    QString h = thermalDash();
    h += thCentred(QStringLiteral("font-weight:800;"), QStringLiteral("Thank You!"));
    if (!s.footer.isEmpty())
        h += thCentred(QStringLiteral("font-size:9px;margin-top:3px;color:#333;"), esc(s.footer));
    h += thermalDash();
    return h + QStringLiteral("</body></html>");
}

// Prints the contract as an invoice, or as a quotation while its stored status is Draft. It
// expects a view filled by loadContract and only formats it; the one thing worked out here is the
// status of each schedule row.
QString contractInvoiceThermal(const Shop& s, const ContractView& v)
{
    const QVariantMap& c = v.c;
    const bool draft = field(c, "status") == QLatin1String("Draft");
    QString h = thermalHead(s, draft ? QStringLiteral("INSTALLMENT QUOTATION") : QStringLiteral("INSTALLMENT INVOICE"));

    h += tMeta(QStringLiteral("Contract"), field(c, "contract_no"));
    // A contract without a sale has no invoice number yet, so the line is left out.
    if (!field(c, "sale_id").isEmpty())
        h += tMeta(QStringLiteral("Invoice"), field(c, "sale_id"));
    h += tMeta(QStringLiteral("Date"), dateOnly(field(c, "contract_start_date")));
    h += tMeta(QStringLiteral("Customer"), field(c, "customer_name"));
    if (!field(c, "customer_phone").isEmpty())
        h += tMeta(QStringLiteral("Phone"), field(c, "customer_phone"));
    // Reads as 12 x Monthly, or 6 x Every 15 days for a custom interval.
    h += tMeta(QStringLiteral("Plan"), QStringLiteral("%1 x %2").arg(QString::number(c.value(QStringLiteral("installment_count")).toInt()),
                                                                     frequencyText(c)));
    h += thermalDash();

    // The column titles are a table of their own so that a dash line can stand between them and
    // the items. The widths 28, 52 and 56 are repeated in the item rows below and must be changed
    // in both places, or the titles drift off their columns.
    h += thTable(QStringLiteral("10px"))
        + QStringLiteral("<tr style=\"font-weight:700;\"><td align=\"left\">ITEM</td><td align=\"right\" width=\"28\">QTY</td>"
                         "<td align=\"right\" width=\"52\">PRICE</td><td align=\"right\" width=\"56\">TOTAL</td></tr></table>");
    h += thermalDash();
    h += thTable(QStringLiteral("10px"));
    for (const InvLine& l : v.lines) {
        h += QStringLiteral("<tr><td align=\"left\">%1</td><td align=\"right\" width=\"28\">%2</td><td align=\"right\" "
                            "width=\"52\">%3</td><td align=\"right\" width=\"56\">%4</td></tr>")
                 .arg(esc(l.name), qtyText(l.qty), num(l.price), num(l.total));
        // The serial number gets a row across all four columns, since it would squeeze the figures
        // if it shared the name's cell.
        if (!l.serial.isEmpty()) {
            h += QStringLiteral("<tr><td colspan=\"4\" style=\"font-size:9px;color:#333;padding-left:4px;\">S/N: %1</td></tr>")
                     .arg(esc(l.serial));
        }
    }
    h += QStringLiteral("</table>") + thermalDash();

    h += thTable(QString());
    h += tTot(QStringLiteral("Sale Total:"), num(figure(c, "sale_total")), false);
    h += tTot(QStringLiteral("Down Payment:"), num(figure(c, "down_payment")), false);
    // Interest within the tolerance is treated as none and its row is dropped.
    if (figure(c, "total_interest") > Money::kTolerance)
        h += tTot(QStringLiteral("Interest:"), num(figure(c, "total_interest")), false);
    // This is what the installments are to bring in; the down payment is shown above and is not
    // part of it.
    h += tTot(QStringLiteral("EMI Payable:"), num(figure(c, "total_obligation")), true);
    // The outstanding figure is the one stored on the contract, so it is today's, unlike the
    // balance on a receipt, which is rebuilt for its own date.
    h += tTot(QStringLiteral("Outstanding:"), num(figure(c, "outstanding")), true);
    h += QStringLiteral("</table>") + thermalDash();

    h += thCentred(QStringLiteral("font-weight:700;"), QStringLiteral("PAYMENT SCHEDULE"));
    h += thTable(QStringLiteral("10px"))
        + QStringLiteral("<tr style=\"font-weight:700;\"><td width=\"16\">#</td><td>DUE</td><td align=\"right\">AMOUNT</td>"
                         "<td align=\"right\" width=\"46\">STATUS</td></tr>");
    // The amount is the full installment even when part of it has been paid. The status goes
    // through rowStatus, so a late row prints Overdue whatever status other than Paid is stored.
    for (const QVariantMap& row : v.schedule) {
        h += QStringLiteral("<tr><td width=\"16\">%1</td><td>%2</td><td align=\"right\">%3</td><td align=\"right\" "
                            "width=\"46\">%4</td></tr>")
                 .arg(QString::number(row.value(QStringLiteral("sequence_no")).toInt()),
                      esc(dateOnly(field(row, "due_date"))), num(figure(row, "amount_due")), esc(rowStatus(row)));
    }
    h += QStringLiteral("</table>");
    h += thermalFoot(s);
    return h;
}

} // namespace InstallmentDocs
