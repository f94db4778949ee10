/*
 * Keeps one random mark for each kind and record id, in a table made when the first mark is
 * written. The functions turn the record type into its kind before they touch the table, so they
 * must agree on that kind to find the same row.
 */
#include "data/sync/codemarks.h"

#include "core/recordcodes.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace CodeMarks {

namespace {

bool makeMarksTable(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_code_marks (kind TEXT NOT NULL, record_id TEXT NOT NULL, "
                                 "mark TEXT NOT NULL, PRIMARY KEY (kind, record_id))"));
}

} // namespace

bool noteCreated(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString kind = RecordCodes::kind(recordType);
    // A type without a kind, a blank id or an id with a bar in it gets no mark, and this counts as
    // success.
    if (kind.isEmpty() || recordId.trimmed().isEmpty() || recordId.contains(QLatin1Char('|')))
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO sync_code_marks (kind, record_id, mark) VALUES (?,?,?)"));
    // The file's first mark makes the table.
    if (q.lastError().isValid()) {
        if (!makeMarksTable(db))
            return false;
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO sync_code_marks (kind, record_id, mark) VALUES (?,?,?)"));
    }
    // A second call for the same record keeps the first mark, as OR IGNORE drops the new one.
    q.addBindValue(kind);
    q.addBindValue(recordId);
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return q.exec();
}

QString mark(QSqlDatabase db, const QString& recordType, const QString& recordId)
{
    const QString kind = RecordCodes::kind(recordType);
    if (kind.isEmpty())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mark FROM sync_code_marks WHERE kind=? AND record_id=?"));
    q.addBindValue(kind);
    q.addBindValue(recordId);
    // Without the table the query fails, which reads as no mark.
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

bool rename(QSqlDatabase db, const QString& recordType, const QString& from, const QString& to)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sync_code_marks SET record_id=? WHERE kind=? AND record_id=?"));
    q.addBindValue(to);
    q.addBindValue(RecordCodes::kind(recordType));
    q.addBindValue(from);
    // Without the table there is nothing to rename, so that error passes as success.
    return q.exec() || q.lastError().text().contains(QLatin1String("no such table"));
}

} // namespace CodeMarks
