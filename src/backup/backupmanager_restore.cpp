#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "data/databasemanager.h"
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
constexpr int kRenameAttempts = 15;
constexpr int kRenamePauseMs = 200;
constexpr qint64 kMinImportSize = 100;
const QStringList kCompanions{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// A name in `folder` that no file holds yet: `stem` + ".zip", else with "_2", "_3", ...
QString freshPackagePath(const QString& folder, const QString& stem)
{
    QString name = stem + QStringLiteral(".zip");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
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
    const QString snapshot = work.filePath(kDatabaseMember);
    if (!copyDatabaseToWithFallback(snapshot))
        return false;
    QVariantMap info = buildBackupInfo();
    info.insert(QStringLiteral("backup_type"), QStringLiteral("Safety Backup"));
    const QString infoPath = work.filePath(kInfoMember);
    const QString manifestPath = work.filePath(kManifestMember);
    if (!writeJsonFile(infoPath, info) || !writeJsonFile(manifestPath, buildManifest(QFileInfo(snapshot).size()))) {
        m_lastError = QStringLiteral("Cannot write the safety backup's information files.");
        return false;
    }
    const QString zip = freshPackagePath(
        safetyBackupDir(),
        QStringLiteral("Safety_%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))));
    // SQLite checks the snapshot while it is packed; the read-back then shows the package
    // holds those very bytes.
    bool snapshotOk = false;
    QString checkError;
    std::thread checker([&] { snapshotOk = checkExtractedDatabase(snapshot, &checkError, nullptr); });
    QByteArray sha;
    const bool packed = packDatabase(zip, snapshot, infoPath, manifestPath, &sha);
    checker.join();
    if (packed && !snapshotOk)
        m_lastError = checkError;
    if (!packed || !snapshotOk || !readBackWrittenPackage(zip, sha)) {
        QFile::remove(zip);
        return false;
    }
    *packagePath = zip;
    return true;
}

bool BackupManager::restoreBackup(const QString& backupFilePath)
{
    int step = 0;
    auto progress = [&](const QString& text) {
        step = qMin(step + 1, kRestoreSteps);
        emit progressChanged(step, kRestoreSteps, text);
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
    {
        QSaveFile db(extracted);
        if (!db.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
        QMap<QString, QByteArray> files;
        m_lastError.clear();
        if (!readPackage(backupFilePath, &files, &db, true)) {
            db.cancelWriting();
            return fail(m_lastError.isEmpty() ? QStringLiteral("Cannot extract backup.") : m_lastError);
        }
        if (!db.commit())
            return fail(QStringLiteral("Cannot write extracted file: %1").arg(kDatabaseMember));
    }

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
    // Everything committed goes into the main file first, so the write-ahead log moved
    // aside with it holds nothing the main file lacks.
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

    const QString aside = live + QStringLiteral(".prerestore");
    for (const QString& suffix : kCompanions)
        QFile::remove(aside + suffix);
    bool moved = !QFileInfo::exists(live);
    for (int attempt = 0; attempt < kRenameAttempts && !moved; ++attempt) {
        moved = QFile::rename(live, aside);
        if (!moved)
            QThread::msleep(kRenamePauseMs);
    }
    const QString lockedMessage =
        QStringLiteral("The current database file is locked by another program. Close other windows of this "
                       "software (or other programs using it) and try again.");
    if (!moved) {
        dm.open();
        return fail(lockedMessage);
    }

    // The three files go back together, or the user is told where the old data is.
    auto rollBack = [&]() {
        bool back = true;
        for (const QString& suffix : kCompanions) {
            QFile::remove(live + suffix);
            if (QFileInfo::exists(live + suffix))
                back = false;
        }
        for (const QString& suffix : kCompanions) {
            if (QFileInfo::exists(aside + suffix) && !QFile::rename(aside + suffix, live + suffix))
                back = false;
        }
        dm.open();
        return back;
    };
    auto notPutBack = [&]() {
        QString text = QStringLiteral(" Your previous data could not be put back automatically: it is kept in %1")
                           .arg(QDir::toNativeSeparators(aside));
        if (!safety.isEmpty())
            text += QStringLiteral(" and in the safety backup %1").arg(QDir::toNativeSeparators(safety));
        return text + QLatin1Char('.');
    };

    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(live + suffix) && !QFile::rename(live + suffix, aside + suffix)) {
            const bool back = rollBack();
            return fail(back ? lockedMessage : lockedMessage + notPutBack());
        }
    }
    if (!QFile::copy(extracted, live)) {
        const bool back = rollBack();
        return fail(back ? QStringLiteral("Failed to replace database file.")
                         : QStringLiteral("Failed to replace database file.") + notPutBack());
    }
    QFile::setPermissions(live, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    progress(QStringLiteral("🔨 Rebuilding Database"));
    if (!dm.open()) {
        const QString message = QStringLiteral("Restored database could not be opened: ") + dm.lastError();
        dm.close();
        const bool back = rollBack();
        return fail(back ? message : message + notPutBack());
    }

    progress(QStringLiteral("✓ Verifying Data"));
    bool intact = false;
    {
        QSqlQuery q(dm.database());
        intact = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                 && q.value(0).toString().toLower() == QLatin1String("ok");
    }
    if (!intact) {
        dm.close();
        const bool back = rollBack();
        return fail(back ? QStringLiteral("Integrity check failed after restore. Your previous data was kept.")
                         : QStringLiteral("Integrity check failed after restore.") + notPutBack());
    }

    for (const QString& suffix : kCompanions)
        QFile::remove(aside + suffix);
    RestoreHold::set(true);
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
    QByteArray sha;
    const bool stored = writeJsonFile(infoPath, info)
                        && writeJsonFile(manifestPath, buildManifest(QFileInfo(dbPath).size()))
                        && packDatabase(target, dbPath, infoPath, manifestPath, &sha)
                        && readBackWrittenPackage(target, sha);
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
