#pragma once

#include <QSqlDatabase>
#include <QString>

// What the Completed production runs of each branch made, per product and unit, kept
// beside the runs by triggers in the same statement that writes a run or one of its
// outputs: the quantity made and its cost, in millionths so that adding and taking away
// rows never drifts, and the number of output rows behind them. A run counts while its
// status is Completed; when it leaves that status, changes branch or goes, its outputs are
// taken away again. The "finished" report reads one row per product from here instead of
// summing every run of the branch at each show.
//
// Table mfg_finished_sums (branch_id, product_name, product_id, unit, qty_micro,
// cost_micro, row_count); the unit is '' where the output has none.
namespace MfgFinishedSums {

// Makes the table and its five triggers; when any of them was missing (a new file, a file
// written by a version without them) the sums are built again from the runs in one
// transaction. Otherwise one look at the schema. False with the reason in *error.
bool ensure(const QSqlDatabase& db, QString* error = nullptr);

} // namespace MfgFinishedSums
