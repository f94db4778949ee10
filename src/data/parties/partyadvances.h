#pragma once

// What a customer or a supplier holds of the shop's money as an advance, one reading for
// every reader (the dues, the ledgers, the summaries, the balance sheet) and for the
// writers that spend it.
//
// A customer's advance is what she paid ahead: the advances taken on her quotations and
// sale orders, and what her payments had put on invoices deleted since; less what was
// applied of it to her invoices and to her opening due. An advance taken on a quotation or
// an order that is still open is kept for that document: it lowers what she owes, but it
// is spent only when the document is turned into its sale (the sale's applied advance).
// What is left of it once the document is closed (converted for less, or cancelled) is her
// credit, and only her credit is spent on her other invoices and her opening due.
//
// A supplier's advance is what his payments had put on purchases deleted since, less what
// of it was applied to his purchases since (their `advance` settlements).

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace PartyAdvances {

// The party ledgers' rows of an advance, one a settlement record `X.` (for the statements
// and the months they keep): a customer's payment share given back by a deletion (or taken
// again by a put-back); a supplier's the same, and each share of his advance applied to a
// purchase still standing. The party, which records make a row, and its debit and credit.
inline constexpr const char* kCustomerAdvanceParty =
    "(SELECT rp.partner_id FROM partner_due_payments rp WHERE rp.sync_uid = X.partner_due_uid "
    "AND rp.partner_type = 'customer')";
inline constexpr const char* kCustomerAdvanceRows =
    "X.source = 'reversal' AND X.document_type = 'sale' AND substr(X.sync_uid,1,4) IN ('rev-','reb-') "
    "AND COALESCE(X.partner_due_uid,'') <> ''";
inline constexpr const char* kCustomerAdvanceDebit = "MAX(0, COALESCE(X.paid_part,0))";
inline constexpr const char* kCustomerAdvanceCredit = "MAX(0, -COALESCE(X.paid_part,0))";
inline constexpr const char* kSupplierAdvanceParty =
    "CASE WHEN COALESCE(X.partner_due_uid,'') <> '' THEN (SELECT rp.partner_id FROM partner_due_payments rp "
    "WHERE rp.sync_uid = X.partner_due_uid AND rp.partner_type = 'supplier') ELSE (SELECT ap.supplier_id "
    "FROM purchases ap WHERE ap.purchase_id = X.document_id AND ap.branch_id = X.branch_id) END";
inline constexpr const char* kSupplierAdvanceRows =
    "X.document_type = 'purchase' AND ((X.source = 'reversal' AND substr(X.sync_uid,1,4) IN ('rev-','reb-') "
    "AND COALESCE(X.partner_due_uid,'') <> '') OR (COALESCE(X.partner_due_uid,'') = '' AND X.advance_part <> 0))";
inline constexpr const char* kSupplierAdvanceDebit =
    "CASE WHEN COALESCE(X.partner_due_uid,'') <> '' THEN MAX(0, -COALESCE(X.paid_part,0)) "
    "ELSE MAX(0, -COALESCE(X.advance_part,0)) END";
inline constexpr const char* kSupplierAdvanceCredit =
    "CASE WHEN COALESCE(X.partner_due_uid,'') <> '' THEN MAX(0, COALESCE(X.paid_part,0)) "
    "ELSE MAX(0, COALESCE(X.advance_part,0)) END";

// An open quotation or order (alias-free): not converted nor cancelled.
inline constexpr const char* kOpenDocument = "lower(COALESCE(status,'')) NOT IN ('converted','cancelled')";

// SQL of the advance a customer can still spend in a branch (her credit), unfloored:
// `party` and `branch` are SQL (a bound mark, a column). The closed documents' advances,
// the payments' shares of deleted invoices, less what her sales and her opening due used.
QString customerCreditSql(const QString& party, const QString& branch);

// SQL of what a supplier's advance is in a branch, unfloored: what deletions gave him back
// less what was applied of it to his purchases still standing.
QString supplierHeldSql(const QString& party, const QString& branch);

// The supplier's advance in the branch, floored at 0.
double supplierHeld(const QSqlDatabase& db, const QString& supplierId, int branchId);

// Spends the supplier's advance on his open purchases, oldest first, inside a transaction
// of its own (a savepoint in the caller's): each purchase's share is an `advance`
// settlement with the purchase's copy queued. Nothing to do while pulled records are
// applied. False with the reason when a write failed (nothing of it kept).
bool applySupplierAdvance(const QString& supplierId, int branchId, QString* error);

} // namespace PartyAdvances
