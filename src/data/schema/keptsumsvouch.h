#pragma once

#include <QString>

#include <memory>

namespace OpenSchema {
struct ReadApart;
}

class QSqlDatabase;
struct sqlite3;

// The kept sums of a file checked apart from its open. A restore checks those of the copy
// it is about to put in place on its worker, where the documents of a whole shop can be
// read without holding the window; the open that follows the swap then takes the sums found
// sound as checked instead of reading the documents again on the interface thread. What
// is vouched for is only what the check found sound, only for the next open of that path
// in this process, and only while that open finds the file as the check saw it: the same
// size and the same schema (no step of the open before the sums changed it). The same goes
// for the few passes of the open that read a whole table to find rows to mend. Internal to
// src/data and the restore.
namespace KeptSumsVouch {

enum Sums : unsigned {
    DaySums = 1u,   // DocumentDaySums
    MonthSums = 2u, // PartyMonthSums
    StockSums = 4u, // BranchStockSums
    LowMarks = 8u,  // LowStockMarks
    PeriodSums = 16u, // PeriodListSums
    DueSums = 32u,    // PartyDueSums
};

// Stored rows the open mends wherever it finds them, found by the same check with nothing
// to mend. The open skips such a pass only while it has written no row of the table the
// pass reads (see RowWatch).
enum Settled : unsigned {
    CustomerTypes = 256u, // CustomerTypes::anyToMend
    UnlockCodes = 512u,   // DeviceUnlockCodes::anyToSeal
};

struct Checked
{
    unsigned sound = 0;
    qlonglong schemaVersion = -1;
    qint64 size = -1;
    // The file's modification time when it was vouched for, in milliseconds.
    qint64 modified = -1;
    // The file's schema table, read by the same check: the open's read of it (see
    // OpenSchema::Scope) is not made again while the schema is the one read.
    std::shared_ptr<const OpenSchema::ReadApart> schema;
};

// Checks the sums of the closed file at `path` on a read-only connection of its own that
// leaves nothing beside the file. Any thread.
Checked checkFile(const QString& path);

// The next open of `live` takes what `checked` found sound as checked, as long as the file
// there is then as it is now (its size the checked file's, its modification time unchanged).
// Any thread.
void vouch(const QString& live, const Checked& checked);
// The open of `live` begins, before anything of it reads or writes the file: a vouch for a
// file written since (its size or modification time not those it was vouched with, or a
// log beside it with writes in it) goes.
void opening(const QString& live);
// What is vouched for the open of `live` now under way, whose schema is `schemaVersion`
// (0 when nothing, or the file is not the one checked); the vouch is used up either way.
unsigned take(const QString& live, qlonglong schemaVersion);
// The schema table read with the vouch for `live`, for the open under way (null when none):
// the scope of the open takes it only while the file's schema cookie is the one read with it.
std::shared_ptr<const OpenSchema::ReadApart> schemaRead(const QString& live);
// A vouch that no open took goes (the swap failed, or the open did).
void forget(const QString& live);

// Which tables of the settled passes an open has written a row of (an insert or an
// update: a deletion leaves nothing to mend), from its making to its end or the
// connection's close. One at a time on a connection: it holds the connection's update hook.
class RowWatch
{
public:
    // `db` outlives the watch.
    explicit RowWatch(const QSqlDatabase& db);
    ~RowWatch();
    RowWatch(const RowWatch&) = delete;
    RowWatch& operator=(const RowWatch&) = delete;

    // Whether no row a pass of `rows` reads was written since (false without the hook).
    bool untouched(Settled rows) const;

private:
    // The connection watched, not a copy of it: a copy would keep it from being removed.
    const QSqlDatabase* m_db;
    sqlite3* m_handle = nullptr;
    unsigned m_touched = 0;
};

} // namespace KeptSumsVouch
