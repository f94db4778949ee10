#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

// The VAT a sale's lines carried, as a return reads it: a returned line goes back with the
// VAT it carried, in what is refunded and in what comes off the sale's total. The return
// form offers each line at its price with that VAT, and the posting takes the VAT inside
// the value it takes back off the sale's tax and keeps it on the returned line, apart from
// the goods' value.
//
// A sale whose lines keep their own VAT (a restaurant bill's dishes, by the module's rule)
// carries each product's own, on the line's price before the bill's discount (so of the
// value paid for a line, after the discount, its VAT is that much more); a sale whose tax is the invoice's alone spreads it over its
// goods by value. Such a sale's lines are priced without its tax when its total is what they
// come to less its discount and with its tax; otherwise the tax is inside their prices
// already and nothing is added to them.
namespace ReturnedTax {

struct Rates
{
    bool lineKept = false;       // the lines keep their own VAT (`perItem`)
    QHash<int, double> perItem;  // product -> VAT per unit of what was paid for it without VAT
    double invoiceOnPrice = 0.0; // the invoice's tax per unit of its lines' price (0: inside it)
    double invoiceInValue = 0.0; // the invoice's tax per unit of a value taken back, VAT included

    bool any() const { return lineKept ? !perItem.isEmpty() : invoiceInValue > 0.0; }
    // What is added to a price without VAT of the product, per unit of that price.
    double onPrice(int itemId) const;
    // The VAT inside a value of the product taken back, per unit of that value.
    double inValue(int itemId) const;
};

// The rates of the sale `saleId` of branch `branchId`; none (zeros) for a sale without tax
// or that cannot be read.
Rates of(const QSqlDatabase& db, const QString& saleId, int branchId);

// The VAT that `rate` adds to `value` (a price times a quantity), to the cent.
double onValue(double value, double rate);

} // namespace ReturnedTax
