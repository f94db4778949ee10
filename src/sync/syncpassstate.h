#pragma once

#include <QString>

class QSqlDatabase;

// Where the sync passes of a business stand on this database: how far the document
// store's deletion tombstones have been read, whether the whole business has been uploaded
// once (after which an upload sends only what changed), and the business API's one-time
// marks. Kept in the database file, so a
// restored file starts from what it holds, and cleared for the cloud repair, whose next
// Sync Now runs the full passes again.
namespace SyncPassState {

inline constexpr char kTombstonesFrom[] = "tombstones_read_to";
inline constexpr char kWholeUpload[] = "whole_upload_done";
// Business API: the feed brings back none of this device's own records until one pull has
// read it to its end. Set by a first upload, whose records are all this file's own: the
// cloud was empty when it began, so the pull after it reads only what other devices sent.
inline constexpr char kPullSkipsOwn[] = "pull_skips_own";

// Document store: every document this program writes carries the time it was written
// (UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ") in this field, so that a pull reads a collection from
// where its last read reached instead of whole.
inline constexpr char kDocumentStampField[] = "sync_updated_at";
// When every collection was last read whole (documents written by versions that do not
// stamp them are seen by such a read, once a day).
inline constexpr char kCollectionsReadWhole[] = "collections_read_whole_at";
// The stamp a collection's reads have reached: this name with the collection after it.
inline constexpr char kCollectionReadTo[] = "collection_read_to:";

bool ensureTable(QSqlDatabase db);
QString value(QSqlDatabase db, const QString& businessId, const char* name);
bool setValue(QSqlDatabase db, const QString& businessId, const char* name, const QString& value);
QString value(QSqlDatabase db, const QString& businessId, const QString& name);
bool setValue(QSqlDatabase db, const QString& businessId, const QString& name, const QString& value);
// Whether a value of that name was ever kept (an empty one included).
bool has(QSqlDatabase db, const QString& businessId, const QString& name);
// Forgets every mark, so the next cycle reads every tombstone and collection whole and
// uploads the whole business.
bool reset(QSqlDatabase db, const QString& businessId);
// A restored backup is not what the cloud holds of this device: what the device sent after
// the backup was made is in the cloud only. The next pull of every business in the file
// reads the device's own records too, whatever the file noted when it was backed up.
bool readOwnRecordsAgain(QSqlDatabase db);

} // namespace SyncPassState
