#include "backup/backupmanager.h"

#include "backup/backupmembers.h"
#include "backup/backuporigin.h"
#include "backup/writebehindvfs.h"
#include "core/userinput.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr int kCheckIntervalMs = 30000;
constexpr int kFirstCheckMs = 8000;
// A weekly backup is due once a week less an hour has passed, so a run that started a
// little late does not push every later one back.
constexpr qint64 kWeeklyQuietSecs = 601199;
// A failing backup is retried no sooner than this; after one that succeeded only the
// schedule says when the next is due (a time moved later the same day is kept).
constexpr qint64 kRetryQuietSecs = 899;
// The timer's checks start a backup that is due only once the window has had no key,
// click or wheel for this long (the window being shown counts as one): copying and
// packing a large shop's file loads the disk the window's own commits wait for, so it
// waits for a pause in the work instead of starting in the first minutes of it. A
// window in use all along still gets it this long after it was first found due.
constexpr qint64 kQuietWindowSecs = 60;
constexpr qint64 kLongestHoldSecs = 1800;

} // namespace

void BackupManager::startScheduler()
{
    if (m_schedTimer)
        return;
    m_schedTimer = new QTimer(this);
    m_schedTimer->setInterval(kCheckIntervalMs);
    connect(m_schedTimer, &QTimer::timeout, this, &BackupManager::scheduledCheck);
    m_schedTimer->start();
    m_lastActivity = now();
    m_dueSince = QDateTime();
    if (QCoreApplication::instance() && !m_watchingInput) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watchingInput = true;
    }
    // A backup still being packed at exit is finished before the program goes.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);
    // A time missed while the program was closed is caught up soon after start.
    QTimer::singleShot(kFirstCheckMs, this, &BackupManager::scheduledCheck);
}

bool BackupManager::eventFilter(QObject* watched, QEvent* event)
{
    if (m_schedTimer && isUserInput(event))
        m_lastActivity = now();
    return QObject::eventFilter(watched, event);
}

bool BackupManager::scheduleDue(const QDateTime& current, bool* useDrive) const
{
    // One backup at a time: a manual one running now is followed by the next check. A
    // backup is of the business signed in: behind the sign-in box (after a logout) the open
    // file is nobody's to pack, and the time is caught up once someone signs in.
    if (!m_settings.autoBackup || isBackupRunning() || m_inRestore || currentBusiness().isEmpty())
        return false;
    const QTime at = QTime::fromString(m_settings.backupTime, QStringLiteral("HH:mm"));
    if (!at.isValid())
        return false;
    const QDateTime target(current.date(), at);
    if (current < target)
        return false;

    const QDateTime last = QDateTime::fromString(lastAutoBackupHere(), Qt::ISODate);
    if (last.isValid()) {
        if (m_settings.frequency.compare(QLatin1String("Weekly"), Qt::CaseInsensitive) == 0) {
            if (last.secsTo(current) <= kWeeklyQuietSecs)
                return false;
        } else if (last >= target) {
            return false;
        }
    }
    if (m_lastAttempt.isValid() && m_lastAttempt.secsTo(current) <= kRetryQuietSecs)
        return false;

    *useDrive = m_settings.driveEnabled && isDriveConnected();
    return m_settings.localEnabled || *useDrive;
}

QDateTime BackupManager::nextAutomaticBackup() const
{
    if (!m_settings.autoBackup || !(m_settings.localEnabled || (m_settings.driveEnabled && isDriveConnected())))
        return QDateTime();
    const QTime at = QTime::fromString(m_settings.backupTime, QStringLiteral("HH:mm"));
    if (!at.isValid())
        return QDateTime();
    const QDateTime current = now();
    bool useDrive = false;
    if (scheduleDue(current, &useDrive))
        return (m_dueSince.isValid() ? m_dueSince : current).addSecs(kLongestHoldSecs);
    // A failed try is tried again after its quiet spell.
    if (m_lastAttempt.isValid() && m_lastAttempt.secsTo(current) <= kRetryQuietSecs)
        return m_lastAttempt.addSecs(kRetryQuietSecs + 1 + kLongestHoldSecs);
    QDateTime next(current.date(), at);
    const QDateTime last = QDateTime::fromString(lastAutoBackupHere(), Qt::ISODate);
    if (current >= next || (last.isValid() && last >= next))
        next = next.addDays(1);
    if (last.isValid() && m_settings.frequency.compare(QLatin1String("Weekly"), Qt::CaseInsensitive) == 0) {
        const QDateTime quietEnds = last.addSecs(kWeeklyQuietSecs + 1);
        while (next < quietEnds)
            next = next.addDays(1);
    }
    return next;
}

void BackupManager::scheduledCheck()
{
    const QDateTime current = now();
    bool useDrive = false;
    if (!scheduleDue(current, &useDrive)) {
        m_dueSince = QDateTime();
        return;
    }
    if (!m_dueSince.isValid())
        m_dueSince = current;
    const qint64 quiet = m_lastActivity.isValid() ? m_lastActivity.secsTo(current) : kQuietWindowSecs;
    const qint64 held = m_dueSince.secsTo(current);
    // A clock set back meanwhile holds nothing.
    if (quiet >= 0 && quiet < kQuietWindowSecs && held >= 0 && held < kLongestHoldSecs) {
        if (held == 0)
            qInfo().noquote() << "Scheduled backup due; it starts once the window has been idle for"
                              << kQuietWindowSecs << "s";
        return;
    }
    m_dueSince = QDateTime();
    checkSchedule();
}

void BackupManager::checkSchedule()
{
    const QDateTime current = now();
    bool useDrive = false;
    if (!scheduleDue(current, &useDrive))
        return;

    m_inAuto = true;
    m_lastAttempt = current;
    qDebug().noquote() << "Scheduled backup starting at" << current.toString(Qt::ISODate);
    if (!m_autoRunner) {
        // Ends in finishBackgroundBackup(), which clears m_inAuto.
        startAutoBackup(useDrive, current);
        return;
    }
    const BackupEntry entry = m_autoRunner(useDrive);
    m_inAuto = false;
    if (!entry.id.isEmpty()) {
        m_lastAttempt = QDateTime();
        // The day's mark goes to the disk on the writer.
        Settings stamped = settings();
        stamped.lastAutoBackup = current.toString(Qt::ISODate);
        saveSettings(stamped);
    } else {
        qWarning().noquote() << "Scheduled backup failed:" << m_lastError;
    }
}

void BackupManager::joinAutoBackup()
{
    if (m_autoThread.joinable())
        m_autoThread.join();
}

QString BackupManager::backupBusyMessage()
{
    return QStringLiteral("A backup is already being made. Please wait until it has finished, then try again.");
}

bool BackupManager::startManualBackup(bool includeDrive)
{
    if (isBackupRunning()) {
        m_lastError = backupBusyMessage();
        emit backupFinished(false, m_lastError);
        return false;
    }
    const bool useDrive = includeDrive && m_settings.driveEnabled;
    startBackgroundBackup(true, useDrive, now());
    return true;
}

void BackupManager::finishBackgroundAtQuit()
{
    joinAutoBackup();
    deliverBackgroundResult(true);
    // An import under way is finished (its temporary folder removed) and listed.
    joinImport();
    deliverImportResult(true);
    joinDescribe();
    leaveRestoreAtQuit();
    m_writer.waitUntilIdle();
    m_remover.waitUntilIdle();
}

void BackupManager::deliverBackgroundResult(bool quitting)
{
    std::optional<BackgroundResult> result;
    {
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        result.swap(m_backgroundResult);
    }
    // Already delivered (the quit or a waiting backup took it first), or left by a run
    // of a service since reset.
    if (!result || result->generation != m_autoGeneration)
        return;
    joinAutoBackup();
    finishBackgroundBackup(*result, quitting);
}

void BackupManager::startBackgroundBackup(bool manual, bool useDrive, const QDateTime& startedAt)
{
    joinAutoBackup();
    (manual ? m_inManual : m_inAuto) = true;
    const int total = manual ? (useDrive ? 6 : 5) : (useDrive ? 2 : 1);
    BackgroundResult base;
    base.generation = m_autoGeneration;
    base.manual = manual;
    base.useDrive = useDrive;
    base.startedAt = startedAt;
    base.total = total;
    base.businessId = SessionInfo::current().businessId;
    base.businessName = SessionInfo::current().businessName;
    auto fail = [&](const QString& error) {
        BackgroundResult failed = base;
        failed.error = error;
        finishBackgroundBackup(failed, false);
    };
    if (!ensureDirs())
        return fail(QStringLiteral("Cannot initialize backup directories"));
    // A private, uniquely named folder, removed by the worker when it is done.
    auto workspace = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvbackup_XXXXXX"));
    if (!workspace->isValid())
        return fail(QStringLiteral("Cannot create temporary directory"));
    // The record counts are read by the worker from the snapshot it made: counting every
    // sale of a large shop here held the window for a second, and the counts are then
    // those of the very rows the package holds.
    const QString infoPath = workspace->filePath(BackupMembers::kInfoMember);
    const QString folder = localBackupDir();
    QString name = makeBackupFileName();
    const QString stem = name.chopped(4);
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("%1_%2.zip").arg(stem).arg(n);
    base.name = name;
    base.zipPath = QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
    const QString databasePath = DatabaseManager::instance().databasePath();
    // A quit while the worker runs still writes the history row of a finished package.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupManager::finishBackgroundAtQuit, Qt::UniqueConnection);

    emit progressChanged(1, total, QStringLiteral("💾 Backing up database..."));
    m_autoThread = std::thread([=, this] {
        // The copy and the package are gigabytes of reads and writes on the disk the window's
        // own reads and commits wait for: the worker's go behind them.
        WriteBehind::lowerThreadIoPriority();
        // Progress reaches the interface on this object's own thread.
        auto progress = [this, generation = base.generation, total](int step, const QString& text) {
            QMetaObject::invokeMethod(
                this,
                [=, this] {
                    if (generation == m_autoGeneration)
                        emit progressChanged(step, total, text);
                },
                Qt::QueuedConnection);
        };
        BackgroundResult result = base;
        QString error;
        const QString snapshot = workspace->filePath(BackupMembers::kDatabaseMember);
        // Its own read-only connection: it sees every committed row, the live connection
        // stays free for the shop.
        const QString connection = QStringLiteral("AutoBackup_%1").arg(base.generation);
        bool ok = snapshotApart(databasePath, connection, snapshot, &error);
        if (!ok)
            error = QStringLiteral("The database could not be copied: %1").arg(error);
        if (ok) {
            QString readError;
            ok = snapshotInfo(snapshot, connection + QStringLiteral("_counts"), base.businessId, base.businessName,
                              &result.info, &readError);
            if (!ok)
                error = QStringLiteral("The database copy could not be read: %1").arg(readError);
            if (ok && !writeJsonFile(infoPath, result.info)) {
                ok = false;
                error = QStringLiteral("Failed to create info file");
            }
        }
        const QString manifestPath = workspace->filePath(BackupMembers::kManifestMember);
        if (ok && !writeJsonFile(manifestPath, buildManifest(QFileInfo(snapshot).size()))) {
            ok = false;
            error = QStringLiteral("Failed to create manifest");
        }
        if (ok && base.manual)
            progress(2, QStringLiteral("📦 Checking and packaging backup..."));
        // SQLite checks the snapshot while it is packed (the two reads share the cache);
        // the read-back then shows the package holds the very bytes packed.
        bool snapshotOk = false;
        QString checkError;
        std::thread checker;
        if (ok)
            checker = std::thread([&] {
                WriteBehind::lowerThreadIoPriority();
                snapshotOk = checkExtractedDatabase(snapshot, &checkError, nullptr);
            });
        PackRecord record;
        const bool packed = ok && packDatabase(result.zipPath, snapshot, infoPath, manifestPath, &record, &error);
        if (checker.joinable())
            checker.join();
        if (ok && !packed) {
            ok = false;
        } else if (ok && !snapshotOk) {
            ok = false;
            QFile::remove(result.zipPath);
            error = QStringLiteral("Backup verification failed: %1").arg(checkError);
        }
        if (ok && base.manual)
            progress(3, QStringLiteral("✓ Verifying backup integrity..."));
        if (ok && !readBackWrittenPackage(result.zipPath, record, &error)) {
            ok = false;
            QFile::remove(result.zipPath);
            error = QStringLiteral("Backup verification failed: %1").arg(error);
        }
        if (!ok && error.isEmpty())
            error = QStringLiteral("Backup could not be completed.");
        workspace->remove();
        result.error = ok ? QString() : error;
        {
            const std::lock_guard<std::mutex> lock(m_resultMutex);
            m_backgroundResult = result;
        }
        QMetaObject::invokeMethod(this, [this] { deliverBackgroundResult(false); }, Qt::QueuedConnection);
    });
}

void BackupManager::finishBackgroundBackup(const BackgroundResult& result, bool quitting)
{
    auto failed = [&](const QString& why) {
        (result.manual ? m_inManual : m_inAuto) = false;
        m_lastError = why;
        qWarning().noquote() << (result.manual ? "Backup failed:" : "Scheduled backup failed:") << m_lastError;
        emit backupFinished(false, m_lastError);
    };
    if (!result.error.isEmpty())
        return failed(result.error);

    int step = result.manual ? 3 : 1;
    BackupEntry entry;
    bool drivePending = false;
    if (result.useDrive) {
        emit progressChanged(++step, result.total, QStringLiteral("☁️ Uploading to Google Drive..."));
        // A copy that could not be made stays owed; the local backup counts all the same.
        // At quit the copy is left owed rather than holding the program open.
        if (quitting || !isDriveConnected() || !uploadToDrive(result.zipPath, &entry.driveFileId))
            drivePending = true;
    }
    entry.id = QFileInfo(result.zipPath).completeBaseName();
    entry.fileName = result.name;
    entry.localPath = result.zipPath;
    entry.createdAt = QDateTime::currentDateTime();
    entry.sizeBytes = QFileInfo(result.zipPath).size();
    entry.location =
        entry.driveFileId.isEmpty() ? QStringLiteral("Local") : QStringLiteral("Local + Google Drive");
    entry.status = drivePending ? QStringLiteral("Pending") : QStringLiteral("Verified");
    entry.softwareVersion = result.info.value(QStringLiteral("software_version")).toString();
    entry.databaseVersion = result.info.value(QStringLiteral("database_version")).toString();
    entry.createdBy = result.info.value(QStringLiteral("created_by")).toString();
    entry.backupType = QStringLiteral("Full Backup");
    entry.businessId = BackupOrigin::namedBusiness(result.info.value(QLatin1String(BackupOrigin::kBusinessId)).toString());
    entry.recordSummary = result.info.value(QStringLiteral("record_summary")).toMap();
    entry.verified = true;
    if (result.manual)
        emit progressChanged(++step, result.total, QStringLiteral("📝 Recording backup..."));
    if (!quitting) {
        finishBackupOnWriter(entry, result);
        return;
    }
    if (!recordHistory(entry)) {
        return failed(QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
                          .arg(QDir::toNativeSeparators(result.zipPath), m_lastError));
    }
    if (pruneHistoryList(entry.businessId))
        saveHistory();
    (result.manual ? m_inManual : m_inAuto) = false;
    if (!result.manual) {
        m_lastAttempt = QDateTime();
        stampAutoBackup(&m_settings, result.businessId, result.startedAt.toString(Qt::ISODate));
        Settings stamped = m_settings;
        stamped.lastAutoBackup = lastAutoBackupHere();
        saveSettings(stamped);
    } else {
        emit progressChanged(result.total, result.total, QStringLiteral("✅ Backup completed successfully"));
    }
    emit backupFinished(true, QStringLiteral("Backup completed successfully."));
}

void BackupManager::finishBackupOnWriter(const BackupEntry& entry, const BackgroundResult& result)
{
    // Listed now, as the Backup page shows it; the files follow on the writer.
    m_history.prepend(entry);
    const bool manual = result.manual;
    const QString zipPath = result.zipPath;
    const int total = result.total;
    const Settings previousMarks = m_settings;
    if (!manual)
        stampAutoBackup(&m_settings, result.businessId, result.startedAt.toString(Qt::ISODate));
    const QByteArray history = historyBytes();
    const Settings stamped = m_settings;
    const quint64 generation = m_autoGeneration;
    const QString historyPath = historyFilePath();
    const QString settingsPath = settingsFilePath();
    quint64 seenRevision = 0;
    {
        const std::lock_guard<std::mutex> lock(m_settingsQueue.mutex);
        seenRevision = m_settingsQueue.revision;
    }
    m_writer.post([=, this] {
        // Without its history row the run is not the day's: the mark is not written, and
        // the scheduler tries again. Settings saved meanwhile hold the mark already.
        const bool listed = saveFileBytes(historyPath, history);
        if (listed && !manual)
            writeSettingsUnlessSaved(generation, stamped, seenRevision, settingsPath);
        QMetaObject::invokeMethod(
            this,
            [=, this] {
                if (generation != m_autoGeneration)
                    return;
                (manual ? m_inManual : m_inAuto) = false;
                if (!listed) {
                    if (!manual && m_settings.lastAutoBackup == stamped.lastAutoBackup) {
                        m_settings.lastAutoBackup = previousMarks.lastAutoBackup;
                        m_settings.lastAutoBackupByBusiness = previousMarks.lastAutoBackupByBusiness;
                    }
                    m_lastError = QStringLiteral("The backup was saved to %1, but the backup list could not be "
                                                 "updated. Could not write the backup history file: %2")
                                      .arg(QDir::toNativeSeparators(zipPath), historyPath);
                    qWarning().noquote() << (manual ? "Backup failed:" : "Scheduled backup failed:") << m_lastError;
                    emit backupFinished(false, m_lastError);
                    return;
                }
                if (!manual)
                    m_lastAttempt = QDateTime();
                // The old packages go once the new one is listed on the disk: the list first,
                // then the files (a package of a large shop takes a while to delete).
                QStringList gone;
                if (pruneHistoryList(entry.businessId, &gone)) {
                    const QByteArray pruned = historyBytes();
                    m_writer.post([=] {
                        if (!saveFileBytes(historyPath, pruned))
                            qWarning().noquote() << "Could not write the backup history file:" << historyPath;
                        for (const QString& path : gone)
                            QFile::remove(path);
                    });
                }
                if (manual)
                    emit progressChanged(total, total, QStringLiteral("✅ Backup completed successfully"));
                emit backupFinished(true, QStringLiteral("Backup completed successfully."));
            },
            Qt::QueuedConnection);
    });
}
