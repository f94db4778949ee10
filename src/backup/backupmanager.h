#pragma once

#include "backup/serialwriter.h"
#include "backup/zipstore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QIODevice;
class QSqlDatabase;
class QTemporaryDir;
class QTimer;

// The process-wide backup service: it packs the live database into verified backup
// packages, keeps their history and the backup settings, and takes the backup that
// every schema migration needs first. It reports failure by an empty entry id (or
// false) and a user-readable reason in lastError(), which only the next failure
// overwrites.
class BackupManager : public QObject
{
    Q_OBJECT

public:
    enum Location { Local = 0, GoogleDrive = 1, Both = 2 };
    Q_ENUM(Location)
    enum Status { Success = 0, Failed = 1, Pending = 2, Verified = 3 };
    Q_ENUM(Status)

    // One backup. An empty id stands for no backup at all (or a failed one).
    struct BackupEntry
    {
        QString id;
        QString fileName;
        QString localPath;
        QString driveFileId;
        QDateTime createdAt;
        qint64 sizeBytes = 0;
        QString location;
        QString status;
        QString softwareVersion;
        QString databaseVersion;
        QString createdBy;
        QString backupType;
        QVariantMap recordSummary;
        bool verified = false;
        // The business the package holds, as its description names it: one machine may
        // keep the books of several, and each lists, prunes and restores only its own.
        // Empty for a package that names none (made by an older version), which every
        // business may restore.
        QString businessId;
    };

    struct Settings
    {
        bool autoBackup = true;
        QString frequency = QStringLiteral("Daily");
        QString backupTime = QStringLiteral("02:00");
        bool localEnabled = true;
        bool driveEnabled = true;
        int keepLast = 7;
        QString driveAccount;
        QString driveFolderId;
        bool driveConnected = false;
        bool manualLocal = true;
        bool manualDrive = false;
        QString lastAutoBackup;
        // The start of each business's last successful automatic backup (business id to
        // ISO 8601 text): a run of one business is not another's day. lastAutoBackup above
        // is the signed-in business's, as settings() gives it.
        QVariantMap lastAutoBackupByBusiness;
    };

    static BackupManager& instance();
    ~BackupManager() override;

    BackupManager(const BackupManager&) = delete;
    BackupManager& operator=(const BackupManager&) = delete;

    // ---- Folders, settings and history (backupmanager.cpp) ----------------------------
    QString localBackupDir() const;
    QString safetyBackupDir() const;
    bool ensureDirs() const;
    bool ensureDirsWithPermissions() const { return ensureDirs(); }
    bool verifyWritePermission(const QString& dirPath) const;

    // The settings with the signed-in business's own mark of its last automatic backup.
    Settings settings() const;
    // Takes the settings for this session at once and queues the write of their file (and
    // of its mirror in the machine's store) on the writer: the write waits for the disk,
    // which a backup being packed can hold for seconds, and the caller does not. Of writes
    // still queued only the latest is made; a quit waits for it. Returns the revision that
    // settingsWritten names once a write holding it, or a later one, has ended.
    quint64 saveSettings(const Settings& s);
    // Waits for the write holding `revision` (and anything queued before it) and says
    // whether the file took it; false and lastError() when not. Only for a caller that must
    // answer at once; the window listens to settingsWritten instead.
    bool waitForSettingsWrite(quint64 revision);

    QString makeBackupFileName() const;
    // Adds the entry in front and rewrites the history file; false (and lastError()) when the
    // file could not be written. The entry stays listed for this session either way.
    bool recordHistory(const BackupEntry& entry);
    void pruneOldBackups();
    // The backups of the business signed in (and those naming no business), newest first;
    // with nobody signed in, only those naming no business.
    QList<BackupEntry> listBackups() const;
    BackupEntry getBackup(const QString& id) const;
    bool deleteBackup(const QString& id);

    QString lastError() const { return m_lastError; }
    // Called with its path on the thread that writes one of the service's files, as it is
    // written (a test's look at where the writes run); empty to stop.
    using FileWriteWatch = std::function<void(const QString& path)>;
    static void setFileWriteWatch(FileWriteWatch watch);

    bool writeJsonFile(const QString& path, const QVariantMap& map) const;
    QVariantMap readJsonFile(const QString& path) const;

    // ---- Package reading and checks (backupmanager_package.cpp) -----------------------
    // Reads a package (or a bare SQLite file): the fixed JSON members into `files` (each
    // a few MB at most), the database streamed into `database` (only checked when it is
    // null), so a package never has to fit in memory.
    bool readBackupPackage(const QString& path, QMap<QString, QByteArray>* files,
                           QIODevice* database = nullptr) const;
    // Writes "database.db" and the JSON members into destDir (streamed, never outside it).
    bool extractZipPackage(const QString& zipPath, const QString& destDir);
    // With `stale`, the program's own triggers and views that the file holds in another
    // wording (an older version's) are listed there instead of refusing the file.
    bool validateDatabaseFile(const QString& dbPath, QStringList* stale = nullptr) const;
    // The package reads, it holds its checksum record and the checksum matches, and its
    // database opens read-only, passes SQLite's quick check and holds this program's
    // tables.
    bool verifyBackup(const QString& path) const;

    // ---- Backup creation (backupmanager_create.cpp) -----------------------------------
    // A backup on the calling thread. While a backup runs on the worker, this waits for it
    // to finish first (one backup at a time).
    BackupEntry createBackupWithValidation(bool includeDrive);
    // Backup Now: the copy, checks and packing run on the automatic backup's worker, with
    // progressChanged on the way and backupFinished at the end; the history row is written
    // as soon as the package is whole (at quit too). False, with backupFinished(false) and
    // the reason in lastError(), when another backup is running: one backup at a time.
    bool startManualBackup(bool includeDrive);
    // An automatic or manual backup is being made.
    bool isBackupRunning() const { return m_inAuto || m_inManual || m_inForeground; }
    static QString backupBusyMessage();
    BackupEntry createBackup(bool includeDrive) { return createBackupWithValidation(includeDrive); }
    // The backup every versioned schema migration takes first: into the safety folder,
    // outside the history, without a Drive copy.
    BackupEntry createMigrationBackup();
    bool copyDatabaseToWithFallback(const QString& destPath);
    bool copyDatabaseTo(const QString& destPath) { return copyDatabaseToWithFallback(destPath); }
    bool createZipPackageWithVerification(const QString& zipPath, const QString& dbPath,
                                          const QString& infoPath, const QString& manifestPath);
    bool createZipPackage(const QString& zipPath, const QString& dbPath, const QString& infoPath,
                          const QString& manifestPath)
    {
        return createZipPackageWithVerification(zipPath, dbPath, infoPath, manifestPath);
    }
    QVariantMap buildBackupInfo() const;
    // The same with the record counts read on `db` (touches no member: a background backup
    // counts its own snapshot, on its worker thread).
    QVariantMap buildBackupInfo(const QSqlDatabase& db) const;
    // With the business it is made for: the session's, read on this object's thread by the
    // caller (empty: none, as for a database file that came from outside).
    QVariantMap buildBackupInfo(const QSqlDatabase& db, const QString& businessId, const QString& businessName) const;
    QVariantMap buildManifest(qint64 dbSize) const;

    // ---- Restore and import (backupmanager_restore.cpp) -------------------------------
    // Replaces the live database with the package's, after a verified safety package of the
    // current data; any failure after the live files were moved aside puts them back.
    // On the calling thread, start to end (the companion, the tests and the benches); every
    // writer of the live database is held meanwhile (WriteHold). False (and lastError()), not
    // told by restoreFinished, while another restore runs.
    bool restoreBackup(const QString& backupFilePath);
    // The same with the long steps on a worker: the unpack, the checks, the safety package,
    // the staged copy and the full check of the restored file run there, the swap (close,
    // rename, reopen) and the rollback on this object's thread; progressChanged on the way
    // and restoreFinished at the end. Every writer of the live database is held until then.
    // False (and lastError()) when a restore is under way already.
    bool startRestore(const QString& backupFilePath);
    bool isRestoreRunning() const { return m_inRestore; }
    // Checks a package (or a bare database file) picked by the user and stores it in the
    // backup folder as an uploaded backup, on the calling thread.
    BackupEntry importBackupFile(const QString& sourcePath);
    // The same on a worker of its own: the unpack, checks and packing of a whole shop's file
    // run there, the history row is written on the writer, and importFinished tells the end.
    // False (and lastError()) when the file is plainly no backup or an import is under way.
    bool startImport(const QString& sourcePath);
    bool isImportRunning() const { return m_inImport; }

    // ---- Whose backup, and what a restore takes (backupmanager_origin.cpp) -------------
    // What a package says of itself before it is restored: the business it was made for
    // and what restoring it would take off this device.
    struct PackageFacts
    {
        // The package's description was read (its database too when that was needed).
        bool read = false;
        // The business it names; empty when it names none (a backup made by an older
        // version, or a bare database file).
        QString businessId;
        QString businessName;
        // The shop's name its database holds (empty when it holds none of its own).
        QString shopName;
        // Changes made on this device that have not reached the cloud and that the package
        // does not hold: a restore takes them off this device. -1 when not known.
        qint64 unsentLost = -1;
        // Reading these facts needs the package's database unpacked (a long read): the
        // package names no shop or business, or its outbox mark does not match this file.
        bool needsDatabase = false;
    };
    // What the package's description says, read at once (a few small members); with
    // needsDatabase the rest needs describeBackup().
    PackageFacts quickFacts(const QString& path) const;
    // The facts in full, the database unpacked to read them where the description does not
    // tell; on the calling thread.
    PackageFacts describeBackup(const QString& path) const;
    // The same on a worker: describeFinished(path) tells the end, describedFacts() holds
    // them. False when one is under way.
    bool startDescribe(const QString& path);
    PackageFacts describedFacts() const { return m_described; }
    bool isDescribeRunning() const { return m_inDescribe; }
    // Why a package of the business `facts` names may not be restored on this device, whose
    // session is signed in to another business; empty when it may (it names none, or this
    // device's own, or nobody is signed in).
    QString otherBusinessRefusal(const PackageFacts& facts) const;
    // That refusal's words: %1 the package's business, %2 this device's.
    static QString otherBusinessText();
    // The name the facts give the package's business: its own, else the shop's, else its id.
    static QString businessShownName(const PackageFacts& facts);
    // The business this device is signed in to, by its name (the shop's name else); empty
    // when nobody is signed in.
    QString thisBusinessName() const;
    // Changes made on this device that have not reached the cloud yet; -1 when unreadable.
    qint64 unsentChangeCount() const;
    // What the last restore that went through took off this device, and the safety package
    // that keeps the data of before.
    struct RestoreReport
    {
        qint64 unsentLost = -1;
        QString safetyPackage;
    };
    RestoreReport lastRestoreReport() const { return m_lastRestore; }

    // ---- Google Drive copies (backupmanager_drive.cpp) --------------------------------
    bool isDriveConnected() const;
    QString driveAccountEmail() const;
    QString driveFolderName() const;
    bool connectGoogleDrive();
    bool connectGoogleDriveWithRetry();
    void disconnectGoogleDrive();
    // Uploads one package; after a good upload the Drive copies beyond keepLast go.
    bool uploadToDrive(const QString& localFilePath, QString* driveFileIdOut);
    QList<BackupEntry> listDriveBackups();
    bool downloadFromDrive(const QString& driveFileId, const QString& localDestPath);

    // ---- Status and diagnostics (backupmanager_status.cpp) ------------------------------
    // "required", "failed", "cloud_pending" or "protected", decided by the newest history
    // entry alone.
    QString overallStatus() const;
    // createdAt of the newest entry that did not fail; invalid when there is none.
    QDateTime lastSuccessfulBackup() const;
    QString getBackupDiagnostics() const;
    QString formatDate(const QDateTime& dt) const;
    QString formatSize(qint64 bytes) const;

    // ---- Automatic backups (backupmanager_schedule.cpp) -------------------------------
    // Checks every 30 s (and once soon after start) whether a daily or weekly backup is due;
    // later calls do nothing. A due backup starts once the window has been idle for a
    // minute (no key, click or wheel; the start counts as one), or half an hour after it
    // was first found due while the window is in use all along.
    void startScheduler();
    bool isSchedulerRunning() const { return m_schedTimer != nullptr; }
    // The latest time the next automatic backup starts while the program is open: a due
    // one within the half hour it may wait for an idle window, else the next backup time of
    // its day (or week). Invalid when automatic backups are off or have nowhere to go.
    QDateTime nextAutomaticBackup() const;
    // The time the status and the scheduler work with; nullptr puts the system clock back.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    // What an automatic backup runs (createBackup by default); a test puts its own here.
    using AutoBackupRunner = std::function<BackupEntry(bool includeDrive)>;
    void setAutoBackupRunner(AutoBackupRunner runner) { m_autoRunner = std::move(runner); }

signals:
    void progressChanged(int step, int total, const QString& text);
    void backupFinished(bool ok, const QString& message);
    void restoreFinished(bool ok, const QString& message);
    void driveConnectionChanged(bool connected);
    // A write of the settings file ended: every revision up to `revision` is on the disk, or
    // (not ok) the file could not be written and `message` (also in lastError()) says so.
    void settingsWritten(quint64 revision, bool ok, const QString& message);
    // A startImport() ended: `backupId` is the stored backup's (empty when none was stored).
    void importFinished(bool ok, const QString& backupId, const QString& message);
    // A startDescribe() ended; describedFacts() holds what it read.
    void describeFinished(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Starts the automatic backup when it is due, at once.
    void checkSchedule();
    // The timers' check: the same, once the window is idle (see startScheduler).
    void scheduledCheck();
    // At quit: the worker is waited for and its history row written before the program goes.
    void finishBackgroundAtQuit();

private:
    explicit BackupManager(QObject* parent = nullptr);

    // What packing learnt while the bytes went in: the database's SHA-256 and each
    // member's CRC-32 and size, which the read-back compares instead of reading the data
    // a third time.
    struct PackRecord
    {
        QByteArray databaseSha256;
        QList<ZipStore::Entry> members;
    };

    void initialise();
    void loadSettings();
    QString historyFilePath() const;
    QString settingsFilePath() const;
    bool saveHistory();
    void loadHistory();
    // Replaces the file once every byte is on the disk.
    static bool saveFileBytes(const QString& path, const QByteArray& bytes);
    // The settings file at `path` and its mirror in the machine's store; touches no member,
    // so the writer's thread runs it.
    static bool writeSettingsFiles(const Settings& s, const QString& path);
    static QString settingsWriteError(const QString& path);
    // On the writer: writes `s` as a new revision unless settings were saved after
    // `seenRevision` (their own write, queued behind this one, holds the newer ones).
    void writeSettingsUnlessSaved(quint64 generation, const Settings& s, quint64 seenRevision, const QString& path);
    // On the writer: notes how a settings write of `revision` ended and tells this object's
    // thread (settingsWritten), unless the service was reset since `generation`.
    void reportSettingsWrite(quint64 generation, quint64 revision, bool ok, const QString& path);
    // The history as it would be written now.
    QByteArray historyBytes() const;
    // Drops the entries of `business` beyond keepLast (and their packages) from the list; true
    // when any went. A business counts and loses only its own entries; none names nothing.
    // With `removeLater` the packages are listed there for the caller to remove.
    bool pruneHistoryList(const QString& business, QStringList* removeLater = nullptr);
    // The business signed in, as packages name it; empty when none is.
    static QString currentBusiness();
    // Whether an entry is the signed-in business's to list, restore and delete.
    static bool ownedHere(const BackupEntry& e);
    // The start of the signed-in business's last automatic backup, as stored.
    QString lastAutoBackupHere() const;
    // Marks a successful automatic backup of `business` started at `when`.
    static void stampAutoBackup(Settings* s, const QString& business, const QString& when);

    // Streams the package's database into `database` (when given, else only checks it)
    // and the fixed JSON members into `files`; tests the checksum record. With
    // `requireChecksum` a package without one is refused.
    bool readPackage(const QString& path, QMap<QString, QByteArray>* files, QIODevice* database,
                     bool requireChecksum, QString* errorOut = nullptr) const;
    bool verifyPackage(const QString& path, bool requireChecksum) const;
    // The read-back of a package this run has just written; see the definition.
    // Errors go to *errorOut when given (a worker thread), else to lastError().
    bool readBackWrittenPackage(const QString& path, const PackRecord& record, QString* errorOut = nullptr) const;

    // Thread-safe: they touch no member, so a snapshot can be checked while it is packed.
    // `knownSchema` holds the triggers and views this program creates ("type/name" to their
    // SQL); a trigger or view of any other name refuses the checked file. One of a known
    // name in other words refuses it too, unless `stale` is given: it is then listed there
    // ("type/name") for dropStaleSchemaObjects(). Null `knownSchema` skips that check (only
    // for a snapshot of the live database itself).
    static bool checkDatabaseFile(const QString& dbPath, QString* error,
                                  const QHash<QString, QString>* knownSchema, QStringList* stale = nullptr);
    // Drops the listed triggers and views from a copied database, so that opening it makes
    // the program's own again; a search index goes whole and is built afresh when used.
    static bool dropStaleSchemaObjects(const QString& dbPath, const QStringList& stale, QString* error);
    static bool checkExtractedDatabase(const QString& dbPath, QString* error,
                                       const QHash<QString, QString>* knownSchema, QStringList* stale = nullptr);
    // The triggers and views of the live database, which this program made.
    QHash<QString, QString> knownSchemaObjects() const;
    // Drive copies of regular backups beyond keepLast, oldest first; `keepId` always stays.
    void pruneDriveBackups(const QString& keepId);
    // One restore, step by step (backupmanager_restore.cpp). prepareRestore, the safety
    // package, checkRestored and keepRestored touch no member but the progress signal: a
    // worker runs them.
    struct RestoreRun;
    std::shared_ptr<RestoreRun> beginRestore(const QString& backupFilePath, bool apart);
    void restoreProgress(RestoreRun& run, const QString& text);
    bool takeSafetyPackage(RestoreRun& run, QString* error);
    bool prepareRestore(RestoreRun& run);
    bool swapRestored(RestoreRun& run);
    // The swap of a started restore, a turn of the event loop after its worker's preparing
    // ended, and the worker's check after it.
    void swapApart();
    bool rollBackRestore(RestoreRun& run, const QString& message);
    void checkRestored(RestoreRun& run);
    void keepRestored(RestoreRun& run);
    bool settleRestored(RestoreRun& run);
    bool endRestore(std::shared_ptr<RestoreRun> run, bool ok);
    void joinRestore();
    // Runs `work` on the restore's worker, then `then` with its answer on this object's thread.
    void restoreApart(std::function<bool(RestoreRun&)> work, std::function<void(bool)> then);
    // At quit: a restore's worker ends (what it left beside the live file is settled at the
    // next open) and its folders go; the hold on the writers stays to the program's end.
    void leaveRestoreAtQuit();
    // The files of a package made in `work`: the live database's snapshot, its information
    // (`info`) and its manifest. False with m_lastError; *failedStep names what failed
    // ("database", "info", "manifest").
    struct SnapshotFiles
    {
        QString snapshot;
        QString info;
        QString manifest;
    };
    bool writeSnapshotFiles(const QString& work, const QVariantMap& info, SnapshotFiles* files,
                            const char** failedStep);
    // Packs them into `zipPath` while SQLite checks the snapshot, then reads the package back.
    // A package not verified is removed; m_lastError says why. `packed` runs once the
    // package is written and the check is done, before the read-back.
    enum class PackOutcome { PackFailed, NotVerified, Verified };
    PackOutcome packAndVerify(const QString& zipPath, const SnapshotFiles& files, const std::function<void()>& packed);
    bool packDatabase(const QString& zipPath, const QString& dbPath, const QString& infoPath,
                      const QString& manifestPath, PackRecord* record, QString* errorOut = nullptr);
    // The automatic and the manual backup: copy, pack and verify on a worker thread with
    // its own connection; history, Drive copy and settings back on this object's thread.
    struct BackgroundResult
    {
        quint64 generation = 0;
        bool manual = false;
        QString error;
        QString zipPath;
        QString name;
        QVariantMap info;
        bool useDrive = false;
        QDateTime startedAt;
        int total = 0;
        // The business the package is made for, read on this object's thread.
        QString businessId;
        QString businessName;
    };
    void startAutoBackup(bool useDrive, const QDateTime& startedAt) { startBackgroundBackup(false, useDrive, startedAt); }
    void startBackgroundBackup(bool manual, bool useDrive, const QDateTime& startedAt);
    void finishBackgroundBackup(const BackgroundResult& result, bool quitting);
    // A background backup's end on a turn of the interface thread: its history row (and an
    // automatic run's day's mark) are written on the writer, and the run reports once they are.
    void finishBackupOnWriter(const BackupEntry& entry, const BackgroundResult& result);
    // Takes the worker's result, once, and finishes it here (the queued delivery, a
    // waiting backup and the quit all come through this).
    void deliverBackgroundResult(bool quitting);
    void joinAutoBackup();
    // Whether an automatic backup is due at `current` (and whether it goes to Drive too).
    bool scheduleDue(const QDateTime& current, bool* useDrive) const;

    // The import: the plain checks of the picked file (on the calling thread), what the
    // checks need of the live database, and the work on the file itself, which touches no
    // member (an import's worker runs it).
    struct ImportInputs
    {
        QHash<QString, qlonglong> markers;
        QHash<QString, QString> knownSchema;
        QString backupDir;
        QString tempDir;
        // The business this device is signed in to (empty: none), and its name.
        QString businessId;
        QString businessName;
    };
    struct ImportResult
    {
        quint64 generation = 0;
        QString error;
        QString target;
        QVariantMap info;
    };
    bool importPrecheck(const QString& sourcePath);
    ImportInputs importInputs() const;
    ImportResult importPackage(const QString& sourcePath, const ImportInputs& inputs);
    static BackupEntry importedEntry(const ImportResult& result);
    static QString unlistedImportMessage(const QString& target, const QString& reason);
    void deliverImportResult(bool quitting);
    void joinImport();
    // Removes a temporary folder (a whole shop's file in it takes a while to delete) on the
    // remover's thread; a quit waits for it.
    void removeLater(std::unique_ptr<QTemporaryDir> folder);

    bool snapshotWithVacuum(QSqlDatabase db, const QString& destPath, QString* error);
    // A snapshot of the file at `livePath` taken on a read-only connection of its own named
    // `connection` (so the live one stays free for the shop), written behind where it can
    // be; false with the database library's words in `error`.
    bool snapshotApart(const QString& livePath, const QString& connection, const QString& destPath, QString* error);
    // The backup information of a snapshot just taken, read from it on a connection of its
    // own; false with the library's words in `error` when it cannot be opened.
    bool snapshotInfo(const QString& snapshot, const QString& connection, const QString& businessId,
                      const QString& businessName, QVariantMap* info, QString* error);
    bool walIsEmpty(QString* reason) const;
    bool copyFileChecked(const QString& destPath, bool atomic, QString* error);

    bool m_migrationBackup = false;
    mutable QString m_lastError;
    QList<BackupEntry> m_history;
    Settings m_settings;

    QTimer* m_schedTimer = nullptr;
    QDateTime m_lastAttempt;
    // The last key, click or wheel of the window (or the scheduler's start), and since when
    // the timers' checks have found a backup due and held it.
    QDateTime m_lastActivity;
    QDateTime m_dueSince;
    bool m_watchingInput = false;
    bool m_inAuto = false;
    bool m_inManual = false;
    bool m_inForeground = false;
    std::mutex m_resultMutex;
    std::optional<BackgroundResult> m_backgroundResult;
    Clock m_clock;
    AutoBackupRunner m_autoRunner;
    std::thread m_autoThread;
    // describeBackup's work with what it needs of the live database given: a worker runs it.
    PackageFacts describeApart(const QString& path, const QString& live, const QString& tempDir) const;
    bool m_inDescribe = false;
    PackageFacts m_described;
    std::thread m_describeThread;
    void joinDescribe();
    RestoreReport m_lastRestore;
    bool m_inImport = false;
    std::optional<ImportResult> m_importResult;
    std::thread m_importThread;
    bool m_inRestore = false;
    std::shared_ptr<RestoreRun> m_restoreRun;
    std::thread m_restoreThread;
    // Bumped on every reset, so a worker's late report to a reset service is dropped.
    quint64 m_autoGeneration = 0;
    // The settings handed to the writer: the latest only, with its revision and the file it
    // goes to (named when saved: at the program's end the folders may no longer be known).
    struct SettingsQueue
    {
        std::mutex mutex;
        Settings latest;
        QString path;
        quint64 revision = 0;
        // A job is queued that has not yet taken `latest`.
        bool queued = false;
        // The last write's end.
        quint64 writtenRevision = 0;
        bool writtenOk = true;
        QString writtenPath;
    };
    SettingsQueue m_settingsQueue;
    // Removals of temporary folders, apart from the writer: a write never waits behind one.
    SerialWriter m_remover;
    // Declared last: it is waited for before the members its jobs report to go.
    SerialWriter m_writer;
};
