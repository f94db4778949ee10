/*
 * Splits a return over its source invoices: compute groups the returned lines by invoice and
 * settles each group, cashLimit adds up what the groups can pay back, and spread deals out a
 * chosen refund in the same order, reading the cash that settle has set.
 */
#include "pages/shared/returnallocation.h"

#include "core/documentdue.h"

#include <QHash>

namespace ReturnAllocation {

void settle(Alloc& a)
{
    a.dueAdj = qMin(a.ret, a.due);
    a.cash = DocumentDue::refundLimit(a.ret, a.due, a.paid);
}

QList<Alloc> compute(const QList<QVariantMap>& lines, const QList<int>& rows, const QString& invoiceKey)
{
    QList<Alloc> out;
    QHash<QString, qsizetype> at;
    for (int r : rows) {
        if (r < 0 || r >= lines.size())
            continue;
        const QVariantMap& line = lines.at(r);
        if (!(line.value(QStringLiteral("return_qty")).toDouble() > kQtyTolerance))
            continue;
        const QString invoice = line.value(invoiceKey).toString();
        auto found = at.constFind(invoice);
        if (found == at.constEnd()) {
            Alloc a;
            a.invoice = invoice;
            a.due = line.value(QStringLiteral("invoice_due")).toDouble();
            a.paid = line.value(QStringLiteral("invoice_paid")).toDouble();
            out.append(a);
            found = at.insert(invoice, out.size() - 1);
        }
        // Taken only after the append, which may move the entries; the hash keeps positions for
        // the same reason.
        Alloc& a = out[*found];
        a.ret += line.value(QStringLiteral("return_amount")).toDouble();
        a.rows.append(r);
    }
    for (Alloc& a : out)
        settle(a);
    return out;
}

double cashLimit(const QList<Alloc>& allocs)
{
    double sum = 0;
    for (const Alloc& a : allocs)
        sum += a.cash;
    return sum;
}

void spread(QList<Alloc>& allocs, double refund)
{
    double left = refund;
    for (Alloc& a : allocs) {
        // Cash limits of 300 and 200 with a refund of 400 give 300 and 100; a negative refund
        // gives 0 to each.
        a.refund = qMax(0.0, qMin(a.cash, left));
        left -= a.refund;
    }
}

} // namespace ReturnAllocation
