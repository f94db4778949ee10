#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "data/databasemanager.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"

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
#include <QTemporaryDir>
#include <QThread>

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
QString newerPackageRefusal(const QMap<QString, QByteArray>& files, const QString& databasePath)
{
    const QVariantMap info = QJsonDocument::fromJson(files.value(kInfoMember)).object().toVariantMap();
    const QString theirProgram = info.value(QStringLiteral("software_version")).toString();
    const QString theirDatabase = info.value(QStringLiteral("database_version")).toString();
    bool newer = theirDatabase.toLongLong() > BackupMembers::kDatabaseVersion.toLongLong();
    QString theirMarker;
    if (!newer) {
        const QHash<QString, qlonglong> ours = schemaPhaseMarkers(DatabaseManager::instance().database());
        const QString connection = QStringLiteral("restore_version_check");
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
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kvsafety_XXXXXX"));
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
    QTemporaryDir workspace(QDir::tempPath() + QStringLiteral("/kvrestore_XXXXXX"));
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
    const QString newer = newerPackageRefusal(packageFiles, extracted);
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

BackupManager::BackupEntry BackupManager::importBackupFile(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    if (!source.exists() || !source.isFile()) {
        m_lastError = QStringLiteral("The selected file was not found.");
        return {};
    }
    if (source.size() < kMinImportSize) {
        m_lastError = QStringLiteral("The selected file is empty or too small to be a backup.");
        return {};
    }

    // The database is streamed to a private folder, never held in memory.
    QTemporaryDir workspace(QDir::tempPath() + QStringLiteral("/kvimport_XXXXXX"));
    if (!workspace.isValid()) {
        m_lastError = QStringLiteral("Cannot write a temporary file for validation.");
        return {};
    }
    const QString dbPath = workspace.filePath(kDatabaseMember);
    QMap<QString, QByteArray> files;
    {
        QFile db(dbPath);
        if (!db.open(QIODevice::WriteOnly)) {
            m_lastError = QStringLiteral("Cannot write a temporary file for validation.");
            return {};
        }
        if (!readBackupPackage(sourcePath, &files, &db))
            return {};
        if (!db.flush() || db.error() != QFileDevice::NoError) {
            m_lastError = QStringLiteral("Cannot write a temporary file for validation.");
            return {};
        }
    }
    {
        QFile db(dbPath);
        const QByteArray head = db.open(QIODevice::ReadOnly) ? db.read(16) : QByteArray();
        if (head.size() < 16 || !head.startsWith("SQLite format 3")) {
            m_lastError = QStringLiteral("database.db is not a valid SQLite file.");
            return {};
        }
    }
    // A package of a later program is refused now rather than at its restore.
    const QString newer = newerPackageRefusal(files, dbPath);
    if (!newer.isEmpty()) {
        m_lastError = newer;
        return {};
    }
    // The stored package keeps only the program's own triggers: older-worded ones go, as
    // a restore would drop them.
    QStringList stale;
    if (!validateDatabaseFile(dbPath, &stale) || !dropStaleSchemaObjects(dbPath, stale, &m_lastError))
        return {};
    if (!ensureDirs()) {
        m_lastError = QStringLiteral("Cannot initialize backup directories");
        return {};
    }

    const QString target = freshPackagePath(
        localBackupDir(), QStringLiteral("Morvex_Backup_Imported_%1")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
    const QString name = QFileInfo(target).fileName();

    QVariantMap info;
    if (files.contains(kInfoMember))
        info = QJsonDocument::fromJson(files.value(kInfoMember)).object().toVariantMap();
    if (info.isEmpty())
        info = buildBackupInfo();
    info.insert(QStringLiteral("imported_from"), source.fileName());
    info.insert(QStringLiteral("imported_at"), QDateTime::currentDateTime().toString(Qt::ISODate));

    const QString infoPath = workspace.filePath(kInfoMember);
    const QString manifestPath = workspace.filePath(kManifestMember);
    m_lastError.clear();
    PackRecord record;
    const bool stored = writeJsonFile(infoPath, info)
                        && writeJsonFile(manifestPath, buildManifest(QFileInfo(dbPath).size()))
                        && packDatabase(target, dbPath, infoPath, manifestPath, &record)
                        && readBackWrittenPackage(target, record);
    if (!stored) {
        QFile::remove(target);
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("Cannot store the uploaded backup.");
        return {};
    }

    BackupEntry entry;
    entry.id = name.chopped(4);
    entry.fileName = name;
    entry.localPath = target;
    entry.createdAt = QDateTime::currentDateTime();
    entry.sizeBytes = QFileInfo(target).size();
    entry.location = QStringLiteral("Local (Uploaded)");
    entry.status = QStringLiteral("Verified");
    entry.softwareVersion = info.value(QStringLiteral("software_version")).toString();
    entry.databaseVersion = info.value(QStringLiteral("database_version")).toString();
    entry.createdBy = info.value(QStringLiteral("created_by")).toString();
    entry.backupType = QStringLiteral("Uploaded Backup");
    entry.verified = true;
    if (!recordHistory(entry)) {
        m_lastError = QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
                          .arg(QDir::toNativeSeparators(target), m_lastError);
        return {};
    }
    return entry;
}
