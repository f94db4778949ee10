#pragma once

#include <QSqlDatabase>
#include <QString>

// The passes before each push that queue what the outbox lacks (stock movements that never
// got a row, products assigned to non-main branches), and the scan marks they and the
// document store's movement pass keep in `sync_scan_marks`.
namespace OutboxGaps {

// The highest movement id a pass has settled under `name`; 0 for none.
qint64 scanMark(QSqlDatabase db, const QString& name);
// Moves a mark from `before` (read when the pass started) to `settled`. A trigger may have
// lowered the mark while the pass queued; its lower value then wins.
void advanceScanMark(QSqlDatabase db, const QString& name, qint64 before, qint64 settled);
qint64 lastMovementId(QSqlDatabase db);

// Set when one of the passes stops before its end: what it left is looked for again by the
// next push, so the file is not taken as quiet after this one.
bool& passCutShort();

// Each returns the rows it queued.
int queueMissingBranchProductAssignmentsForSync();
int queueMissingStockMovementsForSync();
// The documents a file of the last release put right at its first open, sent once signed in.
int queueRecountedDocumentsForSync();

} // namespace OutboxGaps
