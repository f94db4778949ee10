/*
 * Stores whole ledger rows that went out with a deleted document in a local SQLite table, so they
 * can be read back later. keepHeld reads the live row and hands it to keep, which writes it as
 * JSON; of lists what is stored for a document, and drop or dropDocument clears it. prepare has to
 * run first, as the other functions expect the table to be there. The table is the only state they
 * share.
 */
#include "data/sync/deletedpostings.h"

#include "data/schema/openschema.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace DeletedPostings {

namespace {

bool failWith(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

QVariantMap deletionRecord(const QString& syncId, const QString& documentType, const QString& documentId)
{
    // The time is this device's local time to the second, with no offset in the text.
    return {{QStringLiteral("firestore_id"), syncId},
            {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
            {QLatin1String(kTypeField), documentType},
            {QLatin1String(kDocumentField), documentId}};
}

void prepare(QSqlDatabase db)
{
    QString error;
    // The index is tried only once the table statement has succeeded, so error holds the text of
    // the one that failed. A failure is logged and not returned.
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE TABLE IF NOT EXISTS sync_deleted_postings (sync_id TEXT PRIMARY KEY, "
                                         "document_type TEXT NOT NULL, document_id TEXT NOT NULL, row TEXT NOT NULL, "
                                         "kept_at TEXT DEFAULT (datetime('now','localtime')))"),
                          &error)
        || !OpenSchema::exec(db,
                             QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_deleted_postings_document ON "
                                            "sync_deleted_postings(document_type, document_id)"),
                             &error))
        qWarning().noquote() << "The postings taken out by deletions could not be kept:" << error;
}

bool keep(QSqlDatabase db, const QString& documentType, const QString& documentId, const QString& syncId,
          const QVariantMap& row, QString* error)
{
    // A blank id counts as success with nothing stored, so the caller's transaction goes on.
    // Trimming is for this test only; the ids are bound as given.
    if (syncId.trimmed().isEmpty() || documentId.trimmed().isEmpty())
        return true;
    QSqlQuery q(db);
    // sync_id is the primary key, so keeping a posting again replaces its row, document and all,
    // and moves it to the end of the order that of reads by.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_deleted_postings (sync_id, document_type, document_id, row) "
                             "VALUES (?,?,?,?)"));
    q.addBindValue(syncId);
    q.addBindValue(documentType);
    q.addBindValue(documentId);
    q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact)));
    return q.exec() || failWith(error, q);
}

bool keepHeld(QSqlDatabase db, const QString& documentType, const QString& documentId, const QString& syncId,
              QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM account_transactions WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(syncId);
    if (!q.exec())
        return failWith(error, q);
    if (!q.next())
        return true;
    QVariantMap row;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), q.value(i));
    // The values are already copied into row, so the SELECT is closed before keep writes on the
    // same connection.
    q.finish();
    return keep(db, documentType, documentId, syncId, row, error);
}

QList<Taken> of(QSqlDatabase db, const QString& documentType, const QString& documentId)
{
    QList<Taken> out;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sync_id, row FROM sync_deleted_postings WHERE document_type=? AND document_id=? "
                             "ORDER BY rowid"));
    q.addBindValue(documentType);
    q.addBindValue(documentId);
    // A failed read gives the same empty list as a document with nothing kept.
    if (!q.exec())
        return out;
    while (q.next())
        out.append({q.value(0).toString(), QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object().toVariantMap()});
    return out;
}

void drop(QSqlDatabase db, const QString& syncId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sync_deleted_postings WHERE sync_id=?"));
    q.addBindValue(syncId);
    if (!q.exec())
        qWarning().noquote() << "A posting put back is still kept as taken out:" << q.lastError().text();
}

void dropDocument(QSqlDatabase db, const QString& documentType, const QString& documentId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sync_deleted_postings WHERE document_type=? AND document_id=?"));
    q.addBindValue(documentType);
    q.addBindValue(documentId);
    if (!q.exec())
        qWarning().noquote() << "The postings kept for" << documentId << "could not be let go:" << q.lastError().text();
}

} // namespace DeletedPostings
