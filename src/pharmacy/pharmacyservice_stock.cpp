// The pharmacy service's unbatched stock, replication and cloud catalogue calls.

#include "pharmacy/pharmacyservice.h"

#include "data/stock/sellablestock.h"

#include "data/branches/branchcontext.h"

#include "cloud/apiclient.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/restorehold.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice_p.h"
#include "pharmacy/pharmacysync.h"

#include <QSqlQuery>
#include <QTimer>

namespace Pharmacy {

namespace {

// Catalogue entries are fetched by id this many at a time, and scanned for unit detection
// a page of this size at a time.
constexpr qsizetype kCatalogFetchChunk = 100;
constexpr int kCatalogDetectionPage = 200;

bool refuse(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

} // namespace

// ---- Stock kept before batch tracking --------------------------------------------------------

QList<QVariantMap> PharmacyService::unbatchedStock() const
{
    const int branch = ServiceDetail::currentBranch();
    if (branch <= 0)
        return {};
    // Only medicines with stock in this branch are looked at, so the list costs what the
    // branch holds, not the size of the catalogue.
    QSqlQuery q(db());
    // The batches hold their good units less what was sold beyond them.
    const QString held = SellableStock::heldInBranch(QStringLiteral("i.id"), QStringLiteral("bs.branch_id"));
    q.prepare(QStringLiteral(
        "SELECT i.id AS item_id,i.name,bs.qty-%1 AS qty,"
        "i.purchase_price,md.mrp FROM item_branch_stock bs JOIN items i ON i.id=bs.item_id "
        "JOIN medicine_details md ON md.item_id=i.id WHERE bs.branch_id=? AND bs.qty>0.0001 AND i.is_active=1 "
        "AND bs.qty-%1>0.0001 ORDER BY i.name").arg(held));
    q.addBindValue(branch);
    QList<QVariantMap> rows;
    if (!q.exec())
        return rows;
    while (q.next()) {
        rows << QVariantMap{{QStringLiteral("item_id"), q.value(0)},
                            {QStringLiteral("name"), q.value(1)},
                            {QStringLiteral("qty"), q.value(2)},
                            {QStringLiteral("cost"), q.value(3)},
                            {QStringLiteral("mrp"), q.value(4)}};
    }
    return rows;
}

bool PharmacyService::convertUnbatchedStock(int itemId, const QString& batchNo, const QString& expiryDate,
                                            QString* err, const QString& mfgDate, double mrp, double qty)
{
    // Opening stock is a stock write like any batch action: the same right and branch.
    if (!batchActionAllowed(err))
        return false;
    // Stock of other branches is theirs to convert: only what this branch holds without a
    // batch goes into this branch's main store.
    const int branch = ServiceDetail::currentBranch();
    if (branch <= 0)
        return refuse(err, QStringLiteral("Select a branch before converting stock into a batch."));
    const double unbatched = ServiceDetail::unbatchedQty(db(), itemId, branch);
    const double amount = qty > 0 ? std::min(qty, unbatched) : unbatched;
    if (!(amount > 1e-4))
        return refuse(err, QStringLiteral("Nothing to convert"));
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT i.purchase_price,md.mrp FROM items i JOIN medicine_details md ON md.item_id=i.id WHERE i.id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return refuse(err, QStringLiteral("Item is not a medicine"));
    const double unitCost = q.value(0).toDouble();
    const double batchMrp = mrp > 0 ? mrp : q.value(1).toDouble();
    const auto engine = makeEngine(false);
    if (!engine->openingStock(itemId, mainWarehouse(), amount, unitCost, batchMrp, batchNo, expiryDate, mfgDate))
        return refuse(err, engine->lastError());
    emit stockChanged();
    return true;
}

// ---- Replication ----------------------------------------------------------------------------------

int PharmacyService::pendingSync() const
{
    return m_sync ? m_sync->pendingCount() : 0;
}

int PharmacyService::openStockConflicts() const
{
    return m_sync ? m_sync->openConflicts() : 0;
}

bool PharmacyService::syncNow(QString* err)
{
    // Nothing is pulled in or marked sent while a backup is restored, nor while the restored
    // file holds cloud sync paused, whoever asks (the timer, the settings page's button, the
    // companion, the shop's Sync Now).
    if (RestoreHold::isActive()) {
        if (err)
            *err = RestoreHold::message();
        m_syncErr = RestoreHold::message();
        return false;
    }
    if (!ensureReady(err))
        return false;
    // Pulled movements name their store by the code every device gives a branch's main
    // store; a device whose pharmacy pages have not been opened yet makes its branch's own
    // before they are applied, so they do not wait for it until the next sync.
    const BranchContext& branches = BranchContext::instance();
    if (!branches.isAllBranches() && branches.branchId() > 0 && branches.canAccessBranch(branches.branchId()))
        mainWarehouse();
    QString e;
    bool ok = m_sync->syncNow(&e);
    // Returns of one sale made apart that took back beyond a sold batch line: what the line
    // got back beyond its sale is the sale's other lines', moved as every device moves it.
    if (const QStringList beyond = takeLinesReturnedBeyond(); !beyond.isEmpty()) {
        const std::unique_ptr<StockEngine> engine = makeEngine(false);
        for (const QString& line : beyond) {
            if (!engine->spreadReturnedBeyond(line)) {
                qWarning().noquote() << "[PHARMACY SYNC] a sold batch line returned beyond its sale could not be spread:"
                                     << engine->lastError();
                noteLineReturnedBeyond(line);
            }
        }
    }
    m_syncErr = e;
    if (err)
        *err = e;
    emit syncFinished(ok, e);
    if (ok)
        emit stockChanged();
    return ok;
}

void PharmacyService::startAutoSync(int pushDebounceMs, int pullIntervalMs)
{
    if (!ensureReady(nullptr) || m_pushTimer)
        return;
    m_pushTimer = new QTimer(this);
    m_pushTimer->setSingleShot(true);
    m_pushTimer->setInterval(pushDebounceMs);
    m_pullTimer = new QTimer(this);
    m_pullTimer->setInterval(pullIntervalMs);
    connect(m_pushTimer, &QTimer::timeout, this, &PharmacyService::autoSyncTick);
    connect(m_pullTimer, &QTimer::timeout, this, &PharmacyService::autoSyncTick);
    m_pullTimer->start();
}

void PharmacyService::stopAutoSync()
{
    for (QTimer** timer : {&m_pushTimer, &m_pullTimer}) {
        if (!*timer)
            continue;
        (*timer)->stop();
        (*timer)->deleteLater();
        *timer = nullptr;
    }
}

void PharmacyService::autoSyncTick()
{
    // During a restore, and while its pause holds, syncNow() refuses; the next tick syncs.
    if (isActive() && ApiClient::instance().isLoggedIn() && !RestoreHold::isActive())
        syncNow(nullptr);
}

// ---- Cloud medicine catalogue -------------------------------------------------------------------

bool PharmacyService::catalogSearch(const QString& text, const QString& category, const QString& useFor, int offset,
                                    int limit, QList<QVariantMap>* items, int* total, QString* err)
{
    qint64 business = 0;
    if (!ServiceDetail::resolveBusiness(&business, err))
        return false;
    ApiClient& api = ApiClient::instance();
    if (!api.pharmacyCatalogSearch(business, text, category, useFor, offset, limit, items, total))
        return refuse(err, api.lastError());
    return true;
}

bool PharmacyService::catalogImport(const QStringList& cids, int* added, int* already, QStringList* failed,
                                    QString* err)
{
    qint64 business = 0;
    if (!initialize(err) || !ServiceDetail::resolveBusiness(&business, err))
        return false;
    // New medicines enter the shop's catalogue: the same right as adding them by hand.
    if (!PermissionCheck::has(QStringLiteral("inventory.edit")))
        return refuse(err, QStringLiteral("You do not have permission to add medicines."));
    ApiClient& api = ApiClient::instance();
    ImportResult total;
    for (qsizetype from = 0; from < cids.size(); from += kCatalogFetchChunk) {
        QList<QVariantMap> rows;
        if (!api.pharmacyCatalogGet(business, cids.mid(from, kCatalogFetchChunk), &rows))
            return refuse(err, api.lastError());
        const ImportResult chunk = importCatalogEntries(db(), rows);
        total.added += chunk.added;
        total.alreadyThere += chunk.alreadyThere;
        total.failed << chunk.failed;
    }
    if (added)
        *added = total.added;
    if (already)
        *already = total.alreadyThere;
    if (failed)
        *failed = total.failed;
    emit stockChanged();
    return true;
}

bool PharmacyService::detectCatalogUnits(const std::function<bool(int, int)>& progress,
                                         UnitDetectionSummary* summary, QString* err)
{
    if (!initialize(err))
        return false;
    if (summary)
        *summary = {};
    UnitDetectionSummary running;
    int offset = 0;
    int total = 0;
    bool first = true;
    while (first || offset < total) {
        first = false;
        QList<QVariantMap> rows;
        if (!catalogSearch(QString(), QString(), QString(), offset, kCatalogDetectionPage, &rows, &total, err))
            return false;
        if (rows.isEmpty()) {
            if (offset >= total)
                break;
            return refuse(err, QStringLiteral("Catalog returned no rows before the reported total was reached."));
        }
        if (!MedicineUnitDetection::storeCatalogBatch(db(), rows, &running, err))
            return false;
        offset += int(rows.size());
        if (progress && !progress(offset, total)) {
            return refuse(err, QStringLiteral("Unit detection was cancelled. Completed catalog suggestions are saved "
                                              "and can be safely resumed."));
        }
    }
    if (offset != total) {
        return refuse(err, QStringLiteral("Catalog count changed during processing (%1 fetched, %2 reported). Run "
                                          "detection again to reconcile.")
                               .arg(offset)
                               .arg(total));
    }
    if (summary)
        *summary = running;
    return true;
}

} // namespace Pharmacy
