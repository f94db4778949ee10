#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/writebehindvfs.h"
#include "data/databasemanager.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"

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

#include <memory>
#include <thread>

namespace {

using BackupMembers::kDatabaseMember;
using BackupMembers::kInfoMember;
using BackupMembers::kManifestMember;

constexpr int kRestoreSteps = 7;
constexpr qint64 kMinImportSize = 100;

// A name in `folder` that no file holds yet: `stem` + ".zip", else with "_2", "_3", ...
QString freshPackagePath(const QString& folder, const QString& stem)
{
    QString name = stem + QStringLiteral(".zip");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

// The markers the schema phases write into `settings`: a file whose marker is beyond the
// one this program's phases reach was made by a later program.
const char* const kSchemaPhaseMarkers[] = {
    "phase2_inventory_completion_version", "phase3_financial_schema_version", "phase45_branch_schema_version",
    "phase6_branch_schema_version",        "branch_migration_version",        "variant_schema_version",
    "pharmacy_schema_version",
};

QHash<QString, qlonglong> schemaPhaseMarkers(QSqlDatabase db)
{
    QHash<QString, qlonglong> markers;
    QSqlQuery q(db);
    QStringList keys;
    for (const char* key : kSchemaPhaseMarkers)
        keys << QLatin1Char('\'') + QLatin1String(key) + QLatin1Char('\'');
    if (!q.exec(QStringLiteral("SELECT key, value FROM settings WHERE key IN (%1)").arg(keys.join(QLatin1Char(',')))))
        return markers;
    while (q.next()) {
        bool ok = false;
        const qlonglong value = q.value(1).toString().trimmed().toLongLong(&ok);
        if (ok)
            markers.insert(q.value(0).toString(), value);
    }
    return markers;
}

// Why a package from a later program must not be restored (empty when it may): its
// description says a later database version, or one of its schema markers is beyond the
// live file's, which this program brought as far as it goes. Restored, its steps would
// pass for done and the later columns and rules would be dropped or misread.
// `ours` are the live file's markers, read on the interface thread: this may run on a worker.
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

} // namespace

// A verified package of the current data, taken before anything of it is touched.
bool BackupManager::takeSafetyPackage(QString* packagePath)
{
    if (!ensureDirs()) {
        m_lastError = QStringLiteral("Cannot initialize backup directories");
        return false;
    }
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvsafety_XXXXXX"));
    QTemporaryDir& work = *folder;
    // It holds a snapshot of the whole shop: removed off this thread.
    const auto removal = qScopeGuard([&] { removeLater(std::move(folder)); });
    if (!work.isValid()) {
        m_lastError = QStringLiteral("Cannot create temporary directory");
        return false;
    }
    QVariantMap info = buildBackupInfo();
    info.insert(QStringLiteral("backup_type"), QStringLiteral("Safety Backup"));
    SnapshotFiles files;
    const char* failedStep = nullptr;
    if (!writeSnapshotFiles(work.path(), info, &files, &failedStep)) {
        if (qstrcmp(failedStep, "database") != 0)
            m_lastError = QStringLiteral("Cannot write the safety backup's information files.");
        return false;
    }
    const QString zip = freshPackagePath(
        safetyBackupDir(),
        QStringLiteral("Safety_%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
    if (packAndVerify(zip, files, {}) != PackOutcome::Verified)
        return false;
    *packagePath = zip;
    return true;
}

bool BackupManager::restoreBackup(const QString& backupFilePath)
{
    int step = 0;
    auto progress = [&](const QString& text) {
        step = qMin(step + 1, kRestoreSteps);
        emit progressChanged(step, kRestoreSteps, text);
        RestoreFiles::passStep();
    };
    auto fail = [&](const QString& message) {
        if (!message.isEmpty())
            m_lastError = message;
        emit restoreFinished(false, m_lastError);
        return false;
    };

    progress(QStringLiteral("🔍 Checking Backup"));
    if (!QFileInfo::exists(backupFilePath))
        return fail(QStringLiteral("Backup file not found."));

    // The package is unpacked once, into the workspace, with its checksum tested on the
    // way; the file restored is the very file SQLite then checks.
    progress(QStringLiteral("✓ Validating File"));
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvrestore_XXXXXX"));
    QTemporaryDir& workspace = *folder;
    // It holds the package's whole database: removed off this thread.
    const auto removal = qScopeGuard([&] { removeLater(std::move(folder)); });
    if (!workspace.isValid())
        return fail(QStringLiteral("Cannot create temporary directory"));
    const QString extracted = workspace.filePath(kDatabaseMember);
    QMap<QString, QByteArray> packageFiles;
    {
        QSaveFile db(extracted);
        if (!db.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
        m_lastError.clear();
        if (!readPackage(backupFilePath, &packageFiles, &db, true)) {
            db.cancelWriting();
            return fail(m_lastError.isEmpty() ? QStringLiteral("Cannot extract backup.") : m_lastError);
        }
        if (!db.commit())
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
    }
    const QString newer = newerPackageRefusal(packageFiles, extracted,
                                              schemaPhaseMarkers(DatabaseManager::instance().database()));
    if (!newer.isEmpty())
        return fail(newer);

    progress(QStringLiteral("📂 Preparing Database"));
    const QHash<QString, QString> known = knownSchemaObjects();
    QStringList stale;
    if (!checkExtractedDatabase(extracted, &m_lastError, &known, &stale))
        return fail(QString());
    // The program's own triggers in an older version's words are dropped from the copy;
    // opening it makes them afresh.
    if (!dropStaleSchemaObjects(extracted, stale, &m_lastError))
        return fail(QString());

    DatabaseManager& dm = DatabaseManager::instance();
    const QString live = dm.databasePath();

    // Nothing is replaced unless the current data is safe in a verified package first.
    progress(QStringLiteral("💾 Creating Safety Backup"));
    QString safety;
    if (QFileInfo::exists(live) && !takeSafetyPackage(&safety))
        return fail(QStringLiteral("The safety backup of the current data failed, so nothing was restored: %1")
                        .arg(m_lastError));

    progress(QStringLiteral("🔄 Restoring Data"));
    // The restored database is written and synced beside the live one while the shop's
    // data stays in place; one rename then swaps it in, so a crash at any point leaves a
    // whole database at the live path (the next open settles what is left beside it).
    const RestoreFiles::ActiveScope restoring(live);
    QString fileError;
    if (!RestoreFiles::writeStaged(extracted, live, &fileError))
        return fail(fileError);

    // Everything committed goes into the main file first, so the write-ahead log left
    // beside it is empty once the connections close.
    {
        QSqlDatabase db = dm.database();
        if (db.isValid() && db.isOpen()) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                qWarning().noquote() << "WAL checkpoint before restore failed:" << q.lastError().text();
        }
    }
    dm.close();
    dm.closeSessionDatabase();
    RestoreFiles::passStep();

    if (!RestoreFiles::swapIn(live, &fileError)) {
        RestoreFiles::discardStaged(live);
        dm.open();
        return fail(fileError);
    }

    // A restored file that fails to open or to check goes, and the data of before returns.
    auto rollBack = [&](const QString& message) {
        dm.close();
        QString backError;
        const bool back = RestoreFiles::putBack(live, &backError);
        dm.open();
        if (back)
            return fail(message);
        QString text = message + QLatin1Char(' ') + backError;
        if (!safety.isEmpty())
            text += QStringLiteral(" It is also in the safety backup %1.").arg(QDir::toNativeSeparators(safety));
        return fail(text);
    };

    progress(QStringLiteral("🔨 Rebuilding Database"));
    if (!dm.open())
        return rollBack(QStringLiteral("Restored database could not be opened: ") + dm.lastError());

    progress(QStringLiteral("✓ Verifying Data"));
    bool intact = false;
    {
        QSqlQuery q(dm.database());
        intact = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                 && q.value(0).toString().toLower() == QLatin1String("ok");
    }
    if (!intact)
        return rollBack(QStringLiteral("Integrity check failed after restore. Your previous data was kept."));

    // The hold is on before the data of before goes, so no start-up finds the restored
    // file unheld.
    RestoreHold::set(true);
    RestoreFiles::passStep();
    RestoreFiles::finish(live);
    progress(QStringLiteral("✅ Restore Completed"));
    emit restoreFinished(true, QStringLiteral("Restore completed successfully."));
    return true;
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
    inputs.markers = schemaPhaseMarkers(DatabaseManager::instance().database());
    inputs.knownSchema = knownSchemaObjects();
    inputs.backupDir = localBackupDir();
    inputs.tempDir = QDir::tempPath();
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
    // A package of a later program is refused now rather than at its restore.
    const QString newer = newerPackageRefusal(files, dbPath, inputs.markers);
    if (!newer.isEmpty())
        return fail(newer);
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
