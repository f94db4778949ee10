/*
 * Divides goods returned to one supplier over that supplier's purchases. load reads purchases,
 * earlier returns and stock into a Supplier; allocate turns entered quantities into lines per
 * purchase; plan adds each purchase's refund limits; spreadRefund then fills in the refunds. The
 * calls need that order. Quantities and refund lists are matched by position, so none of these
 * lists may be sorted or filtered on its own in between.
 */
#include "data/manufacturing/mfgreturnallocation.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgstock.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

// Quantities up to this count as nothing, so a rounding rest of double arithmetic does not become
// a return line.
constexpr double kMfgAllocQty = 0.0005;
constexpr double kMfgAllocCent = 0.009;

// The supplier's Posted purchases of the branch, as every statement of the load names
// them. The supplier index takes the name as it is compared here, and is named: left to
// itself the planner would walk the branch's purchases by date, or all their lines, to
// save a sort of a few hundred rows.
constexpr char kMfgSupplierPurchases[] =
    "p.branch_id=? AND p.status='Posted' AND lower(trim(p.supplier))=lower(trim(?))";

} // namespace

namespace MfgReturnAllocation {

// *result is assigned only at the very end, so a failed read leaves the caller's earlier data as
// it was.
bool load(int branchId, const QString& supplier, Supplier* result)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    Supplier s;
    s.name = supplier;
    const QString where = QLatin1String(kMfgSupplierPurchases);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT p.purchase_no, COALESCE(p.purchase_date,''), COALESCE(p.net_total,0), "
                             "COALESCE(p.paid_amount,0), COALESCE(p.due_amount,0) FROM mfg_purchases p "
                             "INDEXED BY idx_mfg_purchases_branch_supplier WHERE ")
              + where + QStringLiteral(" ORDER BY p.purchase_date, p.id"));
    q.addBindValue(branchId);
    q.addBindValue(supplier);
    if (!q.exec())
        return false;
    while (q.next()) {
        const QString number = q.value(0).toString();
        const Inv inv{q.value(1).toString(), q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toDouble()};
        s.invs.insert(number, inv);
        s.invOrder.append(number);
        s.net += inv.net;
        s.paid += inv.paid;
        s.due += inv.due;
    }

    // What earlier returns took back, per purchase and material, in one grouped pass.
    QMap<QString, double> returned;
    // CROSS JOIN holds SQLite to the written join order, purchases first, so the supplier index
    // narrows the rows before returns are looked up.
    q.prepare(QStringLiteral("SELECT rh.purchase_no, ri.material_code, SUM(ri.quantity) FROM mfg_purchases p "
                             "INDEXED BY idx_mfg_purchases_branch_supplier CROSS JOIN mfg_purchase_returns rh ON rh.purchase_no=p.purchase_no AND rh.branch_id=p.branch_id "
                             "JOIN mfg_purchase_return_items ri ON ri.return_no=rh.return_no WHERE ")
              + where + QStringLiteral(" GROUP BY rh.purchase_no, ri.material_code"));
    q.addBindValue(branchId);
    q.addBindValue(supplier);
    if (!q.exec())
        return false;
    while (q.next())
        returned.insert(q.value(0).toString() + QLatin1Char('\n') + q.value(1).toString(), q.value(2).toDouble());

    q.prepare(QStringLiteral("SELECT pi.purchase_no, pi.material_code, COALESCE(MAX(r.name),pi.material_code), "
                             "COALESCE(MAX(pi.unit),''), SUM(pi.quantity), CASE WHEN SUM(pi.quantity)>0 THEN "
                             "SUM(pi.quantity*pi.unit_price)/SUM(pi.quantity) ELSE 0 END FROM mfg_purchases p "
                             "INDEXED BY idx_mfg_purchases_branch_supplier CROSS JOIN mfg_purchase_items pi ON pi.branch_id=p.branch_id AND pi.purchase_no=p.purchase_no "
                             "LEFT JOIN mfg_raw_materials r ON r.code=pi.material_code WHERE ")
              + where
              + QStringLiteral(" GROUP BY pi.purchase_no, pi.material_code ORDER BY p.purchase_date, p.id, MIN(pi.id)"));
    q.addBindValue(branchId);
    q.addBindValue(supplier);
    if (!q.exec())
        return false;
    while (q.next()) {
        const QString number = q.value(0).toString();
        const QString code = q.value(1).toString();
        // 10 bought and 4 returned leave 6. The key must be built exactly as in the loop above, or
        // the returned quantity reads as 0.
        const double rem = q.value(4).toDouble() - returned.value(number + QLatin1Char('\n') + code);
        if (rem <= kMfgAllocQty)
            continue;
        auto it = std::find_if(s.mats.begin(), s.mats.end(), [&code](const MatRow& m) { return m.code == code; });
        if (it == s.mats.end()) {
            MatRow row;
            row.code = code;
            row.name = q.value(2).toString();
            row.unit = q.value(3).toString();
            s.mats.append(row);
            // append may move the list's storage, so the iterator is taken afresh.
            it = s.mats.end() - 1;
        }
        // Rows arrive by purchase date and id, which is what makes segs run oldest first; allocate
        // relies on it.
        it->segs.append({number, rem, q.value(5).toDouble()});
    }
    q.finish();
    for (MatRow& m : s.mats) {
        double weighted = 0.0;
        for (const Seg& seg : std::as_const(m.segs)) {
            m.remain += seg.rem;
            weighted += seg.price * seg.rem;
        }
        // Weighted by what is left: 6 at 50 and 4 at 60 give 540 / 10 = 54.
        m.avgPrice = m.remain > 0.0 ? weighted / m.remain : 0.0;
        m.stock = MfgStock::onHand(db, m.code, branchId);
        // With 10 returnable and 7 in stock the limit is 7; a negative stock gives 0.
        m.maxQty = std::max(0.0, std::min(m.remain, m.stock));
    }
    *result = s;
    return true;
}

// Entering 9 over slices of 5 and 8 takes 5 and 4, or 8 and 1 with latestFirst. What exceeds the
// slices together gets no line, and a missing entry counts as 0.
QMap<QString, Alloc> allocate(const QList<MatRow>& mats, const QList<double>& entered, bool latestFirst,
                              QMap<QString, double>* matAmt)
{
    QMap<QString, Alloc> allocs;
    for (int i = 0; i < mats.size(); ++i) {
        const MatRow& row = mats.at(i);
        double left = i < entered.size() ? entered.at(i) : 0.0;
        if (left <= kMfgAllocQty)
            continue;
        // A copy, so that reversing it leaves the caller's slices oldest first.
        QList<Seg> segs = row.segs;
        if (latestFirst)
            std::reverse(segs.begin(), segs.end());
        for (const Seg& seg : std::as_const(segs)) {
            if (left <= kMfgAllocQty)
                break;
            const double take = std::min(left, seg.rem);
            if (take > kMfgAllocQty) {
                Alloc& a = allocs[seg.pno];
                a.lines.append({row.code, take, row.unit, seg.price});
                a.total += seg.price * take;
                if (matAmt)
                    (*matAmt)[row.code] += seg.price * take;
            }
            left -= take;
        }
    }
    return allocs;
}

// Net 1000, paid 700, returning 400: the net falls to 600, so 100 of the paid money is over and is
// suggested, with 400 as the maximum. The other 300 only lowers the due.
double refundOf(const Inv& inv, double t, double* maxRef)
{
    const double maximum = std::min(t, inv.paid);
    if (maxRef)
        *maxRef = maximum;
    return std::min(maximum, std::max(0.0, inv.paid - (inv.net - t)));
}

// Walks invOrder rather than the map, whose keys are sorted by purchase number and not by age.
// parts, maxes and suggs grow together, so one index means one purchase; each refund stays 0 until
// spreadRefund sets it.
Plan plan(const QMap<QString, Alloc>& allocs, const Supplier& supplier)
{
    Plan p;
    for (const QString& number : supplier.invOrder) {
        const auto it = allocs.constFind(number);
        if (it == allocs.constEnd())
            continue;
        double maximum = 0.0;
        const double suggestion = refundOf(supplier.invs.value(number), it->total, &maximum);
        p.parts.append({number, it->lines, 0.0});
        p.maxes.append(maximum);
        p.suggs.append(suggestion);
        p.total += it->total;
        p.maxRefund += maximum;
        p.suggested += suggestion;
    }
    return p;
}

// With suggestions 100 and 0, maxima 400 and 200 and a refund of 450, the first pass gives 100 and
// 0, the second adds 300 to the first part and the last 50 to the second.
void spreadRefund(QList<MfgReturns::Part>& parts, const QList<double>& maxes, const QList<double>& suggs, double refund)
{
    double left = refund;
    for (int i = 0; i < parts.size(); ++i) {
        parts[i].refund = std::min(left, suggs.value(i));
        left -= parts[i].refund;
    }
    for (int i = 0; i < parts.size() && left > kMfgAllocQty; ++i) {
        const double extra = std::min(left, maxes.value(i) - parts[i].refund);
        if (extra > 0.0) {
            parts[i].refund += extra;
            left -= extra;
        }
    }
    for (MfgReturns::Part& part : parts) {
        if (part.refund < kMfgAllocCent)
            part.refund = 0.0;
    }
}

} // namespace MfgReturnAllocation
