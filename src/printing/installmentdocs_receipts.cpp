// The collection receipt: an 80 mm slip made of the thermal blocks, or a boxed page for
// A5 and A4 sheets under the A4 shop header. A collection reversed since it was received
// says so above everything else; its figures stay those the customer was handed.

#include "printing/installmentdocs_p.h"

#include "core/money.h"

#include <QDateTime>

namespace InstallmentDocs {

namespace {

// The down payment is added because the paid figure printed beside this one, collectedThrough,
// also starts from it. With 2000 down, an obligation of 10000 and 3000 collected, the slip shows
// 12000 payable, 5000 paid and 7000 due; without the addition those three lines would not add up.
double rcTotalPayable(const ReceiptView& r)
{
    return figure(r.c, "down_payment") + figure(r.c, "total_obligation");
}

// Returns plain text, so both callers pass it through esc(). The time is cut to 16 characters,
// which turns 2025-03-08 14:20:31 into 2025-03-08 14:20, and an empty reversed_at gives the
// sentence without a date.
QString rcReversedLine(const ReceiptView& r)
{
    const QString when = field(r.pay, "reversed_at").left(16);
    return when.isEmpty() ? QStringLiteral("This collection has been reversed.")
                          : QStringLiteral("This collection was reversed on %1.").arg(when);
}

// Escapes the label and returns finished markup, so the result must go into the page as it is; a
// second esc() would print the span tag as text.
QString rcLabel(const QString& label)
{
    return QStringLiteral("<span style=\"color:#555;\">%1</span>").arg(esc(label));
}

} // namespace

// Appends the slip from top to bottom to one string. thermalHead opens the html and body elements
// and thermalFoot closes them, so whatever belongs on the slip has to be added between those two
// calls. The balances come ready made in r from loadReceipt; nothing is recalculated here except
// the total payable.
QString receiptThermal(const Shop& s, const ReceiptView& r)
{
    QString h = thermalHead(s, QStringLiteral("INSTALLMENT RECEIPT"));
    // The notice goes straight under the dash that ends thermalHead and brings its own closing
    // dash, so a slip without a reversal does not end up with two rules in a row.
    if (r.reversed) {
        h += QStringLiteral("<div style=\"text-align:center;font-weight:900;font-size:13px;margin:2px 0;\">*** REVERSED ***</div>"
                            "<div style=\"text-align:center;font-size:9px;\">%1</div>")
                 .arg(esc(rcReversedLine(r)))
            + thermalDash();
    }
    // tMeta escapes both its label and its value, so raw fields are handed over here and in the
    // rows below; escaping them first would show entities on paper.
    h += tMeta(QStringLiteral("Receipt No"), field(r.pay, "receipt_no"));
    h += tMeta(QStringLiteral("Date"), field(r.pay, "payment_date").left(16));
    h += tMeta(QStringLiteral("Contract"), field(r.c, "contract_no"));
    h += tMeta(QStringLiteral("Customer"), field(r.c, "customer_name"));
    if (!field(r.c, "customer_phone").isEmpty())
        h += tMeta(QStringLiteral("Phone"), field(r.c, "customer_phone"));
    h += thermalDash();

    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\" style=\"font-family:'Courier New',Courier,"
                        "monospace;font-size:10px;\">");
    // One row for each installment this collection was spread over. allocLabel gives plain text
    // and is escaped here, while num() yields only a formatted number and can go in as it is.
    for (const QVariantMap& a : r.allocs) {
        h += QStringLiteral("<tr><td align=\"left\">%1</td><td align=\"right\" width=\"60\">%2</td></tr>")
                 .arg(esc(allocLabel(a)), num(figure(a, "amount")));
    }
    h += QStringLiteral("</table>") + thermalDash();

    // Opens a table and leaves it open; both totals blocks reuse it and append their own closing
    // tag. It sets no font size because tTot gives each cell its size, larger for bold rows.
    const QString totalsTable = QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\" style=\"font-family:'Courier New',Courier,monospace;\">");
    // The received figure is the amount stored on the payment, not a sum of the rows above.
    // money() returns markup with a non-breaking space, which works here because tTot does not
    // escape its value.
    h += totalsTable + tTot(QStringLiteral("RECEIVED:"), money(s, figure(r.pay, "amount")), true) + QStringLiteral("</table>");
    h += tMeta(QStringLiteral("Method"), field(r.pay, "payment_method"));
    if (!field(r.pay, "reference_no").isEmpty())
        h += tMeta(QStringLiteral("Reference"), field(r.pay, "reference_no"));
    h += thermalDash();

    // These are the balances right after this collection, so a slip printed again after later
    // collections still shows the same position.
    h += totalsTable + tTot(QStringLiteral("Total Payable:"), num(rcTotalPayable(r)), false)
        + tTot(QStringLiteral("Paid So Far:"), num(r.collectedThrough), false)
        + tTot(QStringLiteral("BALANCE DUE:"), money(s, r.outstandingAfter), true) + QStringLiteral("</table>");
    // Both counts are turned into strings so that one arg() call can fill both placeholders in a
    // single pass.
    h += tMeta(QStringLiteral("Installments"),
               QStringLiteral("%1 of %2 paid").arg(QString::number(r.paidRowsAfter), QString::number(r.totalRows)));
    // loadReceipt leaves nextDue empty when it finds no schedule row with more than the tolerance
    // still open. The amount shown is what remains on that row, so an installment of 500 with 200
    // allocated prints 300.
    if (!r.nextDue.isEmpty()) {
        h += tMeta(QStringLiteral("Next Due"), QStringLiteral("%1 (%2)").arg(r.nextDue, num(r.nextDueAmount)));
    } else {
        h += QStringLiteral("<div style=\"text-align:center;font-weight:800;margin-top:3px;\">** FULLY PAID **</div>");
    }
    h += thermalFoot(s);
    return h;
}

// Builds a complete HTML page of stacked full-width tables with the same figures as the thermal
// slip. Unlike the slip, it opens and closes the html and body elements itself, and it prints the
// currency with each amount.
QString receiptBoxed(const Shop& s, const ReceiptView& r)
{
    QString h = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body style=\"font-family:Arial,"
                               "Helvetica,sans-serif;font-size:9pt;color:#000;margin:0;padding:10px 12px;line-height:1.35;\">");
    h += headerBlockA4(s);
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin:4px 0;\"><tr><td align=\"center\" "
                        "style=\"text-align:center;\"><span style=\"font-size:13pt;font-weight:900;letter-spacing:1.5px;"
                        "border:2px solid #000;padding:2px 18px;\">INSTALLMENT RECEIPT</span></td></tr></table>");
    // The sentence from rcReversedLine ends with a full stop, so the fixed sentence about the
    // figures can follow it directly, with or without a date.
    if (r.reversed) {
        h += QStringLiteral("<table width=\"100%\" border=\"2\" cellspacing=\"0\" cellpadding=\"4\" style=\"border:2px solid #b91c1c;"
                            "border-color:#b91c1c;border-style:solid;border-collapse:collapse;margin-top:4px;\"><tr><td align=\"center\" style=\"text-align:center;color:#b91c1c;\">"
                            "<span style=\"font-size:13pt;font-weight:900;letter-spacing:2px;\">REVERSED</span><br>"
                            "<span style=\"font-size:8pt;\">%1 The figures below are as they stood when it was received."
                            "</span></td></tr></table>")
                 .arg(esc(rcReversedLine(r)));
    }

    // This is put together as markup: the method and the reference are escaped separately so that
    // the non-breaking spaces between them survive. It therefore fills placeholder 12 below
    // without another esc().
    const QString method = esc(field(r.pay, "payment_method"))
        + (field(r.pay, "reference_no").isEmpty()
               ? QString()
               : QStringLiteral(" &nbsp; Ref: ") + esc(field(r.pay, "reference_no")));
    // The twelve values go through one arg() call, which replaces the placeholders in a single
    // pass. Chained calls would look for markers again in text already inserted, so a customer
    // name containing %5 could swallow a later value. Labels and values alternate, and their order
    // must follow the numbers in the markup.
    h += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border:1px solid #999;border-color:#999;"
                        "border-style:solid;border-collapse:collapse;margin-top:6px;\"><tr>"
                        "<td width=\"50%\" valign=\"top\">%1 <b>%2</b><br>%3 <b>%4</b><br>%5 <b>%6</b></td>"
                        "<td width=\"50%\" valign=\"top\">%7 <b>%8</b><br>%9 %10<br>%11 <b>%12</b></td></tr></table>")
             .arg(rcLabel(QStringLiteral("Receipt No:")), esc(field(r.pay, "receipt_no")), rcLabel(QStringLiteral("Date:")),
                  esc(field(r.pay, "payment_date").left(16)), rcLabel(QStringLiteral("Contract:")),
                  esc(field(r.c, "contract_no")), rcLabel(QStringLiteral("Received from:")),
                  esc(field(r.c, "customer_name")), rcLabel(QStringLiteral("Phone:")), esc(field(r.c, "customer_phone")),
                  rcLabel(QStringLiteral("Method:")), method);

    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse;margin-top:6px;\">"
                        "<tr><th bgcolor=\"#eef2ff\" align=\"left\" style=\"border:1px solid #000;text-align:left;\">PAYMENT FOR</th>"
                        "<th bgcolor=\"#eef2ff\" align=\"right\" style=\"border:1px solid #000;text-align:right;\">AMOUNT</th></tr>");
    // Same rows as on the slip, but with money() in place of num(), as the page has room for the
    // currency.
    for (const QVariantMap& a : r.allocs) {
        h += QStringLiteral("<tr><td style=\"border:1px solid #ccc;\">%1</td><td align=\"right\" style=\"border:1px solid #ccc;"
                            "text-align:right;\">%2</td></tr>")
                 .arg(esc(allocLabel(a)), money(s, figure(a, "amount")));
    }
    h += QStringLiteral("<tr><td align=\"right\" bgcolor=\"#f8fafc\" style=\"border:1px solid #000;text-align:right;font-weight:800;\">"
                        "TOTAL RECEIVED</td><td align=\"right\" bgcolor=\"#f8fafc\" style=\"border:1px solid #000;text-align:right;"
                        "font-weight:900;font-size:11pt;\">%1</td></tr></table>")
             .arg(money(s, figure(r.pay, "amount")));

    // A remainder within the money tolerance counts as settled, so a rounding residue does not
    // colour the balance red. This looks at the balance of the whole contract, while the text
    // chosen next depends on the schedule rows.
    const bool owing = r.outstandingAfter > Money::kTolerance;
    // Both branches produce markup for placeholder 9 below, so the date is escaped here and the
    // result is not escaped again.
    const QString next = r.nextDue.isEmpty()
        ? QStringLiteral("<b style=\"color:#15803d;\">FULLY PAID</b>")
        : QStringLiteral("%1 <b>%2</b> (%3)").arg(rcLabel(QStringLiteral("Next due:")), esc(r.nextDue), money(s, r.nextDueAmount));
    // As in the details table, the nine values are filled in one pass and must keep the order of
    // the placeholders; the seventh is a CSS colour, not text.
    h += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"margin-top:6px;border:1px solid #999;"
                        "border-color:#999;border-style:solid;border-collapse:collapse;\"><tr>"
                        "<td width=\"50%\" valign=\"top\">%1 <b>%2</b><br>%3 <b>%4</b><br>%5 <b>%6</b></td>"
                        "<td width=\"50%\" valign=\"top\" align=\"right\" style=\"text-align:right;\"><span style=\"color:#555;\">"
                        "BALANCE DUE</span><br><span style=\"font-size:14pt;font-weight:900;color:%7;\">%8</span><br>%9</td>"
                        "</tr></table>")
             .arg(rcLabel(QStringLiteral("Total payable (incl. down payment):")), money(s, rcTotalPayable(r)),
                  rcLabel(QStringLiteral("Paid so far:")), money(s, r.collectedThrough),
                  rcLabel(QStringLiteral("Installments paid:")),
                  QStringLiteral("%1 of %2").arg(QString::number(r.paidRowsAfter), QString::number(r.totalRows)),
                  owing ? QStringLiteral("#b91c1c") : QStringLiteral("#15803d"), money(s, r.outstandingAfter), next);

    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:22px;\"><tr>"
                        "<td width=\"45%\" align=\"center\" style=\"text-align:center;border-top:1px solid #000;padding-top:2px;"
                        "font-size:7.5pt;font-weight:700;\">CUSTOMER SIGNATURE</td><td width=\"10%\"></td>"
                        "<td width=\"45%\" align=\"center\" style=\"text-align:center;border-top:1px solid #000;padding-top:2px;"
                        "font-size:7.5pt;font-weight:700;\">RECEIVED BY</td></tr></table>");
    // The printed time is the clock at the moment the page is built, so it changes with each
    // reprint, while the date in the details table stays that of the payment.
    h += QStringLiteral("<div style=\"text-align:center;font-size:7pt;color:#555;margin-top:8px;\">Thank you! %1 &nbsp;|&nbsp; "
                        "Printed %2</div>")
             .arg(esc(s.footer), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace InstallmentDocs
