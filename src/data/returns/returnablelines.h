#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantMap>

// Returnable lines narrowed to one invoice, for a return started from that invoice: the
// same records as DatabaseManager::getReturnableSaleLines, read for the one sale only, so
// opening a return costs that sale's lines whatever the customer's history holds.
namespace ReturnableLines {

// Empty for an empty id and for a sale outside the user's branch scope.
QList<QVariantMap> ofSale(const QString& saleId);
// The same records as DatabaseManager::getReturnablePurchaseLines for the one purchase;
// empty for an empty id and for a purchase outside the current branch.
QList<QVariantMap> ofPurchase(const QString& purchaseId);

} // namespace ReturnableLines

namespace ReturnableLines {

// Hints of the medicine batches each sold line drew on and has not given back yet, for
// the serial-less lines of the given sales: "batch exp date (qty)", earliest expiry first,
// at most four per sale and item. Keyed by saleKey(). One statement per 400 sales.
QString saleKey(const QString& saleId, int itemId);
QHash<QString, QStringList> saleBatchHints(const QStringList& saleIds);

// The batches of an item with saleable stock, one entry per batch and warehouse, earliest
// expiry first, at most 30: `id` (batch id), `batch_no`, `expiry_date`, `qty_good`.
QList<QVariantMap> purchaseBatchChoices(int itemId);

} // namespace ReturnableLines

namespace ReturnableLines {

// The unit a returnable sale line is taken back in: the unit it was sold in (pieces of a
// carton), `rate` of them to one unit of the product, at what the customer paid per that
// unit (`paid_unit_price`, after the line's discount and its share of the invoice's, over
// the rate); for a line sold in the product's own unit, rate 1 at its `paid_unit_price`.
struct SoldUnit
{
    QString name;
    double rate = 1.0;
    double price = 0.0;
};
SoldUnit soldUnitOf(const QVariantMap& offer);

// One of the offer's quantities in the product's unit (`max_qty`, `sold_qty`,
// `already_returned`) in the unit it was sold in.
double inSoldUnit(const QVariantMap& offer, double productQty);

// What `soldUnitQty` of the offer puts back in the product's unit: the rest of the line,
// exactly, when all of it comes back, so the stock gets back what was sold.
double productQtyOf(const QVariantMap& offer, double soldUnitQty);

// The units the line can be taken back in: the unit it was sold in first; for a line sold
// in the product's own unit of a product also sold in a smaller one (a carton of twelve
// pieces), that smaller unit after it, `rate` of them to the product's unit, at the line's
// price per that unit, so one piece of a carton comes back exactly as one piece.
QList<SoldUnit> returnUnitsOf(const QVariantMap& offer);
// The offer's `productQty` in `unit`, and what `qty` of `unit` puts back in the product's
// unit (the rest of the line, exactly, when all of it comes back).
double inUnit(double productQty, const SoldUnit& unit);
double productQtyIn(const QVariantMap& offer, double qty, const SoldUnit& unit);

} // namespace ReturnableLines
