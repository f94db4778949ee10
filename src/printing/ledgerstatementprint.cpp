/*
 * Builds a customer or supplier account statement: ledger rows become dated debit and credit
 * lines, and those become an HTML page. The line builders first group payment records by document,
 * then hand due payments to documents whose paid amount the records do not fully explain. Each
 * document is followed by its payment lines, and the whole list is sorted by date. The HTML step
 * folds lines before the period into an opening balance and runs the balance on from there. A
 * positive balance means the customer owes the shop, or the shop owes the supplier.
 */
#include "printing/ledgerstatementprint.h"
#include "printing/barcode39.h"
#include "printing/htmlescape.h"
#include "data/settings/shopidentity.h"

#include "data/databasemanager.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace LedgerPrint {

namespace {

// Amounts below half a cent count as nothing on a statement.
constexpr double kNothing = 0.005;

// A document with money marked as paid that its payment records do not account for.
struct Open
{
    QString ref;
    QDate date;
    bool dateValid = false;
    // Position in the ledger, counted from 1; it settles equal and missing dates.
    int idx = 0;
    // The paid amount still without a payment record, not what is still owed on the document.
    double rem = 0;
};

// Dated documents come first, oldest leading, and undated ones follow in ledger order. The ledger
// position is the last test, so two different rows do not compare equal.
bool byDate(const Open& a, const Open& b)
{
    if (a.dateValid != b.dateValid)
        return a.dateValid;
    if (a.dateValid && a.date != b.date)
        return a.date < b.date;
    return a.idx < b.idx;
}

// Groups payments by the document they name and keeps their given order within each group.
// Payments without a reference gather under the empty key.
Links linksOf(const QList<QVariantMap>& payments)
{
    Links links;
    for (const QVariantMap& p : payments)
        links[p.value(QStringLiteral("invoice_ref")).toString()].append(p);
    return links;
}

// Must run before due payments are added to the links, because it measures what the recorded
// payments alone explain.
Open openOf(const QVariantMap& row, int idx, double paid, const Links& links)
{
    const QString ref = row.value(QStringLiteral("ref")).toString();
    double explained = 0;
    for (const QVariantMap& p : links.value(ref))
        explained += p.value(QStringLiteral("amount")).toDouble();
    Open o;
    o.ref = ref;
    o.date = parseDate(row.value(QStringLiteral("date")).toString());
    o.dateValid = o.date.isValid();
    o.idx = idx;
    // Capped so that it cannot go below zero when the records exceed the paid amount: paid 1000
    // with records of 600 leaves 400, and with records of 1200 leaves 0.
    o.rem = paid - std::min(paid, explained);
    return o;
}

// Spreads the due payments, in id order, over the documents in `order`.
void spread(QList<Open>& order, Links& links, const QList<QVariantMap>& duePayments)
{
    // Sorted in a copy, as the caller's list is const.
    QList<QVariantMap> dues = duePayments;
    std::stable_sort(dues.begin(), dues.end(), [](const QVariantMap& a, const QVariantMap& b) {
        // Compared as numbers, so payment 9 comes before payment 10.
        return a.value(QStringLiteral("id")).toLongLong() < b.value(QStringLiteral("id")).toLongLong();
    });
    for (const QVariantMap& due : dues) {
        // What went to the documents: the discount settles debt like money does, and the part used
        // for the opening balance is not available here. 500 paid + 50 discount - 200 on the
        // opening balance leaves 350.
        double left = due.value(QStringLiteral("amount")).toDouble() + due.value(QStringLiteral("discount")).toDouble()
            - due.value(QStringLiteral("opening_applied")).toDouble();
        for (Open& o : order) {
            // Also stops at once when nothing is left after the opening balance.
            if (left < kNothing)
                break;
            if (o.rem < kNothing)
                continue;
            // A payment may cover several documents, and a document may take several payments. 350
            // over documents open for 300 and 100 gives shares of 300 and 50, and the second keeps
            // 50 for the next payment. What remains after the last document is not allocated.
            const double a = std::min(left, o.rem);
            // Uses the same keys as a recorded payment, so addPaymentLines reads both kinds alike.
            QVariantMap share;
            share.insert(QStringLiteral("amount"), a);
            share.insert(QStringLiteral("invoice_ref"), o.ref);
            share.insert(QStringLiteral("payment_date"), due.value(QStringLiteral("payment_date")));
            share.insert(QStringLiteral("payment_method"), due.value(QStringLiteral("payment_method")));
            share.insert(QStringLiteral("reference"),
                         QStringLiteral("DUE-") + due.value(QStringLiteral("id")).toString());
            // Appended behind the recorded payments, which addPaymentLines therefore uses up
            // first.
            links[o.ref].append(share);
            // The documents are held by reference, so the reduced amount carries over to the next
            // payment.
            o.rem -= a;
            left -= a;
        }
    }
}

// Fills in what all kinds of row share; the caller sets the wording, the type and the amounts.
Line lineOf(const QVariantMap& row, int seq)
{
    Line l;
    l.date = parseDate(row.value(QStringLiteral("date")).toString());
    l.dateValid = l.date.isValid();
    l.vch = row.value(QStringLiteral("ref")).toString();
    l.seq = seq;
    return l;
}

// A missing or non-numeric value reads as 0.
double amountOf(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

} // namespace

// A blank method or a lone em dash counts as none and gives the prefix alone; "Cash" gives
// "Payment To Supplier - Cash".
QString payLabel(const QString& prefix, const QString& method)
{
    const QString m = method.trimmed();
    if (m.isEmpty() || m == QString(QChar(0x2014)))
        return prefix;
    return prefix + QStringLiteral(" - ") + m;
}

// Looks at the first ten characters, so a time after the date does no harm: "2024-03-05 14:20" is
// 5 March. With slashes the day comes first, so "05/03/2024" is the same day. Anything else gives
// a null date, and callers then treat the row as undated.
QDate parseDate(const QString& v)
{
    const QString head = v.left(10);
    QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
    return d.isValid() ? d : QDate();
}

// The C locale keeps the month names in English on any system, as in 05 Mar 2024.
QString fmtDate(const QDate& d)
{
    if (!d.isValid())
        return QString();
    return QLocale::c().toString(d, QStringLiteral("dd MMM yyyy"));
}

// Tiny values are set to zero first, since -0.003 would otherwise print as -0.00. Thousands are
// grouped: 1234567.5 gives 1,234,567.50.
QString num(double v)
{
    if (std::fabs(v) < kNothing)
        v = 0;
    return QLocale(QLocale::English).toString(v, 'f', 2);
}

// Orders by date, then by ledger row, then by place within the row, so a payment made on the day
// of its invoice stays right behind it while a later one moves to its own date. Undated lines go
// to the end.
void sortLines(QList<Line>& lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.dateValid != b.dateValid)
            return a.dateValid;
        if (a.dateValid && a.date != b.date)
            return a.date < b.date;
        if (a.seq != b.seq)
            return a.seq < b.seq;
        return a.sub < b.sub;
    });
}

// Splits a document's paid amount into payment lines that together come to that amount, whatever
// the records add up to. Paid 1000 with records of 600 and 300 gives a third line of 100; with
// records of 800 and 500 the second is cut to 200.
void addPaymentLines(QList<Line>& out, Kind kind, const Links& linksByInvoice, const QString& invoiceRef,
                     const QDate& invDate, bool invDateValid, double paid, const QString& fallbackMethod, int seq)
{
    if (paid < kNothing)
        return;
    // Named from the shop's side of the counter: the customer pays the shop, the shop pays
    // the supplier.
    const QString prefix = kind == Supplier ? QStringLiteral("Payment To Supplier")
                                            : QStringLiteral("Payment From Customer");
    double remaining = paid;
    int sub = 0;
    // A payment lowers the balance, so it is a debit on a supplier's account and a credit on a
    // customer's. The shared seq keeps it with its document, and sub numbers the lines from 1 in
    // the order added.
    const auto add = [&](const QDate& date, bool valid, const QString& particular, const QString& vch, double a) {
        Line l;
        l.date = date;
        l.dateValid = valid;
        l.particular = particular;
        l.vch = vch;
        l.type = QStringLiteral("Payment");
        (kind == Supplier ? l.debit : l.credit) = a;
        l.seq = seq;
        l.sub = ++sub;
        out.append(l);
    };
    const QList<QVariantMap> records = linksByInvoice.value(invoiceRef);
    for (const QVariantMap& p : records) {
        if (remaining < kNothing)
            break;
        // Not more than what is still unexplained, so the lines cannot exceed the paid amount.
        const double a = std::min(p.value(QStringLiteral("amount")).toDouble(), remaining);
        // Zero and negative records produce no line and leave the remainder as it was.
        if (a < kNothing)
            continue;
        const QDate pd = parseDate(p.value(QStringLiteral("payment_date")).toString());
        QString vch = p.value(QStringLiteral("reference")).toString().trimmed();
        if (vch.isEmpty())
            vch = invoiceRef;
        // A record without a readable date takes the document's date, and the line is undated if
        // that is missing too.
        add(pd.isValid() ? pd : invDate, pd.isValid() || invDateValid,
            payLabel(prefix, p.value(QStringLiteral("payment_method")).toString()), vch, a);
        remaining -= a;
    }
    // The part no record explains is shown under the document's own date, number and payment
    // method.
    if (remaining >= kNothing)
        add(invDate, invDateValid, payLabel(prefix, fallbackMethod), invoiceRef, remaining);
}

// Adds shares of the due payments to links in place. The paid amount of a sale stands in the
// credit column, and sales whose records already explain it are left out.
void allocateCustomerDuePayments(const QList<QVariantMap>& ledger, Links& links, const QList<QVariantMap>& duePayments)
{
    QList<Open> order;
    int idx = 0;
    for (const QVariantMap& row : ledger) {
        // Counted before the type is checked, so the number is the row's place in the whole
        // ledger.
        ++idx;
        if (row.value(QStringLiteral("type")).toString() != QLatin1String("Sale"))
            continue;
        const Open o = openOf(row, idx, amountOf(row, "credit"), links);
        if (o.rem >= kNothing)
            order.append(o);
    }
    std::stable_sort(order.begin(), order.end(), byDate);
    spread(order, links, duePayments);
}

void allocateSupplierDuePayments(const QList<QVariantMap>& ledger, Links& links, const QList<QVariantMap>& duePayments)
{
    // Regular purchases are settled before manufacturing purchases, whatever their dates;
    // fixed asset purchases take no due payments.
    QList<Open> regular;
    QList<Open> mfg;
    int idx = 0;
    for (const QVariantMap& row : ledger) {
        ++idx;
        const QString type = row.value(QStringLiteral("type")).toString();
        const bool isRegular = type == QLatin1String("Purchase");
        if (!isRegular && type != QLatin1String("Raw Manufacture Purchase"))
            continue;
        // On a supplier's ledger the paid amount stands in the debit column.
        const Open o = openOf(row, idx, amountOf(row, "debit"), links);
        if (o.rem >= kNothing)
            (isRegular ? regular : mfg).append(o);
    }
    std::stable_sort(regular.begin(), regular.end(), byDate);
    std::stable_sort(mfg.begin(), mfg.end(), byDate);
    // Each group is sorted by itself and then joined, which keeps every regular purchase ahead of
    // the manufacturing ones.
    QList<Open> order = regular + mfg;
    spread(order, links, duePayments);
}

// The due payments have to be allocated before the loop below, because each sale's payment lines
// are read from the finished links.
QList<Line> buildCustomerLines(const QList<QVariantMap>& ledger, const QList<QVariantMap>& payments,
                               const QList<QVariantMap>& returns, const QList<QVariantMap>& duePayments)
{
    Links links = linksOf(payments);
    if (!duePayments.isEmpty())
        allocateCustomerDuePayments(ledger, links, duePayments);

    QSet<QString> saleRefs;
    for (const QVariantMap& row : ledger) {
        if (row.value(QStringLiteral("type")).toString() == QLatin1String("Sale"))
            saleRefs.insert(row.value(QStringLiteral("ref")).toString());
    }
    // Return values are kept twice: by return number for the return's own line, and summed per
    // sale to raise that sale's debit. Returns against a sale that is not in this ledger are left
    // out of the second.
    QHash<QString, double> returnAmount;
    QHash<QString, double> returnedOnSale;
    for (const QVariantMap& r : returns) {
        const double amount = amountOf(r, "total_amount");
        returnAmount.insert(r.value(QStringLiteral("return_invoice")).toString(), amount);
        const QString sale = r.value(QStringLiteral("sale_invoice")).toString();
        if (saleRefs.contains(sale))
            returnedOnSale[sale] += amount;
    }

    QList<Line> out;
    int seq = 0;
    for (const QVariantMap& row : ledger) {
        ++seq;
        Line l = lineOf(row, seq);
        const QString type = row.value(QStringLiteral("type")).toString();
        const QString ref = l.vch;
        if (type == QLatin1String("Sale")) {
            l.particular = l.type = QStringLiteral("Sales");
            // The returned value is added back here and credited on the return's line, so the two
            // cancel out. A ledger debit of 800 with 200 returned prints a sale of 1,000 and a
            // return of 200, which still nets to 800.
            l.debit = amountOf(row, "debit") + returnedOnSale.value(ref, 0.0);
            out.append(l);
            addPaymentLines(out, Customer, links, ref, l.date, l.dateValid, amountOf(row, "credit"),
                            row.value(QStringLiteral("payment_method")).toString(), seq);
            continue;
        }
        if (type == QLatin1String("Sale Return")) {
            l.particular = l.type = QStringLiteral("Sales Return");
            // Credited just when the sale is in the ledger too; otherwise no debit was raised to
            // set against it.
            if (saleRefs.contains(row.value(QStringLiteral("related_ref")).toString()))
                l.credit = returnAmount.value(ref, 0.0);
        } else if (type == QLatin1String("Quotation Advance") || type == QLatin1String("Sale Order Advance")) {
            l.particular = type == QLatin1String("Quotation Advance") ? QStringLiteral("Advance Received (Quotation)")
                                                                      : QStringLiteral("Advance Received (Sale Order)");
            l.type = QStringLiteral("Advance");
            l.credit = amountOf(row, "credit");
        } else if (type == QLatin1String("Opening Balance")) {
            l.particular = QStringLiteral("Opening Balance");
            l.type = QStringLiteral("Opening");
            l.debit = amountOf(row, "debit");
        } else if (type == QLatin1String("Opening Payment")) {
            l.particular =
                payLabel(QStringLiteral("Payment From Customer"), row.value(QStringLiteral("payment_method")).toString());
            l.type = QStringLiteral("Payment");
            l.credit = amountOf(row, "credit");
        } else {
            // An unknown type is printed under its own name with both amounts as they stand, so it
            // still counts in the balance.
            l.particular = l.type = type;
            l.debit = amountOf(row, "debit");
            l.credit = amountOf(row, "credit");
        }
        out.append(l);
    }
    // Payment lines were added behind their documents but may carry later dates, so the list is
    // sorted once it is complete.
    sortLines(out);
    return out;
}

// Mirrors the customer side with the columns exchanged: purchases are credits, and payments and
// returns are debits.
QList<Line> buildSupplierLines(const QList<QVariantMap>& ledger, const QList<QVariantMap>& payments,
                               const QList<QVariantMap>& duePayments)
{
    Links links = linksOf(payments);
    if (!duePayments.isEmpty())
        allocateSupplierDuePayments(ledger, links, duePayments);

    QList<Line> out;
    int seq = 0;
    for (const QVariantMap& row : ledger) {
        ++seq;
        Line l = lineOf(row, seq);
        const QString type = row.value(QStringLiteral("type")).toString();
        const QString invNo = row.value(QStringLiteral("invoice_no")).toString().trimmed();
        if (type == QLatin1String("Purchase") || type == QLatin1String("Raw Manufacture Purchase")
            || type == QLatin1String("Fixed Asset Purchase")) {
            l.particular = type == QLatin1String("Purchase") ? QStringLiteral("Purchase") : type;
            // The supplier's invoice number goes into the wording, as in "Purchase (Inv: 4471)",
            // while the voucher column keeps the ledger's reference.
            if (!invNo.isEmpty())
                l.particular += QStringLiteral(" (Inv: ") + invNo + QLatin1Char(')');
            l.type = type == QLatin1String("Raw Manufacture Purchase") ? QStringLiteral("Mfg Purchase")
                : type == QLatin1String("Fixed Asset Purchase")        ? QStringLiteral("Asset Purchase")
                                                                       : QStringLiteral("Purchase");
            l.credit = amountOf(row, "credit");
            out.append(l);
            addPaymentLines(out, Supplier, links, l.vch, l.date, l.dateValid, amountOf(row, "debit"),
                            row.value(QStringLiteral("payment_method")).toString(), seq);
            continue;
        }
        if (type == QLatin1String("Purchase Return") || type == QLatin1String("Raw Manufacture Return")) {
            l.particular = l.type = QStringLiteral("Purchase Return");
            l.debit = amountOf(row, "debit");
            out.append(l);
            // Money the supplier gave back undoes the effect of the return on the balance: a
            // return of 500 refunded in full is a debit of 500 followed by a credit of 500.
            const double refund = amountOf(row, "credit");
            if (refund >= kNothing) {
                // The copy keeps the date, voucher and ledger position of the return, and sub = 1
                // is there to sort it behind the return.
                Line r = l;
                r.particular = QStringLiteral("Refund Received");
                r.type = QStringLiteral("Refund");
                r.debit = 0;
                r.credit = refund;
                r.sub = 1;
                out.append(r);
            }
            continue;
        }
        if (type == QLatin1String("Opening Balance")) {
            l.particular = QStringLiteral("Opening Balance");
            l.type = QStringLiteral("Opening");
            l.credit = amountOf(row, "credit");
        } else if (type == QLatin1String("Opening Payment")) {
            l.particular =
                payLabel(QStringLiteral("Payment To Supplier"), row.value(QStringLiteral("payment_method")).toString());
            l.type = QStringLiteral("Payment");
            l.debit = amountOf(row, "debit");
        } else {
            l.particular = l.type = type;
            l.debit = amountOf(row, "debit");
            l.credit = amountOf(row, "credit");
        }
        out.append(l);
    }
    sortLines(out);
    return out;
}

// ---- The printed statement ------------------------------------------------------------

namespace {

QString esc(const QString& s)
{
    return HtmlEscape::text(s);
}

// Positive when the line raises the debt: a sale of 300 gives +300 for a customer, and a purchase
// of 300 gives +300 for a supplier.
double signedAmt(Kind kind, const Line& l)
{
    return kind == Supplier ? l.credit - l.debit : l.debit - l.credit;
}

// The balance is printed once, without sign, in the column of the side it lies on.
QString balanceCells(Kind kind, double v)
{
    const QString amount = QStringLiteral("<td align='right' nowrap><b>%1</b></td>").arg(num(std::fabs(v)));
    const QString blank = QStringLiteral("<td align='right' nowrap>&nbsp;</td>");
    // A customer's 250 goes under debit and -250 under credit; for a supplier it is the other way
    // round. Zero counts as positive. Two cells come back in either case, so the table keeps its
    // columns.
    const bool debitSide = (v >= 0) == (kind == Customer);
    return debitSide ? amount + blank : blank + amount;
}

} // namespace

// The lines must already be sorted, as the builders return them, because the running balance
// follows the list's order. Both end dates belong to the period.
QString buildHtml(Kind kind, const QString& accountName, const QDate& from, const QDate& to,
                  const QList<Line>& allLines)
{
    double opening = 0;
    bool anythingBefore = false;
    // Points into allLines instead of copying the lines, so it is valid for as long as that list
    // is.
    QList<const Line*> period;
    period.reserve(allLines.size());
    for (const Line& l : allLines) {
        // An undated line passes both date tests and is printed in every period, since it cannot
        // be placed before or after it.
        if (l.dateValid && l.date < from) {
            opening += signedAmt(kind, l);
            anythingBefore = true;
            continue;
        }
        if (l.dateValid && l.date > to)
            continue;
        period.append(&l);
    }
    double totDebit = 0;
    double totCredit = 0;
    for (const Line* l : period) {
        totDebit += l->debit;
        totCredit += l->credit;
    }
    // Equals the last running balance, as both start from the opening and add the same lines. A
    // customer with opening 500, debits 1,200 and credits 900 closes at 800.
    const double closing = opening + (kind == Supplier ? totCredit - totDebit : totDebit - totCredit);

    const QString shopName = ShopIdentity::printedName(setting(QStringLiteral("shop_name"), QString()));
    const QString shopAddr = setting(QStringLiteral("shop_address"), QString());
    const QString shopPhone = setting(QStringLiteral("shop_phone"), QString());
    const QString logo = Barcode39::loadLogoDataUri(setting(QStringLiteral("shop_logo"), QString()), 220);

    QString h;
    h.reserve(int(period.size()) * 400 + 8000);
    h += QStringLiteral("<html><head><meta charset='utf-8'><style>"
                        "body { font-family:Arial,'Segoe UI',Tahoma,sans-serif; color:#000; font-size:8pt; }"
                        "td, th { font-size:8pt; }"
                        "</style></head><body>");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr>"
                        "<td width='18%' align='left' valign='middle'>");
    if (!logo.isEmpty())
        h += QStringLiteral("<img src=\"%1\" width=\"70\" />").arg(logo);
    h += QStringLiteral("</td><td align='center' valign='middle'>");
    // Shop, account and voucher texts are escaped before they enter the HTML, so a name with < or
    // & prints as written.
    h += QStringLiteral("<div style='font-size:20pt; font-weight:bold;'>%1</div>").arg(esc(shopName));
    if (!shopAddr.trimmed().isEmpty())
        h += QStringLiteral("<div style='font-size:10pt; margin-top:6px;'>%1</div>").arg(esc(shopAddr));
    if (!shopPhone.trimmed().isEmpty())
        h += QStringLiteral("<div style='font-size:9pt;'>%1</div>").arg(esc(shopPhone));
    h += QStringLiteral("</td><td width='18%'>&nbsp;</td></tr></table>");

    h += QStringLiteral("<table width='100%' border='1' cellspacing='0' cellpadding='5' "
                        "style='border-collapse:collapse; border-color:#999999; margin-top:10px;'><tr>"
                        "<td align='center' bgcolor='#f4f4f4' style='font-size:12pt; font-weight:bold;'>%1</td>"
                        "</tr></table>")
             .arg(kind == Supplier ? QStringLiteral("Supplier Ledger") : QStringLiteral("Customer Ledger"));

    // The three values go into one arg call, so an account name that contains "%2" is printed and
    // not replaced by a date.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='3' style='margin-top:6px;'><tr>"
                        "<td style='font-size:11pt;'>Account Name : %1</td>"
                        "<td align='right' style='font-size:11pt;'>Statement : %2 - %3</td></tr></table>")
             .arg(esc(accountName), fmtDate(from), fmtDate(to));

    h += QStringLiteral("<table width='100%' border='1' cellspacing='0' cellpadding='3' "
                        "style='border-collapse:collapse; border-color:#000000; margin-top:4px;'>"
                        "<tr bgcolor='#d3d3d3'>"
                        "<th width='5%' align='left' nowrap>SL</th>"
                        "<th width='12%' align='left'>Date</th>"
                        "<th width='26%' align='left'>Particular</th>"
                        "<th width='12%' align='left'>VCH No</th>"
                        "<th width='11%' align='left'>VCH Type</th>"
                        "<th width='11%' align='right'>Debit</th>"
                        "<th width='11%' align='right'>Credit</th>"
                        "<th width='12%' align='right'>Balance</th></tr>");
    // Fills the Balance column in rows that print their balance under Debit or Credit: 5 spanned
    // cells + 2 + 1 make the 8 columns of the heading.
    const QString emptyCell = QStringLiteral("<td>&nbsp;</td>");
    // A party with nothing before the period had no opening balance: a row of zeros there
    // reads as if one had been entered.
    if (anythingBefore)
        h += QStringLiteral("<tr><td colspan='5' align='right'><b>Opening Balance :</b></td>")
            + balanceCells(kind, opening) + emptyCell + QStringLiteral("</tr>");
    double running = opening;
    int sl = 0;
    for (const Line* l : period) {
        // Added before the row is written, so each row shows the balance after its own line.
        // Unlike the opening and closing rows, this column keeps the minus sign.
        running += signedAmt(kind, *l);
        h += QStringLiteral("<tr><td nowrap>%1</td><td nowrap>%2</td><td>%3</td><td nowrap>%4</td><td nowrap>%5</td>")
                 .arg(QString::number(++sl), l->dateValid ? fmtDate(l->date) : QStringLiteral("-"), esc(l->particular),
                      esc(l->vch), esc(l->type));
        h += QStringLiteral("<td align='right' nowrap>%1</td><td align='right' nowrap>%2</td>"
                            "<td align='right' nowrap>%3</td></tr>")
                 .arg(num(l->debit), num(l->credit), num(running));
    }
    // These totals cover the period's lines alone; the opening balance enters the closing row.
    h += QStringLiteral("<tr><td colspan='5' align='right'><b>Grand Total :</b></td>"
                        "<td align='right' nowrap><b>%1</b></td><td align='right' nowrap><b>%2</b></td>")
             .arg(num(totDebit), num(totCredit))
        + emptyCell + QStringLiteral("</tr>");
    h += QStringLiteral("<tr><td colspan='5' align='right'><b>Closing Balance :</b></td>") + balanceCells(kind, closing)
        + emptyCell + QStringLiteral("</tr>");
    h += QStringLiteral("</table>");

    h += QStringLiteral("<br/><br/><br/><br/><table width='100%' cellspacing='0' cellpadding='2'><tr>"
                        "<td width='20%' align='center' style='border-top:1px solid #000;'>Received By</td>"
                        "<td width='60%'></td>"
                        "<td width='20%' align='center' style='border-top:1px solid #000;'>Authorized By</td>"
                        "</tr></table></body></html>");
    return h;
}

// Shop details listed here are read as settings of branch 0 and the other keys from the settings
// table. There a failed query, a missing row and a blank value all give the default, while a value
// with text is returned untrimmed.
QString setting(const QString& key, const QString& def)
{
    static const QSet<QString> branchKeys{
        QStringLiteral("shop_name"),   QStringLiteral("shop_sub"),    QStringLiteral("shop_address"),
        QStringLiteral("shop_phone"),  QStringLiteral("shop_logo"),   QStringLiteral("currency"),
        QStringLiteral("footer_text"), QStringLiteral("website"),     QStringLiteral("shop_email"),
        QStringLiteral("shop_tax"),
    };
    if (branchKeys.contains(key))
        return DatabaseManager::instance().branchSetting(key, def, 0);
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return def;
    const QString v = q.value(0).toString();
    return v.trimmed().isEmpty() ? def : v;
}

} // namespace LedgerPrint
