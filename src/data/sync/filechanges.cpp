#include "data/sync/filechanges.h"

#include "data/postingreads.h"

#include <QSqlDatabase>

#include <sqlite3.h>

namespace FileChanges {

qint64 ownChanges(const QSqlDatabase& db)
{
    sqlite3* handle = db.isOpen() ? PostingReads::sqliteHandle(db) : nullptr;
    return handle ? qint64(sqlite3_total_changes64(handle)) : -1;
}

Mark now(const QSqlDatabase& db)
{
    Mark mark;
    sqlite3* handle = db.isOpen() ? PostingReads::sqliteHandle(db) : nullptr;
    if (!handle)
        return mark;
    // data_version begins a read of the file's header only: in the log's mode the header of
    // the log's index is compared, and the pages this connection holds are kept when no one
    // else wrote.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK)
        return mark;
    if (sqlite3_step(statement) == SQLITE_ROW)
        mark.others = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if (mark.others < 0)
        return mark;
    mark.own = qint64(sqlite3_total_changes64(handle));
    mark.file = db.databaseName();
    return mark;
}

} // namespace FileChanges
