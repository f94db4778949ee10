#pragma once

#include <QSqlDatabase>
#include <QString>

// What an RMA case does to the units it names, through the stock engine: the unit handed to
// the customer in place of the faulty one leaves stock, the faulty unit stays out of
// sellable stock while it is in the shop or at the supplier, and what the supplier sends
// back (the unit repaired, or one in its place) comes into stock, unless it goes on to the
// customer at once. A unit the supplier turned down stays out, written off. A unit the
// supplier credited comes back onto the shop's stock here, for the credit note to send it
// back to him as a purchase return (RmaCredit).
//
// Each save states where the case stands; the effects are worked out afresh from that and
// only the difference to what the case has already done is applied, so a case edited at
// every step (or stepped back) moves each unit once. What a case did is kept per unit in
// `rma_stock_moves` (its quantity moved and the serial's state before the case), each stock
// movement it wrote in `rma_stock_movements`.
namespace RmaStock {

// The two tables and the indexes the warranty and serial look-ups read; run at open.
bool ensureSchema(QSqlDatabase& db);

// Where a case stands, as its save is about to store it.
struct CaseState
{
    int rmaId = 0;
    QString rmaNo;
    int itemId = 0;
    int branchId = 0;
    QString saleId;
    QString oldSerial;      // the faulty unit
    QString customerSerial; // the unit the customer receives in its place; empty: none
    QString supplierSerial; // the unit the supplier sent back in its place; empty: none or the same
    bool handedOver = false;       // the customer's side is done (Replaced or Completed)
    bool claimRefused = false;     // the customer's claim was turned down: the unit goes back to them
    bool sent = false;             // the faulty unit went to the supplier
    bool received = false;         // the supplier sent a unit back
    bool supplierRefused = false;  // the supplier turned the unit down
    bool credited = false;         // the supplier kept the unit and credited it (a credit note)
    // The days of the steps that move stock ("yyyy-MM-dd"; empty: the day it is saved): a
    // unit of the shop's stock the case takes out goes on the case's day, a unit back from
    // the supplier comes in on the received day, one handed to the customer goes out on the
    // replacement day.
    QString caseDate;
    QString receivedDate;
    QString handedOverDate;
};

// The serial states a unit of a case is in besides "In Stock" and "Sold".
inline const char* const kInShop = "RMA";
inline const char* const kAtSupplier = "At Supplier";
inline const char* const kReplacedBySupplier = "Supplier Replaced";
inline const char* const kWrittenOff = "Written Off";

// Applies the case's effects inside the caller's transaction. A unit to hand over that is
// not in stock in the case's branch is left alone and named in *notice. False with the
// reason in *err when a write failed or the stock refused it.
bool apply(const CaseState& state, QString* notice, QString* err);

// Whether the case has moved stock, handed a unit over or booked a credit note: such a case
// is not deleted, its effects would stay with nothing to explain them.
bool hasExchanged(int rmaId);

// What a unit of the case costs as the case's movements value it (its purchase, else the
// product's price in the branch), and the warehouse they move it in (0 without warehouse
// stock): the credit note sends it back at that cost from there.
double unitCost(int itemId, int branchId, const QString& serial);
int unitWarehouse(int itemId, int branchId, const QString& serial);

// Puts back the serial states a case set without moving stock, before it is deleted.
bool undoStates(int rmaId, QString* err);

} // namespace RmaStock
