#include "sync/syncmanager.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/recordrights.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/repairs/rmacases.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/movementunits.h"
#include "data/searchbacklog.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"
#include "data/walcheckpointer.h"
#include "sync/branchsync.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "sync/heldwork.h"
#include "sync/stocktransferservice.h"
#include "sync/extrassync.h"
#include "sync/hrtombstones.h"
#include "sync/mfgsync.h"
#include "sync/ownversions.h"
#include "sync/pullchecks.h"
#include "sync/pullframe.h"
#include "sync/pullquarantine.h"
#include "sync/pullreadscope.h"
#include "sync/pullslicepace.h"
#include "sync/recordtypenames.h"
#include "sync/restaurantsync.h"
#include "sync/syncpace.h"
#include "sync/refusedrecords.h"
#include "sync/refusedresend.h"
#include "sync/syncpassstate.h"
#include "sync/waitingelsewhere.h"
#include "sync/uploadjob.h"
#include "sync/writelockprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDebug>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

// One pull run. Against the business API: the branch list first, then the feed page by
// page behind the device's cursor; each page is put in dependency order, applied, and its
// cursor saved, so a broken link keeps what arrived. A record that cannot be applied yet
// is parked in `sync_pull_quarantine` and tried again on later runs; a record this version
// does not know waits for a newer version. Against the document store: the deletions, then
// each collection in dependency order, then the business settings.

namespace {

const QString kDesktop = QStringLiteral("desktop");
const QString kUnapplied = QStringLiteral("record could not be applied locally");
// Pages of log between two automatic checkpoints while a pull applies its pages.
constexpr int kPullCheckpointPages = 8192;
// Pages of log after which the pull's checkpointer starts it over (128 MB of 4 KB pages).
// The slices rewrite the same index and sum pages commit after commit: a restart copies
// each page once however often the log holds it, and the slices wait for every restart, so
// fewer, longer logs cost the pull less waiting (at a quarter of this length they waited
// about 2 s of a 25,000-record pull).
constexpr int kPullLogRestartFrames = 32768;

QString wireType(const QVariantMap& record)
{
    return record.value(QStringLiteral("record_type")).toString().trimmed().toLower();
}

QString recordIdText(const QVariantMap& record)
{
    return record.value(QStringLiteral("record_id")).toString();
}

QString versionBlockedText(const QString& wire)
{
    return QStringLiteral("%1 records are not applied by this version yet; kept for a newer app version.").arg(wire);
}

// Reasons that only a newer program can change.
bool waitsForNewerVersion(const QString& reason)
{
    return reason.startsWith(QLatin1String("Unknown record type"))
        || reason.contains(QLatin1String("not applied by this version yet"));
}

// The program version with what its appliers and module adapters can apply: a record
// that waits for a newer version is tried again when this changes.
QString appVersion()
{
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty())
        v = QStringLiteral("0");
    const auto bit = [](bool on) { return on ? QLatin1Char('1') : QLatin1Char('0'); };
    return v + QLatin1Char('|') + PullFrame::capabilityMark() + QLatin1Char('|') + bit(BranchSync::isAvailable())
         + bit(ExtrasSync::isAvailable()) + bit(MfgSync::isAvailable()) + bit(RestaurantSync::isAvailable());
}

// Wire type -> the payload field that holds the record's identity.
const QHash<QString, QString>& keyFields()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const auto put = [&m](const char* field, std::initializer_list<const char*> types) {
            for (const char* t : types)
                m.insert(QLatin1String(t), QLatin1String(field));
        };
        put("id", {"items", "item", "products", "product", "branch_roles"});
        put("firestore_id", {"categories", "brands", "units", "warranties"});
        put("customer_id", {"customers"});
        put("supplier_id", {"suppliers"});
        put("purchase_id", {"purchases"});
        put("sale_id", {"sales"});
        put("order_id", {"purchase_orders", "sale_orders"});
        put("return_invoice", {"purchase_returns", "sale_returns"});
        put("quotation_id", {"quotations"});
        put("job_id", {"jobsheets"});
        put("device_id", {"devices"});
        put("employee_id", {"technicians", "hr_employees"});
        put("adjustment_no", {"stock_adjustments"});
        put("asset_code", {"assets"});
        put("rma_no", {"rma_records"});
        put("assignment_id", {"hr_employee_branches"});
        put("firestore_id", {"stock_movements", "accounts", "account_transactions", "expenses", "hr_attendance",
                             "hr_payroll", "hr_payroll_items", "hr_salary_advances", "hr_salary_components",
                             "hr_salary_history", "hr_holidays", "hr_leaves"});
        put("contract_id", {"installment_contracts", "installment_contract"});
        put("schedule_id", {"installment_schedule"});
        put("agreement_id", {"installment_agreements", "installment_agreement"});
        put("guarantor_id", {"installment_agreement_guarantors", "installment_agreement_guarantor"});
        put("payment_id", {"installment_payments", "installment_payment"});
        put("allocation_id", {"installment_payment_allocations", "installment_payment_allocation"});
        put("key", {"settings"});
        put("setting_key", {"branch_settings"});
        put("exchange_no", {"expiry_exchanges", "expiry_exchange"});
        put("sync_id", {"warehouses"});
        return m;
    }();
    return map;
}

// Types that travel inside their parent document and are never applied on their own.
const QSet<QString>& embeddedTypes()
{
    static const QSet<QString> set = {
        QStringLiteral("sale_lines"),          QStringLiteral("sale_order_lines"),
        QStringLiteral("purchase_lines"),      QStringLiteral("purchase_order_lines"),
        QStringLiteral("purchase_return_items"), QStringLiteral("sale_return_items"),
        QStringLiteral("quotation_lines"),     QStringLiteral("stock_adjustment_lines"),
        QStringLiteral("item_serials"),        QStringLiteral("unit_conversions"),
        QStringLiteral("account_types"),       QStringLiteral("journal_entries"),
        QStringLiteral("journal_lines"),       QStringLiteral("payment_links"),
        QStringLiteral("asset_maintenance"),   QStringLiteral("item_variants"),
        QStringLiteral("item_variant_stock"),  QStringLiteral("expiry_exchange_items"),
    };
    return set;
}

bool isProductType(const QString& wire)
{
    return wire == QLatin1String("products") || wire == QLatin1String("product") || wire == QLatin1String("items")
        || wire == QLatin1String("item");
}

bool isMasterType(const QString& wire)
{
    return wire == QLatin1String("categories") || wire == QLatin1String("brands") || wire == QLatin1String("units")
        || wire == QLatin1String("warranties");
}

bool isFirestoreIdType(const QString& wire)
{
    return wire == QLatin1String("accounts") || wire == QLatin1String("account_transactions")
        || wire == QLatin1String("expenses") || wire == QLatin1String("stock_movements")
        || wire.startsWith(QLatin1String("hr_"));
}

// A pulled record's payload as its applier reads it: with the record's identity under the
// type's key field when the payload carries none.
QVariantMap rowWithIdentity(const QString& wire, const QString& rid, QVariantMap row, const QString& keyField)
{
    if (!row.contains(keyField)) {
        bool number = false;
        rid.toInt(&number, 10);
        // A master sent under its sender's local number has no identity that travels: it
        // is matched by its name only.
        if (isMasterType(wire) ? !number : (!isProductType(wire) || number))
            row.insert(keyField, rid);
    }
    if (isFirestoreIdType(wire) && !row.contains(QStringLiteral("firestore_id")))
        row.insert(QStringLiteral("firestore_id"), rid);
    return row;
}

// An RMA case queued by its page carries the bare case number; the module adapter's own
// records carry "<branch uuid>|<case number>".
bool isAdapterRma(const QString& wire, const QString& recordId)
{
    return wire == QLatin1String("rma_records") && recordId.contains(QLatin1Char('|'));
}

int applyPriority(const QString& t)
{
    const auto in = [&t](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (t == QLatin1String(n))
                return true;
        }
        return false;
    };
    if (in({"categories", "category", "brands", "brand", "units", "unit", "warranties", "warranty"}))
        return 0;
    if (in({"customers", "customer", "suppliers", "supplier", "technicians", "technician"}))
        return 1;
    // Bins before the movements that name them.
    if (in({"items", "item", "products", "product", "accounts", "account", "hr_employees", "hr_salary_components",
            "warehouses"}))
        return 2;
    if (in({"hr_employee_branches"}))
        return 3;
    if (in({"account_transactions", "hr_attendance", "hr_payroll", "hr_payroll_items", "hr_salary_advances",
            "hr_salary_history", "hr_holidays", "hr_holiday", "hr_leaves", "hr_leave"}))
        return 4;
    // Manufacturing records name their products and money accounts, which land first.
    if (ExtrasSync::isExtrasType(t) || BranchSync::isBranchSyncType(t) || MfgSync::isMfgType(t))
        return 6;
    if (in({"settings"}))
        return 5;
    if (in({"installment_contracts", "installment_contract"}))
        return 3;
    if (in({"installment_schedule", "installment_agreements", "installment_agreement"}))
        return 4;
    if (in({"installment_agreement_guarantors", "installment_agreement_guarantor"}))
        return 5;
    if (in({"installment_payments", "installment_payment", "installment_payment_allocations",
            "installment_payment_allocation"}))
        return 4;
    return 3;
}

// A record refused for what it is waits the same way: this program would refuse it again at
// every pull, another version may read it.
QString versionMark(const QString& reason)
{
    return waitsForNewerVersion(reason) || PullChecks::isRefusal(reason) ? appVersion() : QString();
}

// Where a record too large to keep is parked, its size stands in for its payload: the
// parked copy can never be applied, and a retry refuses it again with the same reason.
const QString kRefusedBytes = QStringLiteral("refused_bytes");

// A refused row of the document store as the quarantine keeps records: its type, its
// identity as its type names it, and the row as its payload.
QVariantMap refusedRecord(const QString& recordType, const QVariantMap& row)
{
    const QString type = recordType.trimmed().toLower();
    QString id;
    const QString keyField = keyFields().value(type);
    for (const QString& field : {keyField, QStringLiteral("firestore_id"), QStringLiteral("id")}) {
        if (!field.isEmpty() && id.isEmpty())
            id = row.value(field).toString().trimmed();
    }
    return {{QStringLiteral("record_type"), type}, {QStringLiteral("record_id"), id}, {QStringLiteral("payload"), row}};
}

// Moves the log a business API pull writes into the file off the interface thread. Made
// at the first pull; its thread is joined as the application object goes, before the
// database library's own state does (a pull just before the program ends leaves the
// thread a last checkpoint to finish).
WalCheckpointer& pullCheckpointer()
{
    static WalCheckpointer* checkpointer = [] {
        auto* made = new WalCheckpointer;
        made->setRestartFrames(kPullLogRestartFrames);
        // A copy ahead that found the slices between two writes took the whole log: started
        // over on its thread then, or the next slice would, syncing the log's new header.
        made->setStartOverWhenCopiedWhole(true);
        // The slices write on while a restart copies the log ahead, and hold back only for
        // what they wrote during the last copy.
        made->setCopyBeforeRestart(true);
        qAddPostRoutine([] { pullCheckpointer().stop(); });
        return made;
    }();
    return *checkpointer;
}

// The log a pull writes is copied into the file on the checkpointer's thread, and started
// over there when it has grown (see WalCheckpointer): the pull's writes hold back while it
// is. Meanwhile the event loop runs.
void waitForPullLogRestart(WalCheckpointer* log, bool untilDone = false)
{
    const auto waits = [log, untilDone] { return log->isRestarting() || (untilDone && log->isRestartPending()); };
    if (!log || !waits())
        return;
    QElapsedTimer waited;
    waited.start();
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        // A restart that meets a write of the user's only moves to the next request.
        if (!waits() || waited.elapsed() > 2000)
            wait.quit();
    });
    poll.start();
    wait.exec();
}

// The log's length when it was last copied ahead of a restart (interface thread only).
int g_pullLogCopiedAt = 0;

// A restart copies into the file what the log gained since it was last copied, and the slices
// wait for it: 128 MB of a sliced pull's log held them some 350 ms at every restart. So the
// log is copied ahead at each quarter of that length, by a passive checkpoint on the
// checkpointer's thread (which never holds a writer back), and a restart copies what came
// after while the slices go on (setCopyBeforeRestart), holding them back only for the last
// few megabytes and the start-over.
void restartPullLogIfDue(WalCheckpointer* log)
{
    // A restart under way copies the log itself.
    if (!log || log->isRestarting() || log->isRestartPending())
        return;
    const int frames = log->logFrames();
    if (frames < g_pullLogCopiedAt)
        g_pullLogCopiedAt = 0;
    if (log->restartDue()) {
        log->requestRestart();
        g_pullLogCopiedAt = 0;
        return;
    }
    if (frames - g_pullLogCopiedAt >= kPullLogRestartFrames / 4 && !log->isCopying()) {
        log->request();
        g_pullLogCopiedAt = frames;
    }
}

// Before each slice of a pulled page: the event loop runs what waits (a click, a sale, a
// timer), with no transaction of the pull open, so whatever the user writes meanwhile
// commits on its own. The pull goes on only where it was: the same file and business, and
// no restored backup that holds cloud data back. Inside a caller's transaction nothing is
// run, as anything written then would join it.
// Another connection of the program (a fill of kept sums, a rebuild on its own thread) may
// hold the file's write lock when a slice is to begin, and SQLite's busy handler would wait
// for it on the interface thread, seconds on a large file. A connection of the pull's own
// that never waits asks for the lock and lets it go at once; while it is held elsewhere the
// event loop runs. The slice's own transaction then begins as before (should the lock be
// taken again in between, it waits as it always did).
class WriteLockProbe
{
public:
    explicit WriteLockProbe(const QString& path) { m_probe.open(path); }

    // Returns once the lock was free, or after `mostMs`, or when the probe cannot tell.
    void waitWhileHeld(const QSqlDatabase& db, int mostMs) const
    {
        if (!m_probe.heldElsewhere(db))
            return;
        QElapsedTimer waited;
        waited.start();
        QEventLoop wait;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (waited.elapsed() > mostMs || !m_probe.heldElsewhere(db))
                wait.quit();
        });
        poll.start();
        wait.exec();
    }

private:
    SyncWriteLockProbe m_probe;
};

// The longest a slice waits in the event loop for another connection's write.
constexpr int kPullLockWaitMs = 10000;
// Pages of a pull after which the search backlog's thread writes what the slices left it.
// While a pull applies its pages the thread waits: its every transaction held the next slice
// back, and made the main connection read its cached pages again (another connection had
// written the file), together about a tenth of a sliced pull's time. What it has to write
// is written in long transactions once the pull is done (waitUntilIndexed), or after this
// many pages of a long one.
constexpr int kPullPagesPerIndexing = 20;

bool yieldBetweenPullSlices(const QSqlDatabase& db, const SyncPace::Place& place, WalCheckpointer* log,
                            const WriteLockProbe& lock, QString* error)
{
    if (TransactionGuard::depth(db) > 0)
        return true;
    restartPullLogIfDue(log);
    if (!place.giveWay(error))
        return false;
    // The search backlog's thread writes no more once the slice has its turn: only then does
    // the lock held elsewhere tell of another writer. The turn is taken before the wait for
    // the log's restart: a restart cannot start the log over while the thread writes, and
    // the slices would wait for both in turn.
    const SearchBacklog::Turn searchTurn;
    waitForPullLogRestart(log);
    lock.waitWhileHeld(db, kPullLockWaitMs);
    return place.stillHere(error);
}

bool parkRefusedRecord(const QVariantMap& record, const QString& businessId, const QString& reason)
{
    QString error;
    if (PullQuarantine::park(DatabaseManager::instance().database(), businessId, record, reason, versionMark(reason),
                             &error))
        return true;
    qWarning() << "[SYNC PULL] could not park a refused record:" << wireType(record) << recordIdText(record) << error;
    return false;
}

} // namespace

bool PullChecks::parkOversize(const QString& recordType, const QVariantMap& row, const QString& businessId,
                              qint64 bytes)
{
    QVariantMap record = refusedRecord(recordType, row);
    record.insert(QStringLiteral("payload"), QVariantMap());
    record.insert(kRefusedBytes, bytes);
    return parkRefusedRecord(record, businessId, sizeRefusalText(bytes));
}

bool PullChecks::parkRefused(const QString& recordType, const QVariantMap& row, const QString& businessId,
                             const QString& reason)
{
    return parkRefusedRecord(refusedRecord(recordType, row), businessId, reason);
}

QString SyncManager::parkedVersionMark(const QString& reason)
{
    return versionMark(reason);
}

bool SyncManager::ensurePullQuarantine()
{
    return PullQuarantine::ensureTable(DatabaseManager::instance().database());
}

void SyncManager::installPullEngine()
{
    setPullPass([this](QString* error) { return runPull(error); });
    // A conflict's cloud version is written by the writers of pulled records.
    ConflictManager::instance().setLocalApplier(
        [this](const QString& type, const QString& id, const QVariantMap& data, QString* error) {
            return applyChosenCloudVersion(type, id, data, error);
        });
}

int SyncManager::parkedPullCount(const QString& businessId) const
{
    const QString business = businessId.isEmpty() ? SessionInfo::current().businessId : businessId;
    return PullQuarantine::count(DatabaseManager::instance().database(), business);
}

bool SyncManager::runPull(QString* error)
{
    const bool ok = SessionInfo::current().usesBusinessApi() ? runBusinessApiPull() : runDocumentStorePull();
    if (!ok && error)
        *error = m_lastSyncError;
    return ok;
}

bool SyncManager::applyOneRemote(const QVariantMap& record, const QString& businessId)
{
    const QString wire = wireType(record);
    const QString local = RecordTypeNames::localRecordType(wire);
    const QString rid = recordIdText(record);
    const QVariantMap payload = record.value(QStringLiteral("payload")).toMap();
    const bool deleted = record.value(QStringLiteral("deleted")).toBool();

    // What no applier may see: a record larger than the server keeps, another business's
    // record, figures out of range. Each waits parked with its reason.
    if (record.contains(kRefusedBytes)) {
        m_lastSyncError = PullChecks::sizeRefusalText(record.value(kRefusedBytes).toLongLong());
        return false;
    }
    if (const QString refusal = PullChecks::businessRefusal(payload, businessId); !refusal.isEmpty()) {
        m_lastSyncError = refusal;
        return false;
    }
    if (const QString refusal = PullChecks::identityRefusal(wire, rid, payload); !refusal.isEmpty()) {
        m_lastSyncError = refusal;
        return false;
    }
    if (!deleted) {
        if (const QString refusal = PullChecks::figureRefusal(local, payload); !refusal.isEmpty()) {
            m_lastSyncError = refusal;
            return false;
        }
    }

    if (wire == QLatin1String(DocConflicts::kRecordType))
        return DocConflicts::applyShared(rid, payload, deleted, &m_lastSyncError);
    // A copy of a document whose deletion made here waits to be sent stays out: the deletion
    // meets it on the server first.
    if (!deleted && DocConflicts::deletionWaits(DatabaseManager::instance().database(), wire, rid)) {
        qInfo() << "[SYNC PULL]" << wire << rid << "is not applied: its deletion made here goes to the server first";
        return true;
    }
    // The work of a return held aside here waits with it.
    if (!deleted) {
        if (QString held = HeldWork::waitsFor(DatabaseManager::instance().database(), businessId, wire, rid, payload);
            !held.isEmpty()) {
            m_lastSyncError = std::move(held);
            return false;
        }
    }

    if (BranchSync::isBranchSyncType(wire)) {
        if (!BranchSync::isAvailable()) {
            m_lastSyncError = versionBlockedText(wire);
            return false;
        }
        if (deleted)
            return BranchSync::applyRemoteDelete(wire, rid);
        if (!BranchSync::applyRemote(wire, rid, payload)) {
            m_lastSyncError = QStringLiteral("%1 %2 is waiting for its branch / product to arrive; will retry.").arg(wire, rid);
            return false;
        }
        return true;
    }

    // A whole RMA case (its supplier track and timeline inside) is applied by the RMA
    // applier once one is installed; until then the module adapter keeps it.
    const bool rmaCase = isAdapterRma(wire, rid) && PullFrame::hasApplier(PullFrame::Applier::Rma);
    const bool adapterType = MfgSync::isMfgType(wire) || RestaurantSync::isRestaurantType(wire)
                             || (ExtrasSync::isExtrasType(wire) && (wire != QLatin1String("rma_records") || isAdapterRma(wire, rid)));
    if (deleted && rmaCase) {
        bool branchKnown = false;
        if (RmaCases::deleteRemoteCase(rid, &branchKnown))
            return true;
        m_lastSyncError = branchKnown
            ? QStringLiteral("Deletion of RMA case %1 could not be applied locally.").arg(rid)
            : QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry.").arg(wire, rid);
        return false;
    }
    if (deleted && RestaurantSync::isRestaurantType(wire))
        return RestaurantSync::applyRemoteDelete(wire, rid, &m_lastSyncError);
    if (deleted) {
        // Lines travel inside their document: deleting one is the document's update.
        if (embeddedTypes().contains(wire))
            return true;
        // Only known types become deletions; an unknown one never selects a local table.
        if (!keyFields().contains(wire) && !adapterType) {
            m_lastSyncError = QStringLiteral("Unknown record type '%1'; kept for a newer app version.").arg(wire);
            return false;
        }
        QVariantMap tombstone{{QStringLiteral("collection"), local},
                              {QStringLiteral("record_id"), record.value(QStringLiteral("record_id"))},
                              {QStringLiteral("deleted_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        // A posting a document's deletion took out names the document; an HR record's
        // deletion, the making of it it took away.
        for (const char* key : {DeletedPostings::kTypeField, DeletedPostings::kDocumentField, "made_uid"}) {
            if (payload.contains(QLatin1String(key)))
                tombstone.insert(QLatin1String(key), payload.value(QLatin1String(key)).toString());
        }
        int owner = 0;
        QVariantMap owned = payload;
        const PullFrame::BranchDirectory& dir = PullFrame::branchDirectory();
        switch (PullFrame::resolveBranch(owned, dir)) {
        case PullFrame::BranchResolution::Resolved:
            owner = owned.value(QStringLiteral("branch_id")).toInt();
            break;
        case PullFrame::BranchResolution::Unresolved:
            m_lastSyncError = QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry.").arg(wire, rid);
            return false;
        case PullFrame::BranchResolution::NoBranch:
            break;
        }
        if (dir.live.size() == 1 && dir.live.first() > 0)
            owner = dir.live.first();
        if (owner <= 0 && local.startsWith(QLatin1String("hr_")) && local != QLatin1String("hr_employees")
            && local != QLatin1String("hr_holidays")) {
            const int found = HrTombstones::owningBranch(DatabaseManager::instance().database(), local, rid);
            if (found == 0)
                return true;
            if (found < 0) {
                qWarning() << "[HR TOMBSTONE] ambiguous / unresolvable owner; kept local data and dropped the delete:"
                           << local << rid;
                return true;
            }
            owner = found;
        }
        if (owner > 0)
            tombstone.insert(QStringLiteral("branch_id"), owner);
        // The pull parks this whole record when the deletion cannot go yet.
        const bool wasFailing = std::exchange(m_deletionsFailInsteadOfParking, true);
        const bool applied = applyDeletionTombstone(tombstone, businessId);
        m_deletionsFailInsteadOfParking = wasFailing;
        if (!applied && wire == QLatin1String("hr_employees")) {
            qWarning() << "[SYNC PULL] ignored remote employee deletion" << rid;
            return true;
        }
        return applied;
    }

    if (MfgSync::isMfgType(wire)) {
        if (!MfgSync::isAvailable()) {
            m_lastSyncError = versionBlockedText(wire);
            return false;
        }
        return MfgSync::applyRemote(wire, rid, payload, &m_lastSyncError);
    }
    if (RestaurantSync::isRestaurantType(wire)) {
        if (!RestaurantSync::isAvailable()) {
            m_lastSyncError = versionBlockedText(wire);
            return false;
        }
        return RestaurantSync::applyRemote(wire, rid, payload, &m_lastSyncError);
    }
    if (ExtrasSync::isExtrasType(wire) && (wire != QLatin1String("rma_records") || isAdapterRma(wire, rid)) && !rmaCase) {
        if (!ExtrasSync::isAvailable()) {
            m_lastSyncError = versionBlockedText(wire);
            return false;
        }
        if (!ExtrasSync::applyRemote(wire, rid, payload, &m_lastSyncError)) {
            if (!PullChecks::isRefusal(m_lastSyncError))
                m_lastSyncError =
                    QStringLiteral("%1 %2 is waiting for its branch / account / asset to arrive; will retry. (%3)")
                        .arg(wire, rid, m_lastSyncError);
            return false;
        }
        return true;
    }

    const auto key = keyFields().constFind(wire);
    if (key == keyFields().cend()) {
        if (embeddedTypes().contains(wire))
            return true;
        m_lastSyncError = QStringLiteral("Unknown record type '%1'; kept for a newer app version.").arg(wire);
        return false;
    }

    const QVariantMap row = rowWithIdentity(wire, rid, payload, key.value());
    const QList<QVariantMap> rows{row};
    return pullRemoteRecords(local, businessId, &rows);
}

bool SyncManager::runBusinessApiPull()
{
    const SessionInfo& session = SessionInfo::current();
    const QString business = session.businessId.trimmed();
    bool numeric = false;
    const qint64 businessNo = business.toLongLong(&numeric, 10);
    if (!numeric || businessNo <= 0) {
        m_lastSyncError = QStringLiteral("The active vEdizu business ID is invalid.");
        return false;
    }
    ApiClient& api = ApiClient::instance();
    api.setDeviceUuid(session.deviceId);
    // A page asked for ahead and not taken is not an answer for any later run.
    const auto forgetAhead = qScopeGuard([&api] { api.dropPullAhead(); });
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    const QString dbPath = dbm.databasePath();
    const SyncPace::Place pullPlace(SyncPace::Place::Work::Pull);
    qint64 cursor = getDeviceState(kDesktop, business).value(QStringLiteral("last_sync_version")).toLongLong();
    const qint64 savedCursor = cursor;

    PullFrame::RunScope run;
    // Each page's slices touch the last index page of most of their lines' products, and the
    // log grows fast: with the automatic checkpoint at SQLite's 1,000 pages nearly every
    // commit copied the log into the file and waited for the disk twice, and even every
    // 32 MB that copy held the window for tens of milliseconds inside a commit. During the
    // pull a checkpointer of its own does it on its thread (as for the first upload), and
    // starts the log over every 32 MB between two slices. While the upload job keeps the
    // log (or the thread cannot start) the automatic checkpoint runs every 32 MB instead.
    WalCheckpointer* pullLog = nullptr;
    if (m_pullLogApart && !uploadJob().isRunning()) {
        WalCheckpointer& checkpointer = pullCheckpointer();
        if (checkpointer.start(dbPath)) {
            const bool held = AutoCheckpointHold::hold(db);
            if (held && checkpointer.watch(db)) {
                pullLog = &checkpointer;
            } else {
                if (held)
                    AutoCheckpointHold::release(db);
                checkpointer.stopSoon();
            }
        }
    }
    if (!pullLog)
        AutoCheckpointHold::widen(db, kPullCheckpointPages);
    // The last checkpoint of the previous pull or upload copied the whole log into the file,
    // so the first commit from here would start the log over and sync its new header first,
    // inside a slice (a third of a second on a busy disk): the checkpointer's thread starts it
    // over now, while the event loop runs.
    if (pullLog) {
        pullLog->requestRestart();
        waitForPullLogRestart(pullLog, true);
    }
    const auto giveBackLog = qScopeGuard([&] {
        if (!pullLog) {
            AutoCheckpointHold::narrow(db);
            return;
        }
        // An upload job begun meanwhile watches the connection itself now.
        if (!uploadJob().isRunning())
            pullLog->unwatch(db);
        AutoCheckpointHold::release(db);
        // What the pull wrote last is moved into the file there too, without waiting for it.
        pullLog->stopSoon();
    });
    bool branchesAdded = false;
    const WriteLockProbe writeLock(dbPath);
    writeLock.waitWhileHeld(db, kPullLockWaitMs);
    if (!syncServerBranchesBeforePull(&branchesAdded, &m_lastSyncError))
        return false;
    PullQuarantine::ensureTable(db, business);

    // Once per business: records parked because a product or branch was missing are
    // pulled again from the beginning. The marker is written only when that run completed.
    const QString marker = QStringLiteral("mb_full_repull_done_v2_%1").arg(business);
    bool repull = false;
    if (cursor > 0) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
        q.addBindValue(marker);
        const bool done = q.exec() && q.next() && q.value(0).toString() == QLatin1String("1");
        if (!done) {
            QSqlQuery c(db);
            c.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE business_id=? AND "
                                     "(error LIKE '%waiting for its branch / product%' OR error LIKE '%unknown product%')"));
            c.addBindValue(business);
            if (c.exec() && c.next() && c.value(0).toInt() > 0) {
                qWarning() << "[MB-DIAG] pre-pull: records wait for products this device lacks -> one full re-pull, cursor"
                           << cursor << "-> 0";
                cursor = 0;
                repull = true;
            }
        }
    }
    // The server serves only the record types the user's role may view, of the postings,
    // accounts, settlements and party payments only the parts of the books it may read, and of
    // a business's branches only those given to the user. When the user comes to read more (a
    // kitchen user made a manager, a cashier given another branch), what was passed over is
    // read from the beginning once: the cursor moved on over it. What the device holds of what
    // the user may no longer read stays as it is (see sync/pullreadscope.h).
    PullReadScope::Reading readScope(db, business);
    // What the server refused for the user's rights goes again once they change, and waits to
    // go before the pull applies anything under the new ones, so the copies it brings of those
    // records (all of them, where she reads more now) are kept out as of any change waiting
    // here: applied over her changes, which then go as she made them, they would stay on her
    // device, which does not read its own records back.
    const auto sendRefusedAgain = [&] {
        if (RefusedResend::afterRightsChange(db, business, false) > 0)
            schedulePush();
    };
    sendRefusedAgain();
    if (readScope.widenedHere() && cursor > 0) {
        qInfo() << "[SYNC PULL] the user reads more now: pulled again from the start";
        cursor = 0;
    }
    // A file upgraded from a release that could not read the units its pulled movements
    // named reads the feed again from its start once (data/stock/movementunits.h).
    const bool unitsUnread = MovementUnits::unreadUnitsToPull(db);
    if (unitsUnread && cursor > 0) {
        qInfo() << "[SYNC PULL] movements this file took without reading their units: pulled again from the start";
        cursor = 0;
    }
    bool fromStart = cursor == 0;
    // After a first upload the feed holds this device's whole file: it is not read back.
    const bool skipOwn = SyncPassState::value(db, business, SyncPassState::kPullSkipsOwn) == QLatin1String("1");
    // What this device pushed and the cloud acknowledged is passed over where it follows the
    // cursor, unless the run reads the feed again from its start on purpose.
    bool passOwn = cursor == savedCursor;
    if (passOwn)
        cursor = OwnVersions::passOver(db, business, cursor);
    qInfo() << "vEdizu sync pull started for business" << business << "cursor =" << cursor
            << (skipOwn ? "(other devices' records only)" : "");

    bool brought = false;
    bool selfHealed = false;
    bool more = true;
    const auto saveCursor = [&] {
        if (updateDeviceState(kDesktop, business, QStringLiteral("idle"), cursor,
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODate)))
            return true;
        m_lastSyncError = QStringLiteral("Could not save the vEdizu sync cursor locally.");
        qWarning() << "vEdizu sync pull cursor save failed for business" << business;
        return false;
    };
    // Records per slice: the set size, or as the pace of each type allows (see PullSlicePace).
    const qsizetype fixedSlice = std::max(1, m_pullSliceRecords);
    PullSlicePace pace(m_pullSliceRecords);
    // Slices whose search entries wait for the backlog's thread, and the pages since it last
    // wrote them; a run that stops part-way hands them on as it leaves.
    bool searchWaits = false;
    int pagesUnindexed = 0;
    const auto indexWhatWaits = qScopeGuard([&searchWaits] {
        if (searchWaits)
            SearchBacklog::instance().kick();
    });
    // What this device holds back goes with the pull; an owner's is told what the others do.
    api.setUnsentReport(RefusedRecords::unsent());
    const auto tellNoMore = qScopeGuard([&api] { api.setUnsentReport(-1); });
    while (more) {
        // Started over while the page is fetched, when due.
        restartPullLogIfDue(pullLog);
        QList<QVariantMap> records;
        qint64 next = cursor;
        qint64 serverMax = -1;
        ++m_passRequests.pulls;
        if (!api.pullRecords(businessNo, cursor, m_pullPageSize, &records, &next, &more, !skipOwn, &serverMax)) {
            m_lastSyncError = api.lastError();
            qWarning() << "vEdizu sync pull failed for business" << business << "HTTP" << api.lastHttpStatus()
                       << m_lastSyncError;
            return false;
        }
        qInfo() << "vEdizu sync pull received" << records.size() << "record(s); next cursor =" << next
                << "has more =" << more;
        if (RefusedResend::noteServed(db, business, api.lastServedAs()))
            sendRefusedAgain();
        // Served under what reads more than the feed before it was read under (the owner gave
        // the user more, perhaps after taking it away between two of her window's looks): the
        // feed is read again from its start, this page with it.
        if (readScope.servedMore(api.lastServedAs(), cursor)) {
            qInfo() << "[SYNC PULL] the server serves the user more now: pulled again from the start";
            api.dropPullAhead();
            fromStart = true;
            cursor = 0;
            passOwn = false;
            more = true;
            continue;
        }
        if (!selfHealed && serverMax >= 0 && cursor > serverMax) {
            qWarning() << "[SYNC SELF-HEAL] cursor" << cursor << "is ahead of server max version" << serverMax
                       << "-> resetting cursor to 0 for a full re-pull";
            selfHealed = true;
            fromStart = true;
            cursor = 0;
            // The cloud's versions started over: those noted of this device's writes are not.
            passOwn = false;
            OwnVersions::forgetAll(db, business);
            more = true;
            continue;
        }
        if (next <= cursor && more) {
            m_lastSyncError = QStringLiteral("vEdizu sync cursor did not advance; pull stopped to prevent a repeat loop.");
            return false;
        }
        // The server never sends more than was asked for; such a page is not read at all.
        if (records.size() > m_pullPageSize) {
            m_lastSyncError = QStringLiteral("The server sent %1 records for a page of %2; the pull stopped and "
                                             "nothing of that page was applied.")
                                  .arg(records.size())
                                  .arg(m_pullPageSize);
            return false;
        }
        // The stretch of this device's own writes after the page is not asked for.
        if (passOwn && more && next > cursor)
            next = OwnVersions::passOver(db, business, next);
        // The next page is asked for now and arrives while this one is applied.
        if (more && next > cursor)
            api.askPullAhead(businessNo, next, m_pullPageSize, !skipOwn);
        // A record larger than the server keeps is parked by its size alone, unread.
        for (QVariantMap& record : records) {
            qsizetype bytes = 0;
            if (PullChecks::sizeRefusal(record.value(QStringLiteral("payload")).toMap(), &bytes).isEmpty())
                continue;
            record.insert(QStringLiteral("payload"), QVariantMap());
            record.insert(kRefusedBytes, qint64(bytes));
        }

        // Each record's type and place are worked out once, not at every comparison of the
        // sort nor again for every slice.
        QStringList types;
        {
            struct Ranked
            {
                int priority;
                QString type;
                QVariantMap record;
            };
            QList<Ranked> ranked;
            ranked.reserve(records.size());
            for (QVariantMap& record : records) {
                QString type = wireType(record);
                // A bin's deletion after the movements of the page that still name it, which
                // then go to its branch's Main Store with what it held.
                const int priority = type == QLatin1String("warehouses") && record.value(QStringLiteral("deleted")).toBool()
                                         ? 7
                                         : applyPriority(type);
                ranked.append({priority, std::move(type), std::move(record)});
            }
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const Ranked& a, const Ranked& b) { return a.priority < b.priority; });
            records.clear();
            types.reserve(ranked.size());
            for (Ranked& entry : ranked) {
                types.append(std::move(entry.type));
                records.append(std::move(entry.record));
            }
        }
        brought = brought || !records.isEmpty();
        if (records.isEmpty())
            more = false;
        const qint64 pageCursor = next > cursor ? next : cursor;
        // A page is applied a slice at a time, each slice in one transaction and each record
        // in a savepoint of its own: a record that cannot be applied is undone alone and
        // parked. A writer that fails the whole transaction (it can no longer commit) has
        // the slice applied again record by record. Before each slice the event loop runs (the
        // first after the page was read), so a whole page never holds the window; the
        // cursor is saved with the last slice only, so a pull stopped part-way fetches the
        // page again and applies anew what it had applied (the appliers leave a record they
        // already hold as it is). Each commit rewrites the index pages its lines touch, so a
        // slice is as large as fits the time it may take.
        bool parkFailed = false;
        qsizetype from = 0;
        do {
            if (!yieldBetweenPullSlices(db, pullPlace, pullLog, writeLock, &m_lastSyncError)) {
                qWarning() << "[SYNC PULL] stopped before a slice of a page:" << m_lastSyncError;
                return false;
            }
            // A slice that follows the pace holds records of one type.
            qsizetype size = std::min<qsizetype>(fixedSlice, records.size() - from);
            QString sliceType;
            if (!m_pullSliceFixed && from < records.size()) {
                sliceType = types.at(from);
                const qsizetype most = std::min<qsizetype>(pace.size(sliceType), records.size() - from);
                size = 1;
                while (size < most && types.at(from + size) == sliceType)
                    ++size;
            }
            const QList<QVariantMap> slice = records.mid(from, size);
            from += size;
            const bool last = from >= records.size();
            bool sliceDone = false;
            bool searchHeld = false;
            // The search indexes' backlog writes between slices, never inside one. The wait for
            // its turn runs the event loop: the slice's pace is timed from after it.
            const SearchBacklog::Turn searchTurn;
            QElapsedTimer took;
            took.start();
            {
                TransactionGuard page(db, QStringLiteral("pull_page"));
                if (page.isActive()) {
                    // The slice's search entries are written by the backlog, off this thread.
                    searchHeld = SearchBacklog::hold(db);
                    parkFailed = !applyPulledPage(slice, business, true);
                    const qint64 before = cursor;
                    if (last)
                        cursor = pageCursor;
                    sliceDone = !parkFailed && (!last || saveCursor()) && (!searchHeld || SearchBacklog::release(db))
                        && page.commit();
                    if (!sliceDone)
                        cursor = before;
                }
            }
            searchWaits = searchWaits || (sliceDone && searchHeld);
            if (last && searchWaits && ++pagesUnindexed >= kPullPagesPerIndexing) {
                SearchBacklog::instance().kick();
                searchWaits = false;
                pagesUnindexed = 0;
            }
            if (!sliceDone) {
                qWarning() << "[SYNC PULL] a slice could not be applied in one transaction; applying it record by record";
                parkFailed = !applyPulledPage(slice, business, false);
                if (!parkFailed && last) {
                    cursor = pageCursor;
                    // What this page brought is applied or parked: the next run starts after it.
                    if (!saveCursor())
                        return false;
                }
            }
            // A slice applied record by record tells nothing of its type's pace.
            if (!m_pullSliceFixed && sliceDone)
                pace.took(sliceType, size, took.nsecsElapsed());
        } while (!parkFailed && from < records.size());
        if (parkFailed) {
            m_lastSyncError = QStringLiteral(
                "Could not save a failed pull record for retry; the cursor was kept so it is pulled again.");
            return false;
        }
    }
    {
        bool told = false;
        const QVariantList elsewhere = api.lastWaitingElsewhere(&told);
        WaitingElsewhere::keep(db, business, told ? elsewhere : QVariantList());
    }
    // What was pulled is found by a search once the pull is done.
    searchWaits = false;
    if (!SearchBacklog::instance().waitUntilIndexed(db))
        qWarning() << "[SYNC PULL] the search entries of pulled rows are still to be written";
    // The feed was read to its end: from now on it brings this device's own records too
    // (a restored file needs them).
    if (skipOwn)
        SyncPassState::setValue(db, business, SyncPassState::kPullSkipsOwn, QStringLiteral("0"));

    retryParkedPulls(business, brought, branchesAdded);

    dbm.adoptOrphanRowsIfSingleBranch();
    PullFrame::runFinishedHooks(fromStart);
    // What this device's deletions took out of sales that came back is put back, and sales
    // paid beyond their total by collections made apart are listed (these travel), in slices
    // that give way as the pages' slices do.
    if (!DocConflicts::afterPull(business, [&] {
            return yieldBetweenPullSlices(db, pullPlace, pullLog, writeLock, &m_lastSyncError);
        })) {
        qWarning() << "[SYNC PULL] stopped while weighing what the pull brought:" << m_lastSyncError;
        return false;
    }
    // This device's receipts that met another device's take their stock back (or put it
    // back) as the receipts now stand; what that writes travels.
    StockTransferService::instance().settleAllOwnReceipts();
    m_lastSyncError.clear();
    if (!saveCursor())
        return false;
    OwnVersions::forgetUpTo(db, business, cursor);
    readScope.completed();
    if (unitsUnread)
        MovementUnits::unreadUnitsPulled(db);
    if (repull) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?, '1')"));
        q.addBindValue(marker);
        q.exec();
    }
    qInfo() << "vEdizu sync pull completed for business" << business << "cursor =" << cursor;
    return true;
}

qsizetype SyncManager::applyRunTogether(const QList<QVariantMap>& records, qsizetype from, const QString& business,
                                        QList<bool>* applied)
{
    // Only records that reach the generic path of applyOneRemote, with an identity of
    // their own that no other record of the run shares (a second copy of a document is
    // an update of the first and follows it).
    // What the type decides is asked once for the run; each record adds its own two checks.
    const QString wire = wireType(records.at(from));
    PullFrame::Applier group;
    const bool typeTakes = keyFields().contains(wire) && !BranchSync::isBranchSyncType(wire)
        && !MfgSync::isMfgType(wire) && !RestaurantSync::isRestaurantType(wire) && !ExtrasSync::isExtrasType(wire)
        && PullFrame::dispatch(RecordTypeNames::localRecordType(wire), &group) && PullFrame::manyApplier(group);
    const auto candidate = [](const QVariantMap& record) {
        return !record.value(QStringLiteral("deleted")).toBool() && !record.contains(kRefusedBytes);
    };
    if (!typeTakes || !candidate(records.at(from)))
        return from + 1;
    qsizetype to = from + 1;
    while (to < records.size() && wireType(records.at(to)) == wire && candidate(records.at(to)))
        ++to;
    QHash<QString, int> copies;
    for (qsizetype i = from; i < to; ++i)
        ++copies[recordIdText(records.at(i))];
    // Each record as applyOneRemote hands it on: checked, its identity in its payload.
    const QString local = RecordTypeNames::localRecordType(wire);
    const QString key = keyFields().value(wire);
    QList<QVariantMap> rows;
    QList<qsizetype> at;
    // The checks of a pulled record are made here, once; applyPulledRowsTogether takes the
    // rows as checked. A refused one is left to applyOneRemote, which parks it with its reason.
    for (qsizetype i = from; i < to; ++i) {
        const QVariantMap& record = records.at(i);
        const QString rid = recordIdText(record);
        if (copies.value(rid) > 1)
            continue;
        if (DocConflicts::deletionWaits(DatabaseManager::instance().database(), wire, rid))
            continue;
        QVariantMap row = rowWithIdentity(wire, rid, record.value(QStringLiteral("payload")).toMap(), key);
        if (!PullChecks::businessRefusal(row, business).isEmpty() || !PullChecks::figureRefusal(local, row).isEmpty())
            continue;
        rows << std::move(row);
        at << i;
    }
    const QList<bool> done = applyPulledRowsTogether(local, std::move(rows), business);
    for (qsizetype k = 0; k < at.size(); ++k)
        (*applied)[at.at(k)] = done.value(k);
    return to;
}

bool SyncManager::applyPulledPage(const QList<QVariantMap>& records, const QString& business, bool savepoints)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    bool parked = true;
    // An applied record leaves the records kept for a retry, where it may wait from an
    // earlier run or from this page: with none of the business's kept when the page begins,
    // and none kept since, there is nothing to take out.
    bool anyKept = true;
    {
        PostingReads::KeptStatement& q =
            PostingReads::query(db, QStringLiteral("SELECT 1 FROM sync_pull_quarantine WHERE business_id=? LIMIT 1"));
        q.addBindValue(business);
        anyKept = !q.exec() || q.next();
        q.finish();
    }
    const auto unpark = [&](const QVariantMap& record) {
        if (anyKept)
            PullQuarantine::unpark(db, business, wireType(record), recordIdText(record));
        // The server's version of a sale is this device's from now on; a record of its money
        // may have paid it beyond its total.
        const QString wire = wireType(record);
        const bool deleted = record.value(QStringLiteral("deleted")).toBool();
        if (!EditBases::documentType(wire).isEmpty())
            DocConflicts::notePulled(db, business, wire, recordIdText(record),
                                     record.value(QStringLiteral("version")).toLongLong(), deleted, false,
                                     record.value(QStringLiteral("payload")).toMap());
        DocConflicts::notePulledMoney(wire, recordIdText(record), record.value(QStringLiteral("payload")).toMap());
    };
    // Inside the page's transaction, a run of records that can be written together is,
    // when the loop reaches it; a failed write of them undoes itself whole and leaves them
    // to the loop, as are those it did not take.
    QList<bool> together(records.size(), false);
    qsizetype looked = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QVariantMap& record = records.at(i);
        if (savepoints && i >= looked)
            looked = applyRunTogether(records, i, business, &together);
        if (together.at(i)) {
            unpark(record);
            continue;
        }
        m_lastSyncError.clear();
        bool applied = false;
        if (savepoints) {
            TransactionGuard one(db, QStringLiteral("pull_record"));
            applied = one.isActive() && applyOneRemote(record, business) && one.commit();
        } else {
            applied = applyOneRemote(record, business);
        }
        if (applied) {
            unpark(record);
            continue;
        }
        const QString reason = m_lastSyncError.isEmpty() ? kUnapplied : m_lastSyncError;
        qWarning() << "[SYNC PULL] parked record" << wireType(record) << recordIdText(record) << "->" << reason;
        anyKept = true;
        QString parkError;
        if (!PullQuarantine::park(db, business, record, reason, versionMark(reason), &parkError)) {
            parked = false;
            qWarning() << "[SYNC PULL] could not write sync_pull_quarantine:" << parkError;
        }
        if (!HeldWork::holdWorkOf(db, business, record, reason))
            qWarning() << "[SYNC PULL] what" << wireType(record) << recordIdText(record) << "moved here stays applied";
    }
    return parked;
}

bool SyncManager::runDocumentStorePull()
{
    FirebaseClient& store = FirebaseClient::instance();
    if (!store.isConfigured())
        return false;
    const QString business = store.currentBusinessId();
    if (business.isEmpty() || business == QLatin1String("default_business")) {
        qWarning() << "Auto pull skipped: no business_id.";
        return false;
    }
    static const char* const kCollections[] = {
        "categories", "brands", "units", "warranties", "customers", "suppliers", "technicians", "products",
        "stock_movements", "quotations", "sale_orders", "purchase_orders", "purchases", "sales", "installment_contracts", "installment_schedule",
        "installment_payments", "installment_payment_allocations", "installment_agreements",
        "installment_agreement_guarantors", "devices", "jobsheets", "sale_returns", "purchase_returns",
        "stock_adjustments", "accounts", "branch_settings", "branch_roles", "account_transactions", "hr_employees",
        "hr_employee_branches", "hr_attendance", "hr_salary_components", "hr_salary_advances", "hr_payroll",
        "hr_payroll_items", "hr_salary_history", "hr_holidays", "hr_leaves", "expenses", "assets", "rma_records",
    };
    PullFrame::RunScope run;
    m_lastSyncError.clear();
    // Each collection is read from where its last read reached; once a day every one is
    // read whole, for the documents of versions that do not stamp what they write.
    QSqlDatabase db = DatabaseManager::instance().database();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime wholeAt =
        QDateTime::fromString(SyncPassState::value(db, business, SyncPassState::kCollectionsReadWhole), Qt::ISODateWithMs);
    const bool whole = !wholeAt.isValid() || wholeAt > now || wholeAt.secsTo(now) >= 24 * 3600;
    m_readCollectionsWhole = whole;
    const auto readWholeAgain = qScopeGuard([this] { m_readCollectionsWhole = true; });
    bool collectionsRead = true;
    bool tombstonesApplied = pullDeletionTombstones(business);
    const QString tombstoneError = tombstonesApplied ? QString() : m_lastSyncError;
    bool ok = true;
    // The store serves a collection only to a role that may view it, by the same table the
    // business API's pull follows; asking for the others would only fail the pull.
    const RoleManager& roles = RoleManager::instance();
    const RecordRights::Keys readerKeys = roles.roleId().isEmpty()
                                              ? RecordRights::Keys({}, true)
                                              : RecordRights::Keys::ofRole(roles.roleId(), roles.permissions());
    for (const char* name : kCollections) {
        const QString collection = QLatin1String(name);
        if (!RecordRights::mayRead(collection, readerKeys))
            continue;
        // A collection no applier of this version takes is not read: it stays whole in the
        // store, where the version that applies it reads it, and it fails nothing here.
        PullFrame::Applier group;
        if (!PullFrame::dispatch(collection, &group) || !PullFrame::hasApplier(group)) {
            qInfo() << "[SYNC PULL]" << collection << "is not applied by this version; left in the cloud";
            continue;
        }
        const QString before = m_lastSyncError;
        m_lastSyncError.clear();
        if (pullRemoteRecords(collection, business, nullptr)) {
            if (m_lastSyncError.isEmpty())
                m_lastSyncError = before;
            continue;
        }
        ok = false;
        collectionsRead = false;
        if (m_lastSyncError.isEmpty())
            m_lastSyncError = store.lastError();
        if (m_lastSyncError.isEmpty())
            m_lastSyncError = QStringLiteral("Could not apply remote %1 records to the local database.").arg(collection);
    }
    if (whole && collectionsRead)
        SyncPassState::setValue(db, business, SyncPassState::kCollectionsReadWhole, now.toString(Qt::ISODateWithMs));
    // What was parked (deletions nothing could apply yet among them) is tried again now that
    // the collections are in: a paid sale's deletion waits for the removal of its payment
    // and the stock it gave back, which this very run may have brought.
    retryParkedPulls(business, true, false);
    if (!tombstonesApplied && !m_tombstoneReadFailed) {
        tombstonesApplied = retryWaitingTombstones(business);
        if (tombstonesApplied && m_lastSyncError == tombstoneError)
            m_lastSyncError.clear();
    }
    ok = ok && tombstonesApplied;
    PullFrame::runFinishedHooks(true);
    AuthManager& auth = AuthManager::instance();
    if (!auth.refreshBusinessSettingsFromCloud()) {
        ok = false;
        if (m_lastSyncError.isEmpty())
            m_lastSyncError = auth.lastError();
    }
    if (ok)
        updateDeviceState(kDesktop, business, QStringLiteral("idle"), 0,
                          QDateTime::currentDateTime().toString(Qt::ISODate));
    return ok;
}

int SyncManager::retryParkedPulls(const QString& business, bool pullBroughtData, bool branchesAdded)
{
    // Parked records whose missing piece may have arrived: those with few attempts, all of
    // them after a pull that brought data, those waiting for a branch when branches were
    // added, the rest every half hour. Records that only a newer program applies wait for a
    // new version.
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!PullQuarantine::ensureTable(db, business))
        return 0;
    // What one pass applies may be what another parked record waits for: an exchange's new
    // sale waits for its return, and the next exchange's return for that sale, a link of such
    // a chain a pass. The parked records are tried again while a pass applies any, every one
    // of them then, so a chain is applied whole in one run. A pass that applies nothing, or a
    // pass over every one that leaves none or no fewer waiting than the one before, ends it:
    // the passes are bounded by the records parked.
    int stillParked = 0;
    int lastWhole = -1; // what the last pass over every record left waiting
    for (bool tryAll = pullBroughtData;;) {
        bool anyApplied = false;
        stillParked = retryParkedPass(business, tryAll, branchesAdded, &anyApplied);
        if (!anyApplied || (tryAll && (stillParked == 0 || (lastWhole >= 0 && stillParked >= lastWhole))))
            break;
        if (tryAll)
            lastWhole = stillParked;
        tryAll = true;
    }
    if (stillParked > 0)
        qWarning() << "vEdizu sync pull:" << stillParked << "record(s) still parked in sync_pull_quarantine for business"
                   << business;
    return stillParked;
}

int SyncManager::retryParkedPass(const QString& business, bool pullBroughtData, bool branchesAdded, bool* anyApplied)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT record_type, record_id, payload, COALESCE(held_for_branch,'')<>'' FROM sync_pull_quarantine "
        "WHERE business_id=? AND CASE WHEN waits_for_version IS NOT NULL THEN waits_for_version<>? "
        "WHEN COALESCE(held_for_branch,'')<>'' THEN 1 ELSE "
        "(? OR COALESCE(attempts,1) < 5 OR updated_at <= datetime('now','localtime','-30 minutes') "
        "OR (? AND error LIKE '%waiting for its branch%')) END "
        // Documents before their work, which may wait for them.
        "ORDER BY record_type NOT IN ('sales','sale_returns','purchases','purchase_returns'), rowid"));
    q.addBindValue(business);
    q.addBindValue(appVersion());
    q.addBindValue(pullBroughtData);
    q.addBindValue(branchesAdded);
    struct Parked
    {
        QString type;
        QString id;
        QString payload;
        bool held;
    };
    QList<Parked> parked;
    if (q.exec()) {
        while (q.next())
            parked.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toBool()});
    }
    q.finish();
    int stillParked = 0;
    for (const Parked& p : std::as_const(parked)) {
        const QJsonDocument doc = QJsonDocument::fromJson(p.payload.toUtf8());
        if (!doc.isObject()) {
            qWarning() << "[SYNC PULL] dropped unreadable parked record" << p.type << p.id;
            PullQuarantine::unpark(db, business, p.type, p.id);
            continue;
        }
        const QVariantMap record = doc.object().toVariantMap();
        // Another branch's record waits, uncounted, until this device may open that branch.
        if (p.held && !PullQuarantine::heldForBranch(db, record).isEmpty())
            continue;
        m_lastSyncError.clear();
        bool applied = false;
        if (record.contains(QStringLiteral("tombstone"))) {
            // A deletion that cannot go yet parks itself again, with its reason.
            m_tombstoneParked = false;
            applied = applyDeletionTombstone(record.value(QStringLiteral("tombstone")).toMap(), business)
                      && !m_tombstoneParked;
            if (m_tombstoneParked) {
                ++stillParked;
                continue;
            }
        } else if (record.contains(QStringLiteral("document"))) {
            const QList<QVariantMap> rows{record.value(QStringLiteral("document")).toMap()};
            applied = pullRemoteRecords(p.type, business, &rows);
        } else {
            applied = applyOneRemote(record, business);
        }
        if (applied) {
            *anyApplied = true;
            PullQuarantine::unpark(db, business, p.type, p.id);
            // What it moved of a sale's money (its deletion too) is weighed after the pull, as
            // when it is applied as it comes.
            DocConflicts::notePulledMoney(p.type, p.id, record.value(QStringLiteral("payload")).toMap());
            continue;
        }
        ++stillParked;
        const QString reason = m_lastSyncError.isEmpty() ? kUnapplied : m_lastSyncError;
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE sync_pull_quarantine SET attempts=COALESCE(attempts,1)+1, error=?, "
                                 "updated_at=datetime('now','localtime'), waits_for_version=?, held_for_branch=? "
                                 "WHERE business_id=? AND record_type=? AND record_id=?"));
        const QString mark = versionMark(reason);
        const QString held = mark.isEmpty() || PullChecks::isRefusal(reason) ? PullQuarantine::heldForBranch(db, record)
                                                                              : QString();
        u.addBindValue(reason);
        u.addBindValue(mark.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(mark));
        u.addBindValue(held.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(held));
        u.addBindValue(business);
        u.addBindValue(p.type);
        u.addBindValue(p.id);
        u.exec();
        HeldWork::holdWorkOf(db, business, record, reason);
        qWarning() << "[SYNC PULL] still parked:" << p.type << p.id << "->" << reason;
    }
    return stillParked;
}
