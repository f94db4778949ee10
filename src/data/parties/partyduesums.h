#pragma once

#include <QSqlDatabase>

#include <optional>

// What each customer and supplier owes per branch from their documents, kept by triggers in
// the very statement that writes a sale, quotation, sale order or purchase, so the
// receivable of every customer (Trial Balance, Balance Sheet, the opening page) reads one
// row a party instead of every invoice. Amounts are whole millionths: integer sums do not
// depend on the order documents were added or removed in.
//
// A customer's row holds the open part of its invoices (each never below 0), the advances
// taken on its quotations and sale orders and the advances its invoices used (each never
// below 0); its branch opening balance stays in customer_branch_balances. A supplier's row
// holds the open part of its purchases. The same triggers keep the grand totals in
// `party_due_check`; opening a file trusts the sums when every trigger is in place word for
// word and the sums still add up to those totals, else they are made afresh (one pass).
namespace PartyDueSums {

// Creates the tables and triggers, checks them and rebuilds them where needed. Run once
// when the file opens, after the branch columns exist. Writers of the documents must not use
// INSERT OR REPLACE: its implied delete fires no trigger.
// With `agreementKnown` (the sums were found sound apart, see KeptSumsVouch) they are not
// checked again.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the tables and triggers are as this version writes them and the sums agree with
// their totals. Reads only.
bool sound(QSqlDatabase& db);

// Whether the sums are kept on this connection's file.
bool ready(const QSqlDatabase& db);

// Summed due of the customers in one branch (branchId > 0) or every branch (0), each
// customer's due worked out as the customer dues do it across those branches and floored
// at 0. The caller has checked the user may see them.
// With `liveOnly`, only customers with a record not deleted count (the statements'
// receivable); else walk-in sales and deleted customers count too (the opening page's
// figure). nullopt when the sums are not kept or the read failed.
std::optional<double> customerDueTotal(const QSqlDatabase& db, int branchId, bool liveOnly);

// Summed payable of the suppliers with a record, from the purchase book, in one branch or
// every branch (0): per
// supplier its purchases' open part less the returns against them, plus its branch opening
// balance and the dues of its fixed assets and their costs, floored at 0. Material
// purchases are not included. nullopt when the sums are not kept or the read failed.
std::optional<double> supplierPurchaseDueTotal(const QSqlDatabase& db, int branchId);

} // namespace PartyDueSums
