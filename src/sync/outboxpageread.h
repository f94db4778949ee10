#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

class QSqlQuery;

// Reads the next page a push sends: the oldest waiting rows of a business. On a large file
// whose outbox pages are no longer in memory that read waits for the disk (a few hundred
// payloads, 120 to 250 ms on a cold cache), so a push on the interface thread has it done on
// a connection and a thread of their own while the event loop goes on (ReadApart), as the
// page's acknowledgements are written. Where that connection would not see everything (the
// main connection inside a transaction or holding a statement open, a file in memory, off the
// interface thread) the page is read on the main connection as before.
namespace OutboxPageRead {

// The columns of a page's row, in the order and under the keys SyncManager::pendingRecords
// gives them.
QString selectStatement();
QList<QVariantMap> rowsOf(QSqlQuery& query);

// The page read on `db` itself.
bool readOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error);
// Up to `limit` waiting rows of `business`, oldest first. False with the reason when the
// read failed, or when the file or the business changed while it was read apart.
bool read(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows, QString* error);

// Whether each payload of the page read() read last is a JSON object, by outbox id, told
// by the thread that read it (a page's payloads take some milliseconds to parse); taken
// once. Rows it does not name are to be looked at by the caller.
QHash<QString, bool> takePayloadForms();

// True while a page is being read apart.
bool reading();

} // namespace OutboxPageRead
