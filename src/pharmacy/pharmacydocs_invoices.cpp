// A stored pharmacy sale or purchase as a printable document. A sale prints one line per
// medicine, batch and expiry from its batch allocations (its ordinary lines when it has
// none); a purchase one line per received batch with its free quantity and trade discount.

#include "pharmacy/pharmacydocs.h"

#include "pharmacy/pharmacydocstext.h"
#include "pharmacy/pharmacysql.h"

#include <QHash>
#include <QSqlQuery>

namespace Pharmacy::Docs {

namespace {

using PharmacySql::rowMap;
using PharmacySql::run;

// Loads a stored sale or purchase, fills a Doc and hands it to render. Both builders take the same
// path: read the header, stop with an empty string if there is none, look up the address, collect
// the rows, then add the money lines. Totals come from the stored header and are not recomputed
// from the rows. Row quantities are split into charged and free goods, and the rate is derived
// from the amount so that the printed line multiplies out.
const QString kInvoiceTaka = QStringLiteral("\u09F3");

// A null or a column missing from the row gives an empty string, which the page treats as nothing
// to print.
QString invoiceText(const QVariantMap& row, const char* key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}

// Null, missing or non-numeric values read as 0, so left-joined prices need no separate null test.
double invoiceNumber(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// A failed query and an unknown id both give an empty map, so callers cannot tell them apart and
// return no page in either case.
QVariantMap invoiceHeader(QSqlDatabase db, const QString& sql, const QString& id)
{
    QSqlQuery q(db);
    if (!run(q, sql, {id}) || !q.next())
        return {};
    return rowMap(q);
}

// A party without a record, or with a null address, gives an empty text; the invoice prints
// without it.
QString invoiceAddress(QSqlDatabase db, const QString& sql, const QString& partyId)
{
    QSqlQuery q(db);
    if (!run(q, sql, {partyId}) || !q.next())
        return QString();
    return q.value(0).isNull() ? QString() : q.value(0).toString();
}

// The money lines under both invoices.
void pharmacyInvoiceTotals(Doc& d, const QVariantMap& h, const QString& cur)
{
    const double subtotal = invoiceNumber(h, "subtotal");
    const double discount = invoiceNumber(h, "discount");
    const double total = invoiceNumber(h, "total");
    const double paid = invoiceNumber(h, "paid");
    d.totals << Total{QStringLiteral("Subtotal:"), Text::money(cur, subtotal), false};
    // Differences below about one hundredth are taken as rounding. A total of 500 with 499.995
    // paid leaves 0.005, so no Due line appears.
    if (discount > 0.009)
        d.totals << Total{QStringLiteral("Discount:"), Text::money(cur, discount), false};
    d.totals << Total{QStringLiteral("Total:"), Text::money(cur, total), true};
    d.totals << Total{QStringLiteral("Paid (") + invoiceText(h, "payment_method") + QStringLiteral("):"),
                      Text::money(cur, paid), false};
    if (total - paid > 0.009)
        d.totals << Total{QStringLiteral("Due:"), Text::money(cur, total - paid), false};
    // Must be the same figure as the Total line, as the A4 page spells it in words.
    d.grandTotal = total;
}

// A grouped line charges one rate: the amount over the charged quantity, so that quantity
// times rate is the amount even when its allocations carried different prices.
void settleRate(Row& r)
{
    // For 10 units at 5 and 5 units at 8 the amount is 90 over 15 units, so the rate is 6. A row
    // with only free goods keeps rate 0, which also avoids dividing by zero.
    if (r.qty > 0.00001)
        r.rate = r.amount / r.qty;
}

} // namespace

// Batch allocations are tried first, since they alone carry batch and expiry; the sale's ordinary
// lines are the fallback. The rates are settled once, after whichever source filled the rows.
QString saleInvoice(QSqlDatabase db, const QString& saleId, const QString& invoiceType)
{
    const QVariantMap h = invoiceHeader(
        db,
        QStringLiteral("SELECT sale_id,customer_id,customer_name,customer_phone,sale_date,subtotal,discount,total,paid,"
                       "payment_method,notes,created_by FROM sales WHERE sale_id=?"),
        saleId);
    if (h.isEmpty())
        return QString();
    const QString cur = Text::setting(db, QStringLiteral("currency"), kInvoiceTaka);

    Doc d;
    // Upper-casing comes before the comparison, so a heading of "Invoice" in any letter case
    // becomes "SALES INVOICE"; other headings are kept in capitals.
    d.title = Text::setting(db, QStringLiteral("invoice_heading"), QStringLiteral("SALES INVOICE")).toUpper();
    if (d.title == QLatin1String("INVOICE"))
        d.title = QStringLiteral("SALES INVOICE");
    d.partyLabel = QStringLiteral("Customer");
    d.partyName = invoiceText(h, "customer_name");
    d.partyPhone = invoiceText(h, "customer_phone");
    d.dateTime = invoiceText(h, "sale_date");
    d.barcodeText = saleId;
    d.preparedBy = invoiceText(h, "created_by");
    d.notes = invoiceText(h, "notes");
    d.meta << qMakePair(QStringLiteral("Invoice No"), saleId)
           << qMakePair(QStringLiteral("Date"), Text::partsOf(d.dateTime, true))
           << qMakePair(QStringLiteral("Payment"), invoiceText(h, "payment_method"));
    d.partyAddress = invoiceAddress(db, QStringLiteral("SELECT address FROM customers WHERE customer_id=?"),
                                    invoiceText(h, "customer_id"));

    // Maps a group to its index in the row list rather than to a pointer, because appending rows
    // can move them in memory.
    QHash<QString, qsizetype> byKey;
    QSqlQuery q(db);
    // A zero branch MRP is turned into null so that the batch's own applies. The left joins keep
    // allocations without medicine details or a batch record, and ordering by id keeps the rows in
    // the order their first allocation was stored.
    if (run(q,
            // A batch's MRP is kept per branch: the selling branch's, else the batch's own.
            QStringLiteral("SELECT a.item_id,i.name,md.strength,a.batch_no,a.expiry_date,b.mfg_date,a.qty,a.unit_price,"
                           "COALESCE(NULLIF(bp.mrp,0),b.mrp) AS batch_mrp,md.mrp AS medicine_mrp FROM sale_line_batches a "
                           "JOIN items i ON i.id=a.item_id LEFT JOIN medicine_details md ON md.item_id=a.item_id "
                           "LEFT JOIN medicine_batches b ON b.id=a.batch_id LEFT JOIN medicine_batch_branch_prices bp "
                           "ON bp.batch_id=a.batch_id AND bp.branch_id=a.branch_id WHERE a.sale_id=? ORDER BY a.id"),
            {saleId})) {
        while (q.next()) {
            const QVariantMap a = rowMap(q);
            const QString key = invoiceText(a, "item_id") + QLatin1Char('|') + invoiceText(a, "batch_no")
                + QLatin1Char('|') + invoiceText(a, "expiry_date");
            qsizetype at = byKey.value(key, -1);
            if (at < 0) {
                Row r;
                r.name = invoiceText(a, "name");
                r.strength = invoiceText(a, "strength");
                r.batch = invoiceText(a, "batch_no");
                r.expiry = invoiceText(a, "expiry_date");
                r.mfg = invoiceText(a, "mfg_date");
                const double batchMrp = invoiceNumber(a, "batch_mrp");
                // Last step of the MRP choice: the medicine's general price applies when neither
                // the branch nor the batch has one.
                r.mrp = batchMrp != 0 ? batchMrp : invoiceNumber(a, "medicine_mrp");
                at = d.rows.size();
                byKey.insert(key, at);
                d.rows << r;
            }
            Row& r = d.rows[at];
            const double qty = invoiceNumber(a, "qty");
            const double price = invoiceNumber(a, "unit_price");
            // Allocations at no price count as free goods. 10 units at 5 plus 2 at 0 of one batch
            // print as one row with quantity 10, bonus 2 and amount 50.
            if (price > 0.00001) {
                r.qty += qty;
                r.amount += qty * price;
            } else {
                r.bonus += qty;
            }
        }
    }
    // Also reached when the allocation query fails, so the invoice still lists its goods, without
    // batch details.
    if (d.rows.isEmpty()) {
        QHash<int, qsizetype> byItem;
        QSqlQuery lines(db);
        if (run(lines,
                QStringLiteral("SELECT l.item_id,COALESCE(l.item_name,i.name) AS name,md.strength,l.qty,l.unit_price,"
                               "l.line_total,md.mrp FROM sale_lines l LEFT JOIN items i ON i.id=l.item_id "
                               "LEFT JOIN medicine_details md ON md.item_id=l.item_id WHERE l.sale_id=? ORDER BY l.id"),
                {saleId})) {
            while (lines.next()) {
                const QVariantMap l = rowMap(lines);
                const int item = l.value(QStringLiteral("item_id")).toInt();
                qsizetype at = byItem.value(item, -1);
                if (at < 0) {
                    Row r;
                    r.name = invoiceText(l, "name");
                    r.strength = invoiceText(l, "strength");
                    r.mrp = invoiceNumber(l, "mrp");
                    at = d.rows.size();
                    byItem.insert(item, at);
                    d.rows << r;
                }
                Row& r = d.rows[at];
                if (invoiceNumber(l, "unit_price") > 0.00001) {
                    r.qty += invoiceNumber(l, "qty");
                    // Adds the stored line total instead of quantity times price, so the derived
                    // rate follows the total even where the two differ.
                    r.amount += invoiceNumber(l, "line_total");
                } else {
                    r.bonus += invoiceNumber(l, "qty");
                }
            }
        }
    }
    // Needs the finished sums, so it cannot run inside the loops above.
    for (Row& r : d.rows)
        settleRate(r);
    pharmacyInvoiceTotals(d, h, cur);
    return render(db, d, invoiceType);
}

// Works like the sale builder but keeps one row per stored line, with no grouping. The rate is
// worked back from the line total and the trade discount.
QString purchaseInvoice(QSqlDatabase db, const QString& purchaseId, const QString& invoiceType)
{
    const QVariantMap h = invoiceHeader(
        db,
        QStringLiteral("SELECT purchase_id,supplier_id,supplier_name,supplier_phone,purchase_date,invoice_no,subtotal,"
                       "discount,total,paid,payment_method,notes,created_by FROM purchases WHERE purchase_id=?"),
        purchaseId);
    if (h.isEmpty())
        return QString();
    const QString cur = Text::setting(db, QStringLiteral("currency"), kInvoiceTaka);

    Doc d;
    d.title = QStringLiteral("PURCHASE INVOICE");
    d.partyLabel = QStringLiteral("Supplier");
    d.partyName = invoiceText(h, "supplier_name");
    d.partyPhone = invoiceText(h, "supplier_phone");
    d.dateTime = invoiceText(h, "purchase_date");
    d.barcodeText = purchaseId;
    d.rateHead = QStringLiteral("Rate");
    d.preparedBy = invoiceText(h, "created_by");
    d.notes = invoiceText(h, "notes");
    d.meta << qMakePair(QStringLiteral("Purchase No"), purchaseId)
           << qMakePair(QStringLiteral("Supplier Inv"), invoiceText(h, "invoice_no"))
           << qMakePair(QStringLiteral("Date"), Text::partsOf(d.dateTime, true))
           << qMakePair(QStringLiteral("Payment"), invoiceText(h, "payment_method"));
    d.partyAddress = invoiceAddress(db, QStringLiteral("SELECT address FROM suppliers WHERE supplier_id=?"),
                                    invoiceText(h, "supplier_id"));

    QSqlQuery q(db);
    if (run(q,
            QStringLiteral("SELECT COALESCE(i.name,l.item_name) AS name,md.strength,l.batch_no,l.mfg_date,l.expiry_date,"
                           "l.mrp,l.free_qty,l.qty,l.unit_cost,l.line_total,l.trade_discount FROM purchase_lines l "
                           "LEFT JOIN items i ON i.id=l.item_id LEFT JOIN medicine_details md ON md.item_id=l.item_id "
                           "WHERE l.purchase_id=? ORDER BY l.id"),
            {purchaseId})) {
        while (q.next()) {
            const QVariantMap l = rowMap(q);
            Row r;
            r.name = invoiceText(l, "name");
            r.strength = invoiceText(l, "strength");
            r.batch = invoiceText(l, "batch_no");
            r.mfg = invoiceText(l, "mfg_date");
            r.expiry = invoiceText(l, "expiry_date");
            r.mrp = invoiceNumber(l, "mrp");
            r.bonus = invoiceNumber(l, "free_qty");
            // The stored quantity includes the free units: 110 with 10 free gives 100 charged. The
            // floor at 0 prevents a negative quantity when the free part is larger.
            r.qty = std::max(0.0, invoiceNumber(l, "qty") - r.bonus);
            const double lineTotal = invoiceNumber(l, "line_total");
            const double tradeDiscount = invoiceNumber(l, "trade_discount");
            // The line total is net of the trade discount, so adding it back gives the rate before
            // discount: (950 + 50) / 100 = 10. With nothing charged, the stored unit cost is
            // shown.
            r.rate = r.qty > 0.00001 ? (lineTotal + tradeDiscount) / r.qty : invoiceNumber(l, "unit_cost");
            // Expressed against rate times quantity, as the record expects: 50 / 1000 gives 5%.
            // The guard covers rows with no charged value.
            r.discPct = r.rate * r.qty > 0.00001 ? tradeDiscount / (r.rate * r.qty) * 100.0 : 0.0;
            r.amount = lineTotal;
            d.rows << r;
        }
    }
    pharmacyInvoiceTotals(d, h, cur);
    return render(db, d, invoiceType);
}

} // namespace Pharmacy::Docs
