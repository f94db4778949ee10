#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "data/databasemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <memory>

namespace {

constexpr int kCheckIntervalMs = 30000;
constexpr int kFirstCheckMs = 8000;
// A weekly backup is due once a week less an hour has passed, so a run that started a
// little late does not push every later one back.
constexpr qint64 kWeeklyQuietSecs = 601199;
// A failing backup is retried no sooner than this.
constexpr qint64 kRetryQuietSecs = 899;

} // namespace

void BackupManager::startScheduler()
{
    if (m_schedTimer)
        return;
    m_schedTimer = new QTimer(this);
    m_schedTimer->setInterval(kCheckIntervalMs);
    connect(m_schedTimer, &QTimer::timeout, this, &BackupManager::checkSchedule);
    m_schedTimer->start();
    // A backup still being packed at exit is finished before the program goes.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &BackupManager::joinAutoBackup,
                Qt::UniqueConnection);
    // A time missed while the program was closed is caught up soon after start.
    QTimer::singleShot(kFirstCheckMs, this, &BackupManager::checkSchedule);
}

void BackupManager::checkSchedule()
{
    if (!m_settings.autoBackup || m_inAuto)
        return;
    const QTime at = QTime::fromString(m_settings.backupTime, QStringLiteral("HH:mm"));
    if (!at.isValid())
        return;
    const QDateTime current = now();
    const QDateTime target(current.date(), at);
    if (current < target)
        return;

    const QDateTime last = QDateTime::fromString(m_settings.lastAutoBackup, Qt::ISODate);
    if (last.isValid()) {
        if (m_settings.frequency.compare(QLatin1String("Weekly"), Qt::CaseInsensitive) == 0) {
            if (last.secsTo(current) <= kWeeklyQuietSecs)
                return;
        } else if (last >= target) {
            return;
        }
    }
    if (m_lastAttempt.isValid() && m_lastAttempt.secsTo(current) <= kRetryQuietSecs)
        return;

    const bool useDrive = m_settings.driveEnabled && isDriveConnected();
    if (!m_settings.localEnabled && !useDrive)
        return;

    m_inAuto = true;
    m_lastAttempt = current;
    qDebug().noquote() << "Scheduled backup starting at" << current.toString(Qt::ISODate);
    if (!m_autoRunner) {
        // Ends in finishAutoBackup(), which clears m_inAuto.
        startAutoBackup(useDrive, current);
        return;
    }
    const BackupEntry entry = m_autoRunner(useDrive);
    m_inAuto = false;
    if (!entry.id.isEmpty()) {
        m_settings.lastAutoBackup = current.toString(Qt::ISODate);
        saveSettings(m_settings);
    } else {
        qWarning().noquote() << "Scheduled backup failed:" << m_lastError;
    }
}

void BackupManager::joinAutoBackup()
{
    if (m_autoThread.joinable())
        m_autoThread.join();
}

void BackupManager::startAutoBackup(bool useDrive, const QDateTime& startedAt)
{
    joinAutoBackup();
    auto fail = [&](const QString& error) { finishAutoBackup(error, QString(), QString(), {}, useDrive, startedAt); };
    if (!ensureDirs())
        return fail(QStringLiteral("Cannot initialize backup directories"));
    // A private, uniquely named folder, removed by the worker when it is done.
    auto workspace = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvbackup_XXXXXX"));
    if (!workspace->isValid())
        return fail(QStringLiteral("Cannot create temporary directory"));
    // The record counts come from this thread's connection before the copy starts.
    const QVariantMap info = buildBackupInfo();
    const QString infoPath = workspace->filePath(BackupMembers::kInfoMember);
    if (!writeJsonFile(infoPath, info))
        return fail(QStringLiteral("Failed to create info file"));
    const QString folder = localBackupDir();
    QString name = makeBackupFileName();
    const QString stem = name.chopped(4);
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    const QString zipPath = QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
    const QString databasePath = DatabaseManager::instance().databasePath();
    const quint64 generation = m_autoGeneration;

    emit progressChanged(1, 2, QStringLiteral("💾 Backing up database..."));
    m_autoThread = std::thread([=, this] {
        QString error;
        const QString snapshot = workspace->filePath(BackupMembers::kDatabaseMember);
        // Its own read-only connection: it sees every committed row, the live connection
        // stays free for the shop.
        const QString connection = QStringLiteral("AutoBackup_%1").arg(generation);
        bool ok = false;
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            side.setDatabaseName(databasePath);
            side.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (side.open()) {
                ok = snapshotWithVacuum(side, snapshot, &error);
                side.close();
            } else {
                error = side.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        if (!ok)
            error = QStringLiteral("The database could not be copied: %1").arg(error);
        const QString manifestPath = workspace->filePath(BackupMembers::kManifestMember);
        if (ok && !writeJsonFile(manifestPath, buildManifest(QFileInfo(snapshot).size()))) {
            ok = false;
            error = QStringLiteral("Failed to create manifest");
        }
        QString checkError;
        if (ok && !checkExtractedDatabase(snapshot, &checkError, nullptr)) {
            ok = false;
            error = QStringLiteral("Backup verification failed: %1").arg(checkError);
        }
        QByteArray sha;
        if (ok && !packDatabase(zipPath, snapshot, infoPath, manifestPath, &sha, &error))
            ok = false;
        if (ok && !readBackWrittenPackage(zipPath, sha, &error)) {
            ok = false;
            QFile::remove(zipPath);
            error = QStringLiteral("Backup verification failed: %1").arg(error);
        }
        if (!ok && error.isEmpty())
            error = QStringLiteral("Backup could not be completed.");
        workspace->remove();
        QMetaObject::invokeMethod(
            this,
            [=, this] {
                // A reset service (a new test, a new database) no longer waits for this run.
                if (generation != m_autoGeneration)
                    return;
                joinAutoBackup();
                finishAutoBackup(ok ? QString() : error, zipPath, name, info, useDrive, startedAt);
            },
            Qt::QueuedConnection);
    });
}

void BackupManager::finishAutoBackup(const QString& error, const QString& zipPath, const QString& name,
                                     const QVariantMap& info, bool useDrive, const QDateTime& startedAt)
{
    auto failed = [this](const QString& why) {
        m_inAuto = false;
        m_lastError = why;
        qWarning().noquote() << "Scheduled backup failed:" << m_lastError;
        emit backupFinished(false, m_lastError);
    };
    if (!error.isEmpty())
        return failed(error);

    BackupEntry entry;
    bool drivePending = false;
    if (useDrive) {
        emit progressChanged(2, 2, QStringLiteral("☁️ Uploading to Google Drive..."));
        // A copy that could not be made stays owed; the local backup counts all the same.
        if (!isDriveConnected() || !uploadToDrive(zipPath, &entry.driveFileId))
            drivePending = true;
    }
    entry.id = QFileInfo(zipPath).completeBaseName();
    entry.fileName = name;
    entry.localPath = zipPath;
    entry.createdAt = QDateTime::currentDateTime();
    entry.sizeBytes = QFileInfo(zipPath).size();
    entry.location =
        entry.driveFileId.isEmpty() ? QStringLiteral("Local") : QStringLiteral("Local + Google Drive");
    entry.status = drivePending ? QStringLiteral("Pending") : QStringLiteral("Verified");
    entry.softwareVersion = info.value(QStringLiteral("software_version")).toString();
    entry.databaseVersion = info.value(QStringLiteral("database_version")).toString();
    entry.createdBy = info.value(QStringLiteral("created_by")).toString();
    entry.backupType = QStringLiteral("Full Backup");
    entry.recordSummary = info.value(QStringLiteral("record_summary")).toMap();
    entry.verified = true;
    if (!recordHistory(entry)) {
        return failed(QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
                          .arg(QDir::toNativeSeparators(zipPath), m_lastError));
    }
    pruneOldBackups();
    m_inAuto = false;
    m_settings.lastAutoBackup = startedAt.toString(Qt::ISODate);
    saveSettings(m_settings);
    emit backupFinished(true, QStringLiteral("Backup completed successfully."));
}
