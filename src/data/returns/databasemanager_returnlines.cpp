#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/returns/returnhelpers.h"
#include "data/returns/returnablelines.h"
#include "data/returns/returnposting.h"
#include "data/returns/returnedtax.h"
#include "data/sales/salefigures.h"
#include "data/stock/variantstockhooks.h"

#include "core/documentdue.h"
#include "core/paidlinevalue.h"

#include <QHash>
#include <QSqlQuery>

#include <cmath>

// What each invoice line of one party can still be returned. The return pages read it when
// a customer or supplier is chosen; only the newest lines are offered, and the earlier
// returns are summed over the invoices of those lines alone, so the cost follows the
// party's recent invoices, never the size of the shop.

using namespace ReturnRules;

namespace {

// Sale and purchase lists both stop here; older lines are not offered.
constexpr int kReturnableLineLimit = 5000;
// Invoice ids bound per statement when earlier returns are summed; the returns are read
// through their invoice index (CROSS JOIN keeps that order), never the whole table.
constexpr int kInvoiceIdChunk = 400;

// A variant line's earlier returns are its variant's alone (0: a product without variants).
struct ReturnedKey
{
    QString invoice;
    int item = 0;
    QString serial;
    int variant = 0;
    bool operator==(const ReturnedKey& o) const
    {
        return item == o.item && variant == o.variant && invoice == o.invoice && serial == o.serial;
    }
};

size_t qHash(const ReturnedKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.invoice, k.item, k.serial, k.variant);
}

using ReturnedMap = QHash<ReturnedKey, double>;

// Adds one earlier return line to the map: a quantity line under an empty serial, a serial
// line as one unit for each serial it names.
void addReturned(const QSqlDatabase& db, ReturnedMap& returned, const QString& invoice, int item,
                 const QString& serialText, double qty, int variant = 0)
{
    const QStringList serials = lineSerialUnits(db, item, serialText);
    if (serials.isEmpty()) {
        returned[{invoice, item, QString(), variant}] += qty;
        return;
    }
    for (const QString& s : serials)
        returned[{invoice, item, s, variant}] += 1.0;
}

// What earlier returns took of one offer, at most `cap`; the rest stays for the next
// line of the same invoice, item and serial.
double takeReturned(ReturnedMap& returned, const ReturnedKey& key, double cap)
{
    double& left = returned[key];
    const double already = qMin(cap, qMax(0.0, left));
    left -= already;
    return already;
}

// One offer: the invoice line's own keys in `base`, and the quantities of this row under
// the side's name for the invoiced quantity ("sold_qty" or "purchased_qty").
QVariantMap offer(QVariantMap base, const QString& serial, const QString& invoicedKey, double invoiced,
                  double group, double already, double maxQty)
{
    base.insert(QStringLiteral("serial_no"), serial);
    base.insert(invoicedKey, invoiced);
    base.insert(QStringLiteral("group_qty"), group);
    base.insert(QStringLiteral("already_returned"), already);
    base.insert(QStringLiteral("max_qty"), maxQty);
    return base;
}

// `sql` holds one "%1" for the list of placeholders; `leading` are bound before the ids.
template <typename RowFn>
void forInvoiceChunks(const QSqlDatabase& db, const QString& sql, const QVariantList& leading,
                      const QStringList& invoices, RowFn onRow)
{
    QSqlQuery q(db);
    for (qsizetype start = 0; start < invoices.size(); start += kInvoiceIdChunk) {
        const QStringList chunk = invoices.mid(start, kInvoiceIdChunk);
        QStringList marks;
        marks.fill(QStringLiteral("?"), chunk.size());
        q.prepare(sql.arg(marks.join(QLatin1Char(','))));
        for (const QVariant& v : leading)
            q.addBindValue(v);
        for (const QString& id : chunk)
            q.addBindValue(id);
        if (!q.exec())
            continue;
        while (q.next())
            onRow(q);
    }
}

// Returned so far of one invoice line, the earlier returns' serial text matched exactly.
double returnedQtyForLine(const QSqlDatabase& db, const QString& headerTable, const QString& itemTable,
                          const QString& invoiceColumn, const QString& invoice, int itemId, const QString& serialNo)
{
    const QString serial = serialNo.trimmed();
    QSqlQuery q(db);
    const QString base = QStringLiteral("SELECT COALESCE(SUM(i.qty),0) FROM %1 i JOIN %2 r ON r.return_invoice="
                                        "i.return_invoice WHERE r.%3=? AND i.item_id=? AND ")
                             .arg(itemTable, headerTable, invoiceColumn);
    if (serial.isEmpty()) {
        q.prepare(base + QStringLiteral("COALESCE(i.serial_no,'')=''"));
        q.addBindValue(invoice);
        q.addBindValue(itemId);
    } else {
        q.prepare(base + QStringLiteral("i.serial_no=?"));
        q.addBindValue(invoice);
        q.addBindValue(itemId);
        q.addBindValue(serial);
    }
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

} // namespace

double DatabaseManager::getReturnedQtyForSaleLine(const QString& saleInvoice, int itemId, const QString& serialNo)
{
    return returnedQtyForLine(m_db, QStringLiteral("sale_returns"), QStringLiteral("sale_return_items"),
                              QStringLiteral("sale_invoice"), saleInvoice, itemId, serialNo);
}

double DatabaseManager::getReturnedQtyForPurchaseLine(const QString& purchaseInvoice, int itemId,
                                                      const QString& serialNo)
{
    return returnedQtyForLine(m_db, QStringLiteral("purchase_returns"), QStringLiteral("purchase_return_items"),
                              QStringLiteral("purchase_invoice"), purchaseInvoice, itemId, serialNo);
}

namespace {

// The returnable lines of a customer's (or the walk-in) sales, or, with `saleId` given, of
// that one sale alone, whoever its customer is; both within the branch filter.
QList<QVariantMap> returnableSaleLines(DatabaseManager& dm, const QString& customerId, const QString& saleId)
{
    const QSqlDatabase db = dm.database();
    struct L
    {
        QString sid, date, name, serial, vSize, vColor, unit, soldUnit, key, pieceUnit;
        int itemId = 0, variantId = 0;
        qint64 lineId = 0;
        double qty = 0, price = 0, total = 0, paid = 0, dueDiscount = 0, rate = 1, soldUnitPrice = 0, pieceRate = 0;
        double paidPrice = 0; // what a unit was paid for, in the product's unit (PaidLineValue)
        int soldUnitId = 0, branch = 0;
        bool taxed = false;
    };
    const QString customer = customerId.trimmed();
    QVariantList binds;
    QString where;
    if (!saleId.trimmed().isEmpty()) {
        where = QStringLiteral("s.sale_id=?");
        binds.append(saleId.trimmed());
    } else if (customer.isEmpty()) {
        // The walk-in customer has most of a shop's sales: only its newest sales, enough for
        // a full list of lines, are taken, each form of "no customer" read newest first off
        // the customer, branch and date index and stopped at the limit, never sorted whole.
        QString newest;
        for (const char* form : {"customer_id IS NULL", "customer_id=''"}) {
            QVariantList formBinds;
            const QString scope = dm.invoiceBranchPredicate(QString(), &formBinds, dm.remoteApplying());
            if (!newest.isEmpty())
                newest += QStringLiteral(" UNION ALL ");
            newest += QStringLiteral("SELECT id FROM (SELECT id FROM sales WHERE %1%2 ORDER BY sale_date DESC, id DESC "
                                     "LIMIT %3)")
                          .arg(QLatin1String(form), scope)
                          .arg(kReturnableLineLimit);
            binds += formBinds;
        }
        where = QStringLiteral("(s.customer_id IS NULL OR s.customer_id='') AND s.id IN (%1)").arg(newest);
    } else {
        where = QStringLiteral("s.customer_id=?");
        binds.append(customer);
    }
    // Only sales the user may see: a return is posted in the sale's own branch.
    where += dm.invoiceBranchPredicate(QStringLiteral("s"), &binds, dm.remoteApplying());

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT s.sale_id, s.sale_date, l.item_name, l.serial_no, l.item_id, "
                             "COALESCE(l.variant_id,0), COALESCE(l.variant_size,''), COALESCE(l.variant_color,''), "
                             "l.qty, l.unit_price, s.total, s.paid, COALESCE(s.due_discount,0), l.id, "
                             "(SELECT COALESCE(NULLIF(u.short_name,''), u.name, '') FROM items ui JOIN units u "
                             "ON u.id=ui.unit_id WHERE ui.id=l.item_id), COALESCE(l.conversion_rate,1), "
                             "COALESCE(l.sale_unit_price,0), COALESCE(l.sale_unit_short,''), COALESCE(l.sale_unit_id,0), "
                             "(SELECT COALESCE(pi.conversion_rate,0) FROM items pi WHERE pi.id=l.item_id), "
                             "(SELECT COALESCE(NULLIF(pu.short_name,''), pu.name, '') FROM items pi JOIN units pu "
                             "ON pu.id=pi.secondary_unit_id WHERE pi.id=l.item_id), "
                             "MAX(COALESCE(s.base_tax,0), COALESCE(s.tax,0)), COALESCE(s.branch_id,0), %3, "
                             "COALESCE(s.subtotal,0), COALESCE(s.discount,0) "
                             "FROM sale_lines l JOIN sales s ON s.sale_id=l.sale_id "
                             "WHERE %1 ORDER BY s.sale_date DESC, s.id DESC, l.id ASC LIMIT %2")
                  .arg(where)
                  .arg(kReturnableLineLimit)
                  .arg(SaleFigures::pricedLineTotalTerm(QStringLiteral("l"))));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return {};
    QList<L> lines;
    QHash<ReturnedKey, double> groupQty;
    // The serial-less lines of each invoice, product and variant, by their place in `lines`.
    QHash<ReturnedKey, QList<int>> groupLines;
    QStringList invoices;
    while (q.next()) {
        L l;
        l.sid = q.value(0).toString();
        l.date = q.value(1).toString().left(10);
        l.name = q.value(2).toString();
        l.serial = q.value(3).toString().trimmed();
        l.itemId = q.value(4).toInt();
        l.variantId = q.value(5).toInt();
        l.vSize = q.value(6).toString();
        l.vColor = q.value(7).toString();
        l.qty = q.value(8).toDouble();
        l.price = q.value(9).toDouble();
        l.total = q.value(10).toDouble();
        l.paid = q.value(11).toDouble();
        l.dueDiscount = q.value(12).toDouble();
        l.lineId = q.value(13).toLongLong();
        l.unit = q.value(14).toString();
        l.rate = q.value(15).toDouble();
        l.soldUnitPrice = q.value(16).toDouble();
        l.soldUnit = q.value(17).toString().trimmed();
        l.soldUnitId = q.value(18).toInt();
        l.pieceRate = q.value(19).toDouble();
        l.pieceUnit = q.value(20).toString().trimmed();
        l.taxed = q.value(21).toDouble() > 0;
        l.branch = q.value(22).toInt();
        l.paidPrice = PaidLineValue::perUnit(q.value(23).toDouble(), l.qty, q.value(24).toDouble(), q.value(25).toDouble());
        if (l.serial.isEmpty()) {
            const ReturnedKey group{l.sid, l.itemId, QString(), l.variantId};
            groupQty[group] += l.qty;
            l.key = saleLineKey(l.rate, l.price, l.vSize, l.vColor);
            groupLines[group].append(int(lines.size()));
        }
        if (invoices.isEmpty() || invoices.constLast() != l.sid)
            invoices.append(l.sid);
        lines.append(l);
    }
    invoices.removeDuplicates();

    // Serial units as units; quantities by the line they name, or as the invoice's quantity
    // of the product when they name none.
    ReturnedMap returned;
    QHash<ReturnedKey, QHash<QString, double>> keyedReturned;
    forInvoiceChunks(db,
                     QStringLiteral("SELECT r.sale_invoice, i.item_id, COALESCE(i.serial_no,''), i.qty, "
                                    "COALESCE(i.variant_id,0), COALESCE(i.sale_line_key,'') FROM sale_returns r "
                                    "CROSS JOIN sale_return_items i ON i.return_invoice=r.return_invoice "
                                    "WHERE r.sale_invoice IN (%1)"),
                     {}, invoices, [&returned, &keyedReturned, &db](const QSqlQuery& r) {
                         const QString lineKey = r.value(5).toString();
                         if (!lineKey.isEmpty() && r.value(2).toString().trimmed().isEmpty()) {
                             keyedReturned[{r.value(0).toString(), r.value(1).toInt(), QString(),
                                            qMax(0, r.value(4).toInt())}][lineKey] += r.value(3).toDouble();
                             return;
                         }
                         addReturned(db, returned, r.value(0).toString(), r.value(1).toInt(), r.value(2).toString(),
                                     r.value(3).toDouble(), qMax(0, r.value(4).toInt()));
                     });
    // What earlier returns took of each serial-less line.
    QHash<int, double> lineReturned;
    for (auto group = groupLines.cbegin(); group != groupLines.cend(); ++group) {
        QList<SaleLineShare> shares;
        for (int at : group.value())
            shares.append({lines.at(at).key, lines.at(at).qty, 0.0});
        shareReturned(shares, keyedReturned.value(group.key()), returned.value(group.key()));
        for (qsizetype k = 0; k < shares.size(); ++k)
            lineReturned.insert(group.value().at(k), shares.at(k).already);
    }

    QSqlQuery serialQ(db);
    // The register's unit of that number in any letter case, the spelling given first.
    serialQ.prepare(QStringLiteral("SELECT status, COALESCE(ref_note,'') FROM item_serials WHERE serial_no=? "
                                   "COLLATE NOCASE AND +item_id=? ORDER BY (serial_no=?) DESC LIMIT 1"));
    QHash<int, QString> unitNames;
    // The VAT each line carried comes back with it: read once for each sale that charged any.
    QHash<QString, ReturnedTax::Rates> taxOf;
    QList<QVariantMap> rows;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const L& l = lines.at(at);
        if (l.itemId <= 0)
            continue;
        double taxRate = 0.0;
        if (l.taxed) {
            auto known = taxOf.find(l.sid);
            if (known == taxOf.end())
                known = taxOf.insert(l.sid, ReturnedTax::of(db, l.sid, l.branch));
            taxRate = known->onPrice(l.itemId);
        }
        // A due waived at collection is no longer owed: a return cannot be set against it.
        const double due = qMax(0.0, l.total - l.paid - l.dueDiscount);
        QVariantMap base{{QStringLiteral("sale_id"), l.sid},
                         {QStringLiteral("sale_date"), l.date},
                         {QStringLiteral("item_id"), l.itemId},
                         {QStringLiteral("item_name"), l.name},
                         {QStringLiteral("unit_price"), l.price},
                         // A unit comes back at what the customer paid for it: after the
                         // line's discount and its share of the invoice's.
                         {QStringLiteral("paid_unit_price"), l.paidPrice},
                         {QStringLiteral("variant_id"), l.variantId},
                         {QStringLiteral("variant_size"), l.vSize},
                         {QStringLiteral("variant_color"), l.vColor},
                         {QStringLiteral("invoice_total"), l.total},
                         {QStringLiteral("invoice_paid"), l.paid},
                         {QStringLiteral("invoice_due"), due},
                         {QStringLiteral("line_id"), l.lineId},
                         {QStringLiteral("unit_short"), l.unit},
                         {QStringLiteral("tax_rate"), taxRate}};
        // A line sold in another unit than the product's own (pieces of a carton) is
        // returned in the unit it was sold in, at its own price per that unit.
        if (l.serial.isEmpty() && std::isfinite(l.rate) && l.rate > 0 && std::abs(l.rate - 1.0) > 1e-9) {
            QString unitName = l.soldUnit;
            if (unitName.isEmpty() && l.soldUnitId > 0) {
                // A line that kept only its unit's id: the unit's short name, read once per unit.
                auto known = unitNames.find(l.soldUnitId);
                if (known == unitNames.end()) {
                    QSqlQuery u(db);
                    u.prepare(QStringLiteral("SELECT COALESCE(NULLIF(short_name,''), name, '') FROM units WHERE id=?"));
                    u.addBindValue(l.soldUnitId);
                    known = unitNames.insert(l.soldUnitId, u.exec() && u.next() ? u.value(0).toString() : QString());
                }
                unitName = *known;
            }
            base.insert(QStringLiteral("sold_unit"), unitName);
            base.insert(QStringLiteral("sold_unit_rate"), l.rate);
            base.insert(QStringLiteral("sold_unit_price"), l.soldUnitPrice > 0 ? l.soldUnitPrice : l.price / l.rate);
        } else if (l.serial.isEmpty() && std::isfinite(l.pieceRate) && l.pieceRate > 1.0 + 1e-9
                   && !l.pieceUnit.isEmpty()) {
            // A line sold in the product's own unit (a carton) may come back in the smaller
            // unit the product is also sold in (its pieces), at its price per piece.
            base.insert(QStringLiteral("piece_unit"), l.pieceUnit);
            base.insert(QStringLiteral("piece_rate"), l.pieceRate);
        }
        if (!l.serial.isEmpty()) {
            for (const QString& s : lineSerialUnits(db, l.itemId, l.serial)) {
                const double already = takeReturned(returned, {l.sid, l.itemId, s, l.variantId}, 1.0);
                if (1.0 - already <= kReturnTolerance)
                    continue;
                // Only a unit the register holds as sold on this invoice is offered: a number
                // it never held is no unit the customer has.
                serialQ.addBindValue(s);
                serialQ.addBindValue(l.itemId);
                serialQ.addBindValue(s);
                if (!serialQ.exec() || !serialQ.next())
                    continue;
                const QString status = serialQ.value(0).toString();
                const QString ref = serialQ.value(1).toString();
                serialQ.finish();
                if (status != QLatin1String("Sold") || (!ref.isEmpty() && ref != l.sid))
                    continue;
                rows.append(offer(base, s, QStringLiteral("sold_qty"), 1.0, 1.0, already, 1.0));
            }
            continue;
        }
        // Each line is returned up to what it sold, at its own price: it names itself by its key.
        const double already = lineReturned.value(int(at));
        const double remain = l.qty - already;
        base.insert(QStringLiteral("sale_line_key"), l.key);
        if (remain > kReturnTolerance)
            rows.append(offer(base, QString(), QStringLiteral("sold_qty"), l.qty,
                              groupQty.value({l.sid, l.itemId, QString(), l.variantId}), already, remain));
    }
    return rows;
}

} // namespace

QList<QVariantMap> DatabaseManager::getReturnableSaleLines(const QString& customerId)
{
    return returnableSaleLines(*this, customerId, QString());
}

QList<QVariantMap> ReturnableLines::ofSale(const QString& saleId)
{
    if (saleId.trimmed().isEmpty())
        return {};
    return returnableSaleLines(DatabaseManager::instance(), QString(), saleId);
}

namespace {

// The returnable lines of a supplier's purchases of the current branch, or, with
// `purchaseId` given, of that one purchase alone; a serial still in stock here and a
// quantity the branch still holds, the stock going to the newest lines first.
QList<QVariantMap> returnablePurchaseLines(DatabaseManager& dm, const QString& supplierId, const QString& purchaseId)
{
    const QSqlDatabase db = dm.database();
    struct L
    {
        QString pid, date, name, serial, vSize, vColor;
        int itemId = 0, variantId = 0;
        qint64 lineId = 0;
        double qty = 0, cost = 0, total = 0, paid = 0, stock = 0, dueDiscount = 0;
    };
    const QString purchase = purchaseId.trimmed();
    if (supplierId.trimmed().isEmpty() && purchase.isEmpty())
        return {};
    const int branch = dm.currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return {};

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT p.purchase_id, p.purchase_date, l.item_name, l.serial_no, l.item_id, l.qty, "
                             "l.unit_cost, p.total, p.paid, COALESCE((SELECT b.qty FROM item_branch_stock b "
                             "WHERE b.item_id=l.item_id AND b.branch_id=?),0), COALESCE(l.variant_id,0), "
                             "COALESCE(l.variant_size,''), COALESCE(l.variant_color,''), l.id, "
                             "COALESCE(p.due_discount,0) FROM purchase_lines l JOIN purchases p ON p.purchase_id=l.purchase_id "
                             "WHERE %1 AND p.branch_id=? "
                             "ORDER BY p.purchase_date DESC, p.id DESC, l.id ASC LIMIT %2")
                  .arg(purchase.isEmpty() ? QStringLiteral("p.supplier_id=?") : QStringLiteral("p.purchase_id=?"))
                  .arg(kReturnableLineLimit));
    q.addBindValue(branch);
    q.addBindValue(purchase.isEmpty() ? supplierId : purchase);
    q.addBindValue(branch);
    if (!q.exec())
        return {};
    QList<L> lines;
    QHash<ReturnedKey, double> groupQty;
    QHash<int, double> variantStock;
    QStringList invoices;
    while (q.next()) {
        L l;
        l.pid = q.value(0).toString();
        l.date = q.value(1).toString().left(10);
        l.name = q.value(2).toString();
        l.serial = q.value(3).toString().trimmed();
        l.itemId = q.value(4).toInt();
        l.qty = q.value(5).toDouble();
        l.cost = q.value(6).toDouble();
        l.total = q.value(7).toDouble();
        l.paid = q.value(8).toDouble();
        l.stock = q.value(9).toDouble();
        l.variantId = q.value(10).toInt();
        l.vSize = q.value(11).toString();
        l.vColor = q.value(12).toString();
        l.lineId = q.value(13).toLongLong();
        l.dueDiscount = q.value(14).toDouble();
        if (l.variantId > 0) {
            // A size and colour is returned from its own stock, not the product's total.
            auto known = variantStock.find(l.variantId);
            if (known == variantStock.end())
                known = variantStock.insert(l.variantId, VariantStockHooks::stock(l.variantId, -1));
            l.stock = *known;
        }
        if (l.serial.isEmpty())
            groupQty[{l.pid, l.itemId, QString(), l.variantId}] += l.qty;
        if (invoices.isEmpty() || invoices.constLast() != l.pid)
            invoices.append(l.pid);
        lines.append(l);
    }
    invoices.removeDuplicates();

    ReturnedMap returned;
    forInvoiceChunks(db,
                     QStringLiteral("SELECT r.purchase_invoice, i.item_id, COALESCE(i.serial_no,''), i.qty, "
                                    "COALESCE(i.variant_id,0) FROM purchase_returns r CROSS JOIN purchase_return_items i "
                                    "ON i.return_invoice=r.return_invoice WHERE r.branch_id=? "
                                    "AND r.purchase_invoice IN (%1)"),
                     {branch}, invoices, [&returned, &db](const QSqlQuery& r) {
                         addReturned(db, returned, r.value(0).toString(), r.value(1).toInt(), r.value(2).toString(),
                                     r.value(3).toDouble(), qMax(0, r.value(4).toInt()));
                     });
    QHash<QString, double> returnedValue;
    forInvoiceChunks(db,
                     QStringLiteral("SELECT purchase_invoice, COALESCE(SUM(total_amount),0) FROM purchase_returns "
                                    "WHERE branch_id=? AND purchase_invoice IN (%1) GROUP BY purchase_invoice"),
                     {branch}, invoices, [&returnedValue](const QSqlQuery& r) {
                         returnedValue[r.value(0).toString()] += r.value(1).toDouble();
                     });

    QSqlQuery serialQ(db);
    serialQ.prepare(QStringLiteral("SELECT status FROM item_serials WHERE serial_no=? COLLATE NOCASE AND +item_id=? "
                                   "AND branch_id=? ORDER BY (serial_no=?) DESC LIMIT 1"));
    // The stock left to offer, per product or, for a size and colour, per variant.
    QHash<QPair<int, int>, double> stockLeft;
    QList<QVariantMap> rows;
    for (const L& l : std::as_const(lines)) {
        if (l.itemId <= 0)
            continue;
        // What it owes as the data layer that takes the return reads it, so the page never
        // offers a refund the return is refused for.
        const double due = DocumentDue::ofPurchase(l.total, l.paid, l.dueDiscount, returnedValue.value(l.pid));
        QVariantMap base{{QStringLiteral("purchase_id"), l.pid},
                         {QStringLiteral("purchase_date"), l.date},
                         {QStringLiteral("item_id"), l.itemId},
                         {QStringLiteral("item_name"), l.name},
                         {QStringLiteral("unit_cost"), l.cost},
                         {QStringLiteral("in_stock"), l.stock},
                         {QStringLiteral("variant_id"), l.variantId},
                         {QStringLiteral("variant_size"), l.vSize},
                         {QStringLiteral("variant_color"), l.vColor},
                         {QStringLiteral("line_id"), l.lineId},
                         {QStringLiteral("invoice_total"), l.total},
                         {QStringLiteral("invoice_paid"), l.paid},
                         {QStringLiteral("invoice_due"), due}};
        if (!l.serial.isEmpty()) {
            for (const QString& s : lineSerialUnits(db, l.itemId, l.serial)) {
                const double already = takeReturned(returned, {l.pid, l.itemId, s, l.variantId}, 1.0);
                if (1.0 - already <= kReturnTolerance)
                    continue;
                // Only a unit the register holds in stock here goes back to the supplier: one
                // sold to a customer, or a number never registered, is not the shop's to send.
                serialQ.addBindValue(s);
                serialQ.addBindValue(l.itemId);
                serialQ.addBindValue(branch);
                serialQ.addBindValue(s);
                const bool inStock = serialQ.exec() && serialQ.next()
                    && serialQ.value(0).toString() == QLatin1String("In Stock");
                serialQ.finish();
                if (!inStock)
                    continue;
                rows.append(offer(base, s, QStringLiteral("purchased_qty"), 1.0, 1.0, already, 1.0));
            }
            continue;
        }
        const double already = takeReturned(returned, {l.pid, l.itemId, QString(), l.variantId}, l.qty);
        const double remain = l.qty - already;
        if (remain <= kReturnTolerance)
            continue;
        // The stock still held goes to the newest purchase lines first.
        const QPair<int, int> stockKey{l.itemId, l.variantId};
        auto held = stockLeft.find(stockKey);
        if (held == stockLeft.end())
            held = stockLeft.insert(stockKey, l.stock);
        const double maxQty = qMin(remain, *held);
        if (maxQty <= kReturnTolerance)
            continue;
        *held -= maxQty;
        rows.append(offer(base, QString(), QStringLiteral("purchased_qty"), l.qty,
                          groupQty.value({l.pid, l.itemId, QString(), l.variantId}), already, maxQty));
    }
    return rows;
}

} // namespace

QList<QVariantMap> DatabaseManager::getReturnablePurchaseLines(const QString& supplierId)
{
    return returnablePurchaseLines(*this, supplierId, QString());
}

QList<QVariantMap> ReturnableLines::ofPurchase(const QString& purchaseId)
{
    if (purchaseId.trimmed().isEmpty())
        return {};
    return returnablePurchaseLines(DatabaseManager::instance(), QString(), purchaseId);
}
