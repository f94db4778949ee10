/*
 * Keeps a table of record type and id pairs, which mark adds to and contains looks up. Both make
 * the table themselves if needed, so neither depends on prepare having run first.
 */
#include "data/sync/serverknown.h"

#include "data/postingreads.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ServerKnown {
namespace {

const QString kTableFact = QStringLiteral("server-known-records");

bool ensureTable(const QSqlDatabase& db)
{
    if (PostingReads::connectionKnows(kTableFact))
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_server_known (record_type TEXT NOT NULL, "
                               "record_id TEXT NOT NULL, PRIMARY KEY(record_type, record_id)) WITHOUT ROWID"))) {
        qWarning() << "Could not prepare the list of records the server sent:" << q.lastError().text();
        return false;
    }
    // Learned only after the CREATE succeeded, so a failed attempt is tried again by the next
    // call.
    PostingReads::connectionLearn(kTableFact);
    return true;
}

} // namespace

bool prepare(const QSqlDatabase& db)
{
    return ensureTable(db);
}

void mark(const QSqlDatabase& db, const QString& recordType, const QString& recordId)
{
    if (recordId.trimmed().isEmpty() || !ensureTable(db))
        return;
    // The primary key with OR IGNORE leaves one row however often a pair is marked.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("INSERT OR IGNORE INTO sync_server_known(record_type, record_id) VALUES(?, ?)"));
    q.addBindValue(recordType);
    q.addBindValue(recordId.trimmed());
    if (!q.exec())
        qWarning() << "Could not note a record the server sent:" << q.lastError().text();
    q.finish();
}

// False also when the table or the query fails. Ids are trimmed as in mark, so " 12 " finds "12",
// but the type must match exactly.
bool contains(const QSqlDatabase& db, const QString& recordType, const QString& recordId)
{
    if (recordId.trimmed().isEmpty() || !ensureTable(db))
        return false;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT 1 FROM sync_server_known WHERE record_type=? AND record_id=?"));
    q.addBindValue(recordType);
    q.addBindValue(recordId.trimmed());
    const bool found = q.exec() && q.next();
    // The kept statement is reused, so it is finished whether or not a row was found.
    q.finish();
    return found;
}

} // namespace ServerKnown
