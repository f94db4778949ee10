/*
 * Builds a backup package: a snapshot of the live SQLite database, an information record and a
 * manifest go into a temporary folder, are packed into a ZIP with a checksum record, and the ZIP
 * is then read back. createBackupWithValidation runs the whole sequence through writeSnapshotFiles
 * and packAndVerify, then the optional Drive upload, and enters the result in the history last.
 * The snapshot itself comes from VACUUM INTO on one of two connections, with plain file copies
 * used only after the write-ahead log has been found empty. Failures come back as a false return
 * or an outcome value, with the text in m_lastError or in a string the caller supplies.
 */
#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/backuporigin.h"
#include "backup/sha256.h"
#include "backup/writebehindvfs.h"
#include "backup/zipstore.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <thread>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0.0.0"
#endif

namespace {

// Must equal the number of report() calls on a successful run without Drive, or the progress shown
// would not end at its total.
constexpr int kBackupSteps = 8;
// A Drive run reports the upload's start and then one of three results, so the total becomes 8 + 2
// = 10.
constexpr int kDriveSteps = 2;
constexpr int kCopyAttempts = 3;
// A finished archive smaller than this many bytes is deleted and counted as a failure: 1023 fails,
// 1024 passes.
constexpr qint64 kMinPackageSize = 1024;

using BackupMembers::kChecksumMember;
using BackupMembers::kDatabaseMember;
using BackupMembers::kInfoMember;
using BackupMembers::kManifestMember;

// Counted for the backup information record, in this order.
constexpr const char* kSummaryTables[] = {
    "customers", "devices", "jobsheets", "items", "sales", "purchases",
    "suppliers", "technicians", "accounts", "rst_orders", "rst_order_items", "rst_tables",
    "rst_floors", "rst_kots", "rst_reservations", "rst_menu_recipe", "mfg_raw_materials",
    "mfg_stock_ledger",
};

// Joins a helper thread on every way out of the scope that started it.
struct Joined
{
    // A reference, so a thread assigned after this guard was built is joined too. Declare the
    // guard after its thread: it is then destroyed first, and a std::thread destroyed while still
    // joinable ends the program.
    std::thread& thread;
    ~Joined()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Local time to the second, written without a UTC offset.
QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// What can be learned about a file without reading it. copyFileChecked takes one before and one
// after a copy to detect writes made in between.
struct FileState
{
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;

    static FileState of(const QString& path)
    {
        const QFileInfo fi(path);
        // A missing file gets size 0 and an invalid date, so two looks at an absent file compare
        // equal. A write-ahead log that never existed therefore counts as unchanged.
        return {fi.exists(), fi.exists() ? fi.size() : 0, fi.exists() ? fi.lastModified() : QDateTime()};
    }
    bool operator==(const FileState& o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified;
    }
};

} // namespace

// Describes the live database under the signed-in session's business. It uses the shared database
// connection, so it belongs on the thread that owns that connection.
QVariantMap BackupManager::buildBackupInfo() const
{
    const SessionInfo& session = SessionInfo::current();
    return buildBackupInfo(DatabaseManager::instance().database(), session.businessId, session.businessName);
}

// Reads no session: the id and name are passed on empty, leaving describeInto only the connection
// to work from.
QVariantMap BackupManager::buildBackupInfo(const QSqlDatabase& db) const
{
    return buildBackupInfo(db, QString(), QString());
}

QVariantMap BackupManager::buildBackupInfo(const QSqlDatabase& db, const QString& businessId,
                                           const QString& businessName) const
{
    QVariantMap summary;
    for (const char* table : kSummaryTables) {
        // A table that is missing or cannot be read stays at 0 and does not stop the backup, so a
        // 0 in the summary can mean either no rows or no table.
        qlonglong count = 0;
        QSqlQuery q(db);
        // A table name cannot be a bound value in SQL. Splicing it in is acceptable here because
        // the names come only from the fixed list above.
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next())
            count = q.value(0).toLongLong();
        summary.insert(QLatin1String(table), count);
    }

    QVariantMap info;
    info.insert(QStringLiteral("backup_date"), nowIso());
    info.insert(QStringLiteral("backup_type"), QStringLiteral("Full Backup"));
    // A backup names the business it holds (and the shop's name and the outbox's last row,
    // which a restore reads before it replaces anything).
    BackupOrigin::describeInto(&info, db, businessId, businessName);
    info.insert(QStringLiteral("created_by"), QStringLiteral("Admin"));
    info.insert(QStringLiteral("database_version"), BackupMembers::kDatabaseVersion);
    info.insert(QStringLiteral("record_summary"), summary);
    info.insert(QStringLiteral("software_name"), QStringLiteral("ORVANE"));
    info.insert(QStringLiteral("software_version"), QStringLiteral(ORVANE_VERSION));
    return info;
}

// dbSize is the size of the snapshot, not of the live file; the two can differ because VACUUM
// leaves out free pages.
QVariantMap BackupManager::buildManifest(qint64 dbSize) const
{
    QVariantMap manifest;
    manifest.insert(QStringLiteral("created_at"), nowIso());
    manifest.insert(QStringLiteral("database_size"), dbSize);
    // The checksum member is not listed, because packDatabase creates it later, once the database
    // has been hashed.
    manifest.insert(QStringLiteral("files"), QStringList{kDatabaseMember, kInfoMember, kManifestMember});
    manifest.insert(QStringLiteral("format_version"), 1);
    return manifest;
}

// Runs the ordinary backup with m_migrationBackup raised. That sends the package to the safety
// folder under a PreMigration name and skips Drive, the history, pruning and the success signal; a
// failure is still signalled through backupFinished.
BackupManager::BackupEntry BackupManager::createMigrationBackup()
{
    struct Flag
    {
        bool& f;
        // The flag drops in the destructor, so no early return can leave later ordinary backups in
        // migration mode.
        explicit Flag(bool& flag) : f(flag) { f = true; }
        ~Flag() { f = false; }
    } flag(m_migrationBackup);
    return createBackupWithValidation(false);
}

// Fills the work folder with the three files to be packed. On false, failedStep points to a string
// literal naming the step; it is left untouched on success. Only the database step puts its own
// text in m_lastError, so the caller words the other two.
bool BackupManager::writeSnapshotFiles(const QString& work, const QVariantMap& info, SnapshotFiles* files,
                                       const char** failedStep)
{
    const QDir dir(work);
    files->snapshot = dir.filePath(kDatabaseMember);
    files->info = dir.filePath(kInfoMember);
    files->manifest = dir.filePath(kManifestMember);
    if (!copyDatabaseToWithFallback(files->snapshot)) {
        *failedStep = "database";
        return false;
    }
    if (!writeJsonFile(files->info, info)) {
        *failedStep = "info";
        return false;
    }
    // The manifest is written last because it records the finished snapshot's size.
    if (!writeJsonFile(files->manifest, buildManifest(QFileInfo(files->snapshot).size()))) {
        *failedStep = "manifest";
        return false;
    }
    return true;
}

// Packs the files while SQLite checks the same snapshot on a second thread, then reads the package
// back. The packed callback runs on the calling thread once both packing and checking are over, so
// it may delete the snapshot. It is not called when packing fails.
BackupManager::PackOutcome BackupManager::packAndVerify(const QString& zipPath, const SnapshotFiles& files,
                                                        const std::function<void()>& packed)
{
    // SQLite's checks of the snapshot read it while it is being packed. The read-back proves
    // that the package holds the very bytes packed (and hashed into the checksum record), so
    // what SQLite found holds for the package's database too, without extracting a second
    // copy to check. The snapshot is the live database itself, so its triggers and views
    // are the program's own and need no comparison.
    bool snapshotOk = false;
    // The checker gets its own string because packDatabase may be setting m_lastError on this
    // thread at the same moment.
    QString snapshotError;
    std::thread checker([&] { snapshotOk = checkExtractedDatabase(files.snapshot, &snapshotError, nullptr); });
    // Covers the early return below. The thread writes to snapshotOk and snapshotError, so both
    // are declared above it and outlive it.
    const Joined checkerJoined{checker};
    PackRecord record;
    if (!packDatabase(zipPath, files.snapshot, files.info, files.manifest, &record))
        return PackOutcome::PackFailed;
    // Must come before snapshotOk is read and before packed() runs, since the checker still has
    // the snapshot file open until it ends.
    checker.join();
    if (packed)
        packed();
    if (!snapshotOk)
        m_lastError = snapshotError;
    // A bad snapshot skips the read-back, which keeps the checker's message in m_lastError. Either
    // failure deletes the package, so no unverified file stays in the backup folder.
    if (!snapshotOk || !readBackWrittenPackage(zipPath, record)) {
        QFile::remove(zipPath);
        return PackOutcome::NotVerified;
    }
    return PackOutcome::Verified;
}

// Returns the finished entry, or one with status "Failed" and the reason in m_lastError. A Drive
// problem is not a failure: the entry then comes back as "Pending".
BackupManager::BackupEntry BackupManager::createBackupWithValidation(bool includeDrive)
{
    // One backup at a time: one being made on the worker is finished (its history row
    // written) before this one starts.
    joinAutoBackup();
    deliverBackgroundResult(false);
    // Raised only after the background run has been joined and its result delivered, and lowered
    // on every return.
    struct ForegroundFlag
    {
        bool& f;
        explicit ForegroundFlag(bool& flag) : f(flag) { f = true; }
        ~ForegroundFlag() { f = false; }
    } foreground(m_inForeground);
    BackupEntry entry;
    // Being disconnected does not clear this. The Drive steps are still counted and reported, and
    // the copy is marked as pending.
    const bool driveStep = !m_migrationBackup && includeDrive && m_settings.driveEnabled;
    const int total = kBackupSteps + (driveStep ? kDriveSteps : 0);
    int step = 0;
    // Every call advances the step counter, so adding or removing one on the success path means
    // changing kBackupSteps or kDriveSteps as well.
    auto report = [&](const QString& text, bool error = false) {
        ++step;
        qDebug().noquote() << QStringLiteral("[%1/%2] %3").arg(step).arg(total).arg(text);
        emit progressChanged(step, total, text);
        if (error)
            qCritical().noquote() << "BACKUP ERROR:" << text;
    };
    // Set m_lastError before calling this, as it is what backupFinished carries; the text argument
    // is only the progress line. The returned entry is a copy.
    auto fail = [&](const QString& text) {
        report(text, true);
        entry.status = QStringLiteral("Failed");
        emit backupFinished(false, m_lastError);
        return entry;
    };

    report(QStringLiteral("🔄 Preparing backup environment..."));
    if (!ensureDirs()) {
        m_lastError = QStringLiteral("Cannot initialize backup directories");
        return fail(QStringLiteral("✗ Directory initialization failed"));
    }

    report(QStringLiteral("📂 Creating temporary workspace..."));
    // A private, uniquely named folder: nothing of the snapshot is ever written under a
    // guessable name in the shared temporary folder.
    QTemporaryDir workspace(QDir::tempPath() + QStringLiteral("/kvbackup_XXXXXX"));
    if (!workspace.isValid()) {
        m_lastError = QStringLiteral("Cannot create temporary directory");
        return fail(QStringLiteral("✗ Temp directory creation failed"));
    }

    report(QStringLiteral("💾 Backing up database (this may take a moment)..."));
    SnapshotFiles files;
    const char* failedStep = nullptr;
    // The row counts are read from the live database just before the snapshot is taken, not from
    // the snapshot.
    const QVariantMap info = buildBackupInfo();
    if (!writeSnapshotFiles(workspace.path(), info, &files, &failedStep)) {
        // copyDatabaseToWithFallback has already put the precise reason in m_lastError, so it is
        // passed on unchanged.
        if (qstrcmp(failedStep, "database") == 0)
            return fail(QStringLiteral("✗ Database backup failed"));
        // The snapshot did succeed here, so this step is reported first and the failure that
        // follows keeps its place in the numbering.
        report(QStringLiteral("📝 Collecting backup information..."));
        if (qstrcmp(failedStep, "info") == 0) {
            m_lastError = QStringLiteral("Failed to create info file");
            return fail(QStringLiteral("✗ Failed to create info file"));
        }
        m_lastError = QStringLiteral("Failed to create manifest");
        return fail(QStringLiteral("✗ Failed to create manifest"));
    }
    report(QStringLiteral("📝 Collecting backup information..."));

    report(QStringLiteral("📦 Packaging backup..."));
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = m_migrationBackup ? safetyBackupDir() : localBackupDir();
    QString name =
        m_migrationBackup
            ? QStringLiteral("PreMigration_%1.zip").arg(now.toString(QStringLiteral("yyyy-MM-dd_HHmmss_zzz")))
            : makeBackupFileName();
    // Two runs within one second would share a name; a new package never replaces (or,
    // failing verification, deletes) an earlier one.
    const QString stem = name.chopped(4);
    // If X.zip exists the next names tried are X_2.zip, then X_3.zip, until one is free.
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    const QString zipPath = QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
    // Freeing the snapshot's space takes a while; it overlaps the read-back.
    std::thread remover;
    // The remover is still empty here and is assigned inside the callback. Both are declared after
    // workspace, so the join happens before workspace is destroyed and the thread never works on a
    // dead object.
    const Joined removerJoined{remover};
    const PackOutcome outcome = packAndVerify(zipPath, files, [&] {
        report(QStringLiteral("🧹 Cleaning up..."));
        // Started only after the checker has finished with the snapshot. If packing fails this
        // never runs, and the QTemporaryDir destructor removes the folder instead.
        remover = std::thread([&] { workspace.remove(); });
        // A package that does not read back is no backup: it is discarded and the run
        // fails, so it is never counted (or pruned against) as a good one.
        report(QStringLiteral("✓ Verifying backup integrity..."));
    });
    if (outcome == PackOutcome::PackFailed)
        return fail(QStringLiteral("✗ Packaging failed"));
    if (outcome == PackOutcome::NotVerified) {
        qWarning().noquote() << "Verification warning:" << m_lastError;
        // Wraps the detail left by the snapshot check or the read-back, so the signal says both
        // what failed and why.
        m_lastError = QStringLiteral("Backup verification failed: %1").arg(m_lastError);
        return fail(QStringLiteral("✗ Backup verification failed"));
    }

    bool drivePending = false;
    QString driveFileId;
    if (driveStep) {
        report(QStringLiteral("☁️ Uploading to Google Drive..."));
        // A copy that could not be made stays owed; the entry says so instead of claiming
        // an upload, and the local backup counts all the same.
        if (!isDriveConnected()) {
            drivePending = true;
            report(QStringLiteral("⏳ Google Drive not connected (pending)"));
        } else if (uploadToDrive(zipPath, &driveFileId)) {
            report(QStringLiteral("✓ Cloud backup uploaded"));
        } else {
            drivePending = true;
            report(QStringLiteral("⚠️ Cloud upload pending"));
        }
    }

    // The id is the file name without ".zip", so it is as unique within the folder as the name
    // chosen above.
    entry.id = QFileInfo(zipPath).completeBaseName();
    entry.fileName = name;
    entry.localPath = zipPath;
    entry.createdAt = QDateTime::currentDateTime();
    entry.sizeBytes = QFileInfo(zipPath).size();
    entry.driveFileId = driveFileId;
    // A file id is filled in only by a successful upload, so a pending copy is listed as "Local".
    entry.location = driveFileId.isEmpty() ? QStringLiteral("Local") : QStringLiteral("Local + Google Drive");
    entry.status = drivePending ? QStringLiteral("Pending") : QStringLiteral("Verified");
    entry.softwareVersion = info.value(QStringLiteral("software_version")).toString();
    entry.databaseVersion = info.value(QStringLiteral("database_version")).toString();
    entry.createdBy = info.value(QStringLiteral("created_by")).toString();
    entry.backupType = QStringLiteral("Full Backup");
    entry.businessId = BackupOrigin::namedBusiness(info.value(QLatin1String(BackupOrigin::kBusinessId)).toString());
    entry.recordSummary = info.value(QStringLiteral("record_summary")).toMap();
    // Refers to the local package, which has passed both checks by now, even when the status is
    // "Pending" for Drive.
    entry.verified = true;

    // A backup missing from the list is not reported as done. The package itself is sound
    // and stays where it is, so it can still be restored from its file.
    if (!m_migrationBackup && !recordHistory(entry)) {
        // The right-hand side is built before the assignment, so the reason left by recordHistory
        // ends up inside the longer message.
        m_lastError = QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
                          .arg(QDir::toNativeSeparators(zipPath), m_lastError);
        // Clears the path, id and verified mark so the caller cannot take the result for a listed
        // backup; fail() then sets the status.
        entry = BackupEntry();
        return fail(QStringLiteral("✗ Backup list not updated"));
    }
    report(QStringLiteral("✅ Backup completed successfully"));
    if (!m_migrationBackup) {
        // Pruning runs after the new entry is recorded, for this entry's business, and the list is
        // written again only when pruning reports a change.
        if (pruneHistoryList(entry.businessId))
            saveHistory();
        emit backupFinished(true, QStringLiteral("Backup completed successfully."));
    }
    return entry;
}

// Takes a snapshot through a read-only connection of its own, without using the shared one. A Qt
// connection may be used only in the thread that opened it, so a worker must call this with a name
// not in use elsewhere. On false, error holds the reason.
bool BackupManager::snapshotApart(const QString& livePath, const QString& connection, const QString& destPath,
                                  QString* error)
{
    bool ok = false;
    {
        QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // The snapshot is written behind (see WriteBehind): two gigabytes left to the
        // system's write-back held the window's own reads of the file for a second.
        if (const char* vfs = WriteBehind::sqliteVfsName()) {
            // The VFS can be named only in a URI, hence QSQLITE_OPEN_URI below. Full encoding
            // keeps special characters in the path out of the query part: a folder "a?b" becomes
            // "a%3Fb", and only the last "?" starts the parameters.
            side.setDatabaseName(QUrl::fromLocalFile(livePath).toString(QUrl::FullyEncoded) + QStringLiteral("?vfs=")
                                 + QLatin1String(vfs));
            side.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            side.setDatabaseName(livePath);
            // Waits up to five seconds for a lock held by another connection before giving up.
            side.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (side.open()) {
            ok = snapshotWithVacuum(side, destPath, error);
            side.close();
        } else {
            *error = side.lastError().text();
        }
    }
    // Outside the block on purpose: the QSqlDatabase handle must be gone first, or Qt warns that
    // the connection is still in use.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Builds the information record from the finished snapshot, so the row counts match the data in
// that file even if the live database has moved on. The business comes in as arguments, so no
// session is read here.
bool BackupManager::snapshotInfo(const QString& snapshot, const QString& connection, const QString& businessId,
                                 const QString& businessName, QVariantMap* info, QString* error)
{
    bool ok = false;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        copy.setDatabaseName(snapshot);
        copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (copy.open()) {
            *info = buildBackupInfo(copy, businessId, businessName);
            copy.close();
            ok = true;
        } else {
            *error = copy.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The handle is passed by value but still refers to the caller's open connection. A read-only
// connection is enough, because VACUUM INTO writes only to the new file. On a failed statement or
// an empty result, destPath is removed so that a fallback starts clean.
bool BackupManager::snapshotWithVacuum(QSqlDatabase db, const QString& destPath, QString* error)
{
    // VACUUM INTO refuses a target that already exists and is not empty.
    QFile::remove(destPath);
    QSqlQuery q(db);
    // The target goes in as a bound value, never spliced into the statement.
    if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
        *error = q.lastError().text();
        return false;
    }
    q.addBindValue(destPath);
    if (!q.exec()) {
        *error = q.lastError().text();
        QFile::remove(destPath);
        return false;
    }
    // A statement that reported success is still checked by its result: a missing or zero-byte
    // file counts as a failure.
    const QFileInfo fi(destPath);
    if (!fi.exists() || fi.size() <= 0) {
        *error = QStringLiteral("the snapshot came out empty");
        QFile::remove(destPath);
        return false;
    }
    return true;
}

// A copy of the database file holds every committed row only when nothing committed
// waits in the write-ahead log and no other program is half-way through a write.
bool BackupManager::walIsEmpty(QString* reason) const
{
    DatabaseManager& dm = DatabaseManager::instance();
    {
        // On success TRUNCATE moves all commits into the main file and cuts the log to zero bytes.
        // A failure is only logged, since the file sizes checked below decide. The block ends the
        // query before those checks.
        QSqlQuery q(dm.database());
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            qWarning().noquote() << "WAL checkpoint failed:" << q.lastError().text();
    }
    const QString path = dm.databasePath();
    const QFileInfo wal(path + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0) {
        *reason = QStringLiteral("the write-ahead log still holds %1 bytes").arg(wal.size());
        return false;
    }
    // A rollback journal with content means a write transaction is open or was cut short, so the
    // main file may hold half of it.
    const QFileInfo journal(path + QStringLiteral("-journal"));
    if (journal.exists() && journal.size() > 0) {
        *reason = QStringLiteral("another program is writing to the database");
        return false;
    }
    return true;
}

// Copies the main database file byte for byte and accepts the copy only if neither that file nor
// its log changed meanwhile. With atomic set it writes through QSaveFile, otherwise it uses
// QFile::copy. It never looks inside the log, so callers must first know that walIsEmpty holds.
bool BackupManager::copyFileChecked(const QString& destPath, bool atomic, QString* error)
{
    const QString source = DatabaseManager::instance().databasePath();
    const QString walPath = source + QStringLiteral("-wal");
    const FileState before = FileState::of(source);
    const FileState walBefore = FileState::of(walPath);

    if (atomic) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot open source database file.");
            return false;
        }
        // Writes to a temporary file and takes the target's name only on commit(). Returning
        // without a commit discards the partial data.
        QSaveFile out(destPath);
        if (!out.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("Cannot open destination file for writing.");
            return false;
        }
        // Keeps memory use fixed whatever the database size: a 600 KiB file goes through as 256,
        // 256 and 88 KiB.
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        qint64 copied = 0;
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            // The end of the file and a read error both stop the loop here; comparing the copied
            // total with the starting size tells them apart.
            if (n <= 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                break;
            copied += n;
        }
        if (copied != before.size) {
            out.cancelWriting();
            *error = QStringLiteral("Failed to write all database data.");
            return false;
        }
        if (!out.commit()) {
            *error = QStringLiteral("Failed to commit backup file.");
            return false;
        }
    } else {
        // QFile::copy does not overwrite, so a leftover from an earlier attempt would make every
        // retry fail.
        QFile::remove(destPath);
        if (!QFile::copy(source, destPath)) {
            *error = QStringLiteral("Cannot copy the database file.");
            return false;
        }
    }

    // Anything written meanwhile may have landed half in the copy.
    if (!(FileState::of(source) == before) || !(FileState::of(walPath) == walBefore)) {
        *error = QStringLiteral("The database changed while it was being copied.");
        QFile::remove(destPath);
        return false;
    }
    const qint64 size = QFileInfo(destPath).size();
    if (size <= 0 || size != before.size) {
        *error = QStringLiteral("The database copy is incomplete.");
        QFile::remove(destPath);
        return false;
    }
    return true;
}

// Tries the methods from most to least dependable: VACUUM INTO on the main connection, the same on
// a separate one, up to three file copies, then one QSaveFile copy. The first success returns
// true. On false, m_lastError holds the reason.
bool BackupManager::copyDatabaseToWithFallback(const QString& destPath)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    if (!db.isValid() || !db.isOpen()) {
        m_lastError = QStringLiteral("Database is not open.");
        return false;
    }
    const QString folder = QFileInfo(destPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_lastError = QStringLiteral("Cannot create destination directory: %1").arg(folder);
        return false;
    }

    qInfo() << "[Backup] Strategy 1: WAL Checkpoint + VACUUM INTO";
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)")))
            qWarning().noquote() << "WAL checkpoint failed:" << q.lastError().text();
    }
    // SQLite writes the snapshot from the connection's own view, which includes every
    // commit still in the write-ahead log.
    QString vacuumError;
    if (snapshotWithVacuum(db, destPath, &vacuumError)) {
        qInfo() << "✓ Database backed up via VACUUM INTO:" << QFileInfo(destPath).size() << "bytes";
        return true;
    }
    qWarning().noquote() << "VACUUM INTO failed:" << vacuumError;

    // The main connection refuses VACUUM while it has a transaction or a statement of
    // its own running; a separate read-only connection still sees every committed row.
    {
        static int serial = 0;
        // A new number for each call, because addDatabase replaces an existing connection of the
        // same name.
        const QString name = QStringLiteral("BackupSnapshot_%1").arg(++serial);
        bool done = false;
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            side.setDatabaseName(dm.databasePath());
            side.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
            QString sideError;
            if (side.open()) {
                done = snapshotWithVacuum(side, destPath, &sideError);
                side.close();
            } else {
                sideError = side.lastError().text();
            }
            if (!done)
                qWarning().noquote() << "VACUUM INTO on a separate connection failed:" << sideError;
        }
        QSqlDatabase::removeDatabase(name);
        if (done) {
            qInfo() << "✓ Database backed up via VACUUM INTO on a separate connection:"
                    << QFileInfo(destPath).size() << "bytes";
            return true;
        }
    }

    // The file copies below see only the main database file, so they run only when it
    // holds everything.
    QString reason;
    // The reason is worded as a clause because it is set in the middle of the sentence below,
    // after "and".
    if (!walIsEmpty(&reason)) {
        m_lastError = QStringLiteral("The database could not be copied safely: the snapshot failed (%1) and %2, "
                                     "so a file copy would miss saved changes. Close other programs that use "
                                     "the database and try again.")
                          .arg(vacuumError, reason);
        return false;
    }

    qInfo() << "[Backup] Strategy 2: Direct file copy with retry";
    QString copyError;
    // Three tries with half a second between them and none after the last, so waiting adds at most
    // one second. Each failed try removes its partial copy.
    for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
        if (copyFileChecked(destPath, false, &copyError)) {
            qInfo() << "✓ Database backed up via copy (attempt" << attempt
                    << "):" << QFileInfo(destPath).size() << "bytes";
            return true;
        }
        QFile::remove(destPath);
        if (attempt < kCopyAttempts) {
            qWarning() << "Copy failed, attempt" << attempt << "- retrying...";
            QThread::msleep(500);
        }
    }

    qInfo() << "[Backup] Strategy 3: Atomic write with QSaveFile";
    // The last method gets a single try, and its error is the one reported.
    if (!copyFileChecked(destPath, true, &copyError)) {
        m_lastError = copyError;
        return false;
    }
    qInfo() << "✓ Database backed up via QSaveFile:" << QFileInfo(destPath).size() << "bytes";
    return true;
}

// For callers that need only the package: the hash and member list are dropped, and the result
// covers packing alone, not the read-back that packAndVerify does.
bool BackupManager::createZipPackageWithVerification(const QString& zipPath, const QString& dbPath,
                                                     const QString& infoPath, const QString& manifestPath)
{
    PackRecord record;
    return packDatabase(zipPath, dbPath, infoPath, manifestPath, &record);
}

// Writes the package and fills record with the database hash and the members written, which the
// read-back compares against. The inputs are checked first, so a missing file gets a message of
// its own before any archive is created.
bool BackupManager::packDatabase(const QString& zipPath, const QString& dbPath, const QString& infoPath,
                                 const QString& manifestPath, PackRecord* record, QString* errorOut)
{
    // Passing errorOut keeps m_lastError untouched, which matters when this runs on another
    // thread.
    QString& err = errorOut ? *errorOut : m_lastError;
    const QFileInfo dbInfo(dbPath);
    if (!dbInfo.exists()) {
        err = QStringLiteral("Database file not found: %1").arg(dbPath);
        return false;
    }
    if (dbInfo.size() == 0) {
        err = QStringLiteral("Database file is empty: %1").arg(dbPath);
        return false;
    }
    if (!QFileInfo::exists(infoPath)) {
        err = QStringLiteral("Info file not found: %1").arg(infoPath);
        return false;
    }
    if (!QFileInfo::exists(manifestPath)) {
        err = QStringLiteral("Manifest file not found: %1").arg(manifestPath);
        return false;
    }
    // Opens and at once closes the file, to tell an unreadable database from a later ZIP error.
    if (!QFile(dbPath).open(QIODevice::ReadOnly)) {
        err = QStringLiteral("Failed to load database for packaging.");
        return false;
    }

    auto load = [](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning() << "Cannot load file:" << path;
            return QByteArray();
        }
        const QByteArray bytes = f.readAll();
        qDebug() << "  Loaded:" << path << "(" << bytes.size() << "bytes)";
        return bytes;
    };
    const QByteArray infoBytes = load(infoPath);
    const QByteArray manifestBytes = load(manifestPath);

    // The database is streamed into the archive; its SHA-256 is taken on the way.
    ZipStore::Writer writer;
    Sha256 sha;
    sha.runInBackground();
    auto packFailed = [&]() {
        const QString detail = writer.errorString();
        err = QStringLiteral("Failed to write ZIP package.");
        if (!detail.isEmpty())
            err += QLatin1Char(' ') + detail;
        return false;
    };
    // The chain stops at the first failure, and the writer's own error text is then added to the
    // message.
    if (!writer.open(zipPath) || !writer.addFile(kDatabaseMember, dbPath, &sha)
        || !writer.addBytes(kInfoMember, infoBytes) || !writer.addBytes(kManifestMember, manifestBytes))
        return packFailed();

    // The hash is complete only once addFile has streamed the whole database, so the checksum
    // record has to be the last member added.
    record->databaseSha256 = sha.result();
    QJsonObject checksum;
    checksum.insert(QStringLiteral("database_sha256"), QString::fromLatin1(record->databaseSha256.toHex()));
    checksum.insert(QStringLiteral("created_at"), nowIso());
    if (!writer.addBytes(kChecksumMember, QJsonDocument(checksum).toJson(QJsonDocument::Indented))
        || !writer.finish())
        return packFailed();
    // Taken after finish(), when every member including the checksum has been written.
    record->members = writer.written();

    const QFileInfo zip(zipPath);
    if (!zip.exists()) {
        err = QStringLiteral("ZIP file was not created.");
        return false;
    }
    if (zip.size() < kMinPackageSize) {
        QFile::remove(zipPath);
        err = QStringLiteral("ZIP file is too small (possibly corrupted).");
        return false;
    }
    qInfo() << "✓ ZIP package created:" << zipPath << "(" << zip.size() << "bytes)";
    return true;
}
