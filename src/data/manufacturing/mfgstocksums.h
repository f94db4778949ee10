#pragma once

#include <QSqlDatabase>
#include <QString>

// Each material's all-time stock figures per branch, kept beside the stock ledger by
// triggers in the same statement that writes a ledger row: the opening quantity, receipts
// minus issues, and the quantity and value of all receipts, in millionths so that adding
// and taking away rows never drifts. The raw materials list and the stock reader read one
// row per material from here instead of summing its history at every show.
//
// Table mfg_stock_sums (material_code, branch_id, opening_micro, net_micro, receipt_micro,
// value_micro, row_count).
namespace MfgStockSums {

// Makes the table and its three triggers; when any of them was missing (a new file, a
// file written by a version without them) the sums are built again from the ledger in one
// transaction. Otherwise one look at the schema. False with the reason in *error.
bool ensure(const QSqlDatabase& db, QString* error = nullptr);

} // namespace MfgStockSums
