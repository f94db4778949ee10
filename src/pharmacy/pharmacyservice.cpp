// The pharmacy service: set-up, the engine for each operation, the cloud transport and
// the pharmacy sale.

#include "pharmacy/pharmacyservice.h"

#include "core/money.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "data/stock/sellablestock.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/restorehold.h"
#include "data/stock/salebatchbooking.h"
#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacylogrowmend.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice_p.h"
#include "pharmacy/pharmacystockmeetings.h"
#include "pharmacy/pharmacysync.h"
#include "sync/aftersync.h"
#include "sync/conflictmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QTimer>

#include <cmath>

namespace Pharmacy {

namespace {

using ServiceDetail::failWith;
using ServiceDetail::itemName;
using ServiceDetail::kMoneyTolerance;
using ServiceDetail::userName;

// The cloud transport of the pharmacy sync, over the business API.
class ApiTransport final : public SyncTransport
{
public:
    ~ApiTransport() override = default;

    bool push(const QList<QVariantMap>& records, QList<QVariantMap>* conflicts, QString* err) override
    {
        qint64 business = 0;
        if (!ServiceDetail::resolveBusiness(&business, err))
            return false;
        ApiClient& api = ApiClient::instance();
        if (api.pharmacyPush(business, records, conflicts))
            return true;
        if (err)
            *err = api.lastError();
        return false;
    }

    bool pull(qint64 cursor, int limit, QList<QVariantMap>* records, qint64* nextCursor, bool* hasMore,
              QString* err) override
    {
        qint64 business = 0;
        if (!ServiceDetail::resolveBusiness(&business, err))
            return false;
        ApiClient& api = ApiClient::instance();
        if (api.pharmacyPull(business, cursor, limit, records, nextCursor, hasMore))
            return true;
        if (err)
            *err = api.lastError();
        return false;
    }
};

} // namespace

namespace ServiceDetail {

bool resolveBusiness(qint64* id, QString* err)
{
    bool parsed = false;
    const qint64 business = AuthManager::instance().businessId().trimmed().toLongLong(&parsed, 10);
    if (!parsed || business <= 0) {
        if (err)
            *err = QStringLiteral("The active cloud business ID is invalid");
        return false;
    }
    ApiClient& api = ApiClient::instance();
    if (!api.isConfigured() || !api.isLoggedIn()) {
        if (err)
            *err = QStringLiteral("Sign in to the cloud first");
        return false;
    }
    api.setDeviceUuid(AuthManager::instance().deviceId());
    if (id)
        *id = business;
    return true;
}

double unbatchedQty(QSqlDatabase db, int itemId, int branchId, double takenBySale)
{
    if (branchId <= 0)
        return 0;
    QSqlQuery q(db);
    // What the batches hold of the stock is theirs (their good units less what was sold
    // beyond them); the rest lies outside any batch.
    q.prepare(QStringLiteral("SELECT :taken+COALESCE((SELECT qty FROM item_branch_stock WHERE item_id=:item AND "
                             "branch_id=:branch),0)-%1")
                  .arg(SellableStock::heldInBranch(QStringLiteral(":item"), QStringLiteral(":branch"))));
    q.bindValue(QStringLiteral(":taken"), takenBySale);
    q.bindValue(QStringLiteral(":item"), itemId);
    q.bindValue(QStringLiteral(":branch"), branchId);
    if (!q.exec() || !q.next())
        return 0;
    return std::max(0.0, q.value(0).toDouble());
}

int currentBranch()
{
    const BranchContext& ctx = BranchContext::instance();
    return ctx.isAllBranches() ? 0 : ctx.branchId();
}

QString userName()
{
    return AuthManager::instance().username();
}

QString itemName(int itemId)
{
    return DatabaseManager::instance().getItem(itemId, false).value(QStringLiteral("name")).toString();
}

QString failWith(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return {};
}

} // namespace ServiceDetail

// ---- Set-up ---------------------------------------------------------------------------------------

PharmacyService& PharmacyService::instance()
{
    static PharmacyService service;
    return service;
}

PharmacyService::PharmacyService()
{
    TestHooks::addReset(TestHooks::kPharmacyService, [this] { resetForTesting(); });
    // The sync engine keeps a handle on the business file: it lets go when the file closes
    // (so the connection can be removed) and is made again on the next file when needed.
    DatabaseManager::addCloseListener(this, [this] {
        m_sync.reset();
        m_transport.reset();
        m_ready = false;
    });
    // A medicine's details come with its product, but its batches and their movements only
    // by the pharmacy's own sync: it follows every Sync Now of the shop, so a device that
    // just took a medicine, or a sale of one, takes their batches with it.
    AfterSync::add(QStringLiteral("pharmacy"), [this] { afterShopSync(); });
    // An oversold batch listed in Settings > Sync: either choice there marks it checked; its
    // stock stays what its movements left. The check goes to the other devices with the
    // batch's record, and closes the batch's entry there too.
    ConflictManager::instance().setOwnResolver(
        QLatin1String(StockMeetings::kRecordType), [this](const QString& id, ConflictManager::Resolution, QString* error) {
            if (!StockMeetings::markChecked(db(), id, error))
                return false;
            if (!ensureReady(error))
                return false;
            const std::unique_ptr<StockEngine> engine = makeEngine(false);
            if (engine->republishBatch(StockMeetings::batchOf(id)))
                return true;
            if (error)
                *error = engine->lastError();
            return false;
        });
}

void PharmacyService::afterShopSync()
{
    if (!DatabaseManager::instance().isOpen() || !isActive() || !ApiClient::instance().isLoggedIn()
        || RestoreHold::isActive() || !ensureReady(nullptr))
        return;
    // What this Sync Now pulled may be such copies that another device sent long ago.
    LogRowMend::run(db(), LogRowMend::Reach::Since);
    syncNow(nullptr);
}

PharmacyService::~PharmacyService() = default;

void PharmacyService::resetForTesting()
{
    stopAutoSync();
    m_sync.reset();
    m_transport.reset();
    m_ready = false;
    m_syncErr.clear();
}

bool PharmacyService::initialize(QString* err)
{
    if (m_ready)
        return true;
    QString e;
    if (!ensureSchema(db(), &e) || !PharmacySync::ensureTables(db(), &e)) {
        if (err)
            *err = e;
        return false;
    }
    m_transport = std::make_unique<ApiTransport>();
    m_sync = std::make_unique<PharmacySync>(db(), m_transport.get());
    // Wherever the service runs, the shop's own postings reach the batches through it: a
    // sale saved by any screen takes its medicines out of their batches.
    installDataLayerHooks();
    // A file an earlier release wrote may hold the product's copies of pulled batch
    // movements; they go once, here (a failure is logged and tried at the next start).
    LogRowMend::run(db(), LogRowMend::Reach::Whole);
    {
        StockEngine engine(db());
        engine.setLegacyMovementLog(false);
        if (!engine.mendStoppedMovements())
            qWarning().noquote() << "Pulled batch movements stored short could not be mended:" << engine.lastError();
    }
    m_ready = true;
    return true;
}

bool PharmacyService::ensureReady(QString* err)
{
    return m_ready || initialize(err);
}

bool PharmacyService::isActive() const
{
    return hasPharmacyFeatures(businessMode(db()));
}

QSqlDatabase PharmacyService::db() const
{
    return DatabaseManager::instance().database();
}

int PharmacyService::mainWarehouse() const
{
    DatabaseManager& data = DatabaseManager::instance();
    const int wh = data.getMainWarehouseId();
    return wh > 0 ? wh : data.ensureMainWarehouse(nullptr);
}

std::unique_ptr<StockEngine> PharmacyService::makeEngine(bool legacyLog) const
{
    auto engine = std::make_unique<StockEngine>(db());
    const QString device = AuthManager::instance().deviceId();
    engine->setDeviceId(device.isEmpty() ? QStringLiteral("desktop") : device);
    engine->setUser(userName());
    engine->setLegacyMovementLog(legacyLog);
    if (m_sync)
        engine->setSyncHook(m_sync->hook());
    return engine;
}

// ---- Sale -----------------------------------------------------------------------------------------

QString PharmacyService::sale(const SaleIn& given, QString* err)
{
    // The sale's money to the cent, as it is made: what was paid and the discount too, so
    // they are checked as they will be kept.
    SaleIn in = given;
    in.discount = Money::cents(given.discount);
    in.paid = Money::cents(given.paid);
    if (!ensureReady(err))
        return {};
    // Every selling screen asks first; this is the check no caller can skip, and it comes
    // before the pharmacist is asked anything.
    if (!PermissionCheck::has(QStringLiteral("sales.create")))
        return failWith(err, QStringLiteral("You do not have permission to create sales."));
    if (BranchContext::instance().isAllBranches())
        return failWith(err, QStringLiteral("Select an authorized branch. Sales are disabled in All Branches mode."));
    if (in.lines.isEmpty())
        return failWith(err, QStringLiteral("Cart is empty"));
    if (in.discount < 0 || in.paid < 0)
        return failWith(err, QStringLiteral("Discount / payment cannot be negative"));
    const int wh = in.warehouseId >= 1 ? in.warehouseId : mainWarehouse();
    if (wh <= 0)
        return failWith(err, QStringLiteral("No warehouse available"));
    const std::unique_ptr<StockEngine> engine = makeEngine(false);

    // The plan is made here, before anything is written, so a refusal names the line in the
    // pharmacy's own words. Lines with their batches chosen are planned first; each line's
    // share of a batch is held from the lines planned after it.
    QSet<int> automaticItems;
    for (const SaleLineIn& line : in.lines) {
        if (!(line.qty > 0))
            return failWith(err, QStringLiteral("Quantity must be greater than zero"));
        const RuleResult rules = validateSaleLine(db(), line.itemId, line.unitPrice, in.customerId, line.confirmations);
        if (!rules.errors.isEmpty())
            return failWith(err, rules.errors.join(QStringLiteral("; ")));
        if (!rules.needConfirmation.isEmpty())
            return failWith(err, QStringLiteral("CONFIRM:") + rules.needConfirmation.join(QLatin1Char(',')));
        if (line.manualPicks.isEmpty()) {
            if (automaticItems.contains(line.itemId))
                return failWith(err, QStringLiteral("The same medicine appears twice in the cart - merge the lines"));
            automaticItems.insert(line.itemId);
        }
    }
    QList<int> order;
    for (int i = 0; i < in.lines.size(); ++i) {
        if (!in.lines.at(i).manualPicks.isEmpty())
            order.append(i);
    }
    for (int i = 0; i < in.lines.size(); ++i) {
        if (in.lines.at(i).manualPicks.isEmpty())
            order.append(i);
    }
    QList<QList<Allocation>> plan(in.lines.size());
    QHash<qint64, double> held;
    for (int i : std::as_const(order)) {
        const SaleLineIn& line = in.lines.at(i);
        QList<Allocation>& allocation = plan[i];
        const bool allocated = line.manualPicks.isEmpty()
            ? engine->allocate(line.itemId, wh, line.qty, &allocation, held)
            : engine->allocateManual(line.itemId, wh, line.manualPicks, &allocation, held);
        if (!allocated)
            return failWith(err, allocationRefusal(line.itemId, engine->lastError(), 0));
        double allocatedQty = 0;
        for (const Allocation& a : std::as_const(allocation)) {
            allocatedQty += a.qty;
            held[a.batchId] += a.qty;
        }
        // One batch step (0.0001) of difference is allowed; as a double it lies a hair
        // above 1e-4, hence the small margin.
        if (std::fabs(allocatedQty - line.qty) > 1e-4 + 1e-9)
            return failWith(err, QStringLiteral("Manual batch quantities must add up to the line quantity"));
    }
    QList<QVariantMap> lines;
    double subtotal = 0;
    for (int i = 0; i < in.lines.size(); ++i) {
        const SaleLineIn& line = in.lines.at(i);
        QVariantList picks;
        for (const Allocation& a : std::as_const(plan.at(i)))
            picks.append(QVariantMap{{QStringLiteral("batch_id"), a.batchId}, {QStringLiteral("qty"), a.qty}});
        const QVariantMap item = DatabaseManager::instance().getItem(line.itemId, false);
        // The sale posting books the line from these batches inside its own transaction.
        lines << QVariantMap{{QStringLiteral("item_id"), line.itemId},
                             {QStringLiteral("item_name"), item.value(QStringLiteral("name"))},
                             {QStringLiteral("sku"), item.value(QStringLiteral("sku"))},
                             {QStringLiteral("qty"), line.qty},
                             {QStringLiteral("unit_price"), line.unitPrice},
                             {QStringLiteral("line_total"), Money::cents(line.unitPrice * line.qty)},
                             {QLatin1String(SaleBatchBooking::kPicksKey), picks}};
        subtotal += Money::cents(line.unitPrice * line.qty);
    }
    if (in.discount > subtotal + 1e-4)
        return failWith(err, QStringLiteral("Discount cannot exceed the subtotal"));
    if (in.paid > subtotal - in.discount + kMoneyTolerance)
        return failWith(err, QStringLiteral("Paid amount cannot exceed the sale total."));
    if (in.paid > kMoneyTolerance && in.accountId < 1)
        return failWith(err, QStringLiteral("Select a payment account for the sale."));

    QVariantMap header{{QStringLiteral("customer_id"), in.customerId},
                       {QStringLiteral("customer_name"), in.customerName},
                       {QStringLiteral("customer_phone"), in.customerPhone},
                       {QStringLiteral("sale_date"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                       {QStringLiteral("subtotal"), subtotal},
                       {QStringLiteral("discount"), in.discount},
                       {QStringLiteral("total"), subtotal - in.discount},
                       {QStringLiteral("paid"), in.paid},
                       {QStringLiteral("payment_method"), in.paymentMethod},
                       {QStringLiteral("notes"), in.notes},
                       {QStringLiteral("warehouse_id"), wh},
                       {QStringLiteral("created_by"), userName()}};
    if (in.paid > kMoneyTolerance) {
        header.insert(QStringLiteral("_cash_to_post"), in.paid);
        header.insert(QStringLiteral("_cash_account_id"), in.accountId);
    }

    // The shop's sale and its batch side commit together: the posting books the batches
    // of the plan in its own transaction, so a batch line that fails takes the invoice, its
    // stock, money and queued records back with it and no half sale is ever visible.
    QString e;
    m_postingSale = true;
    m_bookingError.clear();
    const QString saleId = DatabaseManager::instance().createSale(header, lines, &e);
    m_postingSale = false;
    if (saleId.isEmpty() && !m_bookingError.isEmpty())
        return failWith(err, QStringLiteral("Batch stock update failed, the sale was cancelled: ") + m_bookingError);
    if (saleId.isEmpty())
        return failWith(err, e.isEmpty() ? QStringLiteral("Sale could not be saved") : e);

    for (const SaleLineIn& line : in.lines)
        logConfirmations(db(), saleId, line.itemId, in.customerId, line.confirmations, userName());
    emit stockChanged();
    if (m_pushTimer)
        m_pushTimer->start();
    return saleId;
}

QString PharmacyService::allocationRefusal(int itemId, const QString& engineError, double takenBySale) const
{
    const QString name = itemName(itemId);
    if (ServiceDetail::unbatchedQty(db(), itemId, ServiceDetail::currentBranch(), takenBySale) <= 1e-4)
        return name + QStringLiteral(": ") + engineError;
    // Stock that other devices' movements brought by the shop's sync, of a medicine whose
    // batches the pharmacy's own sync has not brought yet (none is here, or its records wait
    // here for what they need): the sale waits for them, and says so.
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT (NOT EXISTS (SELECT 1 FROM medicine_batches WHERE item_id=?) AND EXISTS (SELECT 1 "
                             "FROM stock_movements sm WHERE sm.item_id=? AND COALESCE(sm.firestore_id,'')<>'' AND NOT %1)) "
                             "OR EXISTS (SELECT 1 FROM pharmacy_inbox_deferred d WHERE d.status='waiting' AND "
                             "json_extract(d.payload,'$.item_sku')=(SELECT sku FROM items WHERE id=?)) OR EXISTS (SELECT 1 "
                             "FROM pharmacy_inbox_deferred d WHERE d.status='waiting' AND "
                             "json_extract(d.payload,'$.batch.item_sku')=(SELECT sku FROM items WHERE id=?))")
                  .arg(OwnRecords::madeHere(OwnRecords::Kind::Movement, QStringLiteral("sm.firestore_id"))));
    for (int i = 0; i < 4; ++i)
        q.addBindValue(itemId);
    if (q.exec() && q.next() && q.value(0).toBool())
        return name + QStringLiteral(": its batches have not reached this device yet. Run Sync Now, then sell it again.");
    return name + QStringLiteral(": ") + engineError
        + QStringLiteral(" - this medicine also has old stock without batch/expiry; convert it under "
                         "Batches > Opening Stock");
}

// ---- Manual batch actions ----------------------------------------------------------------------

bool PharmacyService::batchActionAllowed(QString* err)
{
    if (!ensureReady(err))
        return false;
    auto refuse = [err](const QString& text) {
        if (err)
            *err = text;
        return false;
    };
    if (!PermissionCheck::has(QStringLiteral("inventory.edit")))
        return refuse(QStringLiteral("You do not have permission to edit batch stock."));
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return refuse(QStringLiteral("Batch stock cannot be changed while All Branches mode is active."));
    if (ctx.branchId() <= 0)
        return refuse(QStringLiteral("Select a branch before changing batch stock."));
    return true;
}

bool PharmacyService::runBatchAction(qint64 batchId, const std::function<bool(StockEngine&)>& action, QString* err)
{
    if (!batchActionAllowed(err))
        return false;
    auto refuse = [err](const QString& text) {
        if (err)
            *err = text;
        return false;
    };
    DatabaseManager& data = DatabaseManager::instance();
    const int branch = ServiceDetail::currentBranch();
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT item_id FROM medicine_batches WHERE id=?"));
    q.addBindValue(batchId);
    const int item = q.exec() && q.next() ? q.value(0).toInt() : 0;
    // The item's stock moves with what its batches hold (their good stock less what was
    // sold beyond it), in one transaction: with warehouses on the stock caches carry it
    // there, without them it is written here.
    TransactionGuard tx(db(), QStringLiteral("ph_batch_action"));
    if (!tx.isActive())
        return refuse(tx.error());
    const auto engine = makeEngine(true);
    const double before = engine->heldStock(item, branch);
    if (!action(*engine))
        return refuse(engine->lastError());
    const double moved = engine->heldStock(item, branch) - before;
    if (item > 0 && std::fabs(moved) > kBatchQtyZero && !data.isWarehouseEnabled()) {
        QString e;
        const double now = data.branchStock(item, branch);
        if (!data.setBranchStock(item, branch, std::max(0.0, now + moved), 0, &e))
            return refuse(e);
    }
    if (!tx.commit())
        return refuse(tx.error());
    emit stockChanged();
    return true;
}

bool PharmacyService::adjustBatch(qint64 batchId, int wh, double newGood, const QString& reason, QString* err)
{
    return runBatchAction(batchId, [&](StockEngine& engine) { return engine.adjustTo(batchId, wh, newGood, reason); },
                          err);
}

bool PharmacyService::transferBatch(qint64 batchId, int fromWh, int toWh, double qty, QString* err)
{
    return runBatchAction(
        batchId, [&](StockEngine& engine) { return engine.transfer(batchId, fromWh, toWh, qty, QString()); }, err);
}

bool PharmacyService::markBatchDamaged(qint64 batchId, int wh, double qty, const QString& reason, QString* err)
{
    return runBatchAction(batchId, [&](StockEngine& engine) { return engine.markDamaged(batchId, wh, qty, reason); },
                          err);
}

bool PharmacyService::quarantineBatch(qint64 batchId, int wh, double qty, const QString& reason, QString* err)
{
    return runBatchAction(batchId, [&](StockEngine& engine) { return engine.quarantine(batchId, wh, qty, reason); },
                          err);
}

bool PharmacyService::releaseBatch(qint64 batchId, int wh, double qty, const QString& reason, QString* err)
{
    return runBatchAction(batchId, [&](StockEngine& engine) { return engine.release(batchId, wh, qty, reason); },
                          err);
}

bool PharmacyService::disposeBatch(qint64 batchId, int wh, const QString& bucket, double qty, const QString& reason,
                                   QString* err)
{
    return runBatchAction(
        batchId, [&](StockEngine& engine) { return engine.dispose(batchId, wh, bucket, qty, reason); }, err);
}

bool PharmacyService::setBatchStatus(qint64 batchId, const QString& status, const QString& reason, QString* err)
{
    return runBatchAction(batchId,
                          [&](StockEngine& engine) { return engine.setBatchStatus(batchId, status, reason); }, err);
}

} // namespace Pharmacy
