#pragma once

#include <QString>

class QSqlDatabase;

// Where a file's content stands, known without reading any of its tables: the rows the
// connection itself has changed since it was opened (SQLite's own count, triggers' rows
// included) and the file's data version (moved by every commit of another connection; read
// from the log's index, which is in memory). Two marks that are equal mean that nothing was
// written to the file between them.
namespace FileChanges {

struct Mark
{
    QString file;
    qint64 own = -1;
    qint64 others = -1;

    bool isValid() const { return own >= 0 && others >= 0; }
    bool operator==(const Mark& other) const = default;
};

// The mark of `db` now; invalid when it is not an open SQLite connection.
Mark now(const QSqlDatabase& db);
// The rows `db` itself has changed since it was opened, without any statement; -1 when it is
// not an open SQLite connection.
qint64 ownChanges(const QSqlDatabase& db);

} // namespace FileChanges
