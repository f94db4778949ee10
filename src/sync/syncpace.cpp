#include "sync/syncpace.h"

#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/movementunits.h"
#include "data/transactionguard.h"
#include "data/walcheckpointer.h"
#include "sync/branchsync.h"
#include "data/stock/warehouserecords.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/restaurantsync.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace SyncPace {

void adaptSlice(int* slice, qint64 ms, qint64 budgetMs)
{
    // Keep each step short whatever a record of this table costs, and as long as that allows:
    // every step has its own cost (a transaction, a turn of the event loop, a read asked of
    // another connection). A slice that took between a third of the budget and all of it
    // never grew (fifty products at 12 ms stayed fifty); the next one is sized for a little
    // under the budget instead (one slice's time differs from the next's), at most twice the
    // last one.
    const qint64 target = sliceTargetMs(budgetMs);
    if (ms > budgetMs) {
        *slice = std::max(kMinSlice, int(qint64(*slice) * target / std::max<qint64>(1, ms)));
    } else if (ms < target) {
        const qint64 fits = ms <= 0 ? qint64(*slice) * 2 : qint64(*slice) * target / ms;
        const qint64 most = std::max<qint64>(*slice, std::min<qint64>(kMaxSlice, qint64(*slice) * 2));
        *slice = int(std::clamp<qint64>(fits, std::min<qint64>(*slice + 1, most), most));
    }
}

void adaptPage(int* page, int most, qint64 heldMs)
{
    if (heldMs > kPageBudgetMs)
        *page = std::max(std::min(kMinPage, most), int(*page * kPageBudgetMs / std::max<qint64>(1, heldMs)));
    else if (heldMs < kPageBudgetMs / 2)
        *page = std::min(most, *page + std::max(1, *page / 4));
}

SyncManager::PushPage sendPage(const std::function<SyncManager::PushPage()>& send, qint64* heldMs)
{
    // A page holds the event loop while it is read and written out before the request, and
    // while the answer is settled after it; the turns of the loop in between (the cloud's
    // wait) are seen by the probe.
    QElapsedTimer clock;
    clock.start();
    qint64 firstTurnMs = -1;
    qint64 lastTurnMs = -1;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        lastTurnMs = clock.elapsed();
        if (firstTurnMs < 0)
            firstTurnMs = lastTurnMs;
    });
    probe.start();
    const SyncManager::PushPage page = send();
    probe.stop();
    const qint64 endMs = clock.elapsed();
    if (heldMs)
        *heldMs = firstTurnMs < 0 ? endMs : std::max(firstTurnMs, endMs - lastTurnMs);
    return page;
}

namespace {

bool& preambleCutShort()
{
    static bool cut = false;
    return cut;
}

} // namespace

bool takePreambleCutShort()
{
    return std::exchange(preambleCutShort(), false);
}

Preamble preparePushStep(int* part, qint64* business)
{
    // The parts of SyncManager::preparePushPart that hand a module's changes to the outbox.
    constexpr int kMfgPart = 1;
    constexpr int kRestaurantPart = 2;
    constexpr int kExtrasPart = 3;
    constexpr int kBranchPart = 5;
    constexpr int kOlderUnitsPart = 6;
    // Steps the restaurant's part is tried again while another connection holds the write
    // lock (each waits for it a few tens of milliseconds); then its sales wait for the next push.
    constexpr int kRestaurantLockTries = 50;
    static int restaurantLockTries = 0;
    SyncManager& sync = SyncManager::instance();
    if (*part == kMfgPart) {
        // Each manufacturing record is a transaction of its own (a few milliseconds on a busy
        // disk): a backlog of them goes out over as many steps as its time needs.
        // The records a step takes start few and follow the time the last step took.
        static int mfgSlice = kMinSlice;
        bool more = false;
        QElapsedTimer took;
        took.start();
        MfgSync::queueLocalChanges(SessionInfo::current().businessId, mfgSlice, kStepBudgetMs, &more);
        adaptSlice(&mfgSlice, took.elapsed());
        if (more)
            return Preamble::More;
        mfgSlice = kMinSlice;
    } else if (*part == kRestaurantPart) {
        // The restaurant's writers queue their own records; only the sales its once-only
        // repair corrected wait to go out, each in its branch.
        QString error;
        bool lockHeld = false;
        if (RestaurantSync::queueLocalChanges(500, &error, &lockHeld) < 0) {
            if (lockHeld && ++restaurantLockTries < kRestaurantLockTries)
                return Preamble::More;
            qWarning() << "Restaurant repaired sales were not queued:" << error;
            preambleCutShort() = true;
        }
        restaurantLockTries = 0;
    } else if (*part == kExtrasPart || *part == kBranchPart) {
        const QString businessText = SessionInfo::current().businessId;
        const int queued = *part == kExtrasPart ? ExtrasSync::queueLocalChanges(businessText, kPassRecords)
                                                : BranchSync::queueLocalChanges(businessText, kPassRecords);
        // Bins made by hand before bins travelled go out once, from their branch.
        if (*part == kBranchPart)
            WarehouseRecords::queueUnsent(DatabaseManager::instance());
        if (queued >= kPassRecords)
            return Preamble::More;
    } else if (*part == kOlderUnitsPart) {
        // Once after an upgrade: the units in stock bought before movements kept them go out
        // on the movements that brought them, so a device not sent purchases can sell them.
        // A step that fails is tried again at the next push; this one goes on without it.
        const MovementUnits::Resent sent = MovementUnits::sendOlderUnits(kPassRecords);
        if (!sent.ok)
            qWarning().noquote() << "The units bought before movements kept them were not sent yet:" << sent.error;
        else if (sent.more)
            return Preamble::More;
    } else if (!sync.preparePushPart(*part, business)) {
        return Preamble::Failed;
    }
    return ++*part < SyncManager::kPushPreambleParts ? Preamble::More : Preamble::Done;
}

namespace {

// Joined as the application object goes, before the database library's own state does.
WalCheckpointer& passCheckpointer()
{
    static WalCheckpointer* checkpointer = [] {
        auto* made = new WalCheckpointer;
        qAddPostRoutine([] { passCheckpointer().stop(); });
        return made;
    }();
    return *checkpointer;
}

} // namespace

LogApart::LogApart()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() || SyncManager::instance().isUploadJobRunning())
        return;
    QSqlDatabase db = dbm.database();
    WalCheckpointer& log = passCheckpointer();
    if (!log.start(dbm.databasePath()))
        return;
    const bool held = AutoCheckpointHold::hold(db);
    if (held && log.watch(db)) {
        m_watching = true;
        return;
    }
    if (held)
        AutoCheckpointHold::release(db);
    log.stopSoon();
}

LogApart::~LogApart()
{
    if (!m_watching)
        return;
    WalCheckpointer& log = passCheckpointer();
    DatabaseManager& dbm = DatabaseManager::instance();
    if (dbm.isOpen()) {
        QSqlDatabase db = dbm.database();
        log.unwatch(db);
        AutoCheckpointHold::release(db);
    }
    // What the pass wrote last is moved into the file there too, without waiting for it.
    log.stopSoon();
}

void LogApart::between()
{
    if (!m_watching)
        return;
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() || TransactionGuard::depth(dbm.database()) > 0)
        return;
    WalCheckpointer& log = passCheckpointer();
    if (!log.isRestarting() && log.restartDue())
        log.requestRestart();
    if (!log.isRestarting())
        return;
    QElapsedTimer waited;
    waited.start();
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        // A restart that meets a write of the user's only moves to the next request.
        if (!log.isRestarting() || waited.elapsed() > 2000)
            wait.quit();
    });
    poll.start();
    wait.exec();
}

Place::Place(Work work)
    : m_work(work)
    , m_path(DatabaseManager::instance().databasePath())
    , m_business(SessionInfo::current().businessId.trimmed())
{
}

bool Place::giveWay(QString* error) const
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (dbm.isOpen() && TransactionGuard::depth(dbm.database()) > 0)
        return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return stillHere(error);
}

bool Place::stillHere(QString* error) const
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.database().isOpen() || dbm.databasePath() != m_path
        || SessionInfo::current().businessId.trimmed() != m_business) {
        if (error)
            *error = m_work == Work::Pull
                         ? QStringLiteral("The database or business changed during the pull; it goes on at the next sync.")
                         : QStringLiteral("The database or business changed during the push; it goes on at the next sync.");
        return false;
    }
    if (RestoreHold::isActive() && (m_work == Work::Pull || !RestoreHold::allowUpload())) {
        if (error)
            *error = RestoreHold::message();
        return false;
    }
    return true;
}

} // namespace SyncPace
