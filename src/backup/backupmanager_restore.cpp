#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/backuporigin.h"
#include "backup/writebehindvfs.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/reports/reportconnections.h"
#include "data/schema/keptsumsvouch.h"
#include "data/schema/schemamarkers.h"
#include "data/walcheckpointer.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/writehold.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <sqlite3.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <thread>

namespace {

using BackupMembers::kDatabaseMember;
using BackupMembers::kInfoMember;
using BackupMembers::kManifestMember;

constexpr int kRestoreSteps = 7;
constexpr qint64 kMinImportSize = 100;
// How long after the cached pages go the swap starts: a moment for the window in between.
constexpr int kSwapAfterReleaseMs = 10;

// A name in `folder` that no file holds yet: `stem` + ".zip", else with "_2", "_3", ...
QString freshPackagePath(const QString& folder, const QString& stem)
{
    QString name = stem + QStringLiteral(".zip");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

// The markers the schema steps write into `settings`, as each step declared them: a file
// whose marker is beyond the one this program's step reaches was made by a later program.
QHash<QString, qlonglong> schemaPhaseMarkers(QSqlDatabase db)
{
    QHash<QString, qlonglong> markers;
    const QHash<QString, int> declared = SchemaMarkers::declared();
    if (declared.isEmpty())
        return markers;
    QSqlQuery q(db);
    QStringList places;
    for (qsizetype i = 0; i < declared.size(); ++i)
        places << QStringLiteral("?");
    if (!q.prepare(QStringLiteral("SELECT key, value FROM settings WHERE key IN (%1)").arg(places.join(QLatin1Char(',')))))
        return markers;
    for (auto it = declared.cbegin(); it != declared.cend(); ++it)
        q.addBindValue(it.key());
    if (!q.exec())
        return markers;
    while (q.next()) {
        bool ok = false;
        const qlonglong value = q.value(1).toString().trimmed().toLongLong(&ok);
        if (ok)
            markers.insert(q.value(0).toString(), value);
    }
    return markers;
}

// How far this program takes each marker: its step's version, or the live file's marker
// where that is further (then the file is this program's own doing all the same).
QHash<QString, qlonglong> thisProgramsMarkers(QSqlDatabase live)
{
    QHash<QString, qlonglong> markers = schemaPhaseMarkers(live);
    const QHash<QString, int> declared = SchemaMarkers::declared();
    for (auto it = declared.cbegin(); it != declared.cend(); ++it)
        markers[it.key()] = std::max<qlonglong>(markers.value(it.key()), it.value());
    return markers;
}

// Why a package from a later program must not be restored (empty when it may): its
// description says a later database version, or one of its schema markers is beyond the
// live file's, which this program brought as far as it goes. Restored, its steps would
// pass for done and the later columns and rules would be dropped or misread.
// `ours` are this program's markers (the live file's where further), read on the interface
// thread: this may run on a worker.
QString newerPackageRefusal(const QMap<QString, QByteArray>& files, const QString& databasePath,
                            const QHash<QString, qlonglong>& ours)
{
    const QVariantMap info = QJsonDocument::fromJson(files.value(kInfoMember)).object().toVariantMap();
    const QString theirProgram = info.value(QStringLiteral("software_version")).toString();
    const QString theirDatabase = info.value(QStringLiteral("database_version")).toString();
    bool newer = theirDatabase.toLongLong() > BackupMembers::kDatabaseVersion.toLongLong();
    QString theirMarker;
    if (!newer) {
        // One connection name per thread: an import's worker and a restore may check at once.
        const QString connection = QStringLiteral("restore_version_check_%1")
                                       .arg(quintptr(QThread::currentThreadId()));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            db.setDatabaseName(databasePath);
            if (db.open()) {
                const QHash<QString, qlonglong> theirs = schemaPhaseMarkers(db);
                for (auto it = theirs.cbegin(); it != theirs.cend() && !newer; ++it) {
                    if (ours.contains(it.key()) && it.value() > ours.value(it.key())) {
                        newer = true;
                        theirMarker = QStringLiteral(" (%1 %2, this program's %3)")
                                          .arg(it.key())
                                          .arg(it.value())
                                          .arg(ours.value(it.key()));
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    if (!newer)
        return {};
    return QStringLiteral("This backup was made by a newer version of ORVANE (version %1, database version %2%3). "
                          "This program is version %4 with database version %5 and cannot restore it. Update ORVANE, "
                          "then restore the backup.")
        .arg(theirProgram.isEmpty() ? QStringLiteral("unknown") : theirProgram,
             theirDatabase.isEmpty() ? QStringLiteral("unknown") : theirDatabase, theirMarker,
             QStringLiteral(ORVANE_VERSION), BackupMembers::kDatabaseVersion);
}

// The copy is put in write-ahead log mode before it goes in place, as the open after the
// swap puts it (the mode is kept in the file's header): that open then finds the mode set,
// instead of switching it in a commit that waits for the disk on the window's thread.
// False when it could not be switched (the open switches it then).
bool switchToWriteAheadLog(const QString& path)
{
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("RestoreLogMode_%1").arg(serial.fetchAndAddRelaxed(1));
    bool switched = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            switched = q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next()
                       && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return switched;
}

// What the swap's close would wait for on the window's thread ends here first: the report
// reads' connections and the checkpointer's thread close, and the log is copied into the
// file. Every writer is held, so the swap's own checkpoint finds little or nothing left.
void windDownBeforeSwap(const QString& live)
{
    ReportConnections::closeAll();
    AutoCheckpointHold::windDown();
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("RestoreCheckpoint_%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(live);
        // A read of the window's still open waits a little; the swap copies what is left.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// The main connection's cached pages are handed back (each a block of its own to free),
// and so is its parsed schema (every table, index and trigger of the shop, a great many small
// blocks), and the freed memory gathered up, so that closing the connection frees little.
// Nothing reads through the connection before the swap closes it; a read that did would
// only have SQLite parse the schema again first.
void releaseCachedPages()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    if (db.isValid() && db.isOpen()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA shrink_memory"));
        q.finish();
        q.exec(QStringLiteral("PRAGMA writable_schema = RESET"));
        q.finish();
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// What one restore carries from step to step, on its worker and on this object's thread.
// It is made and ended on this object's thread: the hold on every writer lasts as long.
struct BackupManager::RestoreRun
{
    QString package;
    QString live;
    // Read of the live database on its own connection's thread, before the worker starts.
    QHash<QString, qlonglong> markers;
    QHash<QString, QString> known;
    QString safetyDir;
    QString tempDir;
    // The business this device is signed in to (empty: none) and its name.
    QString businessId;
    QString businessName;
    // This device's unsent changes the restored package does not hold.
    qint64 unsentLost = -1;
    bool dirsReady = false;
    bool apart = false;
    quint64 generation = 0;
    int step = 0;
    // The unpacked package and the safety snapshot: each a whole shop's file.
    std::unique_ptr<QTemporaryDir> workspace;
    std::unique_ptr<QTemporaryDir> safetyWork;
    QString safety;
    QString error;
    bool intact = false;
    // The kept sums of the copy put in place, checked on the worker.
    KeptSumsVouch::Checked sums;
    WriteHold::Scope hold;
    std::optional<RestoreFiles::ActiveScope> restoring;
};

std::shared_ptr<BackupManager::RestoreRun> BackupManager::beginRestore(const QString& backupFilePath, bool apart)
{
    auto run = std::make_shared<RestoreRun>();
    DatabaseManager& dm = DatabaseManager::instance();
    run->package = backupFilePath;
    run->live = dm.databasePath();
    run->markers = thisProgramsMarkers(dm.database());
    run->known = knownSchemaObjects();
    run->dirsReady = ensureDirs();
    run->safetyDir = safetyBackupDir();
    run->tempDir = QDir::tempPath();
    run->businessId = SessionInfo::current().businessId;
    run->businessName = thisBusinessName();
    run->apart = apart;
    run->generation = m_autoGeneration;
    return run;
}

void BackupManager::restoreProgress(RestoreRun& run, const QString& text)
{
    run.step = qMin(run.step + 1, kRestoreSteps);
    const int step = run.step;
    // The swap of a restore on its worker is told on the next turn of the event loop, once
    // the window answers again: drawn at once, its text would only hold the swap up (the
    // window shows nothing new before the swap ends either way).
    if (QThread::currentThread() == thread() && !run.apart) {
        emit progressChanged(step, kRestoreSteps, text);
    } else {
        QMetaObject::invokeMethod(
            this,
            [this, step, text, generation = run.generation] {
                if (generation == m_autoGeneration)
                    emit progressChanged(step, kRestoreSteps, text);
            },
            Qt::QueuedConnection);
    }
    RestoreFiles::passStep();
}

// A verified package of the current data, taken before anything of it is touched: a
// snapshot on a read-only connection of its own (every writer is held meanwhile), its
// counts read from the snapshot, packed while SQLite checks it, then read back. Touches no
// member, so the restore's worker runs it.
bool BackupManager::takeSafetyPackage(RestoreRun& run, QString* error)
{
    if (!run.dirsReady) {
        *error = QStringLiteral("Cannot initialize backup directories");
        return false;
    }
    run.safetyWork = std::make_unique<QTemporaryDir>(run.tempDir + QStringLiteral("/kvsafety_XXXXXX"));
    const QTemporaryDir& work = *run.safetyWork;
    if (!work.isValid()) {
        *error = QStringLiteral("Cannot create temporary directory");
        return false;
    }
    const QDir dir(work.path());
    const QString snapshot = dir.filePath(kDatabaseMember);
    const QString infoPath = dir.filePath(kInfoMember);
    const QString manifestPath = dir.filePath(kManifestMember);
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("RestoreSafety_%1").arg(serial.fetchAndAddRelaxed(1));
    QString copyError;
    QVariantMap info;
    if (!snapshotApart(run.live, connection, snapshot, &copyError)) {
        *error = QStringLiteral("The database could not be copied: %1").arg(copyError);
        return false;
    }
    const bool ok = snapshotInfo(snapshot, connection + QStringLiteral("_counts"), run.businessId, run.businessName,
                                 &info, &copyError);
    info.insert(QStringLiteral("backup_type"), QStringLiteral("Safety Backup"));
    if (!ok || !writeJsonFile(infoPath, info)
        || !writeJsonFile(manifestPath, buildManifest(QFileInfo(snapshot).size()))) {
        *error = QStringLiteral("Cannot write the safety backup's information files.");
        return false;
    }
    const QString zip = freshPackagePath(
        run.safetyDir,
        QStringLiteral("Safety_%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
    // SQLite checks the snapshot while it is packed; the read-back then shows the package
    // holds the very bytes checked.
    bool snapshotOk = false;
    QString checkError;
    std::thread checker([&] {
        WriteBehind::lowerThreadIoPriority();
        snapshotOk = checkExtractedDatabase(snapshot, &checkError, nullptr);
    });
    PackRecord record;
    const bool packed = packDatabase(zip, snapshot, infoPath, manifestPath, &record, error);
    checker.join();
    if (!packed)
        return false;
    if (!snapshotOk) {
        *error = checkError;
        QFile::remove(zip);
        return false;
    }
    if (!readBackWrittenPackage(zip, record, error)) {
        QFile::remove(zip);
        return false;
    }
    run.safety = zip;
    return true;
}

// The unpack, the checks of the package, the safety package and the staged copy: nothing
// of the live data is touched yet. On the worker (or the caller's thread); false with
// run.error.
bool BackupManager::prepareRestore(RestoreRun& run)
{
    auto fail = [&run](const QString& message) {
        run.error = message;
        return false;
    };
    restoreProgress(run, QStringLiteral("🔍 Checking Backup"));
    if (!QFileInfo::exists(run.package))
        return fail(QStringLiteral("Backup file not found."));

    // The package is unpacked once, into the workspace, with its checksum tested on the
    // way; the file restored is the very file SQLite then checks.
    restoreProgress(run, QStringLiteral("✓ Validating File"));
    // Another business's backup is refused before its database is even unpacked.
    const auto otherBusiness = [&run](const QVariantMap& info) {
        return BackupOrigin::refusal(info.value(QLatin1String(BackupOrigin::kBusinessId)).toString(),
                                     BackupOrigin::describedName(info), run.businessId, run.businessName);
    };
    if (const QString foreign = otherBusiness(BackupOrigin::packageDescription(run.package)); !foreign.isEmpty())
        return fail(foreign);
    run.workspace = std::make_unique<QTemporaryDir>(run.tempDir + QStringLiteral("/kvrestore_XXXXXX"));
    const QTemporaryDir& workspace = *run.workspace;
    if (!workspace.isValid())
        return fail(QStringLiteral("Cannot create temporary directory"));
    const QString extracted = workspace.filePath(kDatabaseMember);
    QMap<QString, QByteArray> packageFiles;
    {
        QSaveFile db(extracted);
        if (!db.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
        QString error;
        if (!readPackage(run.package, &packageFiles, &db, true, &error)) {
            db.cancelWriting();
            return fail(error.isEmpty() ? QStringLiteral("Cannot extract backup.") : error);
        }
        if (!db.commit())
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
    }
    const QString newer = newerPackageRefusal(packageFiles, extracted, run.markers);
    if (!newer.isEmpty())
        return fail(newer);
    if (const QString foreign =
            otherBusiness(QJsonDocument::fromJson(packageFiles.value(kInfoMember)).object().toVariantMap());
        !foreign.isEmpty())
        return fail(foreign);

    restoreProgress(run, QStringLiteral("📂 Preparing Database"));
    QStringList stale;
    QString error;
    if (!checkExtractedDatabase(extracted, &error, &run.known, &stale))
        return fail(error);
    // The program's own triggers in an older version's words are dropped from the copy;
    // opening it makes them afresh.
    if (!dropStaleSchemaObjects(extracted, stale, &error))
        return fail(error);
    // The open after the swap runs on the window's thread; the documents of a whole shop
    // that checking the kept sums reads are read here instead.
    if (run.apart)
        run.sums = KeptSumsVouch::checkFile(extracted);

    // Nothing is replaced unless the current data is safe in a verified package first.
    // A write begun before the hold went on ends first, so the package holds it: the
    // background runs end their step, and the window's transactions (only waited for
    // from the worker: on the caller's thread none can be open here) commit or roll back.
    restoreProgress(run, QStringLiteral("💾 Creating Safety Backup"));
    while (WriteHold::writersAtWork() > 0 || (run.apart && WriteHold::openTransactions() > 0))
        QThread::msleep(5);
    // What of this device's unsent changes the restore takes off it (the safety package
    // keeps them): counted once every writer is still.
    if (QFileInfo::exists(run.live))
        run.unsentLost = BackupOrigin::unsentNotIn(run.live, extracted);
    if (QFileInfo::exists(run.live) && !takeSafetyPackage(run, &error))
        return fail(QStringLiteral("The safety backup of the current data failed, so nothing was restored: %1")
                        .arg(error));

    if (!switchToWriteAheadLog(extracted))
        qWarning() << "The restored copy is put in write-ahead log mode by its open instead.";

    restoreProgress(run, QStringLiteral("🔄 Restoring Data"));
    // The restored database is written and synced beside the live one while the shop's
    // data stays in place; one rename then swaps it in, so a crash at any point leaves a
    // whole database at the live path (the next open settles what is left beside it).
    if (!RestoreFiles::writeStaged(extracted, run.live, &error))
        return fail(error);
    // The data of before is kept under its second name here, where the wait for the disk
    // holds nobody up (the swap keeps it itself where the file system cannot link).
    RestoreFiles::keepAsideAhead(run.live);
    if (run.apart)
        windDownBeforeSwap(run.live);
    return true;
}

// The swap, where the main connection lives: everything committed into the main file,
// the connections closed, the staged copy renamed in, the restored file opened. False with
// run.error, the data of before in place and open again.
bool BackupManager::swapRestored(RestoreRun& run)
{
    // The restore's own writes (the schema steps of the opening) pass the hold.
    const WriteHold::Exempt own;
    DatabaseManager& dm = DatabaseManager::instance();
    // Everything committed goes into the main file first, so the write-ahead log left
    // beside it is empty once the connections close. Through SQLite's own call, not the
    // pragma: a pragma needs the parsed schema, which the connection may have handed back.
    {
        QSqlDatabase db = dm.database();
        sqlite3* handle = db.isValid() && db.isOpen() ? PostingReads::sqliteHandle(db) : nullptr;
        if (handle) {
            const int rc = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            if (rc != SQLITE_OK)
                qWarning().noquote() << "WAL checkpoint before restore failed:" << QString::fromUtf8(sqlite3_errstr(rc));
        }
    }
    dm.closeToReplace();
    // The session's connection is on the base file; a business file's restore leaves it open.
    if (QFileInfo(dm.sessionDatabasePath()).absoluteFilePath() == QFileInfo(run.live).absoluteFilePath())
        dm.closeSessionDatabase();
    RestoreFiles::passStep();

    QString fileError;
    // On the worker, the rename reaches the disk at the start of its next step, before the
    // data of before may go; a crash before that finds the data of before in place.
    if (!RestoreFiles::swapIn(run.live, &fileError,
                              run.apart ? RestoreFiles::Placement::SyncLater : RestoreFiles::Placement::Synced)) {
        RestoreFiles::discardStaged(run.live);
        dm.open();
        run.error = fileError;
        return false;
    }

    restoreProgress(run, QStringLiteral("🔨 Rebuilding Database"));
    KeptSumsVouch::vouch(run.live, run.sums);
    const bool opened = dm.open();
    KeptSumsVouch::forget(run.live);
    if (!opened)
        return rollBackRestore(run, QStringLiteral("Restored database could not be opened: ") + dm.lastError());
    return true;
}

// A restored file that fails to open or to check goes, and the data of before returns.
bool BackupManager::rollBackRestore(RestoreRun& run, const QString& message)
{
    const WriteHold::Exempt own;
    DatabaseManager& dm = DatabaseManager::instance();
    dm.closeToReplace();
    QString backError;
    const bool back = RestoreFiles::putBack(run.live, &backError);
    dm.open();
    run.error = message;
    if (!back) {
        run.error += QLatin1Char(' ') + backError;
        if (!run.safety.isEmpty())
            run.error += QStringLiteral(" It is also in the safety backup %1.").arg(QDir::toNativeSeparators(run.safety));
    }
    return false;
}

// SQLite's full check of the restored file, on a read-only connection of its own: the
// worker runs it while the window stays live.
void BackupManager::checkRestored(RestoreRun& run)
{
    restoreProgress(run, QStringLiteral("✓ Verifying Data"));
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("RestoreCheck_%1").arg(serial.fetchAndAddRelaxed(1));
    run.intact = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(run.live);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            run.intact = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                         && q.value(0).toString().toLower() == QLatin1String("ok");
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// A restored file that passed its check stays: cloud sync is held, then the data of before
// goes (a whole shop's file to delete). On the worker, or the caller's thread.
void BackupManager::keepRestored(RestoreRun& run)
{
    // The hold is on before the data of before goes, so no start-up finds the restored
    // file unheld.
    RestoreHold::setFor(run.live, true);
    RestoreFiles::passStep();
    RestoreFiles::finish(run.live);
    restoreProgress(run, QStringLiteral("✅ Restore Completed"));
}

// The end of a restore that reached its check, on this object's thread: a failed check
// puts the data of before back.
bool BackupManager::settleRestored(RestoreRun& run)
{
    if (!run.intact)
        return rollBackRestore(run, QStringLiteral("Integrity check failed after restore. Your previous data was kept."));
    return true;
}

bool BackupManager::endRestore(std::shared_ptr<RestoreRun> run, bool ok)
{
    // The temporary folders hold whole shops' files: removed off this thread.
    removeLater(std::move(run->workspace));
    removeLater(std::move(run->safetyWork));
    const QString error = run->error;
    if (ok)
        m_lastRestore = {run->unsentLost, run->safety};
    // The writers go on before the end is told: the window's answer to it may write.
    run.reset();
    m_inRestore = false;
    if (!ok) {
        if (!error.isEmpty())
            m_lastError = error;
        emit restoreFinished(false, m_lastError);
        return false;
    }
    emit restoreFinished(true, QStringLiteral("Restore completed successfully."));
    return true;
}

bool BackupManager::restoreBackup(const QString& backupFilePath)
{
    // One restore at a time: another under way is not told of this one.
    if (m_inRestore) {
        m_lastError = WriteHold::message();
        return false;
    }
    m_inRestore = true;
    std::shared_ptr<RestoreRun> run = beginRestore(backupFilePath, false);
    run->restoring.emplace(run->live);
    if (!prepareRestore(*run) || !swapRestored(*run))
        return endRestore(std::move(run), false);
    checkRestored(*run);
    if (run->intact)
        keepRestored(*run);
    const bool ok = settleRestored(*run);
    return endRestore(std::move(run), ok);
}

bool BackupManager::startRestore(const QString& backupFilePath)
{
    if (m_inRestore) {
        m_lastError = WriteHold::message();
        return false;
    }
    joinRestore();
    m_inRestore = true;
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    m_restoreRun = beginRestore(backupFilePath, true);
    m_restoreRun->restoring.emplace(m_restoreRun->live);
    // The unpack, the checks, the safety package and the staged copy: a whole shop's file
    // read and written several times.
    restoreApart([this](RestoreRun& run) { return prepareRestore(run); }, [this](bool ready) {
        if (!ready) {
            endRestore(std::move(m_restoreRun), false);
            return;
        }
        // The pages the connection of before keeps cached go on this turn of the event loop,
        // and the swap comes on a later one: the close in the swap then has less to free.
        // Not on the very next: a call queued now may run in the same pass over the queue,
        // before the window has drawn or answered anything in between, so the two would hold
        // it as one. A timer lets the window's own events and timers go first.
        releaseCachedPages();
        const std::weak_ptr<RestoreRun> mine = m_restoreRun;
        QTimer::singleShot(kSwapAfterReleaseMs, this, [this, mine] {
            // A reset (or the quit) since: the run is no longer this service's.
            if (!m_restoreRun || mine.lock() != m_restoreRun || m_restoreRun->generation != m_autoGeneration)
                return;
            swapApart();
        });
    });
    return true;
}

// The swap of a restore on its worker, and the start of the worker's check of the file put
// in place.
void BackupManager::swapApart()
{
    if (!swapRestored(*m_restoreRun)) {
        endRestore(std::move(m_restoreRun), false);
        return;
    }
    {
        // The full check reads the whole restored file; a good one is kept there too.
        restoreApart(
            [this](RestoreRun& run) {
                RestoreFiles::syncPlacement(run.live);
                checkRestored(run);
                if (run.intact)
                    keepRestored(run);
                return true;
            },
            [this](bool) {
                const bool ok = settleRestored(*m_restoreRun);
                endRestore(std::move(m_restoreRun), ok);
            });
    }
}

void BackupManager::restoreApart(std::function<bool(RestoreRun&)> work, std::function<void(bool)> then)
{
    joinRestore();
    // The worker holds the run while it works; this thread holds it until the end, so the
    // run (and with it the hold on the writers) always ends here, and only when `then`
    // lets it go.
    std::shared_ptr<RestoreRun> run = m_restoreRun;
    const std::weak_ptr<RestoreRun> mine = run;
    m_restoreThread = std::thread([this, run, mine, work = std::move(work), then = std::move(then)]() mutable {
        WriteBehind::lowerThreadIoPriority();
        const bool ok = work(*run);
        run.reset();
        QMetaObject::invokeMethod(
            this,
            [this, mine, ok, then] {
                // A reset (or the quit) since: the run is no longer this service's.
                if (!m_restoreRun || mine.lock() != m_restoreRun || m_restoreRun->generation != m_autoGeneration)
                    return;
                joinRestore();
                then(ok);
            },
            Qt::QueuedConnection);
    });
}

void BackupManager::joinRestore()
{
    if (m_restoreThread.joinable())
        m_restoreThread.join();
}

void BackupManager::leaveRestoreAtQuit()
{
    joinRestore();
    if (!m_restoreRun)
        return;
    removeLater(std::move(m_restoreRun->workspace));
    removeLater(std::move(m_restoreRun->safetyWork));
    // Left on purpose: its end would start the held writers again as the program goes.
    new std::shared_ptr<RestoreRun>(std::move(m_restoreRun));
    m_inRestore = false;
}

bool BackupManager::importPrecheck(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    if (!source.exists() || !source.isFile()) {
        m_lastError = QStringLiteral("The selected file was not found.");
        return false;
    }
    if (source.size() < kMinImportSize) {
        m_lastError = QStringLiteral("The selected file is empty or too small to be a backup.");
        return false;
    }
    return true;
}

BackupManager::ImportInputs BackupManager::importInputs() const
{
    ImportInputs inputs;
    inputs.markers = thisProgramsMarkers(DatabaseManager::instance().database());
    inputs.knownSchema = knownSchemaObjects();
    inputs.backupDir = localBackupDir();
    inputs.tempDir = QDir::tempPath();
    inputs.businessId = SessionInfo::current().businessId;
    inputs.businessName = thisBusinessName();
    return inputs;
}

BackupManager::ImportResult BackupManager::importPackage(const QString& sourcePath, const ImportInputs& inputs)
{
    ImportResult result;
    auto fail = [&result](const QString& error) {
        result.error = error;
        return result;
    };
    // The database is streamed to a private folder, never held in memory; the folder (a
    // whole shop's file) goes when this returns, on the thread that made it.
    QTemporaryDir workspace(inputs.tempDir + QStringLiteral("/kvimport_XXXXXX"));
    if (!workspace.isValid())
        return fail(QStringLiteral("Cannot write a temporary file for validation."));
    const QString dbPath = workspace.filePath(kDatabaseMember);
    QMap<QString, QByteArray> files;
    QString error;
    {
        QFile db(dbPath);
        if (!db.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("Cannot write a temporary file for validation."));
        if (!readPackage(sourcePath, &files, &db, false, &error))
            return fail(error);
        if (!db.flush() || db.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot write a temporary file for validation."));
    }
    {
        QFile db(dbPath);
        const QByteArray head = db.open(QIODevice::ReadOnly) ? db.read(16) : QByteArray();
        if (head.size() < 16 || !head.startsWith("SQLite format 3"))
            return fail(QStringLiteral("database.db is not a valid SQLite file."));
    }
    // A package of a later program is refused now rather than at its restore, and so is
    // another business's: stored here, it could only ever be refused.
    const QString newer = newerPackageRefusal(files, dbPath, inputs.markers);
    if (!newer.isEmpty())
        return fail(newer);
    {
        const QVariantMap theirs = QJsonDocument::fromJson(files.value(kInfoMember)).object().toVariantMap();
        const QString foreign =
            BackupOrigin::refusal(theirs.value(QLatin1String(BackupOrigin::kBusinessId)).toString(),
                                  BackupOrigin::describedName(theirs), inputs.businessId, inputs.businessName);
        if (!foreign.isEmpty())
            return fail(foreign);
    }
    // The stored package keeps only the program's own triggers: older-worded ones go, as
    // a restore would drop them.
    QStringList stale;
    if (!checkDatabaseFile(dbPath, &error, &inputs.knownSchema, &stale)
        || !dropStaleSchemaObjects(dbPath, stale, &error))
        return fail(error);
    if (!ensureDirs())
        return fail(QStringLiteral("Cannot initialize backup directories"));

    const QString target = freshPackagePath(
        inputs.backupDir, QStringLiteral("Morvex_Backup_Imported_%1")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));

    QVariantMap info;
    if (files.contains(kInfoMember))
        info = QJsonDocument::fromJson(files.value(kInfoMember)).object().toVariantMap();
    if (info.isEmpty()) {
        // A bare database file: its own records are counted.
        const QString connection =
            QStringLiteral("import_counts_%1").arg(quintptr(QThread::currentThreadId()));
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            copy.setDatabaseName(dbPath);
            copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (copy.open())
                info = buildBackupInfo(copy);
            copy.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    info.insert(QStringLiteral("imported_from"), QFileInfo(sourcePath).fileName());
    info.insert(QStringLiteral("imported_at"), QDateTime::currentDateTime().toString(Qt::ISODate));

    const QString infoPath = workspace.filePath(kInfoMember);
    const QString manifestPath = workspace.filePath(kManifestMember);
    PackRecord record;
    const bool stored = writeJsonFile(infoPath, info)
                        && writeJsonFile(manifestPath, buildManifest(QFileInfo(dbPath).size()))
                        && packDatabase(target, dbPath, infoPath, manifestPath, &record, &error)
                        && readBackWrittenPackage(target, record, &error);
    if (!stored) {
        QFile::remove(target);
        return fail(error.isEmpty() ? QStringLiteral("Cannot store the uploaded backup.") : error);
    }
    result.target = target;
    result.info = info;
    return result;
}

BackupManager::BackupEntry BackupManager::importedEntry(const ImportResult& result)
{
    const QString name = QFileInfo(result.target).fileName();
    BackupEntry entry;
    entry.id = name.chopped(4);
    entry.fileName = name;
    entry.localPath = result.target;
    entry.createdAt = QDateTime::currentDateTime();
    entry.sizeBytes = QFileInfo(result.target).size();
    entry.location = QStringLiteral("Local (Uploaded)");
    entry.status = QStringLiteral("Verified");
    entry.softwareVersion = result.info.value(QStringLiteral("software_version")).toString();
    entry.databaseVersion = result.info.value(QStringLiteral("database_version")).toString();
    entry.createdBy = result.info.value(QStringLiteral("created_by")).toString();
    entry.backupType = QStringLiteral("Uploaded Backup");
    entry.businessId = BackupOrigin::namedBusiness(result.info.value(QLatin1String(BackupOrigin::kBusinessId)).toString());
    entry.verified = true;
    return entry;
}

QString BackupManager::unlistedImportMessage(const QString& target, const QString& reason)
{
    return QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
        .arg(QDir::toNativeSeparators(target), reason);
}

BackupManager::BackupEntry BackupManager::importBackupFile(const QString& sourcePath)
{
    if (!importPrecheck(sourcePath))
        return {};
    const ImportResult result = importPackage(sourcePath, importInputs());
    if (!result.error.isEmpty()) {
        m_lastError = result.error;
        return {};
    }
    const BackupEntry entry = importedEntry(result);
    if (!recordHistory(entry)) {
        m_lastError = unlistedImportMessage(result.target, m_lastError);
        return {};
    }
    return entry;
}

bool BackupManager::startImport(const QString& sourcePath)
{
    if (m_inImport) {
        m_lastError = QStringLiteral("Cannot store the uploaded backup.");
        return false;
    }
    if (!importPrecheck(sourcePath))
        return false;
    // What the checks need of the live database is read here, on its own connection's thread.
    const ImportInputs inputs = importInputs();
    joinImport();
    m_inImport = true;
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    const quint64 generation = m_autoGeneration;
    m_importThread = std::thread([=, this] {
        // The unpack, the checks and the package are a whole shop's file read and written
        // twice: the window's own reads and commits go first.
        WriteBehind::lowerThreadIoPriority();
        ImportResult result = importPackage(sourcePath, inputs);
        result.generation = generation;
        {
            const std::lock_guard<std::mutex> lock(m_resultMutex);
            m_importResult = result;
        }
        QMetaObject::invokeMethod(this, [this] { deliverImportResult(false); }, Qt::QueuedConnection);
    });
    return true;
}

void BackupManager::removeLater(std::unique_ptr<QTemporaryDir> folder)
{
    if (!folder)
        return;
    std::shared_ptr<QTemporaryDir> held(std::move(folder));
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    m_remover.post([held] { held->remove(); });
}

void BackupManager::joinImport()
{
    if (m_importThread.joinable())
        m_importThread.join();
}

void BackupManager::deliverImportResult(bool quitting)
{
    std::optional<ImportResult> result;
    {
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        result.swap(m_importResult);
    }
    if (!result || result->generation != m_autoGeneration)
        return;
    joinImport();
    if (!result->error.isEmpty()) {
        m_inImport = false;
        m_lastError = result->error;
        emit importFinished(false, QString(), m_lastError);
        return;
    }
    const BackupEntry entry = importedEntry(*result);
    if (quitting) {
        if (!recordHistory(entry))
            qWarning().noquote() << unlistedImportMessage(result->target, m_lastError);
        m_inImport = false;
        return;
    }
    // Listed now; the history file follows on the writer, and the import is told done once
    // it holds the row.
    m_history.prepend(entry);
    const QByteArray history = historyBytes();
    const QString historyPath = historyFilePath();
    const QString target = result->target;
    const quint64 generation = m_autoGeneration;
    m_writer.post([=, this] {
        const bool listed = saveFileBytes(historyPath, history);
        QMetaObject::invokeMethod(
            this,
            [=, this] {
                if (generation != m_autoGeneration)
                    return;
                m_inImport = false;
                if (!listed) {
                    m_lastError = unlistedImportMessage(
                        target, QStringLiteral("Could not write the backup history file: ") + historyPath);
                    emit importFinished(false, entry.id, m_lastError);
                    return;
                }
                emit importFinished(true, entry.id, QString());
            },
            Qt::QueuedConnection);
    });
}
