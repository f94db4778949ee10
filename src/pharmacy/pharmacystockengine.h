#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class TransactionGuard;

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
    bool isExpired(const QString& expiryIso) const;

    // The one ledger write: changes one bucket of one batch in one warehouse by `delta`
    // and appends the signed movement. `guard` refuses a decrease below zero instead of
    // clamping it. `remoteBranchId` > 0 applies a movement from another device owned by
    // that branch. Never refreshes item caches.
    bool applyDelta(qint64 batchId, int wh, const QString& bucket, double delta, const QString& type,
                    double unitCost, double unitPrice, const QString& refType, const QString& refId,
                    const QString& note, bool guard, const QString& movementUuid = QString(),
                    const QString& createdAt = QString(), bool emitSync = true, int remoteBranchId = 0);
    // Hands the batch row with its branch prices to the sync hook; true when there is no
    // hook or no such batch. Call it inside the operation's savepoint, after the writes it
    // describes: a batch record that cannot be queued then fails the operation as a whole.
    bool emitBatch(qint64 batchId);

    QSqlDatabase database() const { return m_db; }
    int savepointDepth() const { return m_spDepth; }

private:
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
};

} // namespace Pharmacy
