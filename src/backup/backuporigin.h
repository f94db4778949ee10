#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Whose data a backup package holds and what its restore takes off this device: the
// business its description names, the shop its database names, and the mark of its outbox
// that says which of this device's unsent changes it holds. Internal to src/backup;
// everything here touches no member of the service, so a worker may run it.
namespace BackupOrigin {

// Keys of the backup information record.
inline constexpr const char* kBusinessId = "business_id";
inline constexpr const char* kBusinessName = "business_name";
inline constexpr const char* kShopName = "shop_name";
inline constexpr const char* kOutboxLastId = "outbox_last_id";
inline constexpr const char* kOutboxLastRow = "outbox_last_row";
// What an older version wrote for every backup, whatever business it held.
inline constexpr const char* kNoBusiness = "default";

// The business an id names; empty for none (blank, or the placeholder of a file that was
// never a business's own).
QString namedBusiness(const QString& id);

// The shop's own name a database file holds: the business's, else a branch's; empty when
// it holds only the name a new file starts with.
QString storedShopName(const QSqlDatabase& db);

// The same of the database file at `path`, read on a read-only connection of its own.
QString storedShopNameOf(const QString& path);

// Whether the file at `path` can be a package at all: a bare database file, or an archive
// whose members can be listed. Read from its head and its directory only.
bool mayBePackage(const QString& path);

// The newest row of the outbox as it stands in `db`: its id and its outbox id (0 and empty
// when the outbox is empty). False when it cannot be read.
bool outboxMark(const QSqlDatabase& db, qlonglong* lastId, QString* lastRow);

// Writes the business, the shop's name and the outbox mark of `db` into a description.
void describeInto(QVariantMap* info, const QSqlDatabase& db, const QString& businessId, const QString& businessName);

// Changes made on the device of the live file (its outbox rows not yet sent) that a package
// whose description carries the outbox mark does not hold: those after the mark, when the
// live file still holds the package's last row (the package was taken of this very file).
// -1 when the mark cannot say (no mark, or a file that went another way since).
qint64 unsentAfterMark(const QSqlDatabase& live, const QVariantMap& info);

// The same counted row by row against the package's unpacked database: every unsent row
// of the live file at `livePath` that the database at `packageDb` does not hold. Each on a
// read-only connection of its own. -1 when either cannot be read.
qint64 unsentNotIn(const QString& livePath, const QString& packageDb);

// Unsent rows of the outbox in `db` (pending or failed); -1 when unreadable.
qint64 unsentCount(const QSqlDatabase& db);

// The description ("backup-info.json") of a package, read alone from its archive; empty for
// a bare database file, a package without one, or a file that is no archive.
QVariantMap packageDescription(const QString& path);

// The name a description gives its business: the business's own, else the shop's.
QString describedName(const QVariantMap& info);

// Why a package of business `theirs` may not be restored into business `ours`; empty when
// it may (either names none, or both the same).
QString refusal(const QString& theirs, const QString& theirName, const QString& ours, const QString& ourName);

} // namespace BackupOrigin
