#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QSqlDatabase;

// Which records of the business changed on this device since they were last handed to
// the outbox by an upload pass. A document-store Sync Now queues these instead of the
// whole business every time; the whole pass stays for the first upload and for the cloud
// repair.
//
// The journal is a table of the file, `sync_change_journal` (source, key, a change count),
// fed by temporary triggers of the main connection: they exist only where the journal was
// switched on, and record nothing while records pulled from the cloud are being applied
// (those are not this device's changes). A line of a document records its document.
namespace SyncChangeJournal {

// One record source of the upload passes: its table and the column that names a record in
// the journal (the document id for documents, the row id otherwise).
struct Source
{
    const char* table;
    const char* key;
};
const QList<Source>& sources();

// Puts the triggers on the connection when the file keeps a journal (called at open).
bool attach(QSqlDatabase db);
// Starts keeping the journal in this file; false with nothing changed when it could not.
bool enable(QSqlDatabase db);
bool isEnabled(QSqlDatabase db);

// What the journal holds now, and the change counts read, so that taking it back out
// leaves a change made meanwhile in place.
struct Snapshot
{
    QHash<QString, QSet<QString>> keys; // source table -> record keys
    QList<QPair<QPair<QString, QString>, qint64>> entries; // (source, key) -> count read
    bool isEmpty() const { return entries.isEmpty(); }
};
bool read(QSqlDatabase db, Snapshot* snapshot);
// Removes the entries of the snapshot that have not changed since it was read.
bool consume(QSqlDatabase db, const Snapshot& snapshot);

} // namespace SyncChangeJournal
