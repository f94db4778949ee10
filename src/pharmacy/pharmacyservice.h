#pragma once

#include "pharmacy/medicineunitdetection.h"
#include "pharmacy/pharmacystockengine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTimer;

namespace Pharmacy {

class PharmacySync;
class SyncTransport;

// One cart line of a pharmacy sale.
struct SaleLineIn
{
    int itemId = 0;
    double qty = 0;       // in the unit of batch stock
    double unitPrice = 0; // per unit of qty
    QList<QPair<qint64, double>> manualPicks; // empty: first expiry first out
    QSet<QString> confirmations;              // "RX", "ANTIBIOTIC", "CONTROLLED"
};

// One stock-tracked line of a sale the shop posts, as its batches are booked.
struct SaleLineBooking
{
    qint64 saleLineId = 0;
    int itemId = 0;
    QString itemName;
    double qty = 0;       // base units, bonus included
    double unitPrice = 0; // per base unit
    int warehouseId = 0;  // below 1: the current branch's main warehouse
    QList<QPair<qint64, double>> picks; // empty: first expiry first out
};

// A pharmacy sale as the selling screens hand it over.
struct SaleIn
{
    QString customerId;
    QString customerName;
    QString customerPhone;
    QString paymentMethod = QStringLiteral("Cash");
    QString notes;
    double discount = 0;
    double paid = 0;
    int accountId = 0;
    int warehouseId = 0; // below 1: the current branch's main warehouse
    QList<SaleLineIn> lines;
};

// One purchased batch; quantities are in the medicine's base unit.
struct PurchaseLineIn
{
    int itemId = 0;
    QString batchNo;
    QString mfgDate;
    QString expiryDate; // ISO date or month and year
    double qty = 0;      // paid
    double freeQty = 0;  // bonus
    double rate = 0;     // per paid unit
    double tradeDiscount = 0;
    double mrp = 0;
    QString entryUnit; // the unit the quantity was typed in, and the number typed
    double entryQty = 0;
};

// A purchase of medicine batches from a supplier.
struct PurchaseIn
{
    QString supplierId;
    QString supplierName;
    QString supplierPhone;
    QString invoiceNo;
    QString paymentMethod = QStringLiteral("Cash");
    QString notes;
    QString date; // "yyyy-MM-dd"; empty: today
    double discount = 0;
    double paid = 0;
    int accountId = 0;   // the money account the paid amount leaves
    int warehouseId = 0; // below 1: the current branch's main warehouse
    QList<PurchaseLineIn> lines;
};

// One sold batch line coming back.
struct SaleReturnLineIn
{
    qint64 saleLineBatchId = 0;
    double qty = 0;
    QString condition = QStringLiteral("Good"); // "Good", "Damaged", "Expired" or "Opened"
    QString reason;
};

// What taking sold batch lines back comes to: the goods at what was paid for them, taken
// first off what the sale still owes, the rest paid back.
struct SaleReturnMoney
{
    double value = 0;
    double dueAdjust = 0;
    double refund = 0;
};

struct SaleReturnIn
{
    QString saleInvoice;
    QString reason;
    QString refundMethod = QStringLiteral("Cash");
    double refundAmount = 0;
    double storeCredit = 0;
    double dueAdjust = 0;
    int accountId = 0; // the money account the refund is paid from
    QList<SaleReturnLineIn> lines;
};

// One quantity of one batch going back to the supplier.
struct PurchaseReturnLineIn
{
    qint64 batchId = 0;
    double qty = 0;
    QString bucket = QStringLiteral("good"); // "good", "quarantine" or "damaged"
    QString reason;
    double unitCost = 0; // 0 or less: the batch's purchase price in this branch
};

struct PurchaseReturnIn
{
    QString purchaseInvoice;
    QString supplierId;
    QString supplierName;
    QString supplierPhone;
    QString reason;
    QString refundMethod = QStringLiteral("Cash");
    double refundAmount = 0;
    int accountId = 0;   // the money account the refund is received into
    int warehouseId = 0; // below 1: the current branch's main warehouse
    QList<PurchaseReturnLineIn> lines;
};

// The pharmacy module's entry point for postings, manual batch actions and the cloud: it
// makes sure the pharmacy and sync tables exist, builds a stock engine per operation on
// the shared connection and wraps the shop's own postings with their batch effects. No
// widgets; failures come back as text.
class PharmacyService : public QObject
{
    Q_OBJECT

public:
    static PharmacyService& instance();
    ~PharmacyService() override;

    // Creates the pharmacy and sync tables and the sync objects once; retried after a failure.
    bool initialize(QString* err = nullptr);
    bool ensureReady(QString* err = nullptr);
    // The business mode is Pharmacy or Hybrid.
    bool isActive() const;
    QSqlDatabase db() const;
    // The current branch's main warehouse, created on demand; 0 or less when there is none.
    int mainWarehouse() const;
    // An engine for this device and user that queues its records in the pharmacy outbox.
    std::unique_ptr<StockEngine> makeEngine(bool legacyLog = false) const;

    // Posts a pharmacy sale; the new sale id, or empty with the reason in `err` (a
    // "CONFIRM:" request when a pharmacist's confirmation is missing).
    QString sale(const SaleIn& in, QString* err = nullptr);
    // The batch side of every sale the shop posts, whatever screen saves it: runs inside
    // the sale's transaction on the shared connection, takes each medicine line out of its
    // batches (the ones the line names, else earliest expiry first) or refuses the sale.
    // An edit first gives back what the sale held. Other lines are left alone. With
    // `lineCosts`, what a unit of each line booked cost, its batches' weighted cost, by
    // sale line id.
    bool bookSaleLines(const QString& saleId, bool replacing, const QList<SaleLineBooking>& lines,
                       QString* err = nullptr, QHash<qint64, double>* lineCosts = nullptr);
    // The batch side of one line of the shop's own stock adjustment, inside its transaction
    // after the item's stock moved: a decrease leaves the chosen batch, else the batches
    // earliest expiry first (what they lack was kept outside any batch); an increase goes
    // into the chosen batch, else the latest-expiring active one, or is refused.
    bool bookAdjustmentLine(const QString& adjustmentNo, int itemId, const QString& itemName, double signedQty,
                            int warehouseId, qint64 batchId, const QString& reason, QString* err = nullptr);
    // Takes back what an adjustment did to one medicine's batches.
    bool reverseAdjustmentLines(const QString& adjustmentNo, int itemId, QString* err = nullptr);

    // The other pharmacy documents: the shop's posting and its batch side commit together,
    // so a failed batch line leaves nothing of the document behind. The new document id,
    // or empty with the reason in `err`.
    QString purchase(const PurchaseIn& in, QString* err = nullptr);
    QString saleReturn(const SaleReturnIn& in, QString* err = nullptr);
    QString purchaseReturn(const PurchaseReturnIn& in, QString* err = nullptr);
    // What one unit of a sold batch line was paid for, which is what a return of it is worth,
    // on every page: its sale line's total after its own discount, less the line's share of
    // the invoice's discount (PaidLineValue); the batch line's price less that share where
    // its sale line is not on file. -1 when there is no such batch line.
    double paidUnitValue(qint64 saleLineBatchId) const;
    // The lines of a return of `saleInvoice` (quantities of 0 and less count nothing), as
    // saleReturn() values them.
    SaleReturnMoney saleReturnMoney(const QString& saleInvoice, const QList<SaleReturnLineIn>& lines) const;

    // ---- Manual batch actions (need "inventory.edit" and a selected branch) ----
    bool adjustBatch(qint64 batchId, int wh, double newGood, const QString& reason, QString* err = nullptr);
    bool transferBatch(qint64 batchId, int fromWh, int toWh, double qty, QString* err = nullptr);
    bool markBatchDamaged(qint64 batchId, int wh, double qty, const QString& reason, QString* err = nullptr);
    bool quarantineBatch(qint64 batchId, int wh, double qty, const QString& reason, QString* err = nullptr);
    bool releaseBatch(qint64 batchId, int wh, double qty, const QString& reason, QString* err = nullptr);
    bool disposeBatch(qint64 batchId, int wh, const QString& bucket, double qty, const QString& reason,
                      QString* err = nullptr);
    bool setBatchStatus(qint64 batchId, const QString& status, const QString& reason, QString* err = nullptr);

    // ---- Stock kept before batch tracking (the current branch's) ----
    QList<QVariantMap> unbatchedStock() const;
    // Turns `qty` of this branch's unbatched stock of the item (all of it when `qty` is 0
    // or less) into one opening batch in the branch's main warehouse.
    bool convertUnbatchedStock(int itemId, const QString& batchNo, const QString& expiryDate, QString* err = nullptr,
                               const QString& mfgDate = QString(), double mrp = 0, double qty = 0);

    // ---- Replication ----
    int pendingSync() const;
    int openStockConflicts() const;
    bool syncNow(QString* err = nullptr);
    void startAutoSync(int pushDebounceMs, int pullIntervalMs);
    void stopAutoSync();
    QString lastSyncError() const { return m_syncErr; }

    // ---- Cloud medicine catalogue ----
    bool catalogSearch(const QString& text, const QString& category, const QString& useFor, int offset, int limit,
                       QList<QVariantMap>* items, int* total, QString* err = nullptr);
    bool catalogImport(const QStringList& cids, int* added, int* already, QStringList* failed, QString* err = nullptr);
    bool detectCatalogUnits(const std::function<bool(int, int)>& progress, UnitDetectionSummary* summary,
                            QString* err = nullptr);

signals:
    void stockChanged();
    void syncFinished(bool ok, const QString& error);

private:
    PharmacyService();
    void resetForTesting();
    // The right and the branch every manual batch action needs.
    bool batchActionAllowed(QString* err);
    // The permission and branch checks, the action on a fresh engine with the item's stock
    // moved by what its good batch stock moved, and the stock notice after it; the engine's
    // reason when the action fails.
    bool runBatchAction(qint64 batchId, const std::function<bool(StockEngine&)>& action, QString* err);
    void autoSyncTick();
    // The pharmacy's sync after the shop's Sync Now, where the business sells medicine.
    void afterShopSync();
    // Why a medicine's line could not be taken from its batches, in the pharmacy's words.
    QString allocationRefusal(int itemId, const QString& engineError, double takenBySale) const;
    // After batches moved inside another module's posting: pages hear of it once the
    // posting is over, and the records wait for the next push.
    void noteBatchesMoved();
    bool bookSaleLinesImpl(const QString& saleId, bool replacing, const QList<SaleLineBooking>& lines, QString* err,
                           QHash<qint64, double>* lineCosts);

    std::unique_ptr<SyncTransport> m_transport;
    std::unique_ptr<PharmacySync> m_sync;
    QTimer* m_pushTimer = nullptr;
    QTimer* m_pullTimer = nullptr;
    bool m_ready = false;
    // While the service's own sale posts: it tells the pages itself once it is done.
    bool m_postingSale = false;
    QString m_bookingError; // why the batches of that sale could not be booked
    QString m_syncErr;
};

} // namespace Pharmacy
