#pragma once

class QSqlDatabase;

// The customer due report's ranking index: open sales by what they owe, largest first and
// equal dues by their row, so a page of the report is read in order off it. Building it
// walks every sale once (about a second on a shop of a million sales), so a large file that
// lacks it gets it from the background run after the window shows, and the report reads
// without it (sorting its period) until then.
namespace OpenDueRanking {

inline constexpr const char* kIndexName = "idx_sales_open_due_ranked";

bool present(const QSqlDatabase& db);
// Makes the index; true when it is there afterwards.
bool ensure(QSqlDatabase& db);
// At an open: made at once on a file of few sales; false when it is left to the background.
bool ensureIfSmall(QSqlDatabase& db);

} // namespace OpenDueRanking
