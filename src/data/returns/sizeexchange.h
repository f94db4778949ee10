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
    double returned = 0; // what the return took back, with the VAT the line carried
    double charged = 0;  // what the new sale came to, with its VAT
};

// `returnHeader`/`returnLine`: the return of the old variant (its amounts are the returned
// value at the line's price; no refund account). `saleHeader`/`saleLine`: the new sale at its
// price, its "paid" is set here. Where the old sale charged VAT on its lines' prices, the
// line goes back with the VAT it carried and the new sale is charged VAT the same way (its
// "total" and "tax" are set here); where its VAT is inside its prices, the new sale's
// tax is that share of its value.
// False with the reason in `err`, and then nothing of either document is kept.
// What `value`, at the sale's lines' price of the product, comes to with the VAT the sale
// `saleId` charges on it (the value itself when it charges none on top).
double charged(const QString& saleId, int itemId, double value);

bool complete(const QVariantMap& returnHeader, const QVariantMap& returnLine, const QVariantMap& saleHeader,
              const QVariantMap& saleLine, Outcome* out, QString* err);

// Whether a return's copy is an exchange's: its refund is the exchange and it names the size
// and colour the customer took instead.
bool isExchangeReturn(const QVariantMap& returnCopy);

// The exchange a return was part of made again, as `complete` makes it: the return (its
// header and its line, as this device names them) and a new sale of one the same product in
// the size and colour the return names, at that size's price. False with the reason in `err`.
bool completeAgain(const QVariantMap& returnHeader, const QVariantMap& returnLine, QString* err);

// The new sale of the exchange the return is part of; empty when it is no exchange's (or its
// new sale is not here).
QString newSaleOf(const QString& returnNo);

// The exchange the return is part of taken back as one, by a person's changes that travel:
// the return with its stock, the value it carried off the old invoice given back to it, and
// the new sale with its stock and what paid it. A return of no exchange is deleted alone.
// Inside the caller's transaction; false with the reason, and then nothing is taken back.
bool takeBack(const QString& returnNo, QString* err);

} // namespace SizeExchange
