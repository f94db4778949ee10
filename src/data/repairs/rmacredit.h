#pragma once

#include "data/repairs/rmastock.h"

#include <QString>

// A unit the supplier kept and credited (the case's credit note) goes back to him as what it
// is in the books: a purchase return of the unit against the purchase it was bought on, kept
// as his credit (nothing refunded), at the cost the case's movements value it at. It takes
// the unit's cost off what the shop owes him, or leaves him owing it where nothing is owed,
// on every reader of the suppliers' dues, and travels to the other devices as every purchase
// return does. The case names its return on its supplier track (`credit_return_invoice`),
// which travels with the case.
namespace RmaCredit {

// Books the credit note of a credited case, inside the case's transaction, once the stock
// engine has put the unit back on the shop's stock: nothing when the case has booked it
// already. `purchaseId` is the purchase the case names (the serial look-up's); the newest
// purchase holding the unit otherwise. False with the reason in *err when no purchase holds
// the unit or the return is refused.
bool book(const RmaStock::CaseState& state, const QString& purchaseId, const QString& creditNoteNo, QString* err);

// Takes a case's credit note back (the case no longer says the supplier credited the unit),
// inside the case's transaction and before the stock engine moves the unit on: its return
// is deleted, the unit back in stock where it left from. True when there was none.
bool takeBack(int rmaId, QString* err);

// The purchase return the case booked as its credit note; empty when it holds none.
QString returnOf(int rmaId);

// The number of the RMA case whose credit note the purchase return is; empty for any other
// return.
QString caseOfReturn(const QString& returnInvoice);

} // namespace RmaCredit
