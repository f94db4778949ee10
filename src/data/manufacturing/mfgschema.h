#pragma once

#include <QSqlDatabase>
#include <QString>

// The tables of the manufacturing module: raw materials and their stock ledger, material
// purchases with lines, payments and returns, recipes with materials and outputs, and
// productions with the materials they consumed and the goods they made.
//
// The whole schema step, with the one-time moves of older single-product recipes and
// productions to output rows, runs once per file behind the settings marker
// "mfg_schema_version", inside one transaction after a verified backup; every later call
// is one read of that marker. The database open runs it, so every reader may rely on the
// tables being there.
namespace MfgSchema {

// The marker's current value; a later change of the tables raises it.
// Version 4 marks every changed record for the sync pass (mfg_sync_pending); version 5
// indexes the outputs by product (the finished products view).
constexpr int kVersion = 5;

// True when `db` already holds this version of the schema (false when the marker cannot
// be read).
bool isCurrent(const QSqlDatabase& db);

// Creates or completes the tables and their indexes on `db` when the marker says they are
// not there yet, then makes sure the stock ledger's and the finished goods' kept sums
// (MfgStockSums, MfgFinishedSums) and the production search's indexes (MfgSearch) are in place.
// True when all is there (or now is); false with the reason in *error (when given), and
// nothing of the step kept, when the backup, a statement or the commit fails. Every
// reader and writer of the manufacturing tables outside the open (the page, the sync
// adapter) calls this first; once done it costs a few small schema reads.
bool ensure(const QSqlDatabase& db, QString* error = nullptr);

// Marks every manufacturing record for the next sync pass (sending the module again).
bool markAllForSync(const QSqlDatabase& db, QString* error = nullptr);

} // namespace MfgSchema
