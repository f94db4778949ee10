#pragma once

#include <QString>

// What the shop owes a customer on her invoices: what her records paid on an invoice beyond
// its total, where records made on devices apart took her past it (collections of one due on
// two devices, collections on an invoice another device took back). Money a return left on
// an invoice paid in full as her credit, nothing refunded, is hers on purpose and not counted
// here. Every device that holds the same records reads the same; the owner gives it back on
// the invoice's entry in Sync Conflicts. Shown in her account beside her due.
namespace CustomerOwed {

// In the branch in use (in every branch, for who sees All Branches).
double inBranch(const QString& customerId);

} // namespace CustomerOwed
