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

// Reading ahead, for a push that sends page after page (the first upload): while a page is
// on its way to the cloud, the page after it is read on a connection and a thread of their
// own, leaving out the rows of the page in flight. It is taken by the next page's read only
// if the page in flight came back whole (every row acknowledged, none refused or in
// conflict); else it is dropped and the next page is read as always. Off by default; turning
// it off ends the thread and closes its connection.
void setReadsAhead(bool on);
// Starts reading the page after the one whose rows (their `id`s) are `inFlight`.
void readAhead(QSqlDatabase main, const QString& business, int limit, const QList<qint64>& inFlight);
// The page read ahead for `business` on the same file, at most `limit` rows, with what its
// reader told of their payloads (see takePayloadForms()); waits for the read while the
// event loop runs. False when there is none.
bool takeAhead(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows);
void dropAhead();

} // namespace OutboxPageRead
