#include "sync/uploadjob.h"

#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/changejournal.h"
#include "data/sync/syncoutbox.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"
#include "data/writehold.h"
#include "sync/branchsync.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/outboxacks.h"
#include "sync/outboxpageread.h"
#include "sync/readapart.h"
#include "sync/restaurantsync.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncpace.h"
#include "sync/syncpassstate.h"
#include "sync/syncseeding.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// The job's row in sync_pass_state.
constexpr char kUploadJobState[] = "upload_job";
const QString kStockMovementsTable = QStringLiteral("stock_movements");

// A slice queued while a page waits for the cloud may be followed at once by the page's
// answer being settled, in the same turn of the event loop: it keeps to half the step's
// budget (SyncPace::kStepBudgetMs).
constexpr qint64 kUploadWaitBudgetMs = SyncPace::kStepBudgetMs / 2;
// Products given a branch row per step of the first upload's preparation: about 25 ms of
// the interface thread's time on this machine.
constexpr qint64 kOrphanItemIdsPerStep = 1000;
// The same while a page waits for the cloud (see kUploadWaitBudgetMs).
constexpr qint64 kOrphanItemIdsPerWait = 500;
// The log is copied into the file on the checkpointer's thread each time it has grown by
// this many pages (8 MB of 4 KB pages) while the job writes on: when the log is started over,
// little is left to copy while the job holds back.
constexpr int kUploadCopyAheadFrames = 2048;
// Pages of rows the outbox holds at most while a page is in flight, that one with them.
constexpr int kUploadPagesWaiting = 3;
// How often a job held back while its log is started over looks again.
constexpr int kUploadLogRestartPollMs = 5;
// How often a job held back by another connection's write looks again: the background
// writers hold the lock some milliseconds at a time and give way to a waiting writer.
constexpr int kUploadWriteLockPollMs = 1;
// How often a job held by a restore looks whether it has ended.
constexpr int kUploadRestorePollMs = 50;
// A lock held longer than this is waited for in SQLite's own handler, as before.
constexpr qint64 kUploadWriteLockWaitMs = 10000;
// A part of a new job's preparation takes the write lock first, waiting this long at most:
// a background writer that took it after the step's look holds it for its whole batch.
constexpr int kUploadPartLockWaitMs = 20;
// How often a job that sends looks again whether the push's indexes are made.
constexpr int kUploadIndexPollMs = 50;

struct UploadModuleTables
{
    const char* module;
    QStringList tables;
};

// The source tables in the order the first upload sends them (masters and parties before
// the documents that name them), with the cloud repair module each belongs to.
const QList<UploadModuleTables>& uploadModuleTables()
{
    static const QList<UploadModuleTables> list = [] {
        QList<UploadModuleTables> l = {
            {"masters", {QStringLiteral("categories"), QStringLiteral("brands"), QStringLiteral("units"),
                         QStringLiteral("warranties")}},
            {"customers", {QStringLiteral("customers")}},
            {"suppliers", {QStringLiteral("suppliers")}},
            {"products", {QStringLiteral("items")}},
            {"purchases", {QStringLiteral("purchases")}},
            {"sales", {QStringLiteral("sales")}},
            {"orders", {QStringLiteral("quotations"), QStringLiteral("sale_orders"), QStringLiteral("purchase_orders")}},
            {"jobs", {QStringLiteral("jobsheets"), QStringLiteral("devices"), QStringLiteral("technicians")}},
            {"hr", SyncSeeder::hrTables()},
            {"installments", SyncSeeder::installmentTables()},
            {"sales", {QStringLiteral("sale_returns")}},
            {"purchases", {QStringLiteral("purchase_returns")}},
            {"stock_adjustments", {QStringLiteral("stock_adjustments")}},
            {"accounts", {QStringLiteral("accounts"), QStringLiteral("account_transactions")}},
            {"expenses", {QStringLiteral("expenses")}},
            {"fixed_assets", {QStringLiteral("assets")}},
            {"rma_warranty", {QStringLiteral("rma_records")}},
        };
        return l;
    }();
    return list;
}

// The outbox record types the cloud repair throws away before a module is queued again.
QStringList repairRecordTypes(const QString& module)
{
    static const QHash<QString, QStringList> types = {
        {QStringLiteral("masters"), {QStringLiteral("category"), QStringLiteral("categories"), QStringLiteral("brand"),
                                     QStringLiteral("brands"), QStringLiteral("unit"), QStringLiteral("units"),
                                     QStringLiteral("warranty"), QStringLiteral("warranties")}},
        {QStringLiteral("customers"), {QStringLiteral("customer"), QStringLiteral("customers")}},
        {QStringLiteral("suppliers"), {QStringLiteral("supplier"), QStringLiteral("suppliers")}},
        {QStringLiteral("products"), {QStringLiteral("product"), QStringLiteral("products"), QStringLiteral("item"),
                                      QStringLiteral("items")}},
        {QStringLiteral("stock_movements"), {QStringLiteral("stock_movement"), QStringLiteral("stock_movements")}},
        {QStringLiteral("sales"), {QStringLiteral("sale"), QStringLiteral("sales"), QStringLiteral("sale_return"),
                                   QStringLiteral("sale_returns")}},
        {QStringLiteral("purchases"), {QStringLiteral("purchase"), QStringLiteral("purchases"),
                                       QStringLiteral("purchase_return"), QStringLiteral("purchase_returns")}},
        {QStringLiteral("orders"), {QStringLiteral("quotation"), QStringLiteral("quotations"), QStringLiteral("sale_order"),
                                    QStringLiteral("sale_orders"), QStringLiteral("purchase_order"),
                                    QStringLiteral("purchase_orders")}},
        {QStringLiteral("accounts"), {QStringLiteral("account"), QStringLiteral("accounts"),
                                      QStringLiteral("account_transaction"), QStringLiteral("account_transactions")}},
        {QStringLiteral("stock_adjustments"), {QStringLiteral("stock_adjustment"), QStringLiteral("stock_adjustments")}},
        {QStringLiteral("jobs"), {QStringLiteral("job"), QStringLiteral("jobsheets"), QStringLiteral("device"),
                                  QStringLiteral("devices"), QStringLiteral("technician"), QStringLiteral("technicians")}},
        {QStringLiteral("hr"), SyncSeeder::hrTables()},
        {QStringLiteral("installments"), SyncSeeder::installmentTables()},
        {QStringLiteral("expenses"), {QStringLiteral("expense"), QStringLiteral("expenses")}},
        {QStringLiteral("fixed_assets"), {QStringLiteral("asset"), QStringLiteral("assets"),
                                          QStringLiteral("asset_additional_costs")}},
        {QStringLiteral("rma_warranty"), {QStringLiteral("rma_record"), QStringLiteral("rma_records"),
                                          QStringLiteral("warranty_registrations"), QStringLiteral("rma_extras")}},
        // Sent by module adapters that are not part of this build: their finished rows are
        // re-opened and nothing more is queued.
        {QStringLiteral("loans"), {QStringLiteral("loans")}},
        {QStringLiteral("partner_dues"), {QStringLiteral("partner_due_payments"), QStringLiteral("due_settlements")}},
        {QStringLiteral("manufacturing"), {QStringLiteral("mfg_raw_materials"), QStringLiteral("mfg_recipes"),
                                           QStringLiteral("mfg_purchases"), QStringLiteral("mfg_productions"),
                                           QStringLiteral("mfg_ledger")}},
        {QStringLiteral("stock_transfers"), {QStringLiteral("stock_transfers"), QStringLiteral("item_branches")}},
        {QStringLiteral("restaurant"), {QStringLiteral("rst_floors"), QStringLiteral("rst_tables"),
                                        QStringLiteral("rst_menu_recipe"), QStringLiteral("rst_reservations"),
                                        QStringLiteral("rst_orders")}},
    };
    return types.value(module);
}

// The file's tables, read from its schema once: each look-up of one name reads the whole
// schema (every table, index and trigger of a large shop's file), and a job's start
// asks for some sixty of them.
QSet<QString> storedTables(const QSqlDatabase& db)
{
    QSet<QString> tables;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        while (q.next())
            tables.insert(q.value(0).toString());
    }
    return tables;
}

// The record key the seeder restricts a table's pass to (as the change journal names it).
QString uploadKeyColumn(const QString& table)
{
    if (table == kStockMovementsTable)
        return QStringLiteral("id");
    for (const SyncChangeJournal::Source& source : SyncChangeJournal::sources()) {
        if (table == QLatin1String(source.table))
            return QLatin1String(source.key);
    }
    return QString();
}

// Runs the seeder's pass of one table; the seeder is restricted to the slice's keys. False
// when the pass stopped short of the slice's end (the ledger stops at a row it cannot give
// an identity or queue): the slice is then not taken as read.
bool runUploadPass(SyncSeeder& seeder, const QString& table)
{
    static const QHash<QString, QString> documents = {
        {QStringLiteral("purchases"), QStringLiteral("purchase")},
        {QStringLiteral("sales"), QStringLiteral("sale")},
        {QStringLiteral("quotations"), QStringLiteral("quotation")},
        {QStringLiteral("sale_orders"), QStringLiteral("sale_order")},
        {QStringLiteral("purchase_orders"), QStringLiteral("purchase_order")},
        {QStringLiteral("sale_returns"), QStringLiteral("sale_returns")},
        {QStringLiteral("purchase_returns"), QStringLiteral("purchase_returns")},
    };
    if (documents.contains(table))
        seeder.queueDocuments(documents.value(table));
    else if (table == QLatin1String("categories") || table == QLatin1String("brands") || table == QLatin1String("units")
             || table == QLatin1String("warranties"))
        seeder.queueMasters();
    else if (table == QLatin1String("customers"))
        seeder.queueCustomers();
    else if (table == QLatin1String("suppliers"))
        seeder.queueSuppliers();
    else if (table == QLatin1String("items"))
        seeder.queueItems();
    else if (table == QLatin1String("jobsheets"))
        seeder.queueJobs();
    else if (table == QLatin1String("devices"))
        seeder.queueDevices();
    else if (table == QLatin1String("technicians"))
        seeder.queueTechnicians();
    else if (SyncSeeder::hrTables().contains(table))
        seeder.queueHrTable(table);
    else if (SyncSeeder::installmentTables().contains(table))
        seeder.queueInstallmentTable(table, false);
    else if (table == QLatin1String("stock_adjustments"))
        seeder.queueStockAdjustments();
    else if (table == QLatin1String("accounts") || table == QLatin1String("account_transactions"))
        return seeder.queueAccountLedger();
    else if (table == QLatin1String("expenses"))
        seeder.queueExpenses();
    else if (table == QLatin1String("assets"))
        seeder.queueAssets();
    else if (table == QLatin1String("rma_records"))
        seeder.queueRmaRecords();
    return true;
}

// The tables whose changes void a slice of `table` read on the job's own connection: a
// document's table and its lines; for products, what their records are read from.
QStringList readApartTables(const QString& table)
{
    QString lineTable;
    if (SyncSeeder::isDocumentTable(table, nullptr, &lineTable))
        return {table, lineTable};
    if (table == QLatin1String("items"))
        return {QStringLiteral("items"),      QStringLiteral("item_branches"), QStringLiteral("item_serials"),
                QStringLiteral("categories"), QStringLiteral("brands"),        QStringLiteral("units"),
                QStringLiteral("warranties"), QStringLiteral("suppliers"),     QStringLiteral("branches")};
    return {};
}

QString uploadPlaceholders(qsizetype n)
{
    return n > 0 ? QStringLiteral("?,").repeated(n - 1) + QStringLiteral("?") : QString();
}

void reopenFinishedRows(const QStringList& types, const QString& businessId)
{
    if (types.isEmpty())
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE business_id=? AND status IN ('synced','dead','conflict') "
                             "AND record_type IN (%1)")
                  .arg(uploadPlaceholders(types.size())));
    q.addBindValue(businessId);
    for (const QString& t : types)
        q.addBindValue(t);
    if (!q.exec())
        qWarning() << "[REPAIR] could not re-open outbox:" << q.lastError().text();
}

} // namespace

namespace {

// The jobs alive, so the application's end can stop their threads: the manager that owns a
// job lives until the program's exit, after the database library's own state is gone.
std::mutex g_liveJobsMutex;
QList<UploadJob*> g_liveJobs;

void stopLiveJobsThreads()
{
    const std::lock_guard lock(g_liveJobsMutex);
    for (UploadJob* job : std::as_const(g_liveJobs))
        job->stopThreads();
}

} // namespace

UploadJob::UploadJob(QObject* parent)
    : QObject(parent)
    , m_slice(SyncPace::kFirstPassSlice)
    , m_waitSlice(SyncPace::kFirstPassSlice)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UploadJob::step);
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(stopLiveJobsThreads); });
    const std::lock_guard lock(g_liveJobsMutex);
    g_liveJobs.append(this);
}

UploadJob::~UploadJob()
{
    const std::lock_guard lock(g_liveJobsMutex);
    g_liveJobs.removeAll(this);
}

void UploadJob::stopThreads()
{
    m_timer.stop();
    OutboxPageRead::setReadsAhead(false);
    if (m_reader.isRunning())
        m_reader.stop();
    m_checkpointer.stop();
}

QString UploadJob::title() const
{
    if (m_kind == Kind::FirstUpload)
        return QStringLiteral("First upload");
    if (m_cycleRest == CycleRest::None)
        return QStringLiteral("Cloud repair");
    return m_modules == QStringList{QStringLiteral("accounts")} ? QStringLiteral("Account ledger upload")
                                                                : QStringLiteral("Catalogue and ledger upload");
}

void UploadJob::setSliceRecords(int records)
{
    m_slice = std::clamp(records, 1, SyncPace::kMaxSlice);
    m_waitSlice = m_slice;
}

void UploadJob::setPageRecords(int records)
{
    m_page = std::clamp(records, 1, 1000);
    m_pushPage = m_page;
}

bool UploadJob::hasUnfinished(const QString& businessId, Kind* kind)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (businessId.isEmpty() || !dbm.isOpen())
        return false;
    const QString text = SyncPassState::value(dbm.database(), businessId, kUploadJobState);
    if (text.isEmpty())
        return false;
    const QJsonObject state = QJsonDocument::fromJson(text.toUtf8()).object();
    if (state.isEmpty())
        return false;
    if (kind)
        *kind = state.value(QStringLiteral("kind")).toString() == QLatin1String("repair") ? Kind::CloudRepair
                                                                                          : Kind::FirstUpload;
    return true;
}

void UploadJob::forget(const QString& businessId)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() || !SyncPassState::ensureTable(dbm.database()))
        return;
    QSqlQuery q(dbm.database());
    q.prepare(QStringLiteral("DELETE FROM sync_pass_state WHERE business_id=? AND name=?"));
    q.addBindValue(businessId);
    q.addBindValue(QLatin1String(kUploadJobState));
    q.exec();
}

UploadJob::Progress UploadJob::progress() const
{
    Progress p;
    qint64 toQueue = 0;
    for (const Source& s : m_sources)
        toQueue += s.total < 0 ? std::max<qint64>(0, s.top - s.at) : std::max<qint64>(0, s.total - s.done);
    p.sent = m_sent;
    if (!m_running && m_sources.isEmpty()) {
        p.toSend = p.sent;
        return p;
    }
    // The rows waiting when the job began, what it queued since and the rows it has still
    // to read (about a record each); a record made meanwhile joins the count when it is sent.
    p.toSend = std::max(m_sent, m_waitingAtStart + m_queuedAll + toQueue);
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (m_running && m_sentThisRun > 0 && elapsedMs >= 2000) {
        const double perSecond = m_sentThisRun * 1000.0 / double(elapsedMs);
        p.secondsLeft = int(double(p.toSend - p.sent) / perSecond + 0.5);
    }
    return p;
}

void UploadJob::queueProgress(qint64* done, qint64* total) const
{
    *done = 0;
    *total = 0;
    for (const Source& s : m_sources) {
        *done += s.done;
        *total += s.total < 0 ? std::max<qint64>(0, s.top - s.at) + s.done : s.total;
    }
}

bool UploadJob::saveState(QSqlDatabase db) const
{
    QJsonObject sources;
    for (const Source& s : m_sources)
        sources.insert(s.table, QJsonArray{double(s.top), double(s.at), double(s.total), double(s.done)});
    QJsonArray order;
    for (const Source& s : m_sources)
        order.append(s.table);
    const QJsonObject state{
        {QStringLiteral("kind"), m_kind == Kind::CloudRepair ? QStringLiteral("repair") : QStringLiteral("first")},
        {QStringLiteral("modules"), QJsonArray::fromStringList(m_modules)},
        {QStringLiteral("order"), order},
        {QStringLiteral("sources"), sources},
        {QStringLiteral("sent"), double(m_sent)},
        {QStringLiteral("queued"), double(m_queuedAll)},
        {QStringLiteral("waiting"), double(m_waitingAtStart)},
        {QStringLiteral("push"), m_pushStarted},
        {QStringLiteral("send"), m_send},
        {QStringLiteral("incomplete"), m_incomplete},
        {QStringLiteral("cycle"), int(m_cycleRest)},
    };
    return SyncPassState::setValue(db, m_business, kUploadJobState,
                                   QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
}

bool UploadJob::loadState()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const QJsonObject state =
        QJsonDocument::fromJson(SyncPassState::value(db, m_business, kUploadJobState).toUtf8()).object();
    if (state.isEmpty())
        return false;
    m_kind = state.value(QStringLiteral("kind")).toString() == QLatin1String("repair") ? Kind::CloudRepair
                                                                                       : Kind::FirstUpload;
    m_modules.clear();
    for (const QJsonValue& v : state.value(QStringLiteral("modules")).toArray())
        m_modules << v.toString();
    m_sources.clear();
    const QJsonObject sources = state.value(QStringLiteral("sources")).toObject();
    const QSet<QString> stored = storedTables(db);
    for (const QJsonValue& v : state.value(QStringLiteral("order")).toArray()) {
        const QString table = v.toString();
        const QJsonArray a = sources.value(table).toArray();
        // Only tables of this program's own list are ever named in SQL.
        if (a.size() != 4 || uploadKeyColumn(table).isEmpty() || !stored.contains(table))
            continue;
        m_sources.append({table, qint64(a.at(0).toDouble()), qint64(a.at(1).toDouble()), qint64(a.at(2).toDouble()),
                          qint64(a.at(3).toDouble())});
    }
    m_sent = qint64(state.value(QStringLiteral("sent")).toDouble());
    m_queuedAll = qint64(state.value(QStringLiteral("queued")).toDouble());
    m_waitingAtStart = qint64(state.value(QStringLiteral("waiting")).toDouble());
    m_pushStarted = state.value(QStringLiteral("push")).toBool();
    m_send = m_kind == Kind::FirstUpload || state.value(QStringLiteral("send")).toBool();
    m_incomplete = state.value(QStringLiteral("incomplete")).toBool();
    const int rest = state.value(QStringLiteral("cycle")).toInt();
    m_cycleRest = m_kind == Kind::CloudRepair && rest >= int(CycleRest::Push) && rest <= int(CycleRest::PushAndPull)
                      ? CycleRest(rest)
                      : CycleRest::None;
    return true;
}

void UploadJob::clearState()
{
    forget(m_business);
}

bool UploadJob::moduleChosen(const QString& module) const
{
    const bool everything = m_kind == Kind::FirstUpload || m_modules.contains(QStringLiteral("everything"));
    const bool catalogue = m_modules.contains(QStringLiteral("full_catalog"));
    return everything || m_modules.contains(module)
        || (catalogue
            && (module == QLatin1String("masters") || module == QLatin1String("customers")
                || module == QLatin1String("suppliers") || module == QLatin1String("products")));
}

bool UploadJob::prepareNewJob(QString* error)
{
    m_sources.clear();
    m_sent = 0;
    m_queuedAll = 0;
    m_pushStarted = false;
    m_incomplete = false;
    m_newJobTables.clear();
    for (const UploadModuleTables& m : uploadModuleTables()) {
        if (moduleChosen(QLatin1String(m.module)))
            m_newJobTables << m.tables;
    }
    // Stock movements last: the push's own pass would otherwise find every one of them
    // missing after the upload and queue them all at once.
    if (moduleChosen(QStringLiteral("stock_movements")))
        m_newJobTables << kStockMovementsTable;
    // What can refuse the job and what its progress counts run at once; the product
    // assignments and the business settings in the job's first steps.
    if (!prepareNewJobPart(0, error) || !prepareNewJobPart(3, error))
        return false;
    m_newJobPart = 1;
    return true;
}

bool UploadJob::prepareNewJobPart(int part, QString* error)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    const bool businessApi = SessionInfo::current().usesBusinessApi();
    const bool everything = m_kind == Kind::FirstUpload || m_modules.contains(QStringLiteral("everything"));
    const bool catalogue = m_modules.contains(QStringLiteral("full_catalog"));
    const auto chosen = [this](const QString& module) { return moduleChosen(module); };
    switch (part) {
    case 0:
        if (m_kind == Kind::FirstUpload && !businessApi) {
            // The document store's cycles queue what the change journal names once a whole
            // upload is done. The upload reads every record as it is now, so what the journal
            // holds already is covered; what changes from here on is kept for the cycle after.
            SyncChangeJournal::Snapshot held;
            if (!SyncChangeJournal::enable(db) || !SyncChangeJournal::read(db, &held)
                || !SyncChangeJournal::consume(db, held)) {
                if (error)
                    *error = QStringLiteral("Could not prepare the list of local changes for the upload.");
                return false;
            }
        }
        return true;
    case 1:
        // What the one-time passes of a later Sync Now would do is part of this upload. The
        // products' branch rows are given a range of ids a step: on a file of 50,000 products
        // that never had them, one statement held the window over a second. The pass runs
        // beside the upload of the records that do not read those rows (see
        // stepOrphanItems()), and is through before the first product is queued.
        if (m_kind == Kind::FirstUpload && businessApi)
            m_orphanItemsPending = true;
        return true;
    case 2:
        if (m_kind == Kind::FirstUpload) {
            if (businessApi)
                AuthManager::instance().queueCurrentBusinessSettings(true);
            // Products go out under today's key; the push's re-key pass has nothing to add.
            QSqlQuery mark(db);
            mark.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')"));
            return true;
        }
        {
            QStringList modules = m_modules;
            if (everything) {
                modules.clear();
                for (const SyncManager::CloudRepairModule& m : SyncManager::instance().cloudRepairModules())
                    modules << m.key;
            }
            if (catalogue)
                modules << QStringLiteral("masters") << QStringLiteral("customers") << QStringLiteral("suppliers")
                        << QStringLiteral("products");
            // A pass of Sync Now queues every record again as the pass always did: what went
            // out before keeps its row.
            if (m_cycleRest == CycleRest::None) {
                for (const QString& module : std::as_const(modules))
                    reopenFinishedRows(repairRecordTypes(module), m_business);
            }
            if (chosen(QStringLiteral("manufacturing")))
                MfgSync::requeueAll(m_business);
            QStringList extras;
            if (chosen(QStringLiteral("fixed_assets")))
                extras << QStringLiteral("asset_additional_costs");
            if (chosen(QStringLiteral("loans")))
                extras << QStringLiteral("loans") << QStringLiteral("loan_payments");
            if (chosen(QStringLiteral("partner_dues")))
                extras << QStringLiteral("partner_due_payments") << QStringLiteral("due_settlements");
            if (chosen(QStringLiteral("rma_warranty")))
                extras << QStringLiteral("warranty_registrations") << QStringLiteral("rma_extras");
            if (!extras.isEmpty())
                ExtrasSync::requeueAll(m_business, extras);
            if (chosen(QStringLiteral("stock_transfers")))
                BranchSync::requeueAll(m_business);
            if (chosen(QStringLiteral("restaurant")))
                RestaurantSync::requeueAll();
        }
        return true;
    default: {
        QSet<QString> seen;
        const QSet<QString> stored = storedTables(db);
        // A table whose ids are never used again has its highest id ever given kept in
        // sqlite_sequence: no row lies above it, and a row made later gets a higher one.
        // One small read stands for most tables' own, each of which reads the table's last
        // page (from the disk, on a large file the window has not read yet).
        QHash<QString, qint64> given;
        if (stored.contains(QStringLiteral("sqlite_sequence"))) {
            QSqlQuery sequences(db);
            sequences.setForwardOnly(true);
            if (sequences.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence"))) {
                while (sequences.next())
                    given.insert(sequences.value(0).toString(), sequences.value(1).toLongLong());
            }
        }
        QStringList tables;
        QStringList unsequenced;
        for (const QString& table : std::as_const(m_newJobTables)) {
            if (seen.contains(table) || !stored.contains(table))
                continue;
            seen.insert(table);
            tables << table;
            if (!given.contains(table))
                unsequenced << table;
        }
        // The others' last rows: each read walks its table's right edge, a few pages from the
        // disk on a large file the window has not read yet (sixty tables held it for over a
        // second), so they are read apart while the loop goes on. What that connection sees
        // is the file as the main one committed it: the job begins there.
        const auto readTops = [&unsequenced, &given](QSqlDatabase conn, QString* failure) {
            for (const QString& table : std::as_const(unsequenced)) {
                QSqlQuery top(conn);
                if (!top.exec(QStringLiteral("SELECT COALESCE(MAX(rowid),0) FROM %1").arg(table)) || !top.next()) {
                    if (failure)
                        *failure = top.lastError().text();
                    return false;
                }
                given.insert(table, top.value(0).toLongLong());
            }
            return true;
        };
        const QString path = dbm.databasePath();
        QString readError;
        const ReadApart::Outcome apart =
            unsequenced.isEmpty() ? ReadApart::Outcome::Read : ReadApart::run(db, readTops, &readError);
        if (dbm.databasePath() != path || !dbm.isOpen()) {
            if (error)
                *error = QStringLiteral("The database or business changed during the push; it goes on at the next sync.");
            return false;
        }
        if (apart != ReadApart::Outcome::Read && !readTops(db, error))
            return false;
        for (const QString& table : std::as_const(tables))
            m_sources.append({table, given.value(table), 0, -1, 0});
        QSqlQuery waiting(db);
        waiting.prepare(
            QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status IN ('pending','failed')"));
        waiting.addBindValue(m_business);
        m_waitingAtStart = waiting.exec() && waiting.next() ? waiting.value(0).toLongLong() : 0;
        waiting.finish();
        if (!saveState(db)) {
            if (error)
                *error = QStringLiteral("Could not keep the upload's place in the database.");
            return false;
        }
        return true;
    }
    }
}

bool UploadJob::start(Kind kind, const QString& businessId, const QStringList& modules, QString* error, bool send,
                      CycleRest rest)
{
    // A new job's preparation lets the event loop run while it reads the tables' extents: a
    // start asked for meanwhile is refused as one while the job runs.
    if (m_running || m_starting) {
        if (error)
            *error = QStringLiteral("An upload is already running in the background.");
        return false;
    }
    m_starting = true;
    const auto started = qScopeGuard([this] { m_starting = false; });
    DatabaseManager& dbm = DatabaseManager::instance();
    if (businessId.isEmpty() || !dbm.isOpen()) {
        if (error)
            *error = QStringLiteral("Local database is not open.");
        return false;
    }
    m_business = businessId;
    m_cancel = false;
    m_pause = false;
    m_sentThisRun = 0;
    m_queued = 0;
    m_prepared = false;
    m_preparePart = 0;
    m_newJobPart = -1;
    m_orphanItems.reset();
    m_orphanItemsBegun = false;
    m_orphanItemsPending = false;
    m_copyAheadAt = kUploadCopyAheadFrames;
    if (!loadState()) {
        m_kind = kind;
        m_modules = modules;
        m_send = kind == Kind::FirstUpload || send;
        m_cycleRest = kind == Kind::CloudRepair ? rest : CycleRest::None;
        if (!prepareNewJob(error))
            return false;
    } else if (m_kind == Kind::FirstUpload && SessionInfo::current().usesBusinessApi()) {
        // A job paused before its pass over the products was through goes on with it (it
        // looks only at the products it has not looked at yet).
        for (const Source& s : std::as_const(m_sources)) {
            if (needsOrphanItems(s) && s.at < s.top)
                m_orphanItemsPending = true;
        }
    }
    m_running = true;
    m_sentUnsaved = false;
    m_writeLockWait.invalidate();
    m_writeLock.open(dbm.databasePath());
    // The job sends page after page: each is read while the one before it is in flight.
    OutboxPageRead::setReadsAhead(m_send);
    holdCheckpoints();
    startReader();
    m_clock.start();
    qInfo() << "[SYNC] upload job" << (m_kind == Kind::CloudRepair ? "(cloud repair)" : "(first upload)")
            << "runs over" << m_sources.size() << "table(s) for business" << m_business;
    emit progressChanged();
    scheduleStep();
    return true;
}

void UploadJob::scheduleStep()
{
    if (m_running)
        m_timer.start(0);
}

void UploadJob::cancel()
{
    if (!m_running)
        return;
    m_cancel = true;
    if (!m_inStep)
        finish(false, true, QStringLiteral("Cancelled. What was queued stays queued and is sent with the next sync."));
}

void UploadJob::pause()
{
    if (!m_running)
        return;
    m_pause = true;
    if (!m_inStep)
        finish(false, false, QStringLiteral("Paused; the upload goes on with the next sync."));
}

bool UploadJob::countSource(Source& source)
{
    // Rows are only ever added at the end of these tables, so the row id range is the
    // count near enough for progress; a COUNT(*) of a million sales would hold the loop.
    source.total = source.done + std::max<qint64>(0, source.top - source.at);
    return true;
}

bool UploadJob::needsOrphanItems(const Source& source)
{
    // Masters, customers and suppliers are sent without the products' branch rows; every
    // later table's records read them (a product's assignments) or name products that do.
    static const QSet<QString> before = {QStringLiteral("categories"), QStringLiteral("brands"),
                                         QStringLiteral("units"),      QStringLiteral("warranties"),
                                         QStringLiteral("customers"),  QStringLiteral("suppliers")};
    return !before.contains(source.table);
}

bool UploadJob::stepOrphanItems(qint64 ids)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    if (!m_orphanItemsBegun) {
        m_orphanItemsBegun = true;
        m_orphanItems = OrphanItems::begin(db);
        if (m_orphanItems) {
            const QString kept = dbm.lastError();
            dbm.adoptLegacyOwnershipIfSingleBranch(m_orphanItems->branchId);
            dbm.setLastError(kept);
        }
    }
    // A write that failed is logged; the products' rows are given again at the next open.
    if (m_orphanItems && OrphanItems::step(db, *m_orphanItems, ids) > 0)
        return true;
    m_orphanItems.reset();
    m_orphanItemsPending = false;
    return false;
}

bool UploadJob::runOrphanItemsStep(qint64 ids, bool briefLock)
{
    std::optional<TransactionGuard> tx;
    if (briefLock) {
        if (!takeWriteLockBriefly(&tx))
            return false;
    } else {
        tx.emplace(DatabaseManager::instance().database());
    }
    if (tx && !tx->isActive())
        return false;
    stepOrphanItems(ids);
    if (tx) {
        if (!tx->commit())
            qWarning() << "[SYNC] upload job could not give products their branch rows:" << tx->error();
        tx.reset();
    }
    m_writeLockWait.invalidate();
    return true;
}

void UploadJob::copyLogAhead()
{
    if (!m_holdsAutoCheckpoint || !m_checkpointer.isRunning())
        return;
    const int frames = m_checkpointer.logFrames();
    // The log was started over since the last copy.
    if (frames + kUploadCopyAheadFrames < m_copyAheadAt)
        m_copyAheadAt = kUploadCopyAheadFrames;
    if (frames < m_copyAheadAt || m_checkpointer.isCopying())
        return;
    m_checkpointer.request();
    m_copyAheadAt = (frames / kUploadCopyAheadFrames + 1) * kUploadCopyAheadFrames;
}

void UploadJob::askNextSlice(const Source& source, int records)
{
    if (!m_reader.isRunning() || source.at >= source.top || !m_watchedTables.contains(source.table))
        return;
    // Asked for already (read ahead while the slice before it was queued).
    if (m_reader.asked(source.table, source.at))
        return;
    // A change of a transaction still open on the main connection is neither in what the
    // reader would read nor counted after the request: nothing is asked for then.
    DatabaseManager& dbm = DatabaseManager::instance();
    sqlite3* main = PostingReads::sqliteHandle(dbm.database());
    if (!main || !sqlite3_get_autocommit(main))
        return;
    UploadSliceReader::Request request;
    if (source.table == QLatin1String("items")) {
        // The products the seeder's pass would hand over, and their records as the item
        // writer builds them, with the view's branch now (see queueItems and itemSyncPayload).
        const BranchContext& ctx = BranchContext::instance();
        if (!ctx.isSingleBranchMode() && ctx.isAllBranches())
            return;
        request.products = true;
        request.recordType = QStringLiteral("product");
        const int current = dbm.currentBranchId();
        if (!ctx.isSingleBranchMode()) {
            const int branch = ctx.branchId();
            request.assignedBranch = branch > 0 && (branch == current || ctx.canAccessBranch(branch)) ? branch : 0;
        }
        request.serialBranch =
            current > 0 && !ctx.isAllBranches() && ctx.canAccessBranch(current) ? current : 0;
        // The business the outbox stamps on a product's record (see SyncOutbox::queueRecord);
        // a record it stamps otherwise is written again there.
        const SessionInfo& session = SessionInfo::current();
        const QString stamped = session.usesBusinessApi() ? session.businessId : m_business.trimmed();
        if (!stamped.isEmpty())
            request.productOverlay.insert(QStringLiteral("business_id"), stamped);
    } else if (!SyncSeeder::isDocumentTable(source.table, &request.recordType)) {
        return;
    } else if (!SyncSeeder(m_business).documentFilter(request.recordType, &request.filter) || request.filter.skipped) {
        // The branch and deletion conditions are the view's now; a view changed before the
        // slice is queued makes no difference to them (the outbox checks each record as it
        // is queued).
        return;
    }
    request.table = source.table;
    request.keyColumn = uploadKeyColumn(source.table);
    request.at = source.at;
    request.top = source.top;
    request.records = records;
    // Taken before the reader starts its read: a change committed after this may or may not
    // be in what it reads, and either way voids it.
    request.changes = UploadSliceWatch::changes();
    m_reader.read(request);
}

UploadJob::SliceOutcome UploadJob::queueSlice(Source& source, int records)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    const QString key = uploadKeyColumn(source.table);
    QString recordType;
    const bool products = source.table == QLatin1String("items");
    const bool readApart = m_reader.isRunning() && m_watchedTables.contains(source.table)
                        && (products || SyncSeeder::isDocumentTable(source.table, &recordType));
    UploadSliceReader::Result apart;
    bool useApart = false;
    if (readApart && m_reader.asked(source.table, source.at)) {
        if (!m_reader.take(&apart))
            return SliceOutcome::Reading;
        useApart = apart.ok;
        // The slice after this one is read while this one is queued: asked for only after
        // it, the reader and this thread took turns.
        if (useApart && apart.rows > 0 && apart.last < source.top) {
            Source ahead = source;
            ahead.at = apart.last;
            askNextSlice(ahead, records);
        }
    } else if (readApart) {
        askNextSlice(source, records);
        if (m_reader.asked(source.table, source.at))
            return SliceOutcome::Reading;
    }
    TransactionGuard tx(db, QStringLiteral("upload_job_slice"));
    if (!tx.isActive())
        return SliceOutcome::Failed;
    // What the reader read stands only if no change to the tables it read came after it was
    // asked for; with the write lock held now, none can come before the commit.
    if (useApart
        && (apart.request.changes != UploadSliceWatch::changes()
            || !UploadSliceWatch::intact(db, readApartTables(source.table)))) {
        useApart = false;
        ++m_slicesReadAgain;
    }
    const Source before = source;
    const bool incompleteBefore = m_incomplete;
    QSet<QString> keys;
    qint64 queuedNow = 0;
    qint64 last = source.at;
    int rows = 0;
    if (useApart) {
        rows = apart.rows;
        last = apart.last;
        ++m_slicesReadApart;
    } else {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid>? AND rowid<=? ORDER BY rowid LIMIT ?")
                      .arg(key, source.table));
        q.addBindValue(source.at);
        q.addBindValue(source.top);
        q.addBindValue(records);
        if (!q.exec()) {
            qWarning() << "[SYNC] upload job could not read" << source.table << q.lastError().text();
            return SliceOutcome::Failed;
        }
        while (q.next()) {
            last = q.value(0).toLongLong();
            ++rows;
            if (!q.isNull(1))
                keys.insert(q.value(1).toString());
        }
        q.finish();
    }
    if (rows == 0) {
        source.at = source.top;
        source.total = source.done;
    } else if (useApart && products) {
        // As the seeder's pass hands each product to the item writer: a record the outbox
        // refused leaves the upload short of the whole. Each record's text was written by the
        // reader; a record the writer changes (its variants added) is written again.
        const bool texts = apart.texts.size() == apart.documents.size();
        for (qsizetype i = 0; i < apart.documents.size(); ++i) {
            const QVariantMap& record = apart.documents.at(i);
            if (texts)
                SyncOutbox::expectPayloadText(QStringLiteral("product"), record, apart.request.productOverlay,
                                              std::move(apart.texts[i]));
            if (dbm.queueItemRecordRead(record, m_business))
                ++queuedNow;
            else
                m_incomplete = true;
            SyncOutbox::clearPayloadText();
        }
    } else if (useApart) {
        SyncSeeder seeder(m_business);
        queuedNow += seeder.queueDocumentRows(recordType, apart.request.filter, apart.documents);
        if (seeder.failed() > 0 || !seeder.skippedTables().isEmpty())
            m_incomplete = true;
    } else if (source.table == kStockMovementsTable) {
        // A movement takes its product along only while no record of the product went
        // out: the products of the job went ahead of the movements, and go once.
        for (const QString& id : std::as_const(keys)) {
            if (dbm.queueSaleStockMovementSyncRecord(id.toInt()))
                ++queuedNow;
        }
    } else if (!keys.isEmpty()) {
        SyncSeeder seeder(m_business);
        const QHash<QString, QSet<QString>> only{{source.table, keys}};
        seeder.restrictTo(&only);
        const bool whole = runUploadPass(seeder, source.table);
        queuedNow += seeder.queued();
        // A repair is done only with every record of its slices queued, so it stops there
        // (and is tried again from the same place); the first upload goes on as the whole
        // pass always did, without being taken as the business's whole upload.
        if (!whole && m_kind == Kind::CloudRepair) {
            qWarning() << "[SYNC] upload job could not queue every record of a slice of" << source.table;
            tx.rollback();
            return SliceOutcome::Failed;
        }
        if (!whole)
            m_incomplete = true;
        // A record the outbox refused, or branch records the All Branches view leaves out:
        // the upload reaches the end, but the whole upload is still to be done.
        if (seeder.failed() > 0 || !seeder.skippedTables().isEmpty())
            m_incomplete = true;
    }
    if (rows > 0) {
        source.at = last;
        source.done += rows;
        if (source.at >= source.top)
            source.total = source.done;
    }
    m_queuedAll += queuedNow;
    // The place in the table commits with the slice: a slice is queued whole or not at all.
    if (!saveState(db) || !tx.commit()) {
        qWarning() << "[SYNC] upload job could not commit a slice of" << source.table << tx.error();
        // The job's place stays where the file has it.
        source = before;
        m_incomplete = incompleteBefore;
        m_queuedAll -= queuedNow;
        return SliceOutcome::Failed;
    }
    m_queued += queuedNow;
    m_sentUnsaved = false;
    // The records read apart are freed on the reader's thread.
    if (useApart)
        m_reader.discard(std::move(apart.documents));
    // The next slice is read while the job pushes or the interface works.
    if (readApart)
        askNextSlice(source, records);
    return SliceOutcome::Queued;
}

void UploadJob::step()
{
    if (!m_running)
        return;
    // A nested event loop (a page's request) may deliver the timer: the step under way
    // schedules the next one when it ends, and the wait is used for queueing.
    if (m_inStep) {
        queueWhilePushing();
        return;
    }
    // Nothing is written while a backup is restored: the job waits for its end. A page read
    // ahead was read from the file being replaced; the reader lets go of it.
    if (WriteHold::isOn()) {
        OutboxPageRead::setReadsAhead(false);
        m_timer.start(kUploadRestorePollMs);
        return;
    }
    OutboxPageRead::setReadsAhead(m_send);
    // While the log is started over on its own thread nothing is written here; a long log
    // is started over before the next write.
    if (holdForLogRestart()) {
        m_timer.start(kUploadLogRestartPollMs);
        return;
    }
    if (holdForWriteLock()) {
        m_timer.start(kUploadWriteLockPollMs);
        return;
    }
    // On a large upgraded file the push's indexes are made after the window shows: a job
    // that sends waits for them (its pages would read the outbox without them).
    if (m_send && !SyncManager::pushIndexesReady()) {
        m_timer.start(kUploadIndexPollMs);
        return;
    }
    if (m_sentUnsaved && saveState(DatabaseManager::instance().database()))
        m_sentUnsaved = false;
    if (m_newJobPart >= 0) {
        // A part of the new job's preparation per step, in one transaction: its lock is
        // waited for briefly, and while another connection keeps it the part waits for the
        // next step, its look at the lock from the event loop.
        std::optional<TransactionGuard> partTx;
        if (!takeWriteLockBriefly(&partTx)) {
            m_timer.start(kUploadWriteLockPollMs);
            return;
        }
        m_inStep = true;
        QString failure;
        bool ok = prepareNewJobPart(m_newJobPart, &failure);
        m_inStep = false;
        if (partTx) {
            if (ok && !partTx->commit()) {
                ok = false;
                failure = partTx->error();
            }
            partTx.reset();
        }
        m_writeLockWait.invalidate();
        if (!ok) {
            finish(false, false, failure.isEmpty() ? QStringLiteral("Could not prepare the upload.") : failure);
            return;
        }
        if (++m_newJobPart > 2) {
            m_newJobPart = -1;
            // The rows those parts queued wait with the others.
            QSqlQuery waiting(DatabaseManager::instance().database());
            waiting.prepare(QStringLiteral(
                "SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status IN ('pending','failed')"));
            waiting.addBindValue(m_business);
            if (waiting.exec() && waiting.next())
                m_waitingAtStart = waiting.value(0).toLongLong();
            waiting.finish();
            saveState(DatabaseManager::instance().database());
            emit progressChanged();
        }
        if (m_cancel || m_pause)
            finish(false, m_cancel,
                   m_cancel ? QStringLiteral("Cancelled. What was queued stays queued and is sent with the next sync.")
                            : QStringLiteral("Paused; the upload goes on with the next sync."));
        else
            scheduleStep();
        return;
    }
    m_inStep = true;
    QElapsedTimer took;
    took.start();
    DatabaseManager& dbm = DatabaseManager::instance();
    SyncManager& sync = SyncManager::instance();
    const bool push = m_send;
    const bool businessApi = SessionInfo::current().usesBusinessApi();
    QString failure;
    bool done = false;
    bool waitForReader = false;

    Source* next = nextSource();
    // Sending keeps pace with queueing, so the outbox never holds much more than a page.
    const bool pageWaiting = push && sync.pendingCount(m_page) >= m_page;
    if (!dbm.isOpen()) {
        failure = QStringLiteral("Local database is not open.");
    } else if (m_orphanItemsPending && !pageWaiting && (!next || needsOrphanItems(*next))) {
        // The products' branch rows before the first product; the step is tried again
        // from the event loop while another connection keeps the lock.
        if (!runOrphanItemsStep(kOrphanItemIdsPerStep, true)) {
            m_inStep = false;
            m_timer.start(kUploadWriteLockPollMs);
            return;
        }
    } else if (push && (pageWaiting || !next)) {
        qint64 business = 0;
        bool preambleLeft = false;
        if (!m_prepared) {
            // The push's preamble a step at a time (SyncPace::preparePushStep): the module
            // passes that queue records (the branch assignments: all 50,000 products' on a
            // file never pushed) queue a few hundred a step, until they have no more.
            if (businessApi) {
                // Each step of it in one transaction, its lock waited for briefly (as a part
                // of a new job's preparation is).
                std::optional<TransactionGuard> partTx;
                if (!takeWriteLockBriefly(&partTx)) {
                    m_inStep = false;
                    m_timer.start(kUploadWriteLockPollMs);
                    return;
                }
                SyncPace::Preamble prepared = SyncPace::preparePushStep(&m_preparePart, &business);
                QString commitError;
                if (partTx && prepared != SyncPace::Preamble::Failed && !partTx->commit()) {
                    prepared = SyncPace::Preamble::Failed;
                    commitError = partTx->error();
                }
                partTx.reset();
                m_writeLockWait.invalidate();
                if (prepared == SyncPace::Preamble::Failed)
                    failure = commitError.isEmpty() ? sync.lastSyncError() : commitError;
                else
                    preambleLeft = prepared == SyncPace::Preamble::More;
            }
            if (!preambleLeft) {
                m_prepared = true;
                m_pushStarted = true;
            }
        }
        if (!preambleLeft) {
            business = SessionInfo::current().businessId.toLongLong();
            int acked = 0;
            m_pushing = true;
            if (next)
                m_timer.start(0);
            // The page follows the longer of its two holds of the event loop, as a slice
            // follows its own time.
            qint64 heldMs = 0;
            const SyncManager::PushPage page = SyncPace::sendPage(
                [&] {
                    return !failure.isEmpty() ? SyncManager::PushPage::Failed
                           : businessApi      ? sync.pushOnePage(business, m_pushPage, &acked)
                                              : sync.pushDocumentPage(m_pushPage, &acked);
                },
                &heldMs);
            if (page == SyncManager::PushPage::Sent)
                SyncPace::adaptPage(&m_pushPage, m_page, heldMs);
            m_pushing = false;
            m_timer.stop();
            m_sent += acked;
            m_sentThisRun += acked;
            if (page == SyncManager::PushPage::Failed && failure.isEmpty())
                failure = sync.lastSyncError();
            else if (page == SyncManager::PushPage::Empty && !next)
                done = true;
            // The count sent is only the job's progress: while another connection holds
            // the write lock (the page's acknowledgements were written on one of their
            // own), the next step that writes keeps it instead of waiting for the lock here.
            if (acked > 0 && m_writeLock.heldElsewhere(dbm.database()))
                m_sentUnsaved = true;
            else if (acked > 0 && saveState(dbm.database()))
                m_sentUnsaved = false;
        }
    } else if (next) {
        if (next->total < 0)
            countSource(*next);
        if (next->slice <= 0)
            next->slice = m_slice;
        const SliceOutcome outcome = queueSlice(*next, next->slice);
        if (outcome == SliceOutcome::Failed)
            failure = QStringLiteral("Could not queue the records of %1.").arg(next->table);
        else if (outcome == SliceOutcome::Queued)
            SyncPace::adaptSlice(&next->slice, took.elapsed());
        else
            waitForReader = true;
    } else {
        done = true;
    }
    m_inStep = false;
    emit progressChanged();

    if (!failure.isEmpty()) {
        finish(false, false, failure);
        return;
    }
    if (done) {
        if (m_kind == Kind::FirstUpload)
            afterFirstUpload();
        clearState();
        finish(true, false,
               m_kind == Kind::FirstUpload ? QStringLiteral("First upload complete: %1 record(s) sent.").arg(m_sent)
               : push ? QStringLiteral("Cloud repair sent every record of the chosen modules: %1 record(s).").arg(m_sent)
                      : QStringLiteral("Cloud repair queued every record of the chosen modules."));
        return;
    }
    if (m_cancel) {
        finish(false, true, QStringLiteral("Cancelled. What was queued stays queued and is sent with the next sync."));
        return;
    }
    if (m_pause) {
        finish(false, false, QStringLiteral("Paused; the upload goes on with the next sync."));
        return;
    }
    // The job's reader has the next slice in hand: it is looked for again shortly.
    if (waitForReader && m_running) {
        m_timer.start(1);
        return;
    }
    scheduleStep();
}

UploadJob::Source* UploadJob::nextSource()
{
    for (Source& s : m_sources) {
        if (s.at < s.top || s.total < 0)
            return &s;
    }
    return nullptr;
}

bool UploadJob::holdForWriteLock()
{
    if (!m_writeLock.heldElsewhere(DatabaseManager::instance().database())) {
        m_writeLockWait.invalidate();
        return false;
    }
    if (!m_writeLockWait.isValid()) {
        m_writeLockWait.start();
        ++m_writeLockWaits;
    } else if (m_writeLockWait.elapsed() > kUploadWriteLockWaitMs) {
        m_writeLockWait.invalidate();
        return false;
    }
    return true;
}

bool UploadJob::takeWriteLockBriefly(std::optional<TransactionGuard>* tx)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    {
        const MainWriterWait::ShortWaitScope brief(db, kUploadPartLockWaitMs);
        tx->emplace(db);
    }
    if ((*tx)->isActive())
        return true;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    const bool busy = handle && (sqlite3_errcode(handle) & 0xff) == SQLITE_BUSY;
    tx->reset();
    if (!busy || (m_writeLockWait.isValid() && m_writeLockWait.elapsed() > kUploadWriteLockWaitMs))
        return true; // not a lock, or waited long enough: the writes wait as they always did
    if (!m_writeLockWait.isValid()) {
        m_writeLockWait.start();
        ++m_writeLockWaits;
    }
    return false;
}

bool UploadJob::holdForLogRestart()
{
    if (m_checkpointer.isRestarting())
        return true;
    if (!m_checkpointer.restartDue()) {
        copyLogAhead();
        return false;
    }
    m_checkpointer.requestRestart();
    return m_checkpointer.isRestarting();
}

void UploadJob::queueWhilePushing()
{
    // While a page's acknowledgement is written on its own connection, a slice would only
    // wait for its lock.
    if (!m_pushing || m_inSlice || m_cancel || m_pause || OutboxAcks::writing() || holdForLogRestart())
        return;
    // Looked at again while the page still waits.
    if (holdForWriteLock()) {
        m_timer.start(kUploadWriteLockPollMs);
        return;
    }
    Source* next = nextSource();
    // At most two pages wait beside the one in flight (whose rows wait until its answer is
    // settled): the queue never runs far ahead of what the cloud takes, and the page read
    // ahead while one is in flight is a whole one.
    const int waiting = kUploadPagesWaiting * m_page;
    const bool full = SyncManager::instance().pendingCount(waiting) >= waiting;
    if (m_orphanItemsPending && (full || !next || needsOrphanItems(*next))) {
        // The wait gives the products their branch rows meanwhile, a smaller range a time.
        m_inSlice = true;
        const bool ran = runOrphanItemsStep(kOrphanItemIdsPerWait, false);
        m_inSlice = false;
        if (ran && m_pushing)
            m_timer.start(0);
        return;
    }
    if (!next || full)
        return;
    m_inSlice = true;
    if (next->total < 0)
        countSource(*next);
    QElapsedTimer took;
    took.start();
    if (next->waitSlice <= 0)
        next->waitSlice = m_waitSlice;
    const SliceOutcome outcome = queueSlice(*next, next->waitSlice);
    if (outcome == SliceOutcome::Queued)
        SyncPace::adaptSlice(&next->waitSlice, took.elapsed(), kUploadWaitBudgetMs);
    m_inSlice = false;
    emit progressChanged();
    // A slice that failed is tried again by the job's own step, which reports it.
    if (outcome == SliceOutcome::Queued && m_pushing)
        m_timer.start(0);
    else if (outcome == SliceOutcome::Reading && m_pushing)
        m_timer.start(1);
}

void UploadJob::afterFirstUpload()
{
    // A whole upload covers every one-time pass a later Sync Now would otherwise run, so
    // none of them sends the catalogue or the ledger again.
    using namespace SyncMarkers;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!SessionInfo::current().usesBusinessApi()) {
        // The document store's next cycles queue only what changed since.
        if (!m_incomplete)
            SyncPassState::setValue(db, m_business, SyncPassState::kWholeUpload, QStringLiteral("1"));
        for (const Source& s : std::as_const(m_sources)) {
            if (s.table == kStockMovementsTable)
                SyncManager::instance().markDocumentMovementsQueued(m_business, s.top);
        }
        return;
    }
    setAll({kSeeded, kAccountRepair, kBranchReupload, kOrderLinesRepair, kCatalogRepair, kInstallmentRepair,
            kMissingModules},
           m_business);
    // What the cloud holds of this device now is this file's own data: the pull that
    // follows reads only what other devices sent, not a million records back.
    SyncPassState::setValue(db, m_business, SyncPassState::kPullSkipsOwn, QStringLiteral("1"));
    // The movements the job queued need not be looked for again by the push's pass; one
    // it never saw (a trigger lowered the mark meanwhile) still is.
    for (const Source& s : std::as_const(m_sources)) {
        if (s.table != kStockMovementsTable)
            continue;
        QSqlQuery mark(db);
        mark.exec(QStringLiteral("INSERT OR IGNORE INTO sync_scan_marks(name, last_id) VALUES('movements_missing', 0)"));
        mark.prepare(QStringLiteral("UPDATE sync_scan_marks SET last_id=? WHERE name='movements_missing' AND last_id=0"));
        mark.addBindValue(s.top);
        mark.exec();
    }
}

void UploadJob::holdCheckpoints()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (m_holdsAutoCheckpoint || !m_checkpointer.start(dbm.databasePath()))
        return;
    if (AutoCheckpointHold::hold(dbm.database())) {
        m_holdsAutoCheckpoint = true;
        m_checkpointer.watch(dbm.database());
    } else {
        m_checkpointer.stopSoon();
    }
}

void UploadJob::releaseCheckpoints()
{
    if (!m_holdsAutoCheckpoint)
        return;
    QSqlDatabase db = DatabaseManager::instance().database();
    m_checkpointer.unwatch(db);
    AutoCheckpointHold::release(db);
    m_holdsAutoCheckpoint = false;
    // What the job wrote last is moved into the file there too, without waiting for it.
    m_checkpointer.stopSoon();
}

void UploadJob::startReader()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    m_watchedTables.clear();
    if (!m_readsApart)
        return;
    QStringList tables;
    QStringList apart;
    const QSet<QString> stored = storedTables(dbm.database());
    for (const Source& s : std::as_const(m_sources)) {
        const QStringList read = readApartTables(s.table);
        if (s.at >= s.top || read.isEmpty())
            continue;
        if (std::all_of(read.cbegin(), read.cend(), [&stored](const QString& t) { return stored.contains(t); })) {
            apart << s.table;
            for (const QString& t : read) {
                if (!tables.contains(t))
                    tables << t;
            }
        }
    }
    // Without the watch nothing read apart could be trusted: the job reads on the main
    // connection as before.
    if (tables.isEmpty() || !UploadSliceWatch::watch(dbm.database(), tables))
        return;
    if (!m_reader.start(dbm.databasePath())) {
        UploadSliceWatch::unwatch(dbm.database());
        return;
    }
    m_watchedTables = apart;
}

void UploadJob::stopReader()
{
    if (!m_reader.isRunning())
        return;
    m_reader.stop();
    m_watchedTables.clear();
    DatabaseManager& dbm = DatabaseManager::instance();
    if (dbm.isOpen())
        UploadSliceWatch::unwatch(dbm.database());
}

void UploadJob::finish(bool ok, bool cancelled, const QString& message)
{
    m_timer.stop();
    // A paused job goes on from what the file holds.
    if (m_sentUnsaved && !ok && !cancelled && DatabaseManager::instance().isOpen())
        saveState(DatabaseManager::instance().database());
    m_sentUnsaved = false;
    m_running = false;
    m_writeLock.close();
    m_writeLockWait.invalidate();
    OutboxPageRead::setReadsAhead(false);
    stopReader();
    releaseCheckpoints();
    if (cancelled)
        clearState();
    if (ok || cancelled)
        m_sources.clear();
    qInfo() << "[SYNC] upload job ended:" << message;
    emit progressChanged();
    emit finished(ok, cancelled, message);
}

