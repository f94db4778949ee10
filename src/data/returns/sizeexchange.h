#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Swapping a sold size or colour for another variant of the same product: a sale return of
// the old variant against its invoice and a new sale of the new one, posted together or not
// at all. No money moves at the counter: what the customer paid for the returned goods is
// carried over to the new sale as paid, a higher new price stays due on the new sale, and a
// lower one stays as credit on the old invoice.
namespace SizeExchange {

struct Outcome
{
    QString returnNo;
    QString saleNo;
    double carried = 0; // paid value moved from the old sale to the new one
    double due = 0;     // left to collect on the new sale
    double credit = 0;  // left with the customer on the old sale
    double dueMoved = 0; // of `due`, what the customer still owed on the old sale: it moved, nothing new
};

// `returnHeader`/`returnLine`: the return of the old variant (its amounts are the returned
// value; no refund account). `saleHeader`/`saleLine`: the new sale, its "paid" is set here.
// False with the reason in `err`, and then nothing of either document is kept.
bool complete(const QVariantMap& returnHeader, const QVariantMap& returnLine, const QVariantMap& saleHeader,
              const QVariantMap& saleLine, Outcome* out, QString* err);

} // namespace SizeExchange
