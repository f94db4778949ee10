#pragma once

#include "data/branches/orphanitems.h"
#include "data/transactionguard.h"
#include "data/walcheckpointer.h"
#include "sync/uploadslicereader.h"
#include "sync/writelockprobe.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class QSqlDatabase;

// Whole-shop uploads as a background job: the first upload of a business the cloud has
// never seen (on the document store: the whole upload its first Sync Now makes, and the one
// after a cloud repair), the cloud repair of chosen modules, and the one-time passes of a
// Sync Now cycle that re-send whole tables. Nothing of it runs as one long call.
// The job walks every source table by row id in slices of a few hundred records; each
// slice is queued through the seeder (so the outbox keeps one writer and its branch rules)
// in one transaction together with the job's place in the table, and between slices the
// outbox is pushed a page at a time. The event loop runs between every two steps, so the
// window stays responsive and the user keeps working.
//
// Where the job stands is kept in the database file (`sync_pass_state`, one row), written
// in the same transaction as each slice: after a quit or a crash the job goes on from the
// last committed slice. Each table is walked only up to the last row it held when the job
// began; rows made later are queued by their own writers and sent once, with the job's
// pages, in the order they were made.
class UploadJob : public QObject
{
    Q_OBJECT

public:
    enum class Kind { FirstUpload, CloudRepair };
    // A repair that a Sync Now cycle runs as one of its one-time passes (the account ledger,
    // the catalogue) rather than one the user chose: the outbox's finished rows stay as the
    // pass always left them, and what the cycle does once the pass is through (a push, or a
    // push and a pull) is kept with the job, so a resumed job ends the cycle too.
    enum class CycleRest { None, Push, PushAndPull };

    struct Progress
    {
        qint64 sent = 0;
        qint64 toSend = 0;
        // Seconds until done at the rate so far; -1 while the rate is not known yet.
        int secondsLeft = -1;
    };

    explicit UploadJob(QObject* parent = nullptr);
    ~UploadJob() override;

    // Starts a job of the kind for the business, or resumes the unfinished one the file
    // holds. `modules` are the cloud repair's module keys (see SyncManager::cloudRepairModules).
    // False with the reason when it cannot start (another job runs, nothing to do).
    // A first upload always sends its pages; a cloud repair does when `send` is true (the
    // business API: the repair's "upload now"), else it only queues.
    bool start(Kind kind, const QString& businessId, const QStringList& modules, QString* error, bool send = false,
               CycleRest rest = CycleRest::None);
    // The unfinished job of the business kept in the open database, if any.
    static bool hasUnfinished(const QString& businessId, Kind* kind = nullptr);
    // Forgets an unfinished job kept in the file (a business switched to the document store).
    static void forget(const QString& businessId);

    bool isRunning() const { return m_running; }
    // Records the job handed to the outbox in this program run.
    qint64 queued() const { return m_queued; }
    Kind kind() const { return m_kind; }
    // The cloud repair's module keys (empty for a first upload).
    QStringList modules() const { return m_modules; }
    CycleRest cycleRest() const { return m_cycleRest; }
    // What the window calls the job: "First upload", "Cloud repair", or the Sync Now pass
    // it runs ("Account ledger upload", "Catalogue and ledger upload").
    QString title() const;
    QString businessId() const { return m_business; }
    Progress progress() const;
    // Rows of the source tables read so far, and their number in all.
    void queueProgress(qint64* done, qint64* total) const;
    // Stops after the step under way. What was queued stays queued and whole (every slice
    // is its own transaction); a cancelled job is not resumed.
    void cancel();
    // Stops after the step under way and keeps the job's place for a resume.
    void pause();

    // Slices read on the job's own connection and queued, and those read again on the main
    // connection because a change came between (this program run).
    int slicesReadApart(int* readAgain = nullptr) const
    {
        if (readAgain)
            *readAgain = m_slicesReadAgain;
        return m_slicesReadApart;
    }

    // A slice is being read on the job's own connection, or was read and waits to be queued.
    bool isReadingAhead() const { return m_reader.hasRequest(); }
    // Steps put off in this program run because another connection held the write lock.
    int writeLockWaits() const { return m_writeLockWaits; }
    bool hasSliceReadAhead() const { return m_reader.hasResult(); }

    // How often the job's write-ahead log was started over in this program run, and the
    // restarts that could not start it over.
    int logRestarts(int* missed = nullptr) const
    {
        if (missed)
            *missed = m_checkpointer.restartsMissed();
        return m_checkpointer.restarts();
    }

    // Records per slice to begin with (the job adapts it to keep every step short).
    void setSliceRecords(int records);
    // Records per pushed page.
    void setPageRecords(int records);
    // Whether slices of documents are read on the job's own connection (the default), or on
    // the main connection inside their transaction; for measuring one against the other.
    void setReadsApart(bool apart) { m_readsApart = apart; }

    // Ends the job's own threads (the slice reader, the log's checkpointer) while the
    // program's libraries are still there: when the application object goes, whatever
    // the job was doing (a paused job's threads outlive it otherwise, into the exit).
    void stopThreads();

signals:
    void progressChanged();
    void finished(bool ok, bool cancelled, const QString& message);

private:
    struct Source
    {
        QString table;
        qint64 top = 0;
        qint64 at = 0;
        qint64 total = -1;
        qint64 done = 0;
        // Records of this table's next slice, and of the next one queued while a page waits:
        // each table sizes its own after the time its last one took (a product costs ten
        // customers); 0 until its first.
        int slice = 0;
        int waitSlice = 0;
    };

    void step();
    // The next source with rows left to read; nullptr when all are read.
    Source* nextSource();
    // A slice queued while a page waits for the cloud.
    void queueWhilePushing();
    // True while nothing should be written: the log is being started over (see WalCheckpointer).
    bool holdForLogRestart();
    // True while another connection holds the file's write lock: the step is tried again
    // from the event loop instead of waiting in SQLite's busy handler on the interface thread.
    bool holdForWriteLock();
    // A step's writes in one transaction of `tx`, its write lock waited for briefly: false
    // while another connection keeps the lock (the step is tried again from the event
    // loop). True with `tx` empty when the lock cannot be taken apart (not a lock held
    // elsewhere, or waited for long enough): the step's own writes then wait as they do.
    bool takeWriteLockBriefly(std::optional<TransactionGuard>* tx);
    void scheduleStep();
    enum class SliceOutcome { Queued, Failed, Reading };
    SliceOutcome queueSlice(Source& source, int records);
    // Asks the job's reader for the source's next slice (documents only).
    void askNextSlice(const Source& source, int records);
    bool countSource(Source& source);
    bool saveState(QSqlDatabase db) const;
    bool loadState();
    void clearState();
    void finish(bool ok, bool cancelled, const QString& message);
    // A new job is prepared in parts: what can refuse it and the tables' extents in start(),
    // which reports a failure; the business settings in a step of its own before the first
    // slice, and the product assignments a range of ids at a time beside the first tables'
    // slices and pages, so that none holds the event loop long.
    bool prepareNewJob(QString* error);
    bool prepareNewJobPart(int part, QString* error);
    // A first upload takes every module; a repair the chosen ones (the catalogue: masters,
    // parties and products).
    bool moduleChosen(const QString& module) const;
    void afterFirstUpload();
    // Whether the source's records wait for the products' branch rows.
    static bool needsOrphanItems(const Source& source);
    // The next range of products given their branch rows; false once the pass is through.
    bool stepOrphanItems(qint64 ids);
    // One range in a transaction of its own; false when its write lock was not taken
    // (`briefLock`: waited for briefly, see takeWriteLockBriefly).
    bool runOrphanItemsStep(qint64 ids, bool briefLock);
    // Asks the checkpointer to copy the log into the file while the job goes on writing.
    void copyLogAhead();

    Kind m_kind = Kind::FirstUpload;
    QString m_business;
    QStringList m_modules;
    QList<Source> m_sources;
    qint64 m_sent = 0;
    qint64 m_waitingAtStart = 0;
    qint64 m_sentThisRun = 0;
    qint64 m_queued = 0;
    qint64 m_queuedAll = 0;
    bool m_running = false;
    bool m_starting = false;
    bool m_inStep = false;
    // A page is on its way to the cloud: slices are queued while it waits.
    bool m_pushing = false;
    bool m_inSlice = false;
    bool m_cancel = false;
    bool m_pause = false;
    bool m_pushStarted = false;
    bool m_prepared = false;
    // The next part of a new job's preparation; -1 once it is prepared.
    int m_newJobPart = -1;
    // The first upload's pass over products without a branch row, a range of ids a step;
    // begun once per job.
    std::optional<OrphanItems::Pass> m_orphanItems;
    bool m_orphanItemsBegun = false;
    // The products' branch rows are still to be given (a range of ids a step, beside the
    // upload of the records that do not read them).
    bool m_orphanItemsPending = false;
    // The log's length at which it is next copied ahead of its restart.
    int m_copyAheadAt = 0;
    QStringList m_newJobTables;
    // The next part of the push's preamble (SyncManager::preparePushPart) while !m_prepared.
    int m_preparePart = 0;
    bool m_send = false;
    // A slice left records out (refused, or not this view's to queue): the upload runs to its
    // end, but is not taken as the business's whole upload.
    bool m_incomplete = false;
    // Records of each table's first slice (a record's cost there is not known yet:
    // SyncPace::kFirstPassSlice unless set).
    int m_slice = 0;
    // Slices queued while a page waits size themselves apart (see kUploadWaitBudgetMs).
    int m_waitSlice = 0;
    int m_page = 500;
    // Records of the next pushed page: m_page at most, fewer while a page's own work (read,
    // written out, its answer settled) holds the loop beyond the budget.
    int m_pushPage = 500;
    bool m_readsApart = true;
    int m_slicesReadApart = 0;
    int m_slicesReadAgain = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    // While the job runs, the log is checkpointed and started over here rather than inside
    // its commits.
    WalCheckpointer m_checkpointer;
    bool m_holdsAutoCheckpoint = false;
    // Slices of documents are read on this reader's own connection while the interface
    // thread goes on; m_watchedTables are the tables whose changes void what it read.
    UploadSliceReader m_reader;
    QStringList m_watchedTables;
    // Asks whether another connection holds the write lock before each step writes.
    SyncWriteLockProbe m_writeLock;
    // Since when the step under way has waited for it; invalid while it does not wait.
    QElapsedTimer m_writeLockWait;
    int m_writeLockWaits = 0;
    // The count sent after a page waits to be kept by the next step that writes, as another
    // connection held the lock when the page's answer came.
    bool m_sentUnsaved = false;
    void startReader();
    void stopReader();
    void holdCheckpoints();
    void releaseCheckpoints();
    CycleRest m_cycleRest = CycleRest::None;
};
