#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// How the value of a return is spread over its source invoices: each invoice's due is
// settled first, then cash can be paid back up to what was paid on that invoice, and the
// rest stays as credit with the party. Pure arithmetic on the form's line records.
namespace ReturnAllocation {

// Below this a line's quantity takes no part in a return.
inline constexpr double kQtyTolerance = 0.0001;
// Above this a refund, an adjustment or a credit counts.
inline constexpr double kMoneyTolerance = 0.009;

// One source invoice's share of the return.
struct Alloc
{
    QString invoice;
    double ret = 0;    // returned value on this invoice
    double due = 0;    // the invoice's outstanding due
    double paid = 0;   // paid on the invoice so far
    double dueAdj = 0; // part of ret set against the due
    double cash = 0;   // most that can be paid back in cash
    double refund = 0; // cash refund given to this invoice
    QList<int> rows;   // indexes of the invoice's returned lines, in line order

    double credit() const { return ret - dueAdj - refund; }
};

// Settles the due first, then limits the cash to what was paid.
void settle(Alloc& a);

// One entry per invoice of the returned lines among `rows` (indexes into `lines`, in
// ascending order), in the order of each invoice's first returned line. A line takes part
// when its "return_qty" is above kQtyTolerance; `invoiceKey` names its invoice number.
QList<Alloc> compute(const QList<QVariantMap>& lines, const QList<int>& rows, const QString& invoiceKey);

// The sum of the invoices' cash limits: the largest refund that can be paid.
double cashLimit(const QList<Alloc>& allocs);

// Gives `refund` to the invoices in order, each up to its cash limit; what is left after
// the last invoice is dropped.
void spread(QList<Alloc>& allocs, double refund);

} // namespace ReturnAllocation
