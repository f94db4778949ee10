/*
 * Turns one stored quotation, order or return into a printable HTML page. The public functions at
 * the end differ just in the Kind they pass to build(), which reads the header and line records,
 * fills a Doc with texts, rows and totals, and hands it to render(). Quotations and sale orders
 * first load their saved shop settings into the thread's snapshot, which has to stay in place
 * until render() is done. Amounts are printed as stored, apart from the amount due, the customer
 * credit and the VAT sum, which are worked out here.
 */
#include "pages/printing/documentprinthelper.h"
#include "pages/printing/documentprintmodel.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "ui/uistyle.h"

#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace DocumentPrintHelper {

using namespace detail;

namespace {

// A new kind needs a case in each of the three switches of build(). It also needs a look at the
// totals block, whose last branch treats whatever was not named before it as a sale return.
enum class Kind { Quotation, SaleOrder, PurchaseOrder, PurchaseReturn, SaleReturn };

// A key the record does not have gives an empty text, so a column absent from one kind of document
// prints as blank instead of failing.
QString text(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// A missing or non-numeric value reads as 0, which the threshold tests further down then treat as
// "no such amount".
double num(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toDouble();
}

// Keeps the first ten characters, so a stored yyyy-MM-dd hh:mm prints as yyyy-MM-dd. A shorter or
// empty text comes back unchanged.
QString dateOf(const QVariantMap& m, const char* key)
{
    return text(m, key).left(10);
}

// Set `big` on the one line that is the document's total: grandTotal() finds the figure by that
// flag, not by the label.
DocTotal moneyLine(const QString& label, double amount, bool big = false)
{
    return DocTotal{label, UiStyle::money(amount), big, amount};
}

QString build(Kind kind, const QString& id)
{
    DatabaseManager& db = DatabaseManager::instance();
    QVariantMap h;
    QList<QVariantMap> lines;
    switch (kind) {
    case Kind::Quotation:
        h = db.getQuotation(id);
        lines = db.getQuotationLines(id);
        break;
    case Kind::SaleOrder:
        h = db.getSaleOrder(id);
        lines = db.getSaleOrderLines(id);
        break;
    case Kind::PurchaseOrder:
        h = db.getPurchaseOrder(id);
        lines = db.getPurchaseOrderLines(id);
        break;
    case Kind::PurchaseReturn:
        h = db.getPurchaseReturn(id);
        lines = db.getPurchaseReturnItems(id);
        break;
    case Kind::SaleReturn:
        h = db.getSaleReturn(id);
        lines = db.getSaleReturnItems(id);
        break;
    }
    // An empty header means there is no such document. Only a quotation is also refused for having
    // no lines; an order or return without lines still prints its header and totals. printHtml()
    // answers the empty text with a warning.
    if (h.isEmpty() || (kind == Kind::Quotation && lines.isEmpty()))
        return QString();

    // A reprint of a quotation or sale order shows the shop and paper of the day it was saved.
    std::optional<InvoiceSnapshotGuard> snapshot;
    // A document saved without settings is no special case: loading a blank text just empties the
    // snapshot, and the live settings apply.
    if (kind == Kind::Quotation || kind == Kind::SaleOrder) {
        loadInvoiceSettingsSnapshot(text(h, "invoice_settings_json"));
        // The guard sits in an optional declared outside this block so that it lives until build()
        // returns. Declared in here, it would clear the snapshot before render() reads the paper
        // and the shop details.
        snapshot.emplace();
    }

    const bool supplierSide = kind == Kind::PurchaseOrder || kind == Kind::PurchaseReturn;
    Doc d;
    // Quotations and sale orders keep the default accent of Doc; the other kinds set their own. In
    // the A4 layout the accent colours the shop name.
    switch (kind) {
    case Kind::Quotation:
        d.title = QStringLiteral("QUOTATION");
        d.footerNote = QStringLiteral("Thank you for your business.");
        break;
    case Kind::SaleOrder:
        d.title = QStringLiteral("SALES ORDER");
        d.footerNote = QStringLiteral("This Sales Order is not a final invoice.");
        break;
    case Kind::PurchaseOrder:
        d.title = QStringLiteral("PURCHASE ORDER");
        d.accent = QStringLiteral("#6d28d9");
        d.footerNote = QStringLiteral("This Purchase Order is not a final Purchase Entry.");
        break;
    case Kind::PurchaseReturn:
        d.title = QStringLiteral("PURCHASE RETURN");
        d.accent = QStringLiteral("#b91c1c");
        d.footerNote = QStringLiteral("Goods returned to supplier.");
        break;
    case Kind::SaleReturn:
        d.title = QStringLiteral("SALE RETURN");
        d.accent = QStringLiteral("#b91c1c");
        d.footerNote = QStringLiteral("Thank you.");
        break;
    }
    d.partyLabel = supplierSide ? QStringLiteral("Supplier") : QStringLiteral("Customer");
    d.partyName = text(h, supplierSide ? "supplier_name" : "customer_name");
    d.partyPhone = text(h, supplierSide ? "supplier_phone" : "customer_phone");
    d.preparedBy = text(h, "created_by").trimmed();
    // A record without an author is signed with the current employee's name. If that is blank too,
    // the A4 page falls back to "Admin".
    if (d.preparedBy.isEmpty())
        d.preparedBy = currentEmployeeName();
    d.preparedRole = currentEmployeeRole();
    if (supplierSide)
        d.priceHead = QStringLiteral("Unit Cost");
    d.showReason = kind == Kind::PurchaseReturn || kind == Kind::SaleReturn;

    // The labels are more than captions: pharmacyDocOf() looks for "Date" or "Order Date" to find
    // the document's date, so renaming one here loses the date there. Entries with a blank value
    // may stay in the list, as the A4 page skips them.
    switch (kind) {
    case Kind::Quotation:
        d.meta = {{QStringLiteral("Quotation No"), id},
                  {QStringLiteral("Date"), dateOf(h, "quotation_date")},
                  {QStringLiteral("Valid Until"), dateOf(h, "valid_until")}};
        break;
    case Kind::SaleOrder:
        d.meta = {{QStringLiteral("Order No"), id},
                  {QStringLiteral("Order Date"), dateOf(h, "order_date")},
                  {QStringLiteral("Delivery Date"), dateOf(h, "delivery_date")}};
        break;
    case Kind::PurchaseOrder:
        d.meta = {{QStringLiteral("Order No"), id},
                  {QStringLiteral("Order Date"), dateOf(h, "order_date")},
                  {QStringLiteral("Expected Date"), dateOf(h, "expected_date")}};
        break;
    case Kind::PurchaseReturn:
        d.meta = {{QStringLiteral("Return No"), id},
                  {QStringLiteral("Purchase Inv"), text(h, "purchase_invoice")},
                  {QStringLiteral("Date"), dateOf(h, "return_date")},
                  {QStringLiteral("Reason"), text(h, "reason")}};
        break;
    case Kind::SaleReturn:
        d.meta = {{QStringLiteral("Return No"), id},
                  {QStringLiteral("Sale Invoice"), text(h, "sale_invoice")},
                  {QStringLiteral("Date"), dateOf(h, "return_date")},
                  {QStringLiteral("Reason"), text(h, "reason")}};
        break;
    }

    const bool isReturn = d.showReason;
    for (const QVariantMap& l : lines) {
        DocRow r;
        r.name = text(l, "item_name");
        r.serial = text(l, "serial_no").trimmed();
        r.qtyValue = num(l, "qty");
        r.qty = qtyText(r.qtyValue);
        // The tiny limit keeps rounding residue from counting as a bonus. An empty `bonus`
        // matters: the A4 page shows its bonus column as soon as one row has a text here.
        if (!isReturn && num(l, "bonus_qty") > 1e-7)
            r.bonus = qtyText(num(l, "bonus_qty"));
        r.price = num(l, supplierSide ? "unit_cost" : "unit_price");
        r.total = num(l, isReturn ? "return_amount" : "line_total");
        if (isReturn)
            r.reason = text(l, "reason");
        d.rows.append(r);
    }

    // The total is the stored one and is not derived from subtotal and discount, so a reprint
    // cannot drift from the record.
    if (kind == Kind::Quotation || kind == Kind::SaleOrder || kind == Kind::PurchaseOrder) {
        const double total = num(h, "total");
        d.totals.append(moneyLine(QStringLiteral("Subtotal:"), num(h, "subtotal")));
        // Amounts under a cent count as none: 0.01 prints a line, 0.004 does not. The same limit
        // guards the other optional lines.
        if (num(h, "discount") > 0.009)
            d.totals.append(moneyLine(QStringLiteral("Discount:"), num(h, "discount")));
        d.totals.append(moneyLine(QStringLiteral("Total:"), total, true));
        const double advance = num(h, "advance_amount");
        // With a total of 500 and an advance of 200, the page shows 300 due. With an advance of
        // 600, the due is held at 0 and the extra 100 appears as customer credit.
        if (kind != Kind::PurchaseOrder && advance > 0.009) {
            d.totals.append(moneyLine(QStringLiteral("Advance received:"), advance));
            d.totals.append(moneyLine(QStringLiteral("Due at final sale:"), std::max(0.0, total - advance)));
            if (advance > total + 0.009)
                d.totals.append(moneyLine(QStringLiteral("Customer credit:"), advance - total));
        }
    } else if (kind == Kind::PurchaseReturn) {
        d.totals.append(moneyLine(QStringLiteral("Return Total:"), num(h, "total_amount"), true));
        d.totals.append(moneyLine(QStringLiteral("Refund Received:"), num(h, "refund_amount")));
    } else {
        // The lines print the goods' value; the VAT they carried came back with them.
        double vat = 0.0;
        // The VAT is summed over the lines: 5.00 and 2.50 print one line of 7.50.
        for (const QVariantMap& l : lines)
            vat += num(l, "tax_amount");
        if (vat > 0.009)
            d.totals.append(moneyLine(QStringLiteral("VAT/Tax:"), vat));
        d.totals.append(moneyLine(QStringLiteral("Return Total:"), num(h, "total_amount"), true));
        d.totals.append(moneyLine(QStringLiteral("Refund (") + text(h, "refund_method") + QStringLiteral("):"),
                                  num(h, "refund_amount")));
        if (num(h, "store_credit") > 0.009)
            d.totals.append(moneyLine(QStringLiteral("Store credit:"), num(h, "store_credit")));
        if (num(h, "due_adjust") > 0.009)
            d.totals.append(moneyLine(QStringLiteral("Due adjusted:"), num(h, "due_adjust")));
    }

    d.notes = text(h, "notes");
    // The page is complete before the locals are destroyed, so the snapshot is still there for
    // every setting render() reads.
    return render(d);
}

} // namespace

QString quotationHtml(const QString& id) { return build(Kind::Quotation, id); }
QString saleOrderHtml(const QString& id) { return build(Kind::SaleOrder, id); }
QString purchaseOrderHtml(const QString& id) { return build(Kind::PurchaseOrder, id); }
QString purchaseReturnHtml(const QString& returnId) { return build(Kind::PurchaseReturn, returnId); }
QString saleReturnHtml(const QString& returnId) { return build(Kind::SaleReturn, returnId); }

} // namespace DocumentPrintHelper
