#pragma once

#include <QString>

// What RMA cases hold of the shop's stock, as the books read it. A case that takes a unit of
// the shop's stock out (the faulty unit of its own stock, or a unit handed to the customer in
// place of a sold one) writes "RMA" stock movements at the unit's cost; until the case ends the
// unit it holds for that is still the shop's: an asset out for repair. It ends when a unit
// comes back into stock (repaired, or one the supplier sent in its place: the movements then
// add up to nothing), when the supplier credited the unit (its movements bring it back onto
// the stock, and the credit note's purchase return sends it to him: RmaCredit), or when the
// supplier turned the unit down and it came back to no stock: written off, a loss on the day
// it came back. Read from what travels with the case (its
// record, its supplier track, its movements), so every device reads the same.
namespace RmaBooks {

// What the open cases of the view (`caseFilter`, a branch condition on the cases' alias "rc")
// held out of stock at the end of a day: one value; two binds, the day after the day
// ("yyyy-MM-dd") twice.
QString heldValueSql(const QString& caseFilter);

// One row for each case written off ("day": the day it came back; "v": the value its
// movements took out of stock, a loss).
QString writtenOffRowsSql(const QString& caseFilter);

} // namespace RmaBooks
