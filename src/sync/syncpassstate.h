#pragma once

#include <QString>

class QSqlDatabase;

// Where the document-store passes of a business stand on this database: how far the
// deletion tombstones have been read, and whether the whole business has been uploaded
// once (after which an upload sends only what changed). Kept in the database file, so a
// restored file starts from what it holds, and cleared for the cloud repair, whose next
// Sync Now runs the full passes again.
namespace SyncPassState {

inline constexpr char kTombstonesFrom[] = "tombstones_read_to";
inline constexpr char kWholeUpload[] = "whole_upload_done";

bool ensureTable(QSqlDatabase db);
QString value(QSqlDatabase db, const QString& businessId, const char* name);
bool setValue(QSqlDatabase db, const QString& businessId, const char* name, const QString& value);
// Forgets both, so the next cycle reads every tombstone and uploads the whole business.
bool reset(QSqlDatabase db, const QString& businessId);

} // namespace SyncPassState
