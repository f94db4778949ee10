#pragma once

#include <QSqlDatabase>
#include <QString>

// What a pulled return takes off its document, made from the return's own records on this
// device: the value of its lines (each no more than what the customer paid for the quantity
// it takes back, with that line's VAT), and the refunds posted under its number, each counted
// whole; its total and tax bounded by what the document holds before it. A figure the
// return's copy states is never taken: a return with no line of value or no refund here
// lowers nothing. A return made on this device keeps what its posting took off (the same
// figures, worked out from the same form).
namespace ReturnLowered {

struct SaleFigures
{
    double total = 0.0;
    double paid = 0.0;
    double tax = 0.0;
};

// What the sale return `returnNo` takes off its sale, from its records here; false when it or
// its sale is not here.
bool ofSaleReturn(const QSqlDatabase& db, const QString& returnNo, SaleFigures* out, QString* err = nullptr);
// The same, written on the return (the sale's figures are then made again by the caller).
bool putRightSaleReturn(const QSqlDatabase& db, const QString& returnNo, QString* err = nullptr);
// What the purchase return `returnNo` takes off its purchase's paid: the refunds received
// under its number.
bool putRightPurchaseReturn(const QSqlDatabase& db, const QString& returnNo, QString* err = nullptr);

// The sale or purchase return a refund posted under `reference` belongs to, here: its kind
// ("sale", "purchase") and document, or empty.
struct RefundOf
{
    QString kind;
    QString returnNo;
    QString document;
};
RefundOf refundOf(const QSqlDatabase& db, const QString& reference, const QString& type);

} // namespace ReturnLowered
