#pragma once

#include "data/sync/filechanges.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

// The time source and the two timers of automatic sync. The program uses Qt's timers and
// clock; a test puts in a clock it moves by hand, so every wait can be checked without
// waiting.
class OutboxPruner;
class UploadJob;

class AutoSyncClock
{
public:
    virtual ~AutoSyncClock() = default;
    // Called by the sync manager once, when the clock is installed.
    virtual void setHandlers(std::function<void()> pushTimeout, std::function<void()> pullTimeout) = 0;
    virtual qint64 nowMs() const = 0;
    // Single-shot timers; starting one that runs restarts it.
    virtual void startPushTimer(int ms) = 0;
    virtual void stopPushTimer() = 0;
    virtual bool pushTimerActive() const = 0;
    virtual void startPullTimer(int ms) = 0;
    virtual void stopPullTimer() = 0;
    // Runs the task from the event loop, after the caller returned.
    virtual void post(std::function<void()> task) = 0;
};

// The process-wide sync engine: the outbox of local changes, the push and pull timers,
// the one in-flight flag that keeps two syncs from running at once, and the clock of the
// user's last input that automatic pulls wait on. Everything runs on the GUI thread.
class SyncManager : public QObject
{
    Q_OBJECT

public:
    static SyncManager& instance();

    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // ---- Object and guards (syncmanager.cpp) ------------------------------------------
    // Opens the database when needed and makes the sync tables.
    bool initialize();
    void requestPush();
    QString lastSyncError() const { return m_lastSyncError; }
    void setPullSuppressed(bool on) { m_pullSuppressed = on; }
    bool isPullSuppressed() const { return m_pullSuppressed; }
    bool isSyncInFlight() const { return m_syncInFlight; }
    bool isPushScheduled() const;
    // Milliseconds since the last key press, click, wheel turn or touch anywhere in the
    // application.
    qint64 msSinceLastUserInput() const { return m_lastUserInput.elapsed(); }

    // ---- Diagnostics ---------------------------------------------------------------------
    // The requests of the push and of the pull made since the last Sync Now began (its own,
    // and an automatic push or pull after it): outbox pages sent (a page refused by one
    // record type is sent again a type at a time, each counted) and feed pages asked for.
    // Whatever the server answers, a pass ends after a number of them bounded by what it
    // had to send and to read.
    struct PassRequests
    {
        int pushes = 0;
        int pulls = 0;
    };
    PassRequests passRequests() const { return m_passRequests; }

    // ---- Outbox (syncmanager_outbox.cpp) ----------------------------------------------
    // The single way into the outbox; see SyncOutbox::queueRecord.
    QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                        const QString& businessId, const QVariantMap& payload,
                        const QString& deviceId = QString());
    // Up to `limit` (100 when 0 or less) waiting rows of the session's business, oldest
    // first.
    QList<QVariantMap> pendingRecords(int limit = 100);
    // How many rows pendingRecords(limit) would return, counted on the status index without
    // reading their payloads (a status tile asks this after every sync pass).
    int pendingCount(int limit);
    // Every waiting row (pending or failed) of the session's business, however many: counted
    // on the waiting rows' own index, never reading a row (bench/sync/bench_outboxcount
    // measures it on a million waiting rows). -1 when it could not be read.
    qint64 waitingRowCount();
    static qint64 waitingRowCount(QSqlDatabase db, const QString& business);
    bool markRecordSynced(const QString& outboxId);
    bool markRecordFailed(const QString& outboxId, const QString& error, int retryCount);
    int requeueParkedRecords(const QString& businessId = QString());
    int parkedRecordCount() const;
    QVariantMap getDeviceState(const QString& deviceId, const QString& businessId);
    // The outbox rows of stock movements are looked up by record before every push; this
    // index, the movement scan's marks and their triggers keep that look-up off the history.
    // On a file with many outbox rows or movements and without them, the indexes are made
    // on a thread of their own (PushIndexBuild) and this only asks for that run: true
    // when the schema is there or on its way.
    static bool ensurePushIndexes();
    // Whether the push's schema is in place on the open file (asking for it when not).
    static bool pushIndexesReady();
    // Another file (a restored backup) may sit at the same path: its push schema is checked
    // afresh.
    static void forgetPushSchema();
    bool updateDeviceState(const QString& deviceId, const QString& businessId,
                           const QString& syncStatus, qint64 lastSyncVersion,
                           const QString& lastSyncTime);

    // ---- Push (syncmanager_push.cpp) ---------------------------------------------------
    // Uploads the waiting rows of the session's business; false with the reason in
    // lastSyncError() (document-store row failures are only recorded on their rows).
    bool processPendingQueue();
    // The automatic push: re-queues what the outbox is missing, then pushes under the
    // in-flight flag.
    bool pushPendingOnly();
    // Once a business API is configured, only a business API session with a token may talk
    // to the cloud; true (with the message) when this session must sign in again first.
    static bool cloudSignInRequired(QString* error);
    // The session was opened offline from this device's saved login of a business of the
    // business API, and is not signed in there yet.
    static bool isOfflineApiLogin();

    // ---- Conflict store (syncmanager_conflicts.cpp) ------------------------------------
    bool saveConflict(const QString& recordType, const QString& recordId, const QString& businessId,
                      const QVariantMap& localData, const QVariantMap& remoteData,
                      const QString& localDeviceId, const QString& remoteDeviceId);
    // Newest first; at most `limit` rows when it is above 0.
    QList<QVariantMap> openConflicts(int limit = 0) const;
    // Writes a conflict's cloud version into the local tables through the same applier a
    // pulled copy of that record goes through (the conflict manager's local applier, which
    // installPullEngine() installs). False with the reason in `error`.
    bool applyChosenCloudVersion(const QString& recordType, const QString& recordId, const QVariantMap& data,
                                 QString* error);

    // ---- Deletion tombstones (syncmanager_tombstones.cpp) ------------------------------
    // `branchId` is the deleted record's branch (0 for business-wide records); a receiving
    // device needs it to delete branch-owned rows. `made` is the mark of the making of an HR
    // record the deletion took away, which the tombstone names.
    bool publishDeletionTombstone(const QString& collection, const QString& recordId,
                                  const QString& businessId, const QString& deviceId,
                                  int branchId = 0, const QString& made = QString());
    // Reads the tombstones published since the last read (with a day's overlap) and
    // applies those not applied yet; `All` reads and applies every tombstone again, as the
    // first read of a business and the cloud repair do.
    enum class TombstoneRead { Since, All };
    bool pullDeletionTombstones(const QString& businessId, TombstoneRead read = TombstoneRead::Since);
    bool applyDeletionTombstone(const QVariantMap& tombstone, const QString& businessId);
    // Applies again the tombstones a read could not apply yet (a paid sale's deletion
    // waiting for its payment's removal, say); true when none is left waiting.
    bool retryWaitingTombstones(const QString& businessId);

    // ---- Pull and automatic sync (syncmanager.cpp until they land) ---------------------
    bool syncNow();
    // Lifts the hold a restored backup put on this file's cloud sync. What this device sent
    // after the backup was made comes back with the next pull, so that pull reads the
    // device's own records too. False, the hold kept, when the file could not be marked.
    bool resumeAfterRestore();
    // One complete pull. While another sync is in flight it returns false without a
    // message and runs once, posted, when that sync ends, however often it was asked for.
    bool pullAllRemote();
    void startAutoSync(int pushDebounceMs = 1500, int pullIntervalMs = 180000);
    void stopAutoSync();
    bool isAutoSyncRunning() const { return m_autoSyncEnabled; }
    int pushDebounceMs() const { return m_pushDebounceBaseMs; }
    int pullIntervalMs() const { return m_pullIntervalMs; }
    // nullptr puts Qt's timers back. The manager does not own the clock.
    void setAutoSyncClock(AutoSyncClock* clock);
    // The user interface tells whether a modal dialog is open; pulls wait while it is.
    void setModalDialogProbe(std::function<bool()> probe) { m_modalProbe = std::move(probe); }
    // A key press, click, wheel turn or touch (the application event filter calls it).
    void noteUserInput();

    // ---- Cloud repair (syncmanager_cloudrepair.cpp) --------------------------------------
    struct CloudRepairModule
    {
        QString key;
        QString label;
        int localCount = 0;
    };
    QList<CloudRepairModule> cloudRepairModules() const;
    int pendingUploadCount() const;
    int queueCloudRepair(const QStringList& moduleKeys, QString* error);

    // Cloud Repair as a background job (see UploadJob): the finished rows of the chosen
    // modules are thrown away at once, then every local record of them is queued again in
    // slices, with progress and Cancel. False with the reason when it cannot start.
    // `upload`: the business API's job sends the queued records too, page by page.
    bool startCloudRepair(const QStringList& moduleKeys, QString* error, bool upload = false);

    // ---- Background upload job (syncmanager_uploadjob.cpp) -----------------------------
    // The first upload of a business, the cloud repair and Sync Now's passes over whole
    // tables run as this job.
    UploadJob& uploadJob();
    bool isUploadJobRunning() const;
    // The program holds the first automatic sync until its main window is on screen;
    // releasing runs what was held.
    void holdAutoSyncUntilShown();
    void releaseAutoSyncHold();

    // Records per page of the business API push.
    static constexpr int kPushPageRecords = 500;
    // Records per page of the business API pull, the most the server sends at once: each
    // page is one commit, which rewrites the last index page of most of its lines' products.
    static constexpr int kPullPageRecords = 1000;
    // Records of a fetched page applied in one transaction before the event loop runs
    // again, for a record type the pull has not met yet: on a file of a million sales whose
    // pages are still on disk the first sales cost over 3 ms each, and a first slice of 50
    // held the window for 174 ms. Later slices of the type follow its pace so far, to about
    // 30 ms each (from 4 to 384 records, one type a slice; see PullSlicePace).
    static constexpr int kPullSliceRecords = 8;
    enum class PushPage { Empty, Sent, Failed };
    // The push's preparation, once per push, a part at a time (0 .. kPushPreambleParts-1, in
    // order; SyncPace::preparePushStep): retires local-only rows, lets the module adapters
    // queue, sends once the units in stock bought before movements kept them, tidies the
    // waiting rows. The first part sets `business`. False with the reason in lastSyncError().
    static constexpr int kPushPreambleParts = 8;
    bool preparePushPart(int part, qint64* business);
    // Sends the oldest waiting page; `acknowledged` counts the rows the cloud took.
    PushPage pushOnePage(qint64 business, int pageRecords, int* acknowledged);
    // The document store's page: the oldest waiting rows, each written as its own document;
    // `sent` counts those written. Failed when any row of the page could not be written.
    PushPage pushDocumentPage(int pageRecords, int* sent);
    // The stock movements up to `lastId` were queued by a whole upload of the business: the
    // document-store push looks for missing ones above it only.
    void markDocumentMovementsQueued(const QString& business, qint64 lastId);

    // Starts the clean-up of long-sent outbox rows on its own thread, at most once an hour
    // per database file; the push calls it after every successful upload.
    void pruneSentRows();
    bool isPruningSentRows() const;

    // ---- Applying pulled records (syncmanager_pull.cpp) -----------------------------------
    // Applies the rows of one record type (every row, when `providedRows` is given; else
    // the type's collection read from the document store). Branch ownership is resolved to
    // local branches, and nothing written meanwhile is queued back to the cloud. True when
    // every row was applied; otherwise the reason is in lastSyncError().
    bool pullRemoteRecords(const QString& recordType, const QString& businessId,
                           const QList<QVariantMap>* providedRows);
    // An un-pushed local edit ("pending" or "failed", not a delete) of the record waits in
    // the outbox under one of the types.
    static bool hasPendingLocalChange(const QString& recordId, const QList<QString>& recordTypes);
    // Branches that are not deleted; 0 when they cannot be counted.
    static int activeLocalBranchCount();
    // Merges the business API's branch list before a pull. False (with the reason) when
    // the list could not be read and this device cannot place branch data safely.
    bool syncServerBranchesBeforePull(bool* branchesAdded, QString* error);
    // Pulls the per-branch settings and tells the branch context they were reloaded.
    bool refreshBranchSettings();

    // ---- Pull run (syncmanager_pullrun.cpp) --------------------------------------------
    // Installs the program's pull as the pull pass.
    void installPullEngine();
    // Pulled records of the business kept for a later retry (the session's business when
    // empty), and the table that keeps them.
    int parkedPullCount(const QString& businessId = QString()) const;
    static bool ensurePullQuarantine();
    // Tries the business's parked records again (PullQuarantine), removing those that apply
    // now; returns how many still wait. Both pulls run it after their records.
    int retryParkedPulls(const QString& businessId, bool pullBroughtData, bool branchesAdded);
    // One pass of it over the parked records; `anyApplied` set when it applied any.
    int retryParkedPass(const QString& businessId, bool pullBroughtData, bool branchesAdded, bool* anyApplied);
    // The version mark a record parked for this reason waits under: empty unless only a
    // newer program applies it ("not applied by this version yet", "Unknown record type").
    static QString parkedVersionMark(const QString& reason);
    // Records per page of the business API pull (kPullPageRecords).
    void setPullPageSize(int size) { m_pullPageSize = size > 0 ? size : kPullPageRecords; }
    // Records per transaction within a fetched page, always (0: kPullSliceRecords for a type
    // at first, then as its pace allows).
    void setPullSliceRecords(int size)
    {
        m_pullSliceRecords = size > 0 ? size : kPullSliceRecords;
        m_pullSliceFixed = size > 0;
    }
    // Whether a pull has the log it writes moved into the file on a thread of its own (the
    // default), or by the connection's automatic checkpoint every 32 MB (to measure one
    // against the other).
    void setPullLogApart(bool apart) { m_pullLogApart = apart; }

    // The pull engine installs its pass here: it runs under the in-flight flag and
    // reports failure through its error text. Without one, a pull reports that it is not
    // available.
    using PullPass = std::function<bool(QString* error)>;
    void setPullPass(PullPass pass) { m_pullPass = std::move(pass); }

signals:
    void syncStateChanged(const QString& deviceId, const QString& businessId, const QString& status);
    void autoSyncStarted();
    void autoSyncFinished(bool ok, const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPushDebounceTimeout();
    void onPullIntervalTimeout();

private:
    explicit SyncManager(QObject* parent = nullptr);
    ~SyncManager() override;

    void schedulePush();
    // Whether the file is where the last push that left nothing waiting left it (see
    // m_quietMark); costs the file's data version alone.
    bool nothingToPushSinceQuietPush() const;
    static QString quietSession();
    void resetForTesting();
    AutoSyncClock& clock() const;
    void scheduleNextPull(int ms);
    bool cloudHoldsBusiness(const QString& businessId, bool* holds);
    // `journalOnly`: the document store queues what its change journal names, even while a
    // whole upload is still due (the cycle that follows a whole upload job).
    bool syncFullUpload(const QString& bizId, bool phpApi, bool journalOnly = false);
    void runInitialAutoSync();
    // Adoption of rows without a business and the clean-up of old-style ids, before a push.
    void tidyWaitingRows();
    // Starts the first upload, or resumes an unfinished job kept in the file.
    bool startFirstUpload(const QString& bizId);
    bool resumeUnfinishedUpload();
    // A one-time pass of Sync Now over whole tables (the ledger, the catalogue) as the
    // background job, sending as it goes; the cycle's push (and, with `pullAfter`, its pull)
    // follows when the job ends (onUploadJobFinished). No modules: the first upload.
    bool startCyclePass(const QString& bizId, const QStringList& modules, bool pullAfter);
    void onUploadJobFinished(bool ok, bool cancelled, const QString& message);
    // Sets the markers of the one-time passes that a repair of these modules covers.
    static void markPassesCovered(const QStringList& modules, const QString& bizId);
    // `wholeAllowed` false: never the whole business, only what the change journal names.
    bool queueDocumentStoreUpload(const QString& bizId, bool wholeAllowed = true);
    bool pushBusinessApi();
    // The next page a push sends, as pendingRecords(limit) gives it, read apart from the
    // interface thread where it can be (OutboxPageRead). False with the reason in
    // lastSyncError() when it could not be read.
    bool readPushPage(int limit, QList<QVariantMap>* page);
    // Until the push's indexes are made (PushIndexBuild), the event loop runs; false with the
    // reason when they cannot be waited for (inside a transaction, the file changed, the
    // run failed).
    bool waitForPushIndexes();
    bool pushDocumentStore();
    void parkConflict(const QVariantMap& conflict, const QString& businessId);
    bool pushDocumentRow(const QVariantMap& row, const QString& business);
    bool runPull(QString* error);
    bool runBusinessApiPull();
    bool runDocumentStorePull();
    bool applyOneRemote(const QVariantMap& record, const QString& businessId);
    // Applies a pulled page's records in order (each in a savepoint of its own when asked)
    // and parks those that cannot be applied yet; false when one could not be parked.
    bool applyPulledPage(const QList<QVariantMap>& records, const QString& business, bool savepoints);
    // The run of a page's records of one type from `from` on, when the type's applier
    // writes many rows together: (*applied)[i] is set for the records applied so (the rest
    // are applied one at a time). Returns where the run ends.
    qsizetype applyRunTogether(const QList<QVariantMap>& records, qsizetype from, const QString& business,
                               QList<bool>* applied);
    // The rows of one type, each checked as pullRemoteRecords checks a row, handed to the
    // type's applier of many rows; per row, whether it was applied.
    QList<bool> applyPulledRowsTogether(const QString& recordType, QList<QVariantMap> rows, const QString& business);
    bool parkDeletion(const QString& businessId, const QString& collection, const QString& recordId,
                      const QVariantMap& tombstone, const QString& reason);

    // A deletion that could not be applied was parked (set by parkDeletion).
    bool m_tombstoneParked = false;
    // The last tombstone read could not read the deletions at all (set by
    // pullDeletionTombstones): applying the waiting ones again does not make up for it.
    bool m_tombstoneReadFailed = false;
    // The business API pull parks a whole record itself: a deletion inside it then fails
    // with its reason instead of parking on its own.
    bool m_deletionsFailInsteadOfParking = false;
    // Document store: false while a pull run may read each collection from where its last
    // read reached (runDocumentStorePull decides, once a day reading all of them whole).
    bool m_readCollectionsWhole = true;
    QElapsedTimer m_lastUserInput;
    bool m_autoSyncEnabled = false;
    bool m_syncInFlight = false;
    bool m_pullPending = false;
    bool m_pullSuppressed = false;
    int m_pushDebounceBaseMs = 1500;
    int m_pullIntervalMs = 180000;
    int m_pushRetryDelayMs = 0;
    int m_pullDeferrals = 0;
    bool m_initialAutoSyncPending = false;
    qint64 m_lastInputAtMs = -1;
    std::function<bool()> m_modalProbe;
    std::unique_ptr<AutoSyncClock> m_qtClock;
    AutoSyncClock* m_clock = nullptr;
    QString m_lastSyncError;
    PullPass m_pullPass;
    int m_pullPageSize = kPullPageRecords;
    int m_pullSliceRecords = kPullSliceRecords;
    bool m_pullSliceFixed = false;
    bool m_pullLogApart = true;
    OutboxPruner* m_pruner = nullptr;
    UploadJob* m_uploadJob = nullptr;
    bool m_pushTidied = false;
    // Where the file stood after the last push that left nothing waiting (its passes through,
    // the outbox read to its end) and the business it pushed for: a pull timer's tick that
    // finds the file there again has nothing to push and reads none of it (a tick after a
    // backup of a large file read cold pages of the passes' tables for 200 ms and more). A
    // queued record forgets it; the pull's own note of where it stands keeps it.
    // m_quietSession: the business and the role it was taken for (quietSession()).
    FileChanges::Mark m_quietMark;
    QString m_quietSession;
    // Set by the business API push when its last page read found nothing waiting.
    bool m_pushFoundNothing = false;
    PassRequests m_passRequests;
    bool m_holdAutoSync = false;
    bool m_heldAutoSync = false;
    QString m_prunedPath;
    QElapsedTimer m_prunedAt;
};
