#pragma once

#include <QString>

// The kept sums of a file checked apart from its open. A restore checks those of the copy
// it is about to put in place on its worker, where the documents of a whole shop can be
// read without holding the window; the open that follows the swap then takes the sums found
// sound as checked instead of reading the documents again on the interface thread. What
// is vouched for is only what the check found sound, only for the next open of that path
// in this process, and only while that open finds the file as the check saw it: the same
// size and the same schema (no step of the open before the sums changed it). Internal to
// src/data and the restore.
namespace KeptSumsVouch {

enum Sums : unsigned {
    DaySums = 1u,   // DocumentDaySums
    MonthSums = 2u, // PartyMonthSums
    StockSums = 4u, // BranchStockSums
    LowMarks = 8u,  // LowStockMarks
    PeriodSums = 16u, // PeriodListSums
};

struct Checked
{
    unsigned sound = 0;
    qlonglong schemaVersion = -1;
    qint64 size = -1;
};

// Checks the sums of the closed file at `path` on a read-only connection of its own that
// leaves nothing beside the file. Any thread.
Checked checkFile(const QString& path);

// The next open of `live` takes what `checked` found sound as checked. Any thread.
void vouch(const QString& live, const Checked& checked);
// What is vouched for the open of `live` now under way, whose schema is `schemaVersion`
// (0 when nothing, or the file is not the one checked); the vouch is used up either way.
unsigned take(const QString& live, qlonglong schemaVersion);
// A vouch that no open took goes (the swap failed, or the open did).
void forget(const QString& live);

} // namespace KeptSumsVouch
