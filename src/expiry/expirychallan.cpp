// The challan of one exchange: what came back, what went out in its place, and that no
// money changed hands.

#include "expiry/expiryservice.h"
#include "expiry/expiryservice_p.h"

namespace Expiry {

using namespace Detail;

namespace {

// Two decimals whatever the value, so 3 prints as 3.00; a missing or non-numeric quantity prints
// as 0.00.
QString challanQty(const QVariant& v)
{
    return QString::number(v.toDouble(), 'f', 2);
}

} // namespace

// Builds the item rows first, then sets them into the page as one block. An exchange without a
// header gives an empty string, while one with a header but no lines still gives a page with its
// total row.
QString challanHtml(const QString& exchangeNo)
{
    const QVariantMap header = getExchange(exchangeNo);
    if (header.isEmpty())
        return QString();
    // Escaped here because these header fields are put into markup; a field the header lacks comes
    // out empty.
    const auto text = [&header](const char* key) { return header.value(QLatin1String(key)).toString().toHtmlEscaped(); };

    QString rows;
    int number = 0;
    for (const QVariantMap& line : getExchangeItems(exchangeNo)) {
        // Every placeholder is filled in one pass, so a name holding "%2" stays as typed.
        // A number or a date is one word: "INV-0012" and "2026-03-01" never break at a hyphen.
        rows += QStringLiteral("<tr><td align='center'>%1</td><td>%2</td><td align='center' style='white-space:nowrap'>"
                               "%3</td><td align='center' style='white-space:nowrap'>%4</td><td align='center' "
                               "style='white-space:nowrap'>%5</td><td align='right'>%6</td>"
                               "<td align='right'>%7</td></tr>")
                    .arg(QString::number(++number), displayName(line).toHtmlEscaped(),
                         line.value(QStringLiteral("sale_invoice")).toString().toHtmlEscaped(),
                         line.value(QStringLiteral("batch_no")).toString().toHtmlEscaped(),
                         line.value(QStringLiteral("expiry_date")).toString().toHtmlEscaped(),
                         challanQty(line.value(QStringLiteral("qty"))), challanQty(line.value(QStringLiteral("new_qty"))));
    }
    // Any status other than kStatusCompleted marks the title as cancelled; the rows and totals
    // print the same either way.
    const bool cancelled = header.value(QStringLiteral("status")).toString() != kStatusCompleted;
    // The numbers follow the order of the arguments below, not the place on the page: the total of
    // new quantities is the twelfth argument, so %12 stands ahead of %10 and %11. The percent sign
    // in the table widths is followed by a quote, not a digit, and stays as it is.
    const QString document = QStringLiteral(
        "<html><body style='font-family:Arial;font-size:11pt;'><h2 align='center' style='margin:0'>%1</h2>"
        "<h3 align='center' style='margin:4px 0'>Expiry Exchange Challan%2</h3>"
        "<table width='100%'><tr><td style='white-space:nowrap'><b>Exchange No:</b> %3</td><td align='right' "
        "style='white-space:nowrap'><b>Date:</b> %4</td></tr>"
        "<tr><td><b>Customer:</b> %5</td><td align='right'><b>Phone:</b> %6</td></tr>"
        "<tr><td colspan='2'><b>Reason:</b> %7</td></tr></table><br>"
        "<table width='100%' border='1' cellspacing='0' cellpadding='4'><tr style='background:#e2e8f0'><th>SL</th>"
        "<th>Product</th><th>Original Invoice</th><th>Batch</th><th>Expiry Date</th><th>Expired Qty Received</th>"
        "<th>New Qty Given</th></tr>"
        "%8"
        "<tr><td colspan='5' align='right'><b>Total</b></td><td align='right'><b>%9</b></td><td align='right'>"
        "<b>%12</b></td></tr></table><br>"
        "<p>Replacement is free of charge \u2013 no payment / refund involved.</p><p><b>Notes:</b> %10</p><br><br>"
        "<table width='100%'><tr><td align='center'>__________________<br>Customer Signature</td>"
        "<td align='center'>__________________<br>Received By (%11)</td><td align='center'>__________________<br>"
        "Authorised By</td></tr></table></body></html>");
    // All twelve go into a single arg() call, as for the rows: with chained calls, a "%9" typed in
    // a product name or the notes would be taken for a placeholder. The rows are passed unescaped
    // because their values were escaped when they were built. Both totals come from the header and
    // are not summed from the lines.
    return document.arg(setting(D(), QStringLiteral("shop_name"), QStringLiteral("Bakery")).toHtmlEscaped(),
                        cancelled ? QStringLiteral(" (CANCELLED)") : QString(), exchangeNo.toHtmlEscaped(),
                        text("exchange_date"), text("customer_name"), text("customer_phone"), text("reason"), rows,
                        challanQty(header.value(QStringLiteral("total_qty"))), text("notes"), text("created_by"),
                        challanQty(header.value(QStringLiteral("total_new_qty"))));
}

} // namespace Expiry
