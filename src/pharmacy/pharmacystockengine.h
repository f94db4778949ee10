#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class TransactionGuard;

namespace ProductCsv {
struct MedicineRow;
}

namespace Pharmacy {

// ---- Batch quantities --------------------------------------------------------------------
// Batch stock is kept in the medicine's base unit at four decimals. This rule is the
// pharmacy's own and deliberately not Money::kQtyEpsilon (1e-7), which item-level stock
// uses: a batch quantity below half the 0.0001 step is nothing, and two batch figures
// (a stock row and its ledger sum, say) agree when they differ by at most one step.
inline constexpr double kBatchQtyZero = 0.00005;
inline constexpr double kBatchQtyTolerance = 0.0001;

// `v` rounded to four decimals, halves away from zero. `v` must be finite and below about
// 9.2e14 in magnitude.
double r4(double v);
// True when |v| is below kBatchQtyZero (strictly).
bool isZero(double v);
// True when two batch quantities differ by at most kBatchQtyTolerance.
bool batchQtyEqual(double a, double b);

// ---- Pack levels ---------------------------------------------------------------------------
enum class PackLevel : int {
    Box = 0,
    Strip = 1,
    Unit = 2,
};

// A count at `level` in base units, rounded with r4. A pack factor of 0 or less counts as 1.
double toBaseQty(double qty, PackLevel level, double stripsPerBox, double unitsPerStrip);
// "1 Box 5 Tablet", "1 Box 1 Strip", "0 Tablet": whole boxes, strips and units of `baseQty`.
QString formatPackQty(double baseQty, double stripsPerBox, double unitsPerStrip, const QString& unitName);

// ---- Expiry --------------------------------------------------------------------------------
enum class ExpiryState : int {
    Valid = 0,
    NearExpiry = 1,
    Expired = 2,
};

// The ISO date (yyyy-MM-dd) of a typed expiry: a full ISO date as it stands, a month and
// year ("12/2026", "2026-12") as the last day of that month; empty when it is none of these.
QString normalizeExpiry(const QString& text);
// An unreadable or missing expiry counts as expired; an expiry of today is near expiry.
ExpiryState expiryState(const QString& expiryIso, const QDate& today, int warningDays);
QString expiryStateText(ExpiryState s);

// ---- Batch identity ------------------------------------------------------------------------
// The identity of a batch, the same on every device: a name-based (version 5) UUID of
// "ITEMKEY|BATCHNO|expiry" in the batch namespace. Item key and batch number are trimmed
// and upper-cased, so " b1 " and "B1" are one batch; the expiry is taken as given.
QString batchUuidFromKey(const QString& itemKey, const QString& batchNo, const QString& expiryIso);

// The stock column of a bucket ("good", "quarantine", "damaged", exact case) or empty. Only
// these three results are ever spliced into SQL.
QString bucketCol(const QString& b);

struct Config;

// One line of a posted purchase (or opening stock) taken into batch stock.
struct PurchaseReceipt
{
    QString purchaseId;      // "OPENING" for opening stock
    qint64 purchaseLineId = 0; // purchase_lines row to annotate; 0 for none
    QString supplierId;
    int itemId = 0;
    int warehouseId = 0;
    QString batchNo;
    QString mfgDate;
    QString expiryDate;      // ISO date or month and year
    double qty = 0;          // paid, base units
    double freeQty = 0;      // bonus, base units
    double rate = 0;         // per base unit
    double tradeDiscount = 0; // money, on the paid amount
    double mrp = 0;          // 0 or less: none
    QString entryUnit;
    double entryQty = 0;
};

// One batch's share of a sale line.
struct Allocation
{
    qint64 batchId = 0;
    QString batchNo;
    QString expiryDate;
    double qty = 0;
    double unitCost = 0;
    double mrp = 0;
};

// A batch chosen by hand and the quantity taken from it.
using ManualPick = QPair<qint64, double>;

// One returned quantity of one sold batch row.
struct SaleReturnRequest
{
    QString returnInvoice;
    qint64 saleLineBatchId = 0;
    double qty = 0;
    QString condition = QStringLiteral("Good"); // "Good", "Damaged", "Expired" or "Opened"
    QString reason;
    int warehouseId = 0; // 0: the warehouse it was sold from
};

// One quantity of one batch sent back to the supplier.
struct PurchaseReturnRequest
{
    QString returnInvoice;
    QString purchaseId;
    qint64 batchId = 0;
    int warehouseId = 0;
    double qty = 0;
    QString bucket = QStringLiteral("good");
    QString reason;
};

// Lets the data layer's sale postings book their medicine batches, and its sale and
// purchase deletions and returns undo or book the batch side, through the engine. The
// program installs it at start-up (and a test that needs it, itself); calling it again is
// harmless.
void installDataLayerHooks();

// The sold batch lines a movement applied here left taken back beyond what they sold, since
// they were last taken: StockEngine::spreadReturnedBeyond() is theirs to put right.
QStringList takeLinesReturnedBeyond();
void noteLineReturnedBeyond(const QString& saleLineUuid);
// The medicine side of an imported product CSV row (its details and opening batch).
bool writeImportedMedicine(const ProductCsv::MedicineRow& row, QString* err);

// ---- The batch stock engine ------------------------------------------------------------------
// Keeps medicine stock per batch, warehouse and bucket. Stock changes only through
// applyDelta, which writes the stock row and its signed ledger movement together, and
// every stock-changing operation runs in one savepoint ("ph_sp<depth>") that joins a
// caller's open transaction. Built per operation on the shared connection.
class StockEngine
{
public:
    // Queues one record for replication on the engine's own connection, so it belongs to
    // the open savepoint. Returns false with the reason in `err` when the record could not
    // be queued; the engine then fails the write, so a stock change never stands without
    // its queued record.
    using SyncHook = std::function<bool(const QString& recordType, const QString& recordKey,
                                        const QVariantMap& record, QString* err)>;

    explicit StockEngine(QSqlDatabase db);
    ~StockEngine();

    StockEngine(const StockEngine&) = delete;
    StockEngine& operator=(const StockEngine&) = delete;

    void setSyncHook(SyncHook hook) { m_hook = std::move(hook); }
    void setDeviceId(const QString& deviceId) { m_deviceId = deviceId; }
    void setUser(const QString& user) { m_user = user; }
    void setToday(const QDate& today) { m_today = today; }
    void setLegacyMovementLog(bool on) { m_legacyLog = on; }

    QDate today() const;
    // The text of the most recent failure; a later success does not clear it.
    QString lastError() const { return m_err; }

    // Landed unit cost of a purchase line: paid amount less the trade discount, spread over
    // paid and free units. 0 when there are no units.
    static double effectiveUnitCost(double qty, double freeQty, double rate, double tradeDiscount);

    // The identity of a batch of this item: derived from its SKU, or "id:<id>" without one.
    // `expiryIso` must already be normalised.
    QString batchUuidFor(int itemId, const QString& batchNo, const QString& expiryIso) const;
    // The local id of that batch, 0 when there is none.
    qint64 findBatch(int itemId, const QString& batchNo, const QString& expiryIso) const;

    // ---- Receipts ----
    // Takes one purchase line into batch stock; on success `batchId` and `effectiveCost`
    // (landed unit cost at four decimals) are set where given.
    bool receivePurchase(const PurchaseReceipt& r, qint64* batchId = nullptr, double* effectiveCost = nullptr);
    // Stock on hand before batch tracking; accepts expired batches.
    bool openingStock(int itemId, int warehouseId, double qty, double unitCost, double mrp, const QString& batchNo,
                      const QString& expiryDate, const QString& mfgDate = QString());

    // ---- Item stock caches and integrity ----
    // The item's warehouse stock cache rows of the current branch, from good batch stock
    // less what was sold beyond it (SellableStock::heldInWarehouse).
    bool refreshItemCache(int itemId);
    // What the item's batches hold as its stock in the branch: their good units less what
    // was sold beyond them, warehouse by warehouse.
    double heldStock(int itemId, int branchId) const;
    // Refreshes, for the current branch, every medicine that has batch stock in it.
    bool rebuildAllCaches();
    // True when stock rows agree with the ledger and caches with the batches; each
    // difference is appended to `problems` as one line.
    bool verifyIntegrity(QStringList* problems = nullptr) const;
    // A file of an earlier release stored a pulled movement that took more than the batch
    // held with what it could take: stored whole again, once, and its ledgers gone through.
    bool mendStoppedMovements();

    // Batch stock rows of a medicine, first expiry first (`wh` 0: every warehouse).
    QList<QVariantMap> batchStock(int itemId, int wh = 0, bool includeEmpty = false) const;
    // Good stock of active (and, when blocking, unexpired) batches.
    double sellableQty(int itemId, int wh = 0) const;

    // ---- Sale allocation and commit ----
    bool checkSellable(const QVariantMap& b, QString* why = nullptr) const;
    // `held`: what earlier lines of the same sale, not yet booked, take of each batch; it is
    // not there to be taken again.
    bool allocate(int itemId, int wh, double qty, QList<Allocation>* out,
                  const QHash<qint64, double>& held = {}) const;
    bool allocateManual(int itemId, int wh, const QList<ManualPick>& picks, QList<Allocation>* out,
                        const QHash<qint64, double>& held = {}) const;
    bool commitSale(const QString& saleId, qint64 saleLineId, int itemId, int wh, const QList<Allocation>& allocs,
                    double unitPrice);
    bool sell(const QString& saleId, qint64 saleLineId, int itemId, int wh, double qty, double unitPrice,
              QList<Allocation>* used = nullptr, const QList<ManualPick>& manualPicks = {});

    // ---- Reversals and returns ----
    bool reverseSale(const QString& saleId);
    bool reversePurchase(const QString& purchaseId);
    bool returnSale(const SaleReturnRequest& r, QString* landed = nullptr);
    bool returnPurchase(const PurchaseReturnRequest& r);
    // Takes back what a deleted return booked: the quantity it put into (or took out of)
    // each batch bucket, and, for a sale return, the sold lines' returned quantity. Refused
    // whole when the stock has moved on since (sold, disposed, sent elsewhere).
    bool undoSaleReturn(const QString& returnInvoice, const QString& saleId);
    // A sold batch line's returned quantity: what the returns' movements here that name it
    // took back, and what returns of an earlier release took of it. Nothing for a line this
    // file does not hold.
    bool refreshReturned(const QString& saleLineUuid);
    // Two returns of one sale made apart may each take from the same sold batch line, more
    // between them than it sold, while the sale holds what both took back: what the line got
    // back beyond what it sold is the sale's other lines of that medicine, those with room in
    // the order of their identities. The latest returns' units (by the batches' ledger) move
    // from the line's batch to theirs, in the store and bucket they came back into, by pairs
    // of movements named by what they move and placed in the ledger just after the return
    // they move, so every device that holds both returns makes the same pair, once. Queued
    // like any movement; nothing for a line within what it sold.
    bool spreadReturnedBeyond(const QString& saleLineUuid);
    bool undoPurchaseReturn(const QString& returnInvoice);
    // What one unit of the batch cost the branch that owns `wh`; NaN with the reason in
    // lastError() when that branch has no valuation of it.
    double branchPurchasePrice(qint64 batchId, int wh) const;

    // ---- Manual batch actions ----
    // Sets the good quantity of the batch in `wh` to `newGood`.
    bool adjustTo(qint64 batchId, int wh, double newGood, const QString& reason);
    // Moves good stock between two warehouses of the current branch; `refId` groups the two
    // legs (a new UUID when empty).
    bool transfer(qint64 batchId, int fromWh, int toWh, double qty, const QString& refId);
    // Moves everything the batches hold in `fromWh` (every bucket) to `toWh` of the same
    // branch, by movements grouped under `refId` (a new UUID when empty), and brings the
    // items' stock caches along: the warehouse holds no batch stock afterwards.
    bool moveWarehouse(int fromWh, int toWh, const QString& refId);
    bool markDamaged(qint64 b, int wh, double q, const QString& why);
    bool quarantine(qint64 b, int wh, double q, const QString& why);
    // Only while the batch is Active.
    bool release(qint64 batchId, int wh, double q, const QString& why);
    // Writes stock off a bucket; sellable stock only once the batch has expired.
    bool dispose(qint64 batchId, int wh, const QString& bucket, double qty, const QString& reason);
    // ---- The shop's stock adjustments ----
    // Moves the good stock of a batch in `wh` by `delta` for the adjustment `adjustmentNo`;
    // with `damaged` a decrease moves to the damaged bucket rather than out of the batch.
    bool adjustForDocument(qint64 batchId, int wh, double delta, bool damaged, const QString& adjustmentNo,
                           const QString& reason);
    // Takes back every batch movement the adjustment made for the item; refused whole when
    // a batch no longer holds what the adjustment added.
    bool reverseAdjustment(const QString& adjustmentNo, int itemId);

    // "Active", "Quarantine", "Damaged" or "Blocked"; moves no stock. Refused for a batch
    // another branch prices or holds stock of.
    bool setBatchStatus(qint64 batchId, const QString& status, const QString& reason);
    // Sends the batch's record again as it stands (the owner's check of what it was oversold
    // by rides with it). Refused for a batch that is not here.
    bool republishBatch(const QString& batchUuid);

    // ---- Records from other devices ----
    // Inserts or updates a batch received from another device (`item_id` already local);
    // an update changes only the fields the record carries. Queues nothing.
    bool applyRemoteBatch(const QVariantMap& b, qint64* localId = nullptr);
    // Applies a received movement (`warehouse_id` and `branch_id` already local) at most
    // once; a decrease below zero stops at zero and records the shortfall as an open
    // conflict. Queues nothing.
    bool applyRemoteMovement(const QVariantMap& m);

protected:
    // All-or-nothing scope of one stock-changing operation. Built on the system's
    // transaction guard: outermost it opens the transaction, inside a caller's transaction
    // (or another engine operation) it is the savepoint "ph_sp<depth>". Anything not
    // committed is rolled back when it leaves scope.
    class Sp
    {
    public:
        explicit Sp(StockEngine& engine);
        ~Sp();
        Sp(const Sp&) = delete;
        Sp& operator=(const Sp&) = delete;

        bool ok() const { return m_ok; }
        QString name() const { return m_name; }
        bool commit();

    private:
        void finish();

        StockEngine& m_e;
        QString m_name;
        std::unique_ptr<TransactionGuard> m_tx;
        bool m_done = false;
        bool m_ok = false;
    };

    bool fail(const QString& msg) const;
    bool exec(const QString& sql, const QVariantList& args = {}) const;
    // First row as column name -> value; empty when there is none or the query failed
    // (then the driver's text is in lastError()).
    QVariantMap rowOne(const QString& sql, const QVariantList& args = {}) const;

    // The branch's purchase price or MRP ("purchase_price" / "mrp") of a batch; NaN with
    // the reason in lastError() when the branch has no valuation of it.
    double batchPrice(qint64 batchId, int branchId, const QString& column) const;
    // A null value keeps what the branch already has.
    bool setBatchBranchPrices(qint64 batchId, int branchId, const QVariant& purchasePrice, const QVariant& mrp);
    // Every branch's stock counter moves (pharmacy_stock_versions): what was kept over the
    // branches' stock figures is read again.
    bool bumpStockVersions();
    bool isExpired(const QString& expiryIso) const;

    // The one ledger write: changes one bucket of one batch in one warehouse by `delta`
    // and appends the signed movement. `guard` refuses a decrease below zero instead of
    // clamping it. `remoteBranchId` > 0 applies a movement from another device owned by
    // that branch. `saleLineUuid` names the sold batch line a return (or its undoing) moves.
    // Never refreshes item caches.
    bool applyDelta(qint64 batchId, int wh, const QString& bucket, double delta, const QString& type,
                    double unitCost, double unitPrice, const QString& refType, const QString& refId,
                    const QString& note, bool guard, const QString& movementUuid = QString(),
                    const QString& createdAt = QString(), bool emitSync = true, int remoteBranchId = 0,
                    const QString& saleLineUuid = QString());
    // Makes a batch's stock in one warehouse and bucket what its movements make there, in
    // their ledger's order, never below zero: a movement that takes more than the batch
    // holds at its turn is stored whole and what it lacked is its shortfall, listed in
    // Settings > Sync. Every device holding the same movements holds the same stock and
    // shortfalls, whatever order they arrived in.
    // A movement's place in the ledger (`ledger_at`, milliseconds) is given where it was made,
    // after every movement of the batch that device held, and travels with it; one of an
    // earlier release takes it from when it was made, or where it arrived. Movements made
    // apart in the same moment go by their identity.
    // `muid` is the movement just written at `ledgerAt` (`delta`, onto `before`; placed after
    // every movement here when `placedHere`): when it is the latest and the batch holds it,
    // the stock only grows by it; otherwise the whole ledger of the bucket is gone through
    // again.
    bool settleLedger(qint64 batchId, int wh, int branchId, const QString& bucket, const QString& muid,
                      qint64 ledgerAt, bool placedHere, double delta, double before);
    bool replayLedger(qint64 batchId, int wh, int branchId, const QString& bucket);
    // Hands the batch row with its branch prices to the sync hook; true when there is no
    // hook or no such batch. Call it inside the operation's savepoint, after the writes it
    // describes: a batch record that cannot be queued then fails the operation as a whole.
    bool emitBatch(qint64 batchId);

    QSqlDatabase database() const { return m_db; }
    int savepointDepth() const { return m_spDepth; }

private:
    bool moveBucket(qint64 batchId, int wh, const QString& from, const QString& to, double qty, const QString& type,
                    const QString& reason);
    int warehouseBranch(int wh) const;
    bool receiveImpl(const PurchaseReceipt& r, const QString& paidType, bool allowExpired, qint64* outBatch,
                     double* outCost);
    bool refreshItemCacheForBranch(int itemId, int branchId);
    // The units sold beyond the item's batches in `wh` that no count has found missing yet.
    double soldBeyondIn(int itemId, int wh) const;
    // The sellability rule against settings the caller read once for its operation.
    bool checkSellable(const QVariantMap& b, const Config& cfg, QString* why) const;
    // The branch of an active warehouse when it is the current, accessible branch; else 0.
    int currentBranchWarehouse(int wh) const;
    void annotateReturnItem(const QString& table, const QString& returnInvoice, int itemId, const QVariantMap& cols);
    bool authorised(int branchId, int itemId, int remoteBranchId) const;
    void writeLegacyMirror(int itemId, const QString& batchNo, int wh, int branchId, double delta,
                           double unitCost, const QString& type, const QString& refType, const QString& refId);

    QSqlDatabase m_db;
    SyncHook m_hook;
    QString m_deviceId = QStringLiteral("desktop");
    QString m_user;
    QDate m_today;
    mutable QString m_err;
    int m_spDepth = 0;
    bool m_smHasWarehouse = false;
    bool m_smHasBranch = false;
    bool m_hasStockMovements = false;
    bool m_legacyLog = true;
    // The place in its batch's ledger the pulled movement being written was given where it
    // was made (0: none, a movement of an earlier release).
    qint64 m_pulledLedgerAt = 0;
};

} // namespace Pharmacy
